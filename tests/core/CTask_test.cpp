// A task's schedule, identity, gates and registry. Queue order is checked on
// the task manager's queues without workers: the test takes the tasks off
// the queues itself (performNext), as a worker would.
#include "CTestTasks.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CTaskQueue.h"
#include "kernel/CGlobal.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <iostream>

namespace {

quint64 taskNowMs()
{
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

CTaskQueue* queueOf(int type)
{
    return CTaskManager::queueOfType(type);
}

// An account whose gates the test closes.
class CGateAccount : public ALoginAccount
{
public:
    bool isUserDisabled() const override { return userDisabled; }
    bool isDeviceWipedOut() const override { return wipedOut; }
    bool iAmInboxUser() const override { return false; }
    quint32 getRegistrationID() const override { return 1; }
    QString getRegUserName() const override { return QStringLiteral("anna"); }
    quint64 getRegServerDeviceID() const override { return 1; }

    CTestGateFlag userDisabled;
    CTestGateFlag wipedOut;
};

// Installs an account for one scope.
class CInstalledAccount
{
public:
    CInstalledAccount()
        : account(std::make_shared<CGateAccount>())
    {
        ALoginAccount::install(account);
    }
    ~CInstalledAccount() { ALoginAccount::install(nullptr); }
    std::shared_ptr<CGateAccount> account;
};

// Tells whether it was registered while its own constructor and destructor
// ran: it must not be, so that the registry never reaches a half-built or
// half-destroyed task.
class CSelfCheckingTask : public CTestTask
{
public:
    ~CSelfCheckingTask() override { *registeredInDestructor = CTask::isRegistered(this); }
    bool* registeredInDestructor = nullptr;
    bool registeredInConstructor = true;

protected:
    CSelfCheckingTask() { registeredInConstructor = CTask::isRegistered(this); }
};

class CTaskTest : public CTaskSystemTest
{
};

} // namespace

// ---- The merge rule --------------------------------------------------------------------------

TEST_F(CTaskTest, scheduleInfoMergesRequestsByQueueRank)
{
    constexpr int N = -1;
    constexpr int SCHED = CTaskQueue::TQ_Schedule;
    constexpr int ASAP = CTaskQueue::TQ_Asap;
    constexpr int SCANA = CTaskQueue::TQ_ScanAsap;
    constexpr int OFAVA = CTaskQueue::TQ_OfflineAvailableAsap;
    struct Case
    {
        int startQueue;
        quint64 startTime;
        int requestQueue;
        quint64 requestTime;
        int queue;
        quint64 time;
        int assertions;
    };
    const Case cases[] = {
        {N, 0, SCHED, 5000, SCHED, 5000, 0},
        {N, 0, SCHED, 0, ASAP, 0, 0},  // due at once: ASAP
        {SCHED, 5000, ASAP, 0, ASAP, 0, 0},
        {ASAP, 0, SCHED, 5000, ASAP, 0, 0},  // never demoted
        {SCHED, 10000, SCHED, 2000, SCHED, 2000, 0},
        {SCHED, 2000, SCHED, 10000, SCHED, 2000, 0},
        {SCHED, 5000, ASAP, 5, ASAP, 0, 1},  // "(execTime == 0)"
        {ASAP, 0, ASAP, 7, ASAP, 0, 1},
        {SCHED, 5000, SCANA, 0, SCANA, 0, 0},
        {ASAP, 0, SCANA, 0, ASAP, 0, 0},
        {SCANA, 0, ASAP, 0, SCANA, 0, 0},
        {ASAP, 0, OFAVA, 0, OFAVA, 0, 0},
        {OFAVA, 0, ASAP, 0, OFAVA, 0, 0},
        {OFAVA, 900, OFAVA, 300, OFAVA, 300, 0},
        {SCHED, 5000, OFAVA, 9000, OFAVA, 5000, 0},
        {SCHED, 5000, N, 0, SCHED, 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startQueue << "@" << c.startTime << " + " << c.requestQueue << "@"
                                        << c.requestTime);
        CLogCapture log;
        CScheduleInfo info(c.startQueue < 0 ? nullptr : queueOf(c.startQueue), c.startTime);
        info = CScheduleInfo(c.requestQueue < 0 ? nullptr : queueOf(c.requestQueue), c.requestTime);
        EXPECT_EQ(info.getQueueType(), c.queue);
        EXPECT_EQ(info.getQueue(), queueOf(c.queue));
        EXPECT_EQ(info.getExecTime(), c.time);
        EXPECT_EQ(log.assertions("(execTime == 0)"), c.assertions);
    }
}

TEST_F(CTaskTest, scheduleInfoComparesBothFieldsAndClears)
{
    CScheduleInfo a(queueOf(CTaskQueue::TQ_Schedule), 100);
    const CScheduleInfo b(a);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a == CScheduleInfo(queueOf(CTaskQueue::TQ_Schedule), 101));
    a.clear();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.getQueue(), nullptr);
    EXPECT_EQ(a.getExecTime(), 0u);
}

TEST(CScheduleID, ordersByTimeThenByOrderOfMaking)
{
    EXPECT_TRUE(CScheduleID().isNull());
    const CScheduleID first(500);
    const CScheduleID second(500);
    const CScheduleID earlier(400);
    EXPECT_FALSE(first.isNull());
    EXPECT_GT(second.getID(), first.getID());
    EXPECT_TRUE(first < second);
    EXPECT_FALSE(second < first);
    EXPECT_TRUE(earlier < first);
}

// ---- Scheduling a task -----------------------------------------------------------------------

TEST_F(CTaskTest, requestsOnAnIdleTaskEndInTheRightQueue)
{
    struct Case
    {
        const char* name;
        std::function<void(CTestTask*)> requests;
        int queue;
        quint64 delay;  // expected exec time minus the time of the requests; 0: at once
    };
    const Case cases[] = {
        {"delay then ASAP", [](CTestTask* t) { t->schedule(5000); t->scheduleAsap(false); }, CTaskQueue::TQ_Asap, 0},
        {"ASAP then delay", [](CTestTask* t) { t->scheduleAsap(false); t->schedule(5000); }, CTaskQueue::TQ_Asap, 0},
        {"long then short", [](CTestTask* t) { t->schedule(10000); t->schedule(2000); }, CTaskQueue::TQ_Schedule, 2000},
        {"short then long", [](CTestTask* t) { t->schedule(2000); t->schedule(10000); }, CTaskQueue::TQ_Schedule, 2000},
        {"zero delay", [](CTestTask* t) { t->schedule(0); }, CTaskQueue::TQ_Asap, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestTask* task = make<CTestTask>();
        const quint64 before = taskNowMs();
        c.requests(task);
        const quint64 after = taskNowMs();
        CTaskQueue* queue = queueOf(c.queue);
        EXPECT_EQ(task->getQueue(), queue);
        EXPECT_EQ(queue->waitingTasks().count(task), 1);
        EXPECT_EQ(manager()->asapQ()->waitingTasks().count(task) + manager()->terminQ()->waitingTasks().count(task), 1);
        const CScheduleInfo current = task->getCurrentScheduleInfo();
        EXPECT_EQ(current.getQueue(), queue);
        if (c.delay == 0) {
            EXPECT_EQ(current.getExecTime(), 0u);
        } else {
            EXPECT_GE(current.getExecTime(), before + c.delay);
            EXPECT_LE(current.getExecTime(), after + c.delay);
        }
        task->unschedule();
        EXPECT_EQ(task->getQueue(), nullptr);
    }
}

TEST_F(CTaskTest, earlierRequestMovesAWaitingTaskWithANewSequenceNumber)
{
    CTestTask* task = make<CTestTask>();
    CTestTask* other = make<CTestTask>();
    const quint64 due = taskNowMs() - 1000;
    task->schedule(CScheduleInfo(manager()->terminQ(), due + 500), false);
    other->schedule(CScheduleInfo(manager()->terminQ(), due), false);
    EXPECT_EQ(manager()->terminQ()->waitingTasks(), (QList<CTask*>{other, task}));

    // Asked for an earlier time than its own it moves ahead; asked for a
    // later one it stays.
    task->schedule(CScheduleInfo(manager()->terminQ(), due - 1), false);
    EXPECT_EQ(manager()->terminQ()->waitingTasks(), (QList<CTask*>{task, other}));
    other->schedule(CScheduleInfo(manager()->terminQ(), due + 10000), false);
    EXPECT_EQ(other->getCurrentScheduleInfo().getExecTime(), due);
    EXPECT_EQ(manager()->terminQ()->taskCount(), 2);
}

TEST_F(CTaskTest, tasksDueInTheSameMillisecondRunInInsertionOrder)
{
    CTestTask* first = make<CTestTask>();
    CTestTask* second = make<CTestTask>();
    CTestTask* later = make<CTestTask>();
    const quint64 due = taskNowMs() - 1;
    first->schedule(CScheduleInfo(manager()->terminQ(), due), false);
    second->schedule(CScheduleInfo(manager()->terminQ(), due), false);
    later->schedule(60000);

    EXPECT_EQ(performNext(manager()->terminQ()), first);
    EXPECT_EQ(performNext(manager()->terminQ()), second);
    // Not due yet: not handed out.
    EXPECT_EQ(performNext(manager()->terminQ()), nullptr);
    EXPECT_EQ(later->getQueue(), manager()->terminQ());
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(second->runs, 1);
    EXPECT_EQ(later->runs, 0);
}

TEST_F(CTaskTest, frontRequestGoesToTheHeadButNeverMovesAWaitingTask)
{
    CTestTask* a = make<CTestTask>();
    CTestTask* b = make<CTestTask>();
    CTestTask* c = make<CTestTask>();
    CTestTask* d = make<CTestTask>();
    a->scheduleAsap(false);
    b->scheduleAsap(false);
    c->scheduleAsap(false);
    b->scheduleAsap(true);
    EXPECT_EQ(manager()->asapQ()->waitingTasks(), (QList<CTask*>{a, b, c}));

    d->scheduleAsap(true);
    EXPECT_EQ(manager()->asapQ()->waitingTasks(), (QList<CTask*>{d, a, b, c}));
    EXPECT_EQ(performNext(manager()->asapQ()), d);
}

TEST_F(CTaskTest, requestsWhileWaitingGiveOneRun)
{
    CTestTask* task = make<CTestTask>();
    task->scheduleAsap(false);
    task->scheduleAsap(true);
    task->schedule(3000);
    task->schedule(0);
    EXPECT_EQ(manager()->asapQ()->taskCount(), 1);

    EXPECT_EQ(performNext(manager()->asapQ()), task);
    EXPECT_EQ(task->runs, 1);
    EXPECT_EQ(task->getQueue(), nullptr);
    EXPECT_TRUE(task->getNextScheduleInfo().isNull());
    EXPECT_TRUE(task->getCurrentScheduleInfo().isNull());
    EXPECT_EQ(performNext(manager()->asapQ()), nullptr);
}

TEST_F(CTaskTest, requestDuringARunIsCarriedOutOnceAfterwardsAtTheBack)
{
    CTestTask* task = make<CTestTask>();
    CTestTask* waiting = make<CTestTask>();
    task->onPerform = [](CTestTask* self) {
        if (self->runs == 0) {
            // The front is not honoured for a request made during a run.
            self->scheduleAsap(true);
            self->schedule(2000);
            self->scheduleAsap(true);
            EXPECT_EQ(self->getQueue(), nullptr);
        }
    };
    task->scheduleAsap(false);
    waiting->scheduleAsap(false);

    EXPECT_EQ(performNext(manager()->asapQ()), task);
    EXPECT_EQ(manager()->asapQ()->waitingTasks(), (QList<CTask*>{waiting, task}));
    EXPECT_EQ(task->getLastScheduleInfo().getQueue(), manager()->asapQ());

    EXPECT_EQ(performNext(manager()->asapQ()), waiting);
    EXPECT_EQ(performNext(manager()->asapQ()), task);
    EXPECT_EQ(performNext(manager()->asapQ()), nullptr);
    EXPECT_EQ(task->runs, 2);
}

TEST_F(CTaskTest, delayedRequestDuringARunWaitsInSched)
{
    CTestTask* task = make<CTestTask>();
    task->onPerform = [](CTestTask* self) {
        if (self->runs == 0)
            self->schedule(60000);
    };
    task->scheduleAsap(false);
    EXPECT_EQ(performNext(manager()->asapQ()), task);
    EXPECT_EQ(task->getQueue(), manager()->terminQ());
}

TEST_F(CTaskTest, rescheduleRequestsTheLastRunsScheduleAgain)
{
    CTestTask* task = make<CTestTask>();
    task->reschedule(false);
    EXPECT_EQ(task->getQueue(), nullptr);  // never ran: nothing to repeat

    const quint64 due = taskNowMs() - 5;
    task->schedule(CScheduleInfo(manager()->terminQ(), due), false);
    EXPECT_EQ(performNext(manager()->terminQ()), task);
    task->reschedule(false);
    EXPECT_EQ(task->getQueue(), manager()->terminQ());
    EXPECT_EQ(task->getCurrentScheduleInfo().getExecTime(), due);
}

TEST_F(CTaskTest, unscheduleClearsAllSchedulesAndLeavesTheQueue)
{
    CTestTask* task = make<CTestTask>();
    task->scheduleAsap(false);
    EXPECT_EQ(performNext(manager()->asapQ()), task);
    task->schedule(5000);
    EXPECT_FALSE(task->getLastScheduleInfo().isNull());

    task->unschedule();
    EXPECT_EQ(task->getQueue(), nullptr);
    EXPECT_TRUE(task->getLastScheduleInfo().isNull());
    EXPECT_TRUE(task->getCurrentScheduleInfo().isNull());
    EXPECT_TRUE(task->getNextScheduleInfo().isNull());
    EXPECT_TRUE(manager()->terminQ()->isEmpty());
    // And it can be scheduled again.
    task->scheduleAsap(false);
    EXPECT_EQ(task->getQueue(), manager()->asapQ());
}

TEST_F(CTaskTest, taskUnscheduledBetweenHeadReadAndTaskLockIsNotHandedOut)
{
    CTestTask* first = make<CTestTask>();
    CTestTask* second = make<CTestTask>();
    first->scheduleAsap(false);
    second->scheduleAsap(false);

    // The taker reads `first` at the head and then waits for its lock.
    first->lockTask();
    std::atomic<CTask*> taken{nullptr};
    CHelperThread taker([&] {
        CTask* task = manager()->asapQ()->nextTask();
        taken = task;
        if (task)
            task->unlockTask();
    });
    ASSERT_TRUE(waitUntilBlocked(taker.tid()));
    first->unschedule();
    first->unlockTask();

    ASSERT_TRUE(taker.join());
    EXPECT_EQ(taken.load(), second);
    EXPECT_EQ(first->getQueue(), nullptr);
    EXPECT_TRUE(manager()->asapQ()->isEmpty());
}

TEST_F(CTaskTest, destroyedWaitingTaskLeavesItsQueue)
{
    CTestTask* task = make<CTestTask>();
    CTestTask* other = make<CTestTask>();
    task->scheduleAsap(false);
    other->schedule(60000);
    destroy(task);
    destroy(other);
    EXPECT_TRUE(manager()->asapQ()->isEmpty());
    EXPECT_TRUE(manager()->terminQ()->isEmpty());
}

// ---- Identity ----------------------------------------------------------------------------------

TEST_F(CTaskTest, namesAndDescriptions)
{
    CTestTask* unnamed = make<CTestTask>(CTask::T_CleanupArchive, QString());
    EXPECT_EQ(unnamed->getTaskName(), QStringLiteral("Task???"));

    CTestTask* task = make<CTestTask>(CTask::T_Synchronizer, QStringLiteral("Sync"), 10000);
    EXPECT_EQ(task->getTaskType(), CTask::T_Synchronizer);
    EXPECT_EQ(task->getExpiry(), 10000);
    {
        CLogCapture log;
        task->setTaskName(QString());
        EXPECT_EQ(log.assertions("!taskName.isEmpty()"), 1);
    }
    EXPECT_EQ(task->getTaskName(), QStringLiteral("Sync"));
    task->setTaskName(QStringLiteral("Renamed"));
    EXPECT_EQ(task->getTaskName(), QStringLiteral("Renamed"));

    EXPECT_EQ(task->getTaskDescriptionList(CTask::TaskDescriptionFields(7)),
              (QStringList{QStringLiteral("Renamed"), QStringLiteral("test work")}));
    EXPECT_EQ(task->getTaskDescriptionList(CTask::TDF_Description), QStringList{QStringLiteral("test work")});
    EXPECT_TRUE(task->getTaskDescriptionList({}).isEmpty());
}

// ---- Gates ---------------------------------------------------------------------------------------

TEST_F(CTaskTest, runnableOnlyWhilePerformingOnARunningThread)
{
    CTestTask* task = make<CTestTask>();
    EXPECT_TRUE(task->isRunnable(false, false));
    EXPECT_FALSE(task->isRunnable(false, true));  // not performing

    bool inRun = false;
    task->onPerform = [&](CTestTask* self) { inRun = self->isRunnable(true, true); };
    task->scheduleAsap(false);
    performNext(manager()->asapQ());
    EXPECT_TRUE(inRun);
}

TEST_F(CTaskTest, expiredRunIsNotRunnableWhenExpiryIsChecked)
{
    CTestTask* expiring = make<CTestTask>(CTask::T_Synchronizer, QStringLiteral("Sync"), 1);
    CTestTask* unlimited = make<CTestTask>(CTask::T_CleanupArchive, QStringLiteral("Cleanup"), -1);
    bool withExpiry = true;
    bool withoutExpiry = false;
    bool unlimitedExpired = true;
    // Time is the subject here: each run lasts until the expiry has passed.
    expiring->onPerform = [&](CTestTask* self) {
        while (!self->hasExpired())
            QThread::yieldCurrentThread();
        withExpiry = self->isRunnable(true, true);
        withoutExpiry = self->isRunnable(false, true);
    };
    unlimited->onPerform = [&](CTestTask* self) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() <= 2)
            QThread::yieldCurrentThread();
        unlimitedExpired = self->hasExpired() || !self->isRunnable(true, true);
    };
    expiring->scheduleAsap(false);
    unlimited->scheduleAsap(false);
    performNext(manager()->asapQ());
    performNext(manager()->asapQ());

    EXPECT_FALSE(withExpiry);
    EXPECT_TRUE(withoutExpiry);
    EXPECT_FALSE(unlimitedExpired);
    EXPECT_FALSE(expiring->hasExpired());  // the timer stops with the run
}

TEST_F(CTaskTest, unconfirmedCacheReservationStopsRunsAndIsResetWhenTheTaskGoes)
{
    static std::atomic<CTask*> reset{nullptr};
    CTask::setCacheReservationReset([](CTask* task) { reset = task; });
    CTestTask* task = make<CTestTask>();
    task->setHasUnconfirmedCacheReservation(true);
    EXPECT_TRUE(task->hasUnconfirmedCacheReservation());
    EXPECT_FALSE(task->isRunnable(false, false));
    EXPECT_TRUE(task->isSchedulable());
    task->setHasUnconfirmedCacheReservation(false);
    EXPECT_TRUE(task->isRunnable(false, false));

    destroy(task);
    EXPECT_EQ(reset.load(), task);
    CTask::setCacheReservationReset(nullptr);
}

TEST_F(CTaskTest, accountGatesLeaveOnlyThePollerAndTheWipeOutTasks)
{
    CInstalledAccount installed;
    struct Case
    {
        CTask::Task type;
        bool schedulableWhenWipedOut;
    };
    const Case cases[] = {
        {CTask::T_RegServerPoller, true}, {CTask::T_WipeOut, true},       {CTask::T_WipeOutSpace, true},
        {CTask::T_Synchronizer, false},   {CTask::T_CleanupArchive, false}, {CTask::T_MultiGetLog, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CTestTask* task = make<CTestTask>(c.type);

        installed.account->wipedOut = true;
        EXPECT_EQ(task->isSchedulable(), c.schedulableWhenWipedOut);
        EXPECT_EQ(task->isRunnable(false, false), c.schedulableWhenWipedOut);
        task->scheduleAsap(false);
        EXPECT_EQ(task->getQueue() != nullptr, c.schedulableWhenWipedOut);
        task->unschedule();

        installed.account->wipedOut = false;
        installed.account->userDisabled = true;
        EXPECT_TRUE(task->isSchedulable());
        EXPECT_EQ(task->isRunnable(false, false), c.schedulableWhenWipedOut);
        installed.account->userDisabled = false;
        EXPECT_TRUE(task->isRunnable(false, false));
    }
}

// The gates are kept beside the tasks: installing an account whose gates are
// already closed closes them at once, and going back to the default opens them.
TEST_F(CTaskTest, accountGatesFollowTheInstalledAccount)
{
    CTestTask* task = make<CTestTask>(CTask::T_Synchronizer);
    {
        auto closed = std::make_shared<CGateAccount>();
        closed->wipedOut = true;
        closed->userDisabled = true;
        ALoginAccount::install(closed);
        EXPECT_TRUE(ALoginAccount::currentDeviceWipedOut());
        EXPECT_TRUE(ALoginAccount::currentUserDisabled());
        EXPECT_FALSE(task->isSchedulable());
        EXPECT_FALSE(task->isRunnable(false, false));
    }
    ALoginAccount::install(nullptr);
    EXPECT_FALSE(ALoginAccount::currentDeviceWipedOut());
    EXPECT_FALSE(ALoginAccount::currentUserDisabled());
    EXPECT_TRUE(task->isSchedulable());
    EXPECT_TRUE(task->isRunnable(false, false));
}

// The gates that close for good, each in a process of its own.
KL_TEST_HELPER(taskGatesBeforeTasksMayStart)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::cerr << "failed: " << what << std::endl;
            ++failures;
        }
    };
    check(!CTask::getTasksMayStart(), "tasks may not start yet");
    const CTask::Task types[] = {CTask::T_WipeOut, CTask::T_WipeOutSpace, CTask::T_RegServerPoller,
                                 CTask::T_Synchronizer, CTask::T_CleanupArchive};
    for (CTask::Task type : types) {
        CTestTask* task = CTask::create<CTestTask>(type);
        const bool allowed = type == CTask::T_WipeOut || type == CTask::T_WipeOutSpace;
        check(task->isSchedulable() == allowed, "schedulable only for the wipe-out tasks");
        check(task->isRunnable(false, false) == allowed, "runnable only for the wipe-out tasks");
        task->scheduleAsap(false);
        check((task->getQueue() != nullptr) == allowed, "queued only for the wipe-out tasks");
        delete task;
    }
    return failures;
}

KL_TEST_HELPER(taskGatesWhileStopping)
{
    QCoreApplication app(argc, argv);
    const int state = QByteArray(argv[1]).toInt();
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::cerr << "failed: " << what << std::endl;
            ++failures;
        }
    };
    CTask::setTasksMayStart(true);
    CTestTask* waiting = CTask::create<CTestTask>(CTask::T_WipeOut);
    waiting->scheduleAsap(false);
    CTestTask* idle = CTask::create<CTestTask>(CTask::T_WipeOut);
    {
        CLogCapture log(CLog::LL_Debug);
        CTask::setApplicationState(state);
        check(log.count(QStringLiteral("old: 0 new: %1").arg(state)) == 1, "state change logged");
        check(!CTask::isApplicationRunning(), "not running");
    }
    CLogCapture log;
    idle->schedule(5000);
    idle->scheduleAsap(true);
    idle->schedule(0);
    check(idle->getQueue() == nullptr && idle->getNextScheduleInfo().isNull(), "requests change nothing");
    check(!idle->isSchedulable() && !idle->isRunnable(false, false), "gates closed");
    check(log.assertions() == 0, "nothing reported");
    // No queue hands out a task, and workers started now still stop.
    check(CTaskManager::instance()->asapQ()->nextTask() == nullptr, "nothing handed out");
    CTaskManager::instance()->asapQ()->startThreads(QThread::InheritPriority);
    CTaskManager::instance()->shutdownTasks(true);
    check(CTaskManager::instance()->taskThreadCount() == 0, "workers stopped");
    check(waiting->runs == 0, "waiting task never ran");
    delete waiting;
    delete idle;
    return failures;
}

TEST(CTaskGates, beforeTasksMayStartOnlyTheWipeOutTasksPass)
{
    QString output;
    EXPECT_EQ(runChild(QStringLiteral("taskGatesBeforeTasksMayStart"), &output), 0) << output.toStdString();
}

TEST(CTaskGates, nonZeroApplicationStateClosesEveryGate)
{
    for (int state = 1; state <= 3; ++state) {
        SCOPED_TRACE(state);
        QString output;
        EXPECT_EQ(runChild(QStringLiteral("taskGatesWhileStopping"), &output, {QString::number(state)}), 0)
            << output.toStdString();
    }
}

// ---- Registry ------------------------------------------------------------------------------------

TEST_F(CTaskTest, registersOnlyCompletelyBuiltTasks)
{
    const int before = CTask::registeredTaskCount();
    bool registeredInDestructor = true;
    CSelfCheckingTask* task = CTask::create<CSelfCheckingTask>();
    task->registeredInDestructor = &registeredInDestructor;
    EXPECT_FALSE(task->registeredInConstructor);
    EXPECT_TRUE(CTask::isRegistered(task));
    EXPECT_EQ(CTask::registeredTaskCount(), before + 1);

    delete task;
    EXPECT_FALSE(registeredInDestructor);
    EXPECT_EQ(CTask::registeredTaskCount(), before);
}

TEST_F(CTaskTest, toggleAllTasksSwitchesAllButSpaceTasksAndTheMultiSpaceLogTask)
{
    CTestTask* plain = make<CTestTask>(CTask::T_CleanupArchive);
    CTestTask* reserved = make<CTestTask>(CTask::T_DiskFreeSpaceCheck);
    CTestTask* multiGet = make<CTestTask>(CTask::T_MultiGetLog);
    CTestSpaceTask* spaceTask = make<CTestSpaceTask>(CTask::T_Synchronizer, 7u);
    reserved->scheduleAsap(false);
    reserved->setHasUnconfirmedCacheReservation(true);

    CTask::toggleAllTasks();
    EXPECT_EQ(plain->getQueue(), manager()->asapQ());
    EXPECT_EQ(reserved->getQueue(), nullptr);
    EXPECT_EQ(multiGet->getQueue(), nullptr);
    EXPECT_EQ(spaceTask->getQueue(), nullptr);

    spaceTask->schedule(60000);
    multiGet->scheduleAsap(false);
    CTask::unscheduleAllTasks();
    for (CTask* task : std::initializer_list<CTask*>{plain, reserved, multiGet, spaceTask})
        EXPECT_EQ(task->getQueue(), nullptr);
    EXPECT_TRUE(manager()->asapQ()->isEmpty());
    EXPECT_TRUE(manager()->terminQ()->isEmpty());
}
