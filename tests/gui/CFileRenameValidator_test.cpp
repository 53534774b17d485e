// The name check of a rename against the entries of a real folder and the
// rows of a real database: the item being renamed is no clash with itself,
// any other entry is, a folder on disk included.
#include "gui/CFileRenameValidator.h"

#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Core = CFileNameValidatorCore;

bool makeRenameTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

struct RenameOutcome
{
    QValidator::State state;
    int error;
};

RenameOutcome renameTo(const QString& folder, bool directory, const QString& currentName, const QString& newName,
                       Core::ValidateOptions options, bool inTrash = false, quint32 spaceID = 0)
{
    CFileRenameValidator validator(directory, options);
    validator.setPath(CPath(folder), inTrash);
    validator.setName(currentName);
    validator.setSpaceID(spaceID);
    QString text = newName;
    int position = 0;
    return {validator.validate(text, position), int(validator.getError())};
}

} // namespace

TEST(FileRenameValidator, onDiskTheItemItselfIsNoClashButAnyOtherEntryIs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(makeRenameTestFile(folder.filePath(QStringLiteral("Mine.txt"))));
    ASSERT_TRUE(makeRenameTestFile(folder.filePath(QStringLiteral("other.txt"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("A")));
    // Made on disk, not yet scanned: no row in the database.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("B")));

    const Core::ValidateOptions anyCase(Core::VO_FileName | Core::VO_ExistsInFS);
    const Core::ValidateOptions exactCase(anyCase | Core::VO_ExistsInFSCaseSensitive);
    const struct
    {
        const char* name;
        bool directory;
        QString currentName;
        Core::ValidateOptions options;
        bool inTrash;
        QString newName;
        QValidator::State state;
        int error;
    } cases[] = {
        {"own name", false, "Mine.txt", anyCase, false, "Mine.txt", QValidator::Acceptable, Core::E_None},
        {"own name in other case", false, "Mine.txt", anyCase, false, "mine.TXT", QValidator::Acceptable,
         Core::E_None},
        {"own name in other case, exact", false, "Mine.txt", exactCase, false, "mine.txt", QValidator::Acceptable,
         Core::E_None},
        {"a free name", false, "Mine.txt", anyCase, false, "new.txt", QValidator::Acceptable, Core::E_None},
        {"another file", false, "Mine.txt", anyCase, false, "other.txt", QValidator::Intermediate,
         Core::E_FileExistsInFS},
        {"another file in other case", false, "Mine.txt", anyCase, false, "OTHER.txt", QValidator::Intermediate,
         Core::E_FileExistsInFS},
        {"another file in other case, exact", false, "Mine.txt", exactCase, false, "OTHER.txt",
         QValidator::Acceptable, Core::E_None},
        {"a file onto a folder", false, "Mine.txt", anyCase, false, "SUB", QValidator::Intermediate,
         Core::E_DirExistsInFS},
        {"a folder onto another folder not yet scanned", true, "A", anyCase, false, "B", QValidator::Intermediate,
         Core::E_DirExistsInFS},
        {"a folder onto another folder, exact case", true, "A", exactCase, false, "B", QValidator::Intermediate,
         Core::E_DirExistsInFS},
        {"a folder onto itself in other case", true, "A", anyCase, false, "a", QValidator::Acceptable,
         Core::E_None},
        {"in the trash the disk is not asked", false, "Mine.txt", anyCase, true, "other.txt",
         QValidator::Acceptable, Core::E_None},
        {"empty", false, "Mine.txt", anyCase, false, "", QValidator::Intermediate, Core::E_Empty},
        {"a slash", false, "Mine.txt", anyCase, false, "a/b", QValidator::Intermediate, Core::E_Invalid},
        {"too long", false, "Mine.txt", anyCase | Core::VO_Length, false, QString(300, QLatin1Char('x')),
         QValidator::Invalid, Core::E_TooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenameOutcome outcome =
            renameTo(folder.path(), c.directory, c.currentName, c.newName, c.options, c.inTrash);
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST(FileRenameValidator, inTheDatabaseOnlyTheItemsOwnRowIsNoClash)
{
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Docs")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Trashed")));
    ASSERT_TRUE(world.addSpace(3, {{QStringLiteral("SpaceRoot"), root.path()}}));
    world.reload();
    const auto row = [](const QString& path, const QString& name, int flags, char id) {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, Path, Name, Flags, CreateTime, "
                                                "CreatorID, VersionNo, GlobalID, Permissions, TrasherID, TrashTime) "
                                                "VALUES (3, ?, ?, ?, 1.0e12, 10, 1, ?, 0, ?, ?)"),
                                 {path, name, flags, QString(32, QLatin1Char(id)), (flags & 2) ? 10 : 0,
                                  (flags & 2) ? 1.0e12 : 0.0});
    };
    // Flags: 4 a file, 5 a folder, 6 a trashed file.
    ASSERT_TRUE(row("/Docs/", "Report.txt", 4, 'A'));
    ASSERT_TRUE(row("/Docs/", "Sheet.ods", 4, 'B'));
    ASSERT_TRUE(row("/Docs/", "Archive", 5, 'C'));
    ASSERT_TRUE(row("/Docs/", "Old.txt", 6, 'D'));
    // A file on disk that a trashed rename must not consult.
    ASSERT_TRUE(makeRenameTestFile(root.filePath(QStringLiteral("Trashed/Busy.txt"))));

    const Core::ValidateOptions options(0x57);
    const QString docs = root.filePath(QStringLiteral("Docs"));
    const struct
    {
        const char* name;
        QString folder;
        bool inTrash;
        QString currentName;
        QString newName;
        QValidator::State state;
        int error;
    } cases[] = {
        {"only the letter case changes", docs, false, "Report.txt", "report.txt", QValidator::Acceptable,
         Core::E_None},
        {"the same name again", docs, false, "Report.txt", "Report.txt", QValidator::Acceptable, Core::E_None},
        {"another file's name", docs, false, "Report.txt", "sheet.ODS", QValidator::Intermediate,
         Core::E_FileExistsInDB},
        {"a folder's name", docs, false, "Report.txt", "ARCHIVE", QValidator::Intermediate, Core::E_DirExistsInDB},
        {"a trashed row does not count outside the trash", docs, false, "Report.txt", "old.txt",
         QValidator::Acceptable, Core::E_None},
        {"in the trash its rows count", docs, true, "Gone.txt", "Old.txt", QValidator::Intermediate,
         Core::E_FileExistsInDB},
        {"in the trash a clashing file on disk is not consulted", root.filePath(QStringLiteral("Trashed")), true,
         "Gone.txt", "Busy.txt", QValidator::Acceptable, Core::E_None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenameOutcome outcome = renameTo(c.folder, false, c.currentName, c.newName, options, c.inTrash, 3);
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST(FileNameValidator, theCoreStatesAndErrorsReadAsTheValidatorsOwn)
{
    EXPECT_EQ(CFileNameValidator::toValidatorState(0), QValidator::Acceptable);
    EXPECT_EQ(CFileNameValidator::toValidatorState(1), QValidator::Intermediate);
    EXPECT_EQ(CFileNameValidator::toValidatorState(2), QValidator::Invalid);
    {
        CLogCapture log;
        EXPECT_EQ(CFileNameValidator::toValidatorState(3), QValidator::Acceptable);
        EXPECT_EQ(log.assertions("false"), 1);
    }

    const QMetaEnum errors = QMetaEnum::fromType<CFileNameValidator::Error>();
    const struct
    {
        int code;
        const char* key;
        const char* text;
    } cases[] = {
        {0, "None", ""},
        {1, "EmptyFileName", "Filename is empty."},
        {2, "InvalidFileName", "Filename is invalid."},
        {3, "FilteredFileName", "Filename is filtered."},
        {4, "PathTooLong", "Filename/Path too long."},
        {5, "DirExistsInFS", "Directory already exists."},
        {6, "FileExistsInFS", "File already exists."},
        {7, "DirExistsInDB", "Directory already exists."},
        {8, "FileExistsInDB", "File already exists."},
        {9, nullptr, "Unknown Error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(errors.valueToKey(c.code), c.key);
        EXPECT_EQ(Core::errorToString(Core::Error(c.code)), QString(c.text));
    }

    // The plain validator: the character check alone without options.
    CFileNameValidator plain(false, Core::ValidateOptions());
    QString name = QStringLiteral("a:b");
    int position = 0;
    EXPECT_EQ(plain.validate(name, position), QValidator::Intermediate);
    EXPECT_EQ(plain.getError(), Core::E_Invalid);
}
