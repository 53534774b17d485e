// Whether a name may be given to an entry of a Space folder: the checks in
// their order against real files on disk, real rows of the database and the
// process-wide file-name filter.
#include "core/CFileNameValidatorCore.h"

#include "CSpaceTestSupport.h"

#include "fs/CFSFilter.h"
#include "support/CLogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Core = CFileNameValidatorCore;

class CFileNameValidatorCoreTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        ASSERT_TRUE(m_Root.isValid());
        ASSERT_TRUE(QDir(m_Root.path()).mkpath(QStringLiteral("Docs/Photos")));
        QFile report(m_Root.filePath(QStringLiteral("Docs/Report.TXT")));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        load(3, {{QStringLiteral("SpaceRoot"), m_Root.path()}});
        // Rows of the folder /Docs/: a file and a folder outside the trash,
        // a trashed file and a trashed folder.
        ASSERT_TRUE(row(QStringLiteral("Sheet.ods"), 4, 'A'));
        ASSERT_TRUE(row(QStringLiteral("Archive"), 5, 'B'));
        ASSERT_TRUE(row(QStringLiteral("Old.txt"), 6, 'C'));
        ASSERT_TRUE(row(QStringLiteral("OldDir"), 7, 'D'));
    }

    static bool row(const QString& name, int flags, char id)
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, Path, Name, Flags, CreateTime, CreatorID, "
                                                "VersionNo, GlobalID, Permissions, TrasherID, TrashTime) VALUES (3, "
                                                "'/Docs/', ?, ?, 1.0e12, 10, 1, ?, 0, ?, ?)"),
                                 {name, flags, QString(32, QLatin1Char(id)), (flags & 2) ? 10 : 0,
                                  (flags & 2) ? 1.0e12 : 0.0});
    }

    CPath docs() const { return CPath(m_Root.filePath(QStringLiteral("Docs"))); }

    struct Outcome
    {
        int result;
        int error;
    };
    Outcome validate(const QString& name, Core::ValidateOptions options, bool inTrash = false, quint32 spaceID = 3,
                     const CPath& folder = CPath()) const
    {
        Core core(false, options);
        core.setPath(folder.isEmpty() ? docs() : folder, inTrash);
        core.setSpaceID(spaceID);
        QString text = name;
        int position = 0;
        const int result = core.validateImpl(text, position);
        return {result, int(core.getError())};
    }

    QTemporaryDir m_Root;
};

TEST_F(CFileNameValidatorCoreTest, checksRunInOrderAndReportTheFirstFailure)
{
    const QString longName(256, QLatin1Char('x'));
    const struct {
        const char* what;
        QString name;
        int options;
        bool inTrash;
        int result;
        int error;
    } cases[] = {
        {"empty, whatever the options", QString(), 0xF7, false, 1, 1},
        {"empty, no options", QString(), 0, false, 1, 1},
        {"a slash", QStringLiteral("a/b"), 0x01, false, 1, 2},
        {"dot dot", QStringLiteral(".."), 0x01, false, 1, 2},
        {"a device name", QStringLiteral("CON"), 0x01, false, 1, 2},
        {"options 0 test the name rules", QStringLiteral("CON"), 0, false, 1, 2},
        {"options 0 test nothing else", longName, 0, false, 0, 0},
        {"length alone", longName, 0x02, false, 2, 4},
        {"a fitting name", QStringLiteral("fine.txt"), 0x03, false, 0, 0},
        {"the disk ignoring case", QStringLiteral("report.txt"), 0x10, false, 1, 6},
        {"the disk with exact case", QStringLiteral("report.txt"), 0x30, false, 0, 0},
        {"the disk with exact case finds the exact name", QStringLiteral("Report.TXT"), 0x20, false, 1, 6},
        {"a folder on disk", QStringLiteral("photos"), 0x10, false, 1, 5},
        {"bit 0x08 has no effect", QStringLiteral("report.txt"), 0x08, false, 0, 0},
        {"a file row ignoring case", QStringLiteral("sheet.ODS"), 0x40, false, 1, 8},
        {"a file row with exact case", QStringLiteral("sheet.ODS"), 0xA0, false, 0, 0},
        {"a file row, exact name", QStringLiteral("Sheet.ods"), 0xA0, false, 1, 8},
        {"a folder row", QStringLiteral("archive"), 0x80, false, 1, 7},
        {"trashed rows are not asked outside the trash", QStringLiteral("old.txt"), 0x40, false, 0, 0},
        {"in the trash the disk is not asked", QStringLiteral("report.txt"), 0x10, true, 0, 0},
        {"in the trash a trashed file row", QStringLiteral("old.txt"), 0x50, true, 1, 8},
        {"in the trash a trashed folder row", QStringLiteral("olddir"), 0x40, true, 1, 7},
        {"in the trash the visible rows do not count", QStringLiteral("sheet.ods"), 0x40, true, 0, 0},
        {"the name rules before the disk", QStringLiteral("a/b"), 0x51, false, 1, 2},
    };
    for (const auto& c : cases) {
        const Outcome outcome = validate(c.name, Core::ValidateOptions(c.options), c.inTrash);
        EXPECT_EQ(outcome.result, c.result) << c.what;
        EXPECT_EQ(outcome.error, c.error) << c.what;
    }
}

TEST_F(CFileNameValidatorCoreTest, aPassAfterAFailureResetsTheError)
{
    Core core(false, Core::VO_FileName | Core::VO_ExistsInFS);
    core.setPath(docs(), false);
    core.setSpaceID(3);
    int position = 0;
    QString taken = QStringLiteral("report.txt");
    EXPECT_EQ(core.validateImpl(taken, position), 1);
    EXPECT_EQ(core.getError(), Core::E_FileExistsInFS);
    QString free = QStringLiteral("report2.txt");
    EXPECT_EQ(core.validateImpl(free, position), 0);
    EXPECT_EQ(core.getError(), Core::E_None);
}

TEST_F(CFileNameValidatorCoreTest, theFileNameFilterIsAskedWithTheSpaceRelativePath)
{
    CFSFilter* filter = CFSFilter::instance();
    ASSERT_TRUE(filter);
    ASSERT_TRUE(filter->addFilter(QStringLiteral("^.*\\.tmp$")));
    const Outcome filtered = validate(QStringLiteral("notes.tmp"), Core::VO_FSFilter);
    const Outcome kept = validate(QStringLiteral("notes.txt"), Core::VO_FSFilter);
    // Only the anchored built-in "/.tmp$" folder lies at the Space root.
    const Outcome atRoot = validate(QStringLiteral(".tmp$"), Core::VO_FSFilter, false, 3, CPath(m_Root.path()));
    filter->clear();
    filter->initialize();
    EXPECT_EQ(filtered.result, 1);
    EXPECT_EQ(filtered.error, int(Core::E_Filtered));
    EXPECT_EQ(Core::errorToString(Core::Error(filtered.error)), QStringLiteral("Filename is filtered."));
    EXPECT_EQ(kept.result, 0);
    EXPECT_EQ(atRoot.result, 1);
}

TEST_F(CFileNameValidatorCoreTest, withoutASpaceTheDatabaseAndFilterTestsPass)
{
    CLogCapture log;
    const Outcome outcome = validate(QStringLiteral("Sheet.ods"), Core::VO_FSFilter | Core::VO_ExistsInDB, false, 0);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(log.assertions("pathAndName.isSubPath(m_SpaceRoot)"), 1);

    const Outcome unknownSpace = validate(QStringLiteral("Sheet.ods"), Core::VO_ExistsInDB, false, 99);
    EXPECT_EQ(unknownSpace.result, 0) << "a Space without a root has no rows";
}

TEST_F(CFileNameValidatorCoreTest, isValidBuildsACoreForOneName)
{
    Core::Error error = Core::E_Invalid;
    EXPECT_TRUE(Core::isValid(QStringLiteral("new.txt"), false, Core::VO_FileName | Core::VO_ExistsInFS, docs(),
                              false, 3, &error));
    EXPECT_EQ(error, Core::E_None);
    EXPECT_FALSE(Core::isValid(QStringLiteral("REPORT.txt"), false, Core::VO_ExistsInFS, docs(), false, 3, &error));
    EXPECT_EQ(error, Core::E_FileExistsInFS);
    EXPECT_FALSE(Core::isValid(QString(), false, Core::VO_FileName, docs(), false, 3, nullptr))
        << "a null error pointer still validates";
    EXPECT_FALSE(Core::isValid(QStringLiteral("x"), false, Core::VO_Length, CPath(QString(4096, QLatin1Char('d'))),
                               false, 0, &error));
    EXPECT_EQ(error, Core::E_TooLong);
}

// The look for another entry of a new name in other letter case seeks the
// folder's index instead of listing the folder, and finds what the listing
// compared with QString::compare(Qt::CaseInsensitive) found: umlauts, sharp
// s, Greek, the Kelvin sign, letters beyond the BMP (Deseret), and neither
// CJK, emoji nor an NFD look-alike taken for another spelling. The folder
// holds enough names that share a beginning to split the index ranges.
TEST_F(CFileNameValidatorCoreTest, theNameInOtherLetterCaseIsFoundAsTheListingFoundIt)
{
    const QStringList stored{
        QStringLiteral("\u00C4rger.txt"), QStringLiteral("stra\u00DFe"), QStringLiteral("\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2.md"),
        QStringLiteral("kelvin.txt"), QStringLiteral("\u5831\u544A.txt"), QStringLiteral("\U0001F389party.txt"),
        QStringLiteral("\U00010400.txt"), QStringLiteral("Cafe\u0301.txt"), QStringLiteral("R\u00E9sum\u00E9.pdf"),
        QStringLiteral("\u00E4rger.TXT")};
    int id = 0;
    const auto add = [&id](const QString& name) {
        ++id;
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (SpaceID, Path, Name, Flags, CreateTime, CreatorID, VersionNo, "
                           "GlobalID, Permissions, TrasherID, TrashTime) VALUES (3, '/Docs/', ?, 4, 1.0e12, 10, 1, ?, "
                           "0, 0, 0.0)"),
            {name, QStringLiteral("N%1").arg(id, 31, 10, QLatin1Char('0'))});
    };
    for (const QString& name : stored)
        ASSERT_TRUE(add(name));
    // Many names beginning as the probes do.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(add(QStringLiteral("\u00C4rger %1.txt").arg(i)));
        ASSERT_TRUE(add(QStringLiteral("R\u00C9SUM\u00C9 %1.pdf").arg(i)));
        ASSERT_TRUE(add(QStringLiteral("\u5831\u544A %1.txt").arg(i)));
    }
    const QStringList probes{
        QStringLiteral("\u00E4RGER.txt"), QStringLiteral("\u00C4rger.txt"), QStringLiteral("STRA\u00DFE"),
        QStringLiteral("strasse"), QStringLiteral("\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C3.MD"),
        QStringLiteral("\u212Aelvin.txt"), QStringLiteral("KELVIN.TXT"), QStringLiteral("\u5831\u544A.TXT"),
        QStringLiteral("\U0001F389PARTY.txt"), QStringLiteral("\U00010428.TXT"), QStringLiteral("CAFE\u0301.TXT"),
        QStringLiteral("caf\u00E9.txt"), QStringLiteral("r\u00C9SUM\u00C9.PDF"), QStringLiteral("R\u00C9SUM\u00C9 7.pdf"),
        QStringLiteral("\u00E4rger 59.TXT"), QStringLiteral("nothing.txt"), QStringLiteral("\u00E4rger.tx")};
    bool listed = false;
    const QList<CDBFile> folder =
        CDBFile::listEntriesAsc(3, QStringLiteral("/Docs/"), CDBFileFlag::FF_VisibleNotTrashed, false,
                                CDBFile::FC_None, &listed);
    ASSERT_TRUE(listed);
    Core core(false, Core::VO_ExistsInDB);
    core.setPath(docs(), false);
    core.setSpaceID(3);
    for (const QString& probe : probes) {
        SCOPED_TRACE(probe.toStdString());
        QStringList expected;
        for (const CDBFile& row : folder) {
            if (QString::compare(row.getName(), probe, Qt::CaseInsensitive) == 0)
                expected.append(row.getName());
        }
        QStringList found;
        for (const CDBFile& row : core.getDBEntries(probe, Qt::CaseInsensitive))
            found.append(row.getName());
        expected.sort();
        found.sort();
        EXPECT_EQ(found, expected);
    }
    // The Kelvin sign and Deseret are found, the NFD and CJK look-alikes are
    // not: the table above is no list of empty answers.
    EXPECT_EQ(core.getDBEntries(QStringLiteral("\u212Aelvin.txt"), Qt::CaseInsensitive).size(), 1);
    EXPECT_EQ(core.getDBEntries(QStringLiteral("\U00010428.TXT"), Qt::CaseInsensitive).size(), 1);
    EXPECT_EQ(core.getDBEntries(QStringLiteral("\u00E4RGER.txt"), Qt::CaseInsensitive).size(), 2);
    EXPECT_TRUE(core.getDBEntries(QStringLiteral("caf\u00E9.txt"), Qt::CaseInsensitive).isEmpty());
}

TEST(CFileNameValidatorCoreText, everyErrorHasItsText)
{
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "Filename is empty."},
        {2, "Filename is invalid."},
        {3, "Filename is filtered."},
        {4, "Filename/Path too long."},
        {5, "Directory already exists."},
        {6, "File already exists."},
        {7, "Directory already exists."},
        {8, "File already exists."},
        {9, "Unknown Error."},
        {15, "Unknown Error."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Core::errorToString(Core::Error(c.error)), QString::fromLatin1(c.text)) << c.error;
}

TEST(CFileNameValidatorCoreText, anEmptyFolderIsTheRootAndTheLengthIsTheComponents)
{
    Core core(false, Core::VO_Length);
    core.setPath(CPath(), false);
    int position = 0;
    QString fits(255, QLatin1Char('n'));
    QString tooLong(256, QLatin1Char('n'));
    EXPECT_EQ(core.validateImpl(fits, position), 0);
    EXPECT_EQ(core.validateImpl(tooLong, position), 2);
    EXPECT_EQ(core.getError(), Core::E_TooLong);
}

} // namespace
