// The name check of a rename against the entries of a real folder: the
// entry being renamed is no clash with itself, any other entry is, in the
// case the options ask for.
#include "gui/CFileRenameValidator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

TEST(FileRenameValidator, theEntryItselfIsNoClashButAnyOtherEntryIs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(makeFile(folder.filePath(QStringLiteral("Mine.txt"))));
    ASSERT_TRUE(makeFile(folder.filePath(QStringLiteral("other.txt"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));

    const CFileNameValidatorCore::ValidateOptions anyCase(CFileNameValidatorCore::VO_FileName |
                                                          CFileNameValidatorCore::VO_ExistsInFS);
    const CFileNameValidatorCore::ValidateOptions exactCase(anyCase | CFileNameValidatorCore::VO_ExistsInFSCaseSensitive);
    const struct
    {
        const char* name;
        CFileNameValidatorCore::ValidateOptions options;
        bool inTrash;
        QString newName;
        QValidator::State state;
        CFileNameValidatorCore::Error error;
    } cases[] = {
        {"own name", anyCase, false, QStringLiteral("Mine.txt"), QValidator::Acceptable, CFileNameValidatorCore::E_None},
        {"own name in other case", anyCase, false, QStringLiteral("mine.TXT"), QValidator::Acceptable,
         CFileNameValidatorCore::E_None},
        {"own name in other case, exact", exactCase, false, QStringLiteral("mine.txt"), QValidator::Acceptable,
         CFileNameValidatorCore::E_None},
        {"a free name", anyCase, false, QStringLiteral("new.txt"), QValidator::Acceptable,
         CFileNameValidatorCore::E_None},
        {"another file", anyCase, false, QStringLiteral("other.txt"), QValidator::Intermediate,
         CFileNameValidatorCore::E_FileExistsInFS},
        {"another file in other case", anyCase, false, QStringLiteral("OTHER.txt"), QValidator::Intermediate,
         CFileNameValidatorCore::E_FileExistsInFS},
        {"another file in other case, exact", exactCase, false, QStringLiteral("OTHER.txt"), QValidator::Acceptable,
         CFileNameValidatorCore::E_None},
        {"a folder", anyCase, false, QStringLiteral("SUB"), QValidator::Intermediate,
         CFileNameValidatorCore::E_DirExistsInFS},
        {"in the trash the disk is not asked", anyCase, true, QStringLiteral("other.txt"), QValidator::Acceptable,
         CFileNameValidatorCore::E_None},
        {"empty", anyCase, false, QString(), QValidator::Intermediate, CFileNameValidatorCore::E_Empty},
        {"a slash", anyCase, false, QStringLiteral("a/b"), QValidator::Intermediate,
         CFileNameValidatorCore::E_Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFileRenameValidator validator(false, c.options);
        validator.setPath(CPath(folder.path()), c.inTrash);
        validator.setName(QStringLiteral("Mine.txt"));
        QString text = c.newName;
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), c.state);
        EXPECT_EQ(validator.getError(), c.error);
    }
}
