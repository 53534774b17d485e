// How a Space gathers scan requests and hands them to its scanner, its scan
// settings, the watcher's notifications and the rescan errors.
#include "CSpaceTestSupport.h"

#include <QSignalSpy>

namespace {

CScanJob job(CScanJob::ScanType type, quint64 delay = 0, bool force = false)
{
    return CScanJob(type, delay, force);
}

} // namespace

TEST(CScanJobs, mergeKeepsTheStrongerRequest)
{
    struct Case
    {
        const char* name;
        CScanJob first;
        CScanJob second;
        CScanJob merged;
    };
    const Case cases[] = {
        {"manual then change", job(CScanJob::ST_Manual, 500), job(CScanJob::ST_FSChange),
         job(CScanJob::ST_Manual, 500)},
        {"equal kind replaces delay", job(CScanJob::ST_FSChange, 2000), job(CScanJob::ST_FSChange, 0),
         job(CScanJob::ST_FSChange, 0)},
        {"equal kind replaces flag", job(CScanJob::ST_Manual, 0, true), job(CScanJob::ST_Manual, 0, false),
         job(CScanJob::ST_Manual, 0, false)},
        {"stronger wins", job(CScanJob::ST_Interval, 9000), job(CScanJob::ST_Error), job(CScanJob::ST_Error)},
        {"null takes anything", CScanJob(), job(CScanJob::ST_Interval, 9000), job(CScanJob::ST_Interval, 9000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScanJob merged(c.first);
        merged = c.second;
        EXPECT_EQ(merged, c.merged);
    }
    EXPECT_EQ(job(CScanJob::ST_FSChange, 2000).toString(), QStringLiteral("ST_FSChange delay: 2000 msecs"));
    EXPECT_EQ(job(CScanJob::ST_Manual).toString(), QStringLiteral("ST_Manual"));
    EXPECT_TRUE(job(CScanJob::ST_Interval).isFullScanJob());
    EXPECT_FALSE(job(CScanJob::ST_APIChange).isFullScanJob());
    EXPECT_TRUE(job(CScanJob::ST_Error).hasHighPriority());
    EXPECT_FALSE(job(CScanJob::ST_Initial).hasHighPriority());
}

TEST(CScanJobs, rescanErrorListKeepsOneEntryPerPathAndTask)
{
    CTask* a = reinterpret_cast<CTask*>(0x10);
    CTask* b = reinterpret_cast<CTask*>(0x20);
    const CPath path(QStringLiteral("/spaces/one/a.txt"));
    CRescanErrorList list;
    CLogCapture log;
    EXPECT_FALSE(list.set(CRescanErrorInfo()));
    EXPECT_EQ(log.assertions(QStringLiteral("!error.isNull()")), 1);
    EXPECT_TRUE(list.set(CRescanErrorInfo(path, "m1", CRescanErrorInfo::FileExists, a)));
    EXPECT_TRUE(list.set(CRescanErrorInfo(path, "m2", CRescanErrorInfo::NotAFile, a)));
    EXPECT_TRUE(list.set(CRescanErrorInfo(path, "m3", CRescanErrorInfo::NotAFile, b)));
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.entries().first().getTask(), b);
    EXPECT_TRUE(list.contains(a, "m2"));
    EXPECT_FALSE(list.contains(a, "m1"));
    list.unset(b, QStringLiteral("/spaces/one/other.txt"));
    EXPECT_EQ(list.size(), 2);
    list.unset(b, path.absolutePathAndName());
    EXPECT_FALSE(list.contains(b));
    EXPECT_FALSE(list.contains(static_cast<const CTask*>(nullptr)));
    EXPECT_EQ(log.assertions(QStringLiteral("task")), 1);
}

class CSpaceScanJobsTest : public CSpaceTest
{
protected:
    QSharedPointer<CSpace> scannable(quint32 id)
    {
        const QSharedPointer<CSpace> space = loadOnZoda3Host(id);
        if (space)
            EXPECT_TRUE(space->isScannerRunnable());
        return space;
    }
};

TEST_F(CSpaceScanJobsTest, periodicModeBuffersNotificationsWithoutScanning)
{
    const QSharedPointer<CSpace> space = scannable(3);
    ASSERT_TRUE(space->setScanMode(CSpace::SM_Periodic));
    EXPECT_EQ(column(3, QStringLiteral("ScanMode")).toInt(), 1);
    EXPECT_TRUE(space->setFSNotifications({CPath(QStringLiteral("/b")), CPath(QStringLiteral("/a"))}));
    EXPECT_FALSE(space->setFSNotifications({CPath(QStringLiteral("/a"))}));
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    EXPECT_FALSE(waiting(space->getTask(CTask::T_Scanner)));
    EXPECT_TRUE(space->hasFSNotifications());
    EXPECT_EQ(space->getFSNotifications(), (QList<CPath>{CPath(QStringLiteral("/a")), CPath(QStringLiteral("/b"))}));
    EXPECT_FALSE(space->hasFSNotifications());
    // Periodic scans still run.
    space->triggerScan(job(CScanJob::ST_APIChange));
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_APIChange));
}

TEST_F(CSpaceScanJobsTest, automaticModeScansOnNotificationsAndRefusesApiChanges)
{
    const QSharedPointer<CSpace> space = scannable(3);
    space->triggerScan(job(CScanJob::ST_APIChange));
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    EXPECT_TRUE(space->setFSNotifications({CPath(QStringLiteral("/a"))}));
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_FSChange));
    EXPECT_TRUE(waiting(space->getTask(CTask::T_Scanner)));
}

TEST_F(CSpaceScanJobsTest, requestsDuringAFullScan)
{
    const QSharedPointer<CSpace> space = scannable(3);
    space->triggerScan(job(CScanJob::ST_Manual));
    space->enterPerformScan();
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_Manual));
    // A full request gathered during a full scan is covered by it.
    space->triggerScan(job(CScanJob::ST_Interval, 60000));
    EXPECT_EQ(space->getNextScanJob(), job(CScanJob::ST_Interval, 60000));
    space->exitPerformScan();
    EXPECT_EQ(space->getLastScanJob(), job(CScanJob::ST_Manual));
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    EXPECT_TRUE(space->getNextScanJob().isNull());

    // A partial one is passed on.
    space->triggerScan(job(CScanJob::ST_Internal));
    space->enterPerformScan();
    space->triggerScan(job(CScanJob::ST_FSChange, 2000));
    space->exitPerformScan();
    EXPECT_EQ(space->getLastScanJob(), job(CScanJob::ST_Internal));
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_FSChange, 2000));
    EXPECT_TRUE(waiting(space->getTask(CTask::T_Scanner)));
}

TEST_F(CSpaceScanJobsTest, oneErrorScanPerPathWhateverTheTasks)
{
    const QSharedPointer<CSpace> space = scannable(3);
    CTask* synchronizer = space->getTask(CTask::T_Synchronizer);
    CTask* archiver = space->getTask(CTask::T_Archiver);
    const CPath path(QStringLiteral("/spaces/three/a.txt"));
    ASSERT_TRUE(space->setRescanError(CRescanErrorInfo(path, "md5", CRescanErrorInfo::FileExists, synchronizer)));
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_Error));
    space->enterPerformScan();
    ASSERT_TRUE(space->setRescanError(CRescanErrorInfo(path, "md5", CRescanErrorInfo::FileExists, archiver)));
    ASSERT_TRUE(space->setRescanError(CRescanErrorInfo(path, "md6", CRescanErrorInfo::NotAFile, archiver)));
    EXPECT_TRUE(space->getNextScanJob().isNull());
    EXPECT_TRUE(space->hasRescanError(synchronizer));
    EXPECT_TRUE(space->hasRescanError(archiver, "md6"));
    EXPECT_FALSE(space->hasRescanError(archiver, "md5"));

    // Entries of other tasks stay.
    space->unsetRescanError(space->getTask(CTask::T_Downloader), path.absolutePathAndName());
    EXPECT_TRUE(space->hasRescanError(path.absolutePathAndName()));
    space->unsetRescanError(archiver, path.absolutePathAndName());
    EXPECT_FALSE(space->hasRescanError(archiver));
    space->unsetRescanError(synchronizer);
    EXPECT_FALSE(space->hasAnyRescanError());
}

TEST_F(CSpaceScanJobsTest, scanSettings)
{
    const QSharedPointer<CSpace> space = scannable(3);
    // A watcher failure asks for an error scan.
    space->setSpaceError(CSpace::E_FS_MONITOR, false);
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_Error));
    space->enterPerformScan();
    space->exitPerformScan();
    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
    ASSERT_TRUE(space->setScanMode(CSpace::SM_Periodic));
    EXPECT_FALSE(space->hasSpaceError(CSpace::E_FS_MONITOR));
    EXPECT_GE(modified.count(), 1);
    // Clearing the error asks for no scan: only a failed watch may have
    // missed changes.
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    ASSERT_TRUE(space->setScanMode(CSpace::SM_Automatic));
    space->setSpaceError(CSpace::E_FS_MONITOR, false);
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_Error));
    space->enterPerformScan();
    space->exitPerformScan();
    EXPECT_TRUE(space->unsetSpaceError(CSpace::E_FS_MONITOR, false));
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    ASSERT_TRUE(space->setScanMode(CSpace::SM_Periodic));

    EXPECT_TRUE(space->setScanInterval(0));
    EXPECT_TRUE(space->setScanInterval(0));
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    EXPECT_TRUE(space->setScanInterval(90000));
    EXPECT_EQ(column(3, QStringLiteral("ScanInterval")).toULongLong(), 90000u);
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_Interval, 90000));

    EXPECT_TRUE(space->hasScanOption(CSpace::ScanOnStartUp));
    EXPECT_TRUE(space->unsetScanOption(CSpace::ScanOnStartUp));
    EXPECT_EQ(column(3, QStringLiteral("ScanOptions")).toUInt(), 0u);
    EXPECT_TRUE(space->hasScanOption(CSpace::ScanOption(0)));

    // A failed write keeps the old values and triggers nothing.
    ASSERT_TRUE(failSpaceUpdates(true));
    EXPECT_FALSE(space->setScanMode(CSpace::SM_Automatic));
    EXPECT_EQ(space->getScanMode(), CSpace::SM_Periodic);
    EXPECT_FALSE(space->setScanInterval(5));
    EXPECT_EQ(space->getScanInterval(), 90000u);
    EXPECT_FALSE(space->setScanOption(CSpace::ScanOnStartUp));
    EXPECT_EQ(space->getScanOptions(), 0u);
    ASSERT_TRUE(failSpaceUpdates(false));
}

TEST_F(CSpaceScanJobsTest, toggleAsksForTheInitialScanOnlyWhenWanted)
{
    const QSharedPointer<CSpace> space = scannable(3);
    ASSERT_TRUE(space->unsetScanOption(CSpace::ScanOnStartUp));
    space->toggleScannerTask();
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    // Once initially scanned the toggle asks for an internal scan.
    space->setInitialScanned(true);
    space->toggleScannerTask();
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_Internal));
    // A Space that may not scan loses its jobs.
    space->setSnapshotInProgress(true);
    space->toggleScannerTask();
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    EXPECT_FALSE(waiting(space->getTask(CTask::T_Scanner)));
}

TEST_F(CSpaceScanJobsTest, forcingLocalChangesAsksForAManualScan)
{
    const QSharedPointer<CSpace> space = scannable(3);
    space->setForceLocalChanges(true, true);
    EXPECT_TRUE(space->forceLocalChanges());
    EXPECT_TRUE(space->getCurrentScanJob().isNull());
    space->setForceLocalChanges(false, false);
    space->setForceLocalChanges(true, false);
    EXPECT_EQ(space->getCurrentScanJob(), job(CScanJob::ST_Manual, 0, true));
}
