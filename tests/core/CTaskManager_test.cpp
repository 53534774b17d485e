// The task manager with real workers: starting and naming them, running
// tasks one performer at a time, the running list, and stopping.
#include "CTestTasks.h"

#include "core/CTaskQueue.h"
#include "kernel/CGlobal.h"
#include "support/CLogCapture.h"
#include "support/CTestDatabase.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {

class CTaskManagerTest : public CTaskSystemTest
{
protected:
    static QList<CTask::Task> sorted(QList<CTask::Task> types)
    {
        std::sort(types.begin(), types.end());
        return types;
    }
    static bool isIdle(CTask* task)
    {
        task->lockTask();
        const bool idle = !task->isPerforming() && !task->getQueue() && task->getNextScheduleInfo().isNull();
        task->unlockTask();
        return idle;
    }
    // Every worker of every queue idle and counted as such.
    static bool allWorkersIdle()
    {
        for (int type = 0; type < 4; ++type) {
            const CTaskQueue* queue = CTaskManager::queueOfType(type);
            if (queue && queue->threadIdleCount() != queue->threadCount())
                return false;
        }
        return true;
    }
};

// Waits in its run until the test opens the gate.
class CGatedTask : public CTestSpaceTask
{
public:
    QSemaphore gate;
    std::atomic<int> started{0};
    // isRunnable(false, true) seen after the gate opened.
    std::atomic<int> runnableAfterGate{-1};
    bool requestDuringRun = false;

    void performTask() override
    {
        ++started;
        CProgress::instance().notify();
        gate.acquire();
        runnableAfterGate = isRunnable(false, true) ? 1 : 0;
        if (requestDuringRun)
            scheduleAsap(false);
        CTestSpaceTask::performTask();
    }
    // Plain tasks too: a Space ID of 0 stands for "none" in these tests.
    void prepareTask() override
    {
        if (getSpaceID() != 0)
            CTestSpaceTask::prepareTask();
    }

protected:
    CGatedTask(Task type, quint32 spaceId, const QString& name)
        : CTestSpaceTask(type, spaceId, name)
    {
    }
};

// Destroys itself as the last thing its run does.
class CSelfDestroyingTask : public CTask
{
public:
    static std::atomic<int> destroyed;
    void performTask() override
    {
        delete this;
        ++destroyed;
        CProgress::instance().notify();
    }

protected:
    CSelfDestroyingTask()
        : CTask(T_CleanupArchive, QStringLiteral("SelfDestroying"), QString(), -1)
    {
    }
};
std::atomic<int> CSelfDestroyingTask::destroyed{0};

// Holds an owner during its run that deletes the task when let go, as a
// Space deletes its tasks when its last reference goes.
class COwnedTask;
struct COwner
{
    COwnedTask* task = nullptr;
    ~COwner();
};
class COwnedTask : public CTask
{
public:
    static std::atomic<int> ownerGone;
    static std::atomic<int> lockWasFree;
    std::shared_ptr<COwner> owner;

    void performTask() override {}
    CPerformHold takePerformHold() override { return std::move(owner); }

protected:
    COwnedTask()
        : CTask(T_CleanupArchive, QStringLiteral("Owned"), QString(), -1)
    {
    }
};
std::atomic<int> COwnedTask::ownerGone{0};
std::atomic<int> COwnedTask::lockWasFree{-1};

COwner::~COwner()
{
    // Another thread must get the task lock now: the worker let go of it
    // before letting go of the owner.
    COwnedTask* owned = task;
    CHelperThread other([owned] { owned->isPerforming(); });
    COwnedTask::lockWasFree = other.join() ? 1 : 0;
    delete owned;
    ++COwnedTask::ownerGone;
    CProgress::instance().notify();
}

} // namespace

TEST_F(CTaskManagerTest, initializeStartsTheNamedWorkersOfEveryQueue)
{
    manager()->initialize();
    EXPECT_EQ(manager()->asapQ()->threadNames(),
              (QStringList{QStringLiteral("ASAP0"), QStringLiteral("ASAP1"), QStringLiteral("ASAP2"),
                           QStringLiteral("ASAP3")}));
    EXPECT_EQ(manager()->terminQ()->threadNames(), (QStringList{QStringLiteral("SCHED0"), QStringLiteral("SCHED1")}));
    EXPECT_EQ(manager()->scanAsapQ()->threadNames(), (QStringList{QStringLiteral("SCANA0"), QStringLiteral("SCANA1")}));
    EXPECT_EQ(manager()->offlineAvailableAsapQ()->threadNames(),
              (QStringList{QStringLiteral("OFAVA0"), QStringLiteral("OFAVA1")}));
    EXPECT_EQ(manager()->taskThreadCount(), 10);
    EXPECT_EQ(manager()->runningTaskThreadCount(), 10);
    EXPECT_TRUE(allWorkersIdle());
}

TEST_F(CTaskManagerTest, workerPerformsATaskUnderItsName)
{
    CTestTask* task = make<CTestTask>(CTask::T_CleanupArchive, QStringLiteral("Cleanup"));
    QString threadName;
    QVariant info;
    bool runnable = false;
    task->onPerform = [&](CTestTask* self) {
        threadName = getCurrentThreadName();
        info = getCurrentThreadInfo();
        runnable = self->isRunnable(true, true);
    };
    manager()->initialize();
    task->scheduleAsap(false);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return task->exits == 1; }));
    EXPECT_TRUE(threadName.startsWith(QLatin1String("ASAP"))) << threadName.toStdString();
    EXPECT_EQ(info.toString(), QStringLiteral("Cleanup"));
    EXPECT_TRUE(runnable);
    EXPECT_TRUE(isIdle(task));
}

TEST_F(CTaskManagerTest, delayedTaskRunsOnASchedWorkerOnceDue)
{
    CTestTask* task = make<CTestTask>();
    QString threadName;
    task->onPerform = [&](CTestTask*) { threadName = getCurrentThreadName(); };
    manager()->initialize();
    task->schedule(30);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return task->exits == 1; }));
    EXPECT_TRUE(threadName.startsWith(QLatin1String("SCHED"))) << threadName.toStdString();
}

TEST_F(CTaskManagerTest, tasksQueuedBeforeTheWorkersStartRunOnceEach)
{
    CTestTask* a = make<CTestTask>();
    CTestTask* b = make<CTestTask>();
    a->scheduleAsap(false);
    a->scheduleAsap(false);
    b->schedule(1);
    b->scheduleAsap(true);
    manager()->initialize();
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return a->exits == 1 && b->exits == 1; }));
    EXPECT_TRUE(isIdle(a));
    EXPECT_TRUE(isIdle(b));
    EXPECT_EQ(a->runs + b->runs, 2);
}

TEST_F(CTaskManagerTest, requestsDuringARunGiveExactlyOneMoreRun)
{
    CTestTask* task = make<CTestTask>();
    task->onPerform = [](CTestTask* self) {
        if (self->starts == 1) {
            self->scheduleAsap(false);
            self->schedule(10);
            self->scheduleAsap(true);
        }
    };
    manager()->initialize();
    task->scheduleAsap(false);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return task->exits == 2; }));
    // Checked under the task lock: a third run would be queued or performing.
    EXPECT_TRUE(isIdle(task));
    EXPECT_EQ(task->runs, 2);
}

TEST_F(CTaskManagerTest, oneQueueAndOnePerformerPerTaskUnderConcurrentRequests)
{
    constexpr int kTasks = 12;
    constexpr int kRounds = 400;
    std::vector<CTestTask*> tasks;
    std::atomic<int> overlaps{0};
    std::vector<std::unique_ptr<std::atomic<int>>> performers;
    for (int i = 0; i < kTasks; ++i) {
        CTestTask* task = make<CTestTask>(CTask::T_CleanupArchive, QStringLiteral("T%1").arg(i));
        performers.emplace_back(new std::atomic<int>(0));
        std::atomic<int>* performing = performers.back().get();
        task->onPerform = [performing, &overlaps](CTestTask* self) {
            if (performing->fetch_add(1) != 0)
                ++overlaps;
            if (self->starts % 3 == 0)
                self->scheduleAsap(self->starts % 2 == 0);
            QThread::yieldCurrentThread();
            performing->fetch_sub(1);
        };
        tasks.push_back(task);
    }
    manager()->initialize();
    {
        std::vector<std::unique_ptr<CHelperThread>> requesters;
        for (int r = 0; r < 4; ++r) {
            requesters.emplace_back(new CHelperThread([&tasks, r] {
                for (int round = 0; round < kRounds; ++round) {
                    CTestTask* task = tasks[(round * 5 + r) % kTasks];
                    switch ((round + r) % 5) {
                    case 0: task->scheduleAsap(false); break;
                    case 1: task->scheduleAsap(true); break;
                    case 2: task->schedule(1); break;
                    case 3: task->unschedule(); break;
                    default: task->schedule(0); break;
                    }
                }
            }));
        }
        for (auto& requester : requesters)
            ASSERT_TRUE(requester->join());
    }
    // Quiet once every task is idle and every worker idle.
    ASSERT_TRUE(CProgress::instance().waitUntil([&] {
        for (CTestTask* task : tasks) {
            if (!isIdle(task))
                return false;
        }
        return allWorkersIdle();
    }));
    EXPECT_EQ(overlaps, 0);
    for (int type = 0; type < 4; ++type)
        EXPECT_TRUE(CTaskManager::queueOfType(type)->isEmpty());
    EXPECT_TRUE(manager()->getRunningTaskTypes({}).isEmpty());
}

TEST_F(CTaskManagerTest, listsTheRunningTasks)
{
    // The Space tasks look for their Spaces, which do not exist.
    CTestDatabase database;
    ASSERT_TRUE(database.createSchemaFromCopy());
    CGatedTask* cleanupA = make<CGatedTask>(CTask::T_CleanupArchive, 0u, QStringLiteral("CleanupA"));
    CGatedTask* cleanupB = make<CGatedTask>(CTask::T_CleanupArchive, 0u, QStringLiteral("CleanupB"));
    CGatedTask* sync7 = make<CGatedTask>(CTask::T_Synchronizer, 7u, QStringLiteral("Sync"));
    CGatedTask* down7 = make<CGatedTask>(CTask::T_Downloader, 7u, QStringLiteral("Down"));
    CGatedTask* sync8 = make<CGatedTask>(CTask::T_Synchronizer, 8u, QStringLiteral("Sync"));
    const std::vector<CGatedTask*> all{cleanupA, cleanupB, sync7, down7, sync8};
    manager()->initialize();
    cleanupA->scheduleAsap(false);
    cleanupB->scheduleAsap(false);
    sync7->scheduleAsap(false);
    down7->scheduleAsap(false);
    sync8->schedule(1);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] {
        return std::all_of(all.begin(), all.end(), [](CGatedTask* t) { return t->started == 1; });
    }));

    using T = QList<CTask::Task>;
    EXPECT_EQ(sorted(manager()->getRunningTaskTypes({})),
              (T{CTask::T_CleanupArchive, CTask::T_CleanupArchive, CTask::T_Downloader, CTask::T_Synchronizer,
                 CTask::T_Synchronizer}));
    EXPECT_EQ(sorted(manager()->getRunningTaskTypes({CTask::T_CleanupArchive})),
              (T{CTask::T_Downloader, CTask::T_Synchronizer, CTask::T_Synchronizer}));
    EXPECT_EQ(manager()->getRunningSpaceTaskTypes(7, {CTask::T_Synchronizer}), T{CTask::T_Downloader});
    EXPECT_EQ(sorted(manager()->getRunningSpaceTaskTypes(7, {})), (T{CTask::T_Downloader, CTask::T_Synchronizer}));
    EXPECT_TRUE(manager()->getRunningSpaceTaskTypes(9, {}).isEmpty());
    EXPECT_EQ(manager()->asapQ()->threadIdleCount(), 0);
    EXPECT_EQ(manager()->terminQ()->threadIdleCount(), 1);

    // Rows only for tasks running for more than a second.
    EXPECT_EQ(manager()->getRunningTaskDescriptions(false, {}, CTask::TaskDescriptionFields(7)), QString());
    EXPECT_EQ(manager()->getRunningTaskDescriptions(false, {CTask::T_Downloader}, CTask::TaskDescriptionFields(7)),
              QString());
    QElapsedTimer running;
    running.start();
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return running.elapsed() > 1100; }));

    const QString table = QStringLiteral(
        "<table style='margin:4px 4px 4px 4px; padding:0px 0px 0px 0px; border:0px none transparent; outline:invert "
        "none 0px; font-size:100%; vertical-align:baseline; background:transparent; color:#131313;' cellspacing='0' "
        "cellpadding='0' border='0'>");
    const QString first = QStringLiteral("style='margin:0px 0px 0px 0px; padding:0px 0px 3px 0px;' align='left'");
    const QString next = QStringLiteral("style='margin:0px 0px 0px 0px; padding:0px 0px 3px 18px;' align='left'");
    EXPECT_EQ(manager()->getRunningTaskDescriptions(false, {CTask::T_Downloader}, CTask::TaskDescriptionFields(7)),
              table + "<tr><th " + first + "><nobr><u>Task</u></nobr></th><th " + next
                  + "><nobr><u>Description</u></nobr></th><th " + next + "><nobr><u>Space</u></nobr></th></tr>"
                  + "<tr><td " + first + "><nobr>Down-7</nobr></td><td " + next + "><nobr>space work</nobr></td><td "
                  + next + "><nobr></nobr></td></tr></table>");
    EXPECT_EQ(manager()->getRunningTaskDescriptions(true, {}, CTask::TDF_Name),
              table + "<tr><th " + first + "><nobr><u>Task</u></nobr></th></tr><tr><td " + first
                  + "><nobr>RemoteChangesCheck</nobr></td></tr></table>");
    EXPECT_EQ(manager()->getRunningTaskDescriptions(true, {}, {}), table + "<tr></tr></table>");

    for (CGatedTask* task : all)
        task->gate.release();
    ASSERT_TRUE(CProgress::instance().waitUntil([&] {
        return std::all_of(all.begin(), all.end(), [](CGatedTask* t) { return t->exits == 1; });
    }));
    EXPECT_TRUE(manager()->getRunningTaskTypes({}).isEmpty());
}

TEST_F(CTaskManagerTest, shutdownEndsEveryWorkerAndDeletesTheQueues)
{
    CTestTask* waiting = make<CTestTask>();
    manager()->initialize();
    waiting->schedule(60000);
    manager()->shutdownTasks(true);
    EXPECT_EQ(manager()->taskThreadCount(), 0);
    EXPECT_EQ(waiting->getQueue(), nullptr);
    {
        CLogCapture log;
        EXPECT_EQ(manager()->asapQ(), nullptr);
        EXPECT_EQ(manager()->terminQ(), nullptr);
        EXPECT_EQ(manager()->scanAsapQ(), nullptr);
        EXPECT_EQ(manager()->offlineAvailableAsapQ(), nullptr);
        EXPECT_EQ(log.assertions("!m_AsapQueue.isNull()"), 1);
        EXPECT_EQ(log.assertions("!m_TerminQueue.isNull()"), 1);
        EXPECT_EQ(log.assertions("!m_ScanAsapQueue.isNull()"), 1);
        EXPECT_EQ(log.assertions("!m_OfflineAvailableAsapQueue.isNull()"), 1);
    }
    // A task asking for a queue that is gone waits nowhere; started again,
    // the system runs it.
    {
        CLogCapture log;
        waiting->scheduleAsap(false);
        EXPECT_EQ(waiting->getQueue(), nullptr);
    }
    manager()->initialize();
    waiting->scheduleAsap(false);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return waiting->exits == 1; }));
}

TEST_F(CTaskManagerTest, stopWithoutWaitOnlyAsksAndDropsRequestsOfTheStoppingRun)
{
    CGatedTask* task = make<CGatedTask>(CTask::T_CleanupArchive, 0u, QStringLiteral("Gated"));
    task->requestDuringRun = true;
    manager()->initialize();
    task->scheduleAsap(false);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return task->started == 1; }));

    manager()->shutdownTasks(false);
    // The idle workers end, the one in the run stays until the run ends.
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return manager()->taskThreadCount() == 1; }));
    EXPECT_NE(manager()->asapQ(), nullptr);
    task->gate.release();
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return task->exits == 1; }));
    EXPECT_EQ(task->runnableAfterGate, 0);
    // The request made during the run was dropped.
    EXPECT_TRUE(isIdle(task));

    manager()->shutdownTasks(true);
    EXPECT_EQ(manager()->taskThreadCount(), 0);
}

TEST_F(CTaskManagerTest, workerThatDoesNotEndIsReportedAndItsQueueKept)
{
    CGatedTask* stuck = make<CGatedTask>(CTask::T_CleanupArchive, 0u, QStringLiteral("Stuck"));
    manager()->initialize();
    stuck->scheduleAsap(false);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return stuck->started == 1; }));
    {
        CLogCapture log;
        manager()->shutdownTasks(true);
        const QList<CCapturedRecord> critical = log.withTag(QStringLiteral("[Critical]"));
        ASSERT_EQ(critical.size(), 1);
        EXPECT_EQ(critical.first().message, QStringLiteral("failed to shutdown threads, 1 threads still running"));
    }
    EXPECT_EQ(manager()->taskThreadCount(), 1);
    EXPECT_NE(manager()->asapQ(), nullptr);
    EXPECT_NE(manager()->terminQ(), nullptr);

    stuck->gate.release();
    manager()->shutdownTasks(true);
    EXPECT_EQ(manager()->taskThreadCount(), 0);
}

TEST_F(CTaskManagerTest, taskDestroyedInItsOwnRunIsNotTouchedAfterwards)
{
    CSelfDestroyingTask* task = CTask::create<CSelfDestroyingTask>();
    const int before = CSelfDestroyingTask::destroyed;
    manager()->initialize();
    task->scheduleAsap(false);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return CSelfDestroyingTask::destroyed == before + 1; }));
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return allWorkersIdle(); }));
    EXPECT_TRUE(manager()->getRunningTaskTypes({}).isEmpty());
}

// The owner destroys a task on its own thread while a worker performs it
// (a Space dropped while a worker starts one of its tasks): the destruction
// waits for the run to end instead of pulling the task from under it.
TEST_F(CTaskManagerTest, taskDestroyedElsewhereDuringItsRunWaitsForTheRun)
{
    CGatedTask* task = CTask::create<CGatedTask>(CTask::T_CleanupArchive, 0u, QStringLiteral("Gated"));
    task->requestDuringRun = true;
    manager()->initialize();
    task->scheduleAsap(false);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return task->started == 1; }));

    std::atomic<bool> destroyed{false};
    CHelperThread owner([&] {
        delete task;
        destroyed = true;
    });
    ASSERT_TRUE(waitUntilBlocked(owner.tid()));
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(manager()->getRunningTaskTypes({}), QList<CTask::Task>{CTask::T_CleanupArchive});

    task->gate.release();
    ASSERT_TRUE(owner.join());
    EXPECT_TRUE(destroyed);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return allWorkersIdle(); }));
    EXPECT_TRUE(manager()->getRunningTaskTypes({}).isEmpty());
    EXPECT_TRUE(manager()->asapQ()->isEmpty());
}

TEST_F(CTaskManagerTest, whatATaskHeldIsLetGoAfterTheTaskLock)
{
    COwnedTask* task = CTask::create<COwnedTask>();
    task->owner = std::make_shared<COwner>();
    task->owner->task = task;
    const int before = COwnedTask::ownerGone;
    manager()->initialize();
    task->scheduleAsap(false);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return COwnedTask::ownerGone == before + 1; }));
    EXPECT_EQ(COwnedTask::lockWasFree, 1);
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return allWorkersIdle(); }));
}

// Runs until its worker is asked to stop. No signal tells of that, so it
// looks again every few milliseconds.
class CRunUntilStoppedTask : public CTestTask
{
public:
    std::atomic<int> started{0};
    std::atomic<int> sawStop{0};
    void performTask() override
    {
        ++started;
        CProgress::instance().notify();
        QSemaphore never;
        while (isRunnable(false, true))
            never.tryAcquire(1, 5);
        sawStop = isCurrentThreadRunningInteruptRequested() ? 1 : 0;
        CTestTask::performTask();
    }
};

// The process-wide manager is destroyed at exit while a worker performs
// and a task waits: it must take the waiting task off, stop the workers and
// delete the queues. Checked by an object destroyed after the manager.
namespace {
struct CAfterManager
{
    CTestTask* waiting = nullptr;
    CRunUntilStoppedTask* performing = nullptr;
    ~CAfterManager()
    {
        int failures = 0;
        if (!CTaskManager::isDestroyed()) {
            std::fprintf(stderr, "manager still alive\n");
            ++failures;
        }
        if (waiting->getQueue() || !waiting->getCurrentScheduleInfo().isNull() || waiting->runs != 0) {
            std::fprintf(stderr, "waiting task still queued or run\n");
            ++failures;
        }
        if (performing->exits != 1 || performing->sawStop != 1) {
            std::fprintf(stderr, "performing task not stopped\n");
            ++failures;
        }
        std::fflush(stderr);
        std::_Exit(failures == 0 ? 0 : 3);
    }
};
} // namespace

KL_TEST_HELPER(taskManagerDestroyedAtExit)
{
    static CAfterManager after;
    QCoreApplication app(argc, argv);
    CTask::setTasksMayStart(true);
    after.waiting = CTask::create<CTestTask>();
    after.performing = CTask::create<CRunUntilStoppedTask>();
    CTaskManager::instance()->initialize();
    after.performing->scheduleAsap(false);
    if (!CProgress::instance().waitUntil([&] { return after.performing->started == 1; }))
        return 2;
    after.waiting->schedule(60000);
    return 0;
}

TEST(CTaskManagerExit, destructorStopsTheWorkersAndUnqueuesWaitingTasks)
{
    QString output;
    EXPECT_EQ(runChild(QStringLiteral("taskManagerDestroyedAtExit"), &output), 0) << output.toStdString();
}
