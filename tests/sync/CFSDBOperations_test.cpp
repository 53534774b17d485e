// The frame of the file-system and database operations: status, group IDs,
// signal helpers and their relay, permissions, records from the disk, the
// activity type of a move and the download request.
#include "CFSDBOperationsWorld.h"

#include "db/CDBAPI.h"
#include "fs/CFile.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

qint64 fixedNow()
{
    return 1700000000000LL;
}

class COperationsClockGuard
{
public:
    explicit COperationsClockGuard(CDBAPI::Clock clock) : m_Previous(CDBAPI::setClock(clock)) {}
    ~COperationsClockGuard() { CDBAPI::setClock(m_Previous); }

private:
    CDBAPI::Clock m_Previous;
};

} // namespace

TEST(CFSDBOperationsFrame, statusChangesAreLoggedOnceAndOnlySuccessOrSkipCountAsSuccess)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFSDBOperations ops(world.space(), nullptr);
    CLogCapture log(CLog::LL_Debug);

    EXPECT_FALSE(ops.KL_EXIT_PROCESSING(CFSDBOperations::Error));
    EXPECT_FALSE(ops.KL_EXIT_PROCESSING(CFSDBOperations::Error));
    EXPECT_EQ(log.count(QStringLiteral("Status changed from Success to Error")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Status changed")), 1);

    log.clear();
    EXPECT_TRUE(ops.KL_EXIT_PROCESSING(CFSDBOperations::Success));
    EXPECT_TRUE(ops.KL_EXIT_PROCESSING(CFSDBOperations::Skip));
    EXPECT_FALSE(ops.KL_EXIT_PROCESSING(CFSDBOperations::WaitForDownload));
    EXPECT_EQ(log.count(QStringLiteral("Status changed")), 0);
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::WaitForDownload);
}

TEST(CFSDBOperationsFrame, groupIDIsMadeOnceForEachEvent)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFSDBOperations ops(world.space(), nullptr);
    const QByteArray first = ops.getEventGroupGlobalID();
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(ops.getEventGroupGlobalID(), first);
    ops.m_EventGroupGlobalID.clear(); // the next event
    EXPECT_NE(ops.getEventGroupGlobalID(), first);
}

TEST(CFSDBOperationsFrame, permissionsThePlatformCannotHoldBecomeTheDefaultsForFilesOnly)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFSDBOperations ops(world.space(), nullptr);
    CLogCapture log;

    CDBFile file;
    file.setFlags(CDBFileFlag::Visible);
    file.setPermissions(QFileDevice::Permissions(0x7733));
    ops.checkAndCorrectPermissions(file);
    const int d = static_cast<int>(CFile::defaultFilePermissions());
    EXPECT_EQ(static_cast<int>(file.getPermissions()), (d & 0x7077) | ((d & 0x7000) >> 4));
    ASSERT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 1);
    EXPECT_TRUE(log.withTag(QStringLiteral("[Warning]")).first().message.contains(
        QStringLiteral("unsupported permissions received/found: 7033, defaulting to: ")));

    log.clear();
    CDBFile folder;
    folder.setFlags(CDBFileFlag::Visible | CDBFileFlag::Directory);
    folder.setPermissions(QFileDevice::Permissions(0x7733));
    const QFileDevice::Permissions before = folder.getPermissions();
    ops.checkAndCorrectPermissions(folder);
    EXPECT_EQ(folder.getPermissions(), before);
    EXPECT_TRUE(log.withTag(QStringLiteral("[Warning]")).isEmpty());
}

TEST(CFSDBOperationsFrame, recordFromDiskWithoutTimesTakesNow)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    COperationsClockGuard clock(&fixedNow);
    CFSDBOperations ops(world.space(), nullptr);

    CFileRecord record;
    record.setPath(QStringLiteral("/docs/"));
    record.setName(QStringLiteral("a.txt"));
    record.setSize(5);
    record.setFingerprint(QByteArray(16, 'f'));
    record.setPermissions(QFileDevice::Permissions(0x6044));
    CDBFile file;
    CDBVersion version;
    ASSERT_TRUE(ops.fileFromFS(record, file, version));
    EXPECT_EQ(version.getCreateTimeDouble(), static_cast<double>(fixedNow()));
    EXPECT_EQ(file.getCreateTimeDouble(), static_cast<double>(fixedNow()));
    EXPECT_EQ(static_cast<int>(file.getFlags()), 132);
    EXPECT_EQ(file.getCreatorID(), CFSDBWorld::kLocalDeviceID);
    EXPECT_EQ(static_cast<int>(file.getPermissions()), 0x6644);
    EXPECT_EQ(file.getGlobalID().size(), 32);
    EXPECT_NE(version.getGlobalID(), file.getGlobalID());
    EXPECT_EQ(version.getSize(), 5);

    record.setDirectory(true);
    EXPECT_FALSE(ops.fileFromFS(record, file, version));
    CDBFile folder;
    ASSERT_TRUE(ops.dirFromFS(record, folder));
    EXPECT_EQ(static_cast<int>(folder.getFlags()), 133);
    EXPECT_EQ(folder.getCurrentVersionIDInFS(), 0xFFFFFFFFu);
    EXPECT_TRUE(folder.getGlobalID().isEmpty());
}

TEST(CFSDBOperationsFrame, logTypeOfAMove)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFSDBOperations ops(world.space(), nullptr);
    struct Case {
        const char* sourcePath;
        const char* sourceName;
        bool sourceTrashed;
        const char* targetPath;
        const char* targetName;
        bool targetTrashed;
        bool folder;
        CDBLogType::LogType expected;
    };
    const Case cases[] = {
        {"/a/", "x", false, "/a/", "x", true, false, CDBLogType::LT_FileTrashed},
        {"/a/", "x", true, "/b/", "y", false, true, CDBLogType::LT_FolderUntrashed},
        {"/a/", "x", false, "/a/", "y", false, false, CDBLogType::LT_FileRenamed},
        {"/a/", "x", true, "/a/", "y", true, true, CDBLogType::LT_FolderRenamed},
        {"/a/", "x", true, "/b/", "y", true, true, CDBLogType::LT_FolderMoved},
        {"/a/", "x", false, "/A/", "x", false, false, CDBLogType::LT_FileMoved},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ops.logTypeForMove(QString::fromLatin1(c.sourcePath), QString::fromLatin1(c.sourceName), c.folder,
                                     c.sourceTrashed, QString::fromLatin1(c.targetPath),
                                     QString::fromLatin1(c.targetName), c.folder, c.targetTrashed),
                  c.expected)
            << c.sourcePath << c.sourceName << " -> " << c.targetPath << c.targetName;
    }
    CLogCapture log;
    EXPECT_EQ(ops.logTypeForMove(QStringLiteral("/a/"), QStringLiteral("x"), false, false, QStringLiteral("/a/"),
                                 QStringLiteral("x"), false, false),
              CDBLogType::LT_FileMoved);
    EXPECT_EQ(log.assertions(), 1);
}

TEST(CFSDBOperationsFrame, signalsReachTheSwitchboardOnlyInTheirPhases)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CSwitchBoard* board = CSwitchBoard::instance();
    QCoreApplication::processEvents(); // what earlier tests left queued
    QSignalSpy files(board, &CSwitchBoard::fileEntryChanged);
    QSignalSpy versions(board, &CSwitchBoard::versionEntryChanged);
    QSignalSpy trash(board, &CSwitchBoard::trashContentChanged);

    const CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a.txt"), 4);
    ASSERT_TRUE(file.isValid());
    CDBVersion version;
    version.setSpaceID(CFSDBWorld::kSpaceID);
    version.setFileID(file.getID());
    version.setGlobalID(QByteArray(32, 'V'));
    version.setCreatorID(CFSDBWorld::kOtherDeviceID);
    ASSERT_TRUE(version.commitDB());

    {
        CFSDBOperations ops(world.space(), nullptr);
        ops.signalPathChanged(file, CFSDBOperations::MaybeStore);
        ops.signalVersionChanged(version, CFSDBOperations::MaybeStore);
        CDBFile trashed = file;
        trashed.setFlag(CDBFileFlag::Trashed, true);
        ops.signalTrashContentChanged(file, file);      // same trash state: nothing
        ops.signalTrashContentChanged(file, trashed);   // into the trash
        ops.signalTrashContentChanged(CDBFile(), file); // a new entry
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(files.size(), 1);
    EXPECT_EQ(versions.size(), 1);
    EXPECT_EQ(trash.size(), 2);

    // While unpurging, paths are announced, versions are not.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = 24 WHERE ID = 3")));
    world.spaces().reload();
    files.clear();
    versions.clear();
    {
        CFSDBOperations ops(world.space(), nullptr);
        ops.signalPathChanged(file, CFSDBOperations::MaybeStore);
        ops.signalVersionChanged(version, CFSDBOperations::MaybeStore);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(files.size(), 1);
    EXPECT_EQ(versions.size(), 0);

    // Joining: silence.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = 2 WHERE ID = 3")));
    world.spaces().reload();
    files.clear();
    {
        CFSDBOperations ops(world.space(), nullptr);
        ops.signalPathChanged(file, CFSDBOperations::MaybeStore);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(files.size(), 0);
}

TEST(CFSDBOperationsFrame, delaySignalsReachTheSwitchboardWithTheirType)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    QCoreApplication::processEvents();
    CSwitchBoard* board = CSwitchBoard::instance();
    QSignalSpy delayed(board, &CSwitchBoard::fileDelayed);
    QSignalSpy allUndelayed(board, &CSwitchBoard::fileAllUndelayed);
    {
        CFSDBOperations ops(world.space(), nullptr);
        ops.signalFileDelayed(3, QStringLiteral("/a/"), QStringLiteral("b"), false, false,
                              CDelayedEventManager::FDT_Delayed);
        EXPECT_TRUE(ops.cleanupFSEvents(3));
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(delayed.size(), 1);
    EXPECT_EQ(delayed.first().at(5).value<CDelayedEventManager::FileDelayType>(), CDelayedEventManager::FDT_Delayed);
    ASSERT_EQ(allUndelayed.size(), 1);
    EXPECT_EQ(allUndelayed.first().at(1).value<CDelayedEventManager::FileDelayType>(), CDelayedEventManager::FDT_Locked);
}

TEST(CFSDBOperationsFrame, downloadOfAnArchivedVersionQueuesNothingAndOthersAreQueued)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a.txt"), 4);
    CDBVersion version;
    version.setSpaceID(CFSDBWorld::kSpaceID);
    version.setFileID(file.getID());
    version.setGlobalID(QByteArray(32, 'V'));
    version.setCreatorID(CFSDBWorld::kOtherDeviceID);
    version.setResourceID(QByteArray(32, 'R'));
    version.setSize(10);
    ASSERT_TRUE(version.commitDB());

    CFSDBOperations ops(world.space(), nullptr);
    CDBVersion archived = version;
    archived.setFlag(CDBVersionFlag::Archived, true);
    EXPECT_TRUE(ops.scheduleDownloadBlob(archived, false, false));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_transferload")), 0);
    EXPECT_FALSE(ops.m_ScheduleDownloader);

    EXPECT_TRUE(ops.scheduleDownloadBlob(version, true, false));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_transferload")), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_transferload")).toInt(), 1);
    EXPECT_TRUE(ops.m_ScheduleDownloader);
}
