// Folder utilities of the Space phases: free names, moving a Space folder
// aside, the virtual Space's backup name and the transfer folders.
#include "CSpaceTestSupport.h"

#include "core/CSpacePhaseUtils.h"
#include "db/CDBLog.h"
#include "support/CWithoutFileBypass.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

bool touchFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

TEST(CSpacePhaseUtilsNames, freeNamesCountUpWithoutStacking)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CPath work(dir.filePath(QStringLiteral("Work")));

    EXPECT_EQ(CSpacePhaseUtils::makeDirectoryUnique(work, QStringLiteral("backup")).name(), QStringLiteral("Work_backup"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Work_backup"))));
    EXPECT_EQ(CSpacePhaseUtils::makeDirectoryUnique(work, QStringLiteral("backup")).name(),
              QStringLiteral("Work_backup_2"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Work_backup_2"))));
    EXPECT_EQ(CSpacePhaseUtils::makeDirectoryUnique(work, QStringLiteral("backup")).name(),
              QStringLiteral("Work_backup_3"));

    EXPECT_EQ(CSpacePhaseUtils::findNonExistingPath(work, false).name(), QStringLiteral("Work"));
    ASSERT_TRUE(QDir().mkpath(work.absolutePathAndName()));
    EXPECT_EQ(CSpacePhaseUtils::findNonExistingPath(work, false).name(), QStringLiteral("Work_2"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Work_2"))));
    EXPECT_EQ(CSpacePhaseUtils::findNonExistingPath(work, false).name(), QStringLiteral("Work_3"));
}

TEST(CSpacePhaseUtilsNames, filesAreRenamedToACopyBesideThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* file;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"report.tar.gz", "report_copy_2.tar.gz", "report_copy_3.tar.gz"},
        {"notes", "notes_copy_2", "notes_copy_3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString source = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(touchFile(source));
        CPath backup;
        ASSERT_TRUE(CSpacePhaseUtils::renameFileToBackup(CPath(source), backup));
        EXPECT_EQ(backup.name(), QString::fromLatin1(c.first));
        EXPECT_FALSE(QFile::exists(source));
        EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1(c.first))));
        ASSERT_TRUE(touchFile(source));
        ASSERT_TRUE(CSpacePhaseUtils::renameFileToBackup(CPath(source), backup));
        EXPECT_EQ(backup.name(), QString::fromLatin1(c.second));
    }
    // Nothing there: nothing to do, and no backup named.
    CPath untouched(QStringLiteral("/unchanged"));
    EXPECT_TRUE(CSpacePhaseUtils::renameFileToBackup(CPath(dir.filePath(QStringLiteral("missing"))), untouched));
    EXPECT_EQ(untouched.absolutePathAndName(), QStringLiteral("/unchanged"));
}

TEST(CSpacePhaseUtilsNames, aFolderIsMovedAsideWithItsContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString work = dir.filePath(QStringLiteral("Work"));
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/sub")));
    ASSERT_TRUE(touchFile(work + QStringLiteral("/sub/edit.txt")));
    CPath backup;
    ASSERT_TRUE(CSpacePhaseUtils::renameFolderToBackup(CPath(work), CPath(work), backup));
    EXPECT_EQ(backup.absolutePathAndName(), dir.filePath(QStringLiteral("Work_backup")));
    EXPECT_FALSE(QDir(work).exists());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Work_backup/sub/edit.txt"))));

    // A missing source is no failure and names no backup.
    CPath none;
    EXPECT_TRUE(CSpacePhaseUtils::renameFolderToBackup(CPath(work), CPath(work), none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(CSpaceTest, aVirtualSpaceNameBecomesOneComponentOfTheSpacesFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString spacesPath = dir.filePath(QStringLiteral("Spaces"));
    setSetting(CSetting::SpacesPath, spacesPath);
    struct Case
    {
        QString name;
        QString component;
    };
    const Case cases[] = {
        {QStringLiteral("Plans"), QStringLiteral("Plans")},
        {QStringLiteral("../../etc"), QStringLiteral("_.._etc")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a_b_c")},
        {QStringLiteral("x") + QChar(0) + QStringLiteral("y\n"), QStringLiteral("x_y_")},
        {QString(), QStringLiteral("_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("_")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const CPath base = CSpacePhaseUtils::virtualSpaceBackupBase(c.name);
        EXPECT_EQ(base.name(), c.component);
        EXPECT_EQ(base.parent().absolutePathAndName(), CPath(spacesPath).absolutePathAndName());
    }
}

TEST_F(CSpaceTest, backingUpASpaceMovesItsFolderAndRecordsWhere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("Team"));
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(touchFile(root + QStringLiteral("/unsent.txt")));
    const QSharedPointer<CSpace> space = loadWithMember(91, 0x7FF, {{QStringLiteral("SpaceRoot"), root}});
    ASSERT_TRUE(space);

    ASSERT_TRUE(CSpacePhaseUtils::backupSpaceInFS(space));
    const QString backup = dir.filePath(QStringLiteral("Team_backup"));
    EXPECT_TRUE(QFile::exists(backup + QStringLiteral("/unsent.txt")));
    EXPECT_EQ(space->getBackupSpaceRoot().absolutePathAndName(), backup);
    EXPECT_EQ(column(91, QStringLiteral("BackupSpaceRoot")).toString(), backup);
    EXPECT_TRUE(space->getPreviousSpaceRoot().isEmpty());

    // A second backup keeps the first recorded backup root.
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(CSpacePhaseUtils::backupSpaceInFS(space));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Team_backup_2"))).exists());
    EXPECT_EQ(space->getBackupSpaceRoot().absolutePathAndName(), backup);
}

// A Space folder that cannot be moved aside stays where it is, and the
// activities say so for this device alone: a temporary error by the local
// member, with what went wrong and what to do about it.
TEST_F(CSpaceTest, aSpaceFolderThatCannotBeMovedAsideIsNamedInThisDevicesActivities)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString held = dir.filePath(QStringLiteral("held"));
    const QString root = held + QStringLiteral("/Team");
    ASSERT_TRUE(QDir().mkpath(root));
    const QSharedPointer<CSpace> space = loadWithMember(93, 0x7FF, {{QStringLiteral("SpaceRoot"), root}});
    ASSERT_TRUE(space);
    CMember member;
    ASSERT_TRUE(space->getLocalMember(member));
    // The folder that holds the Space folder takes no new names.
    ASSERT_TRUE(QFile::setPermissions(held, QFile::ReadOwner | QFile::ExeOwner));
    bool backedUp = true;
    {
        CWithoutFileBypass refusal;
        if (!refusal.refusesUnreadable(dir.path()))
            GTEST_SKIP() << "file permissions cannot be made to count for this process";
        backedUp = CSpacePhaseUtils::backupSpaceInFS(space);
    }
    EXPECT_FALSE(backedUp);
    EXPECT_TRUE(QDir(root).exists());
    EXPECT_TRUE(space->getBackupSpaceRoot().isEmpty());

    ASSERT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = ?"), {93}).toInt(), 1);
    const CDBLog entry = CDBLog::getEntryByID(
        CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_log WHERE SpaceID = ?"), {93}).toUInt(), true);
    EXPECT_EQ(entry.getType(), CDBLogType::LT_TemporaryError);
    EXPECT_TRUE(entry.getFlags().testFlag(CDBLogFlags::LF_Local));
    EXPECT_EQ(entry.getUserID(), member.getUserID());
    EXPECT_EQ(entry.getDeviceID(), member.getDeviceID());
    EXPECT_EQ(entry.getAddressID(), member.getAddressID());
    EXPECT_EQ(entry.getDetail(0).getDetail(), QStringLiteral("Failed to rename Space folder."));
    EXPECT_EQ(entry.getDetail(1).getDetail(), QStringLiteral("Please close all open files and folders."));
}

TEST_F(CSpaceTest, bothTransferFoldersAreRemovedAndFailuresCounted)
{
    CSettings* settings = CSettings::instance();
    const QSharedPointer<CSpace> space = load(92);
    ASSERT_TRUE(space);
    const QString in = settings->getLocalTransferInFolder(92).absolutePathAndName();
    const QString out = settings->getLocalTransferOutFolder(92).absolutePathAndName();
    ASSERT_TRUE(QDir().mkpath(in));
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(touchFile(out + QStringLiteral("/part")));
    EXPECT_TRUE(CSpacePhaseUtils::deleteTransferFolders(space));
    EXPECT_FALSE(QDir(in).exists());
    EXPECT_FALSE(QDir(out).exists());
    EXPECT_EQ(space->getDeleteState()[CSpacePhaseUtils::s_IncomingFolderAttempts], 0u);
    EXPECT_EQ(space->getDeleteState()[CSpacePhaseUtils::s_OutgoingFolderAttempts], 0u);
}

TEST_F(CSpaceTest, disconnectingAFolderKeptElsewhereRemovesOnlyItsLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString spacesPath = dir.filePath(QStringLiteral("Spaces"));
    const QString kept = dir.filePath(QStringLiteral("Elsewhere/Plans"));
    const QString link = spacesPath + QStringLiteral("/Plans");
    setSetting(CSetting::SpacesPath, spacesPath);
    ASSERT_TRUE(QDir().mkpath(spacesPath));
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(touchFile(kept + QStringLiteral("/file.txt")));
    ASSERT_TRUE(QFile::link(kept, link));

    // A real folder is never taken for a link.
    EXPECT_FALSE(CSpacePhaseUtils::deleteShellLink(CPath(kept)));
    CSpacePhaseUtils::disconnectSpaceFolder(CPath(kept));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(kept + QStringLiteral("/file.txt")));
}
