// The scanner task's decisions on a real Space with a real root folder, run
// by calling performTask directly on a replaced clock: when it waits for
// reports to settle, when it lets GUI actions go first, what it records after
// a full scan, and which job it leaves for the next scan. The schedule the
// task asks for itself is recorded; the next job is read from the Space.
#include "CRecordingScannerTask.h"
#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "misc/CStopwatch.h"
#include "support/CLogCapture.h"
#include "sync/CGuiEventManager.h"
#include "sync/CScannerTask.h"

#include <gtest/gtest.h>

#include <QDir>

#include <memory>

namespace {

qint64 s_Now = 0;
qint64 scannerTestClock()
{
    return s_Now;
}

const qint64 kStart = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();

unsigned int phaseValue(CSpace::Phase phase, CSpace::PhaseOptions options)
{
    unsigned int value = 0;
    CSpace::encodePhase(phase, options, value);
    return value;
}

class ScannerTask : public ::testing::Test
{
protected:
    explicit ScannerTask(const QVariantHash& columns = QVariantHash())
        : m_World(columns)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        CTask::setTasksMayStart(true);
        space()->setEnabled(true);
        s_Now = kStart;
        m_PreviousClock = CStopwatch::setClock(&scannerTestClock);
        m_Task.reset(CTask::create<CRecordingScannerTask>(CFSDBWorld::kSpaceID));
        ASSERT_TRUE(space()->isScannerRunnable());
    }
    void TearDown() override
    {
        m_Task.reset();
        CStopwatch::setClock(m_PreviousClock);
    }
    CSpace* space() { return m_World.space(); }
    static QStringList texts(const QList<CPath>& paths)
    {
        QStringList list;
        for (const CPath& path : paths)
            list << path.absolutePathAndName(false, false);
        return list;
    }

    CFSDBWorld m_World;
    CStopwatch::Clock m_PreviousClock;
    std::unique_ptr<CRecordingScannerTask> m_Task;
};

TEST(NextScanInterval, leavesWhatIsLeftOfTheIntervalAboveAMinimum)
{
    const qint64 now = kStart;
    const CStopwatch::Clock previous = CStopwatch::setClock([now] { return now; });
    auto ago = [now](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(now - ms, Qt::UTC); };
    struct Case {
        QDateTime last;
        quint64 interval;
        bool afterFullScan;
        quint64 expected;
    };
    const Case cases[] = {
        {ago(4 * 60000), 600000, true, 360000},
        {ago(11 * 60000), 600000, true, 600000},
        {ago(9 * 60000 + 58000), 600000, true, 10000},
        {ago(9 * 60000 + 58000), 600000, false, 2000},
        {QDateTime(), 0, true, 10000},
        {QDateTime(), 0, false, 2000},
        {QDateTime(), 600000, false, 600000},
        // A last scan in the future counts like one long ago.
        {ago(-60000), 600000, true, 600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.interval) + " " +
                     std::to_string(c.afterFullScan));
        EXPECT_EQ(nextScanInterval(c.last, c.interval, c.afterFullScan), c.expected);
    }
    CStopwatch::setClock(previous);
}

TEST_F(ScannerTask, aBurstOfReportsIsScannedOnceTwoSecondsAfterTheLast)
{
    space()->setFSNotifications({CPath("/a")});
    m_Task->run();
    EXPECT_EQ(m_Task->schedules, QList<qint64>{2000});

    s_Now += 1500;
    space()->setFSNotifications({CPath("/b"), CPath("/a")});
    m_Task->run();
    EXPECT_EQ(m_Task->schedules, QList<qint64>{2000});
    EXPECT_EQ(texts(m_Task->getBufferedPaths()), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_FALSE(space()->hasFSNotifications());

    // Not yet two seconds after the last report.
    s_Now += 1999;
    m_Task->run();
    EXPECT_EQ(m_Task->schedules, QList<qint64>{1000});
    EXPECT_TRUE(space()->getLastScanJob().isNull());

    s_Now += 1;
    m_Task->run();
    EXPECT_TRUE(m_Task->schedules.isEmpty());
    EXPECT_EQ(space()->getLastScanJob().getType(), CScanJob::ST_FSChange);
    EXPECT_TRUE(m_Task->getBufferedPaths().isEmpty());
    // Automatic mode, local volume, working watch: the watcher reports next.
    EXPECT_TRUE(space()->getCurrentScanJob().isNull());
    EXPECT_TRUE(space()->getNextScanJob().isNull());
}

TEST_F(ScannerTask, waitingGuiEventsGoFirst)
{
    CGuiEventManager* gui = space()->getGuiEventManager();
    ASSERT_TRUE(gui);
    gui->enqueue(CEvent(CEventType::ET_CreateDirectory));
    ASSERT_TRUE(gui->hasNext(CGuiEventManager::PS_Queued));
    space()->setFSNotifications({CPath("/a")});
    s_Now += 5000;
    m_Task->run();
    EXPECT_EQ(m_Task->schedules, QList<qint64>{-1});
    EXPECT_TRUE(m_Task->getBufferedPaths().isEmpty());
    EXPECT_TRUE(space()->hasFSNotifications());
    EXPECT_TRUE(space()->getLastScanJob().isNull());
    gui->removeAll();
}

TEST_F(ScannerTask, aChangeJobWithoutFoldersSucceedsAndPlansTheNextScan)
{
    s_Now += 2000;
    space()->triggerScan(CScanJob(CScanJob::ST_FSChange, 0, false));
    ASSERT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_FSChange);
    m_Task->run();
    EXPECT_EQ(space()->getLastScanJob().getType(), CScanJob::ST_FSChange);
    EXPECT_TRUE(space()->getCurrentScanJob().isNull());
    // Not a full scan: nothing recorded.
    EXPECT_FALSE(space()->getLastFullScanTimeStamp().isValid());
}

TEST_F(ScannerTask, aFailedWatchOrPeriodicModeMeansIntervalScans)
{
    s_Now += 2000;
    // Setting the watcher error asks for an error scan by itself.
    space()->setSpaceError(CSpace::E_FS_MONITOR, false);
    ASSERT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_Error);
    m_Task->run();
    EXPECT_EQ(space()->getLastScanJob().getType(), CScanJob::ST_Error);
    EXPECT_EQ(space()->getLastFullScanTimeStamp(), QDateTime::fromMSecsSinceEpoch(s_Now, Qt::UTC));
    const CScanJob next = space()->getCurrentScanJob();
    EXPECT_EQ(next.getType(), CScanJob::ST_Interval);
    EXPECT_EQ(next.getDelay(), nextScanInterval(space()->getLastFullScanTimeStamp(),
                                                space()->getAutomaticScanInterval(), true));
    EXPECT_FALSE(next.forceLocalChanges());

    // Periodic mode: the Space's own interval, counted from the last full scan.
    space()->unsetSpaceError(CSpace::E_FS_MONITOR, false);
    ASSERT_TRUE(space()->setScanMode(CSpace::SM_Periodic));
    ASSERT_TRUE(space()->setScanInterval(600000));
    s_Now += 240000;
    space()->triggerScan(CScanJob(CScanJob::ST_Manual, 0, false));
    m_Task->run();
    EXPECT_EQ(space()->getLastScanJob().getType(), CScanJob::ST_Manual);
    EXPECT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_Interval);
    EXPECT_EQ(space()->getCurrentScanJob().getDelay(), 600000u);
}

TEST_F(ScannerTask, aMissingRootDropsTheReports)
{
    space()->setFSNotifications({CPath("/a")});
    m_Task->run();
    ASSERT_EQ(texts(m_Task->getBufferedPaths()), QStringList{QStringLiteral("/a")});
    ASSERT_TRUE(QDir(m_World.root()).removeRecursively());
    s_Now += 2000;
    CLogCapture log;
    m_Task->run();
    EXPECT_EQ(log.count(QStringLiteral("space root does not exist:")), 1);
    EXPECT_TRUE(m_Task->getBufferedPaths().isEmpty());
    EXPECT_TRUE(space()->getLastScanJob().isNull());
}

// A Space between two working phases (a blob clean-up) cannot scan, and
// the way back does not switch its tasks: a job its scanner met then, or
// reports that came meanwhile, are scanned once it is back.
TEST_F(ScannerTask, whatCameWhileTheSpaceCouldNotScanIsScannedOnceItCan)
{
    // The Space's own scanner is what a request schedules; this test's task
    // stands in for its run.
    CTask* own = space()->getTask(CTask::T_Scanner);
    ASSERT_TRUE(own);
    bool changed = false;
    const struct
    {
        const char* name;
        bool jobBefore;
    } cases[] = {{"a job the scanner met", true}, {"reports only", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.jobBefore) {
            space()->setFSNotifications({CPath("/a")});
            ASSERT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_FSChange);
            own->unschedule();
        }
        ASSERT_TRUE(space()->setPhaseAndOptions(CSpace::P_CLEANUP_BLOBS, space()->getPhaseOptions(), changed));
        if (c.jobBefore) {
            m_Task->run();
            // Given back, not left as the job under way.
            EXPECT_TRUE(space()->getCurrentScanJob().isNull());
            EXPECT_EQ(space()->getNextScanJob().getType(), CScanJob::ST_FSChange);
        } else {
            space()->setFSNotifications({CPath("/a")});
            EXPECT_TRUE(space()->getCurrentScanJob().isNull());
        }
        EXPECT_FALSE(own->getQueue());

        ASSERT_TRUE(space()->setPhaseAndOptions(CSpace::P_ACTIVE, space()->getPhaseOptions(), changed));
        EXPECT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_FSChange);
        EXPECT_TRUE(own->getQueue());
        // And scanned: the reports gathered, then settled.
        m_Task->run();
        s_Now += 2000;
        m_Task->run();
        EXPECT_EQ(space()->getLastScanJob().getType(), CScanJob::ST_FSChange);
        EXPECT_TRUE(space()->getCurrentScanJob().isNull());
        // A later report schedules the scanner again.
        own->unschedule();
        ASSERT_TRUE(space()->setFSNotifications({CPath("/b")}));
        EXPECT_TRUE(own->getQueue());
        m_Task->run();
        s_Now += 2000;
        m_Task->run();
        own->unschedule();
    }
}

class ImportedScannerTask : public ScannerTask
{
protected:
    ImportedScannerTask()
        : ScannerTask({{QStringLiteral("Phase"),
                        phaseValue(CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, CSpace::PF_MoveFilesFromBackupInFS)}})
    {
    }
};

TEST_F(ImportedScannerTask, theInitialScanOfAnImportMakesTheSpaceActive)
{
    ASSERT_EQ(space()->getPhase(), CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS);
    ASSERT_FALSE(space()->isInitialScanned());
    s_Now += 2000;
    space()->triggerScan(CScanJob(CScanJob::ST_Initial, 0, false));
    ASSERT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_Initial);
    m_Task->run();
    EXPECT_TRUE(space()->isInitialScanned());
    EXPECT_EQ(space()->getLastFullScanTimeStamp(), QDateTime::fromMSecsSinceEpoch(s_Now, Qt::UTC));
    EXPECT_EQ(space()->getPhase(), CSpace::P_ACTIVE);
    EXPECT_FALSE(space()->getPhaseOptions().testFlag(CSpace::PF_MoveFilesFromBackupInFS));
}

} // namespace
