// A worker's queue hands a waiting task out without taking its lock: the
// task counts as performing for every other thread from then on, and a
// worker that stops before the run puts it back as it was. Checked on the
// task manager's ASAP queue without workers, the test taking the task off
// the queue as a worker does; and the task lock itself, contended.
#include "CTestTasks.h"

#include "core/CTaskQueue.h"

#include <QList>

namespace {

class CTaskHandOutTest : public CTaskSystemTest
{
protected:
    CTaskQueue* asap() const { return manager()->asapQ(); }

    // What a worker's queue does for its next task: handed out when free.
    CTask* handOut(bool* handedOut)
    {
        quint64 generation = 0;
        return asap()->nextTaskOrIdle(&generation, handedOut);
    }
};

} // namespace

TEST_F(CTaskHandOutTest, handedOutTaskPerformsForOthersAndTheirRequestRunsOnceAfterwards)
{
    CTestTask* task = make<CTestTask>();
    CTestTask* other = make<CTestTask>();
    task->scheduleAsap(false);
    other->scheduleAsap(false);

    bool handedOut = false;
    ASSERT_EQ(handOut(&handedOut), task);
    EXPECT_TRUE(handedOut);
    // Nobody has taken the task lock since: the first who does sees the run.
    EXPECT_TRUE(task->isPerforming());
    EXPECT_FALSE(asap()->contains(task));
    EXPECT_TRUE(task->getNextScheduleInfo().isNull()) << "the requests of the wait are fulfilled by the run";

    // Requests of other threads during the run are kept, not queued.
    task->scheduleAsap(true);
    task->scheduleAsap(false);
    EXPECT_FALSE(asap()->contains(task));
    EXPECT_EQ(task->getNextScheduleInfo().getQueueType(), int(CTaskQueue::TQ_Asap));

    // The run ends: carried out once, at the back.
    task->lockTask();
    task->exitPerform();
    task->unlockTask();
    EXPECT_FALSE(task->isPerforming());
    EXPECT_EQ(asap()->waitingTasks(), (QList<CTask*>{other, task}));
    EXPECT_TRUE(asap()->checkInvariants().isEmpty()) << asap()->checkInvariants().toStdString();
}

TEST_F(CTaskHandOutTest, tasksWithAnExpiryComeWithTheirLockHeld)
{
    // Their run timer starts under the lock, so they are never handed out
    // without it.
    CTestTask* timed = make<CTestTask>(CTask::T_CleanupArchive, QStringLiteral("Timed"), 60000);
    timed->scheduleAsap(false);

    bool handedOut = true;
    ASSERT_EQ(handOut(&handedOut), timed);
    EXPECT_FALSE(handedOut);
    // As a worker does: the run starts under the lock the hand-out took.
    CTaskReference* const reference = timed->enterPerform();
    reference->unlock();
    EXPECT_TRUE(timed->isPerforming());
    EXPECT_FALSE(timed->hasExpired());
    timed->lockTask();
    timed->exitPerform();
    timed->unlockTask();
    EXPECT_FALSE(timed->isPerforming());
}

// A worker that stops after its queue handed it a task gives the task back.
// What other threads did in between decides where it ends up.
TEST_F(CTaskHandOutTest, givenBackTaskWaitsAgainUnlessUnscheduledOrMoved)
{
    struct Case
    {
        const char* name;
        std::function<void(CTestTask*)> meanwhile;
        // Expected: back at the head of ASAP, in the offline-available
        // queue (asked for meanwhile, it outranks ASAP), or nowhere.
        enum { Head, Offline, Nowhere } where;
    };
    const std::vector<Case> cases = {
        {"nothing", [](CTestTask*) {}, Case::Head},
        {"looked at it", [](CTestTask* task) { EXPECT_TRUE(task->isPerforming()); }, Case::Head},
        {"asked again", [](CTestTask* task) { task->scheduleAsap(false); }, Case::Head},
        {"asked for later", [](CTestTask* task) { task->schedule(60000); }, Case::Head},
        {"asked for the offline queue",
         [](CTestTask* task) { task->schedule(CScheduleInfo(manager()->offlineAvailableAsapQ(), 0), false); },
         Case::Offline},
        {"unscheduled", [](CTestTask* task) { task->unschedule(); }, Case::Nowhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestTask* task = make<CTestTask>();
        CTestTask* behind = make<CTestTask>();
        task->scheduleAsap(false);
        behind->scheduleAsap(false);

        bool handedOut = false;
        ASSERT_EQ(handOut(&handedOut), task);
        ASSERT_TRUE(handedOut);
        c.meanwhile(task);
        asap()->giveBack(task, CScheduleID(), true);

        EXPECT_FALSE(task->isPerforming());
        EXPECT_EQ(task->runs, 0);
        if (c.where == Case::Head) {
            EXPECT_EQ(asap()->waitingTasks(), (QList<CTask*>{task, behind}));
            EXPECT_EQ(task->getCurrentScheduleInfo().getQueueType(), int(CTaskQueue::TQ_Asap));
        } else if (c.where == Case::Offline) {
            EXPECT_EQ(asap()->waitingTasks(), (QList<CTask*>{behind}));
            EXPECT_EQ(task->getQueue(), manager()->offlineAvailableAsapQ());
        } else {
            EXPECT_EQ(asap()->waitingTasks(), (QList<CTask*>{behind}));
            EXPECT_TRUE(task->getCurrentScheduleInfo().isNull());
            EXPECT_TRUE(task->getNextScheduleInfo().isNull());
        }
        EXPECT_TRUE(asap()->checkInvariants().isEmpty()) << asap()->checkInvariants().toStdString();
        task->unschedule();
        behind->unschedule();
    }
}

TEST_F(CTaskHandOutTest, taskLockExcludesAndWakesASleepingThread)
{
    CTestTask* task = make<CTestTask>();
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<bool> entered{false};

    // Held here, the helper sleeps on the lock until it is let go.
    task->lockTask();
    task->lockTask(); // the holder may take it again
    CHelperThread sleeper([&] {
        task->lockTask();
        entered = true;
        task->unlockTask();
    });
    ASSERT_TRUE(waitUntilBlocked(sleeper.tid()));
    task->unlockTask();
    EXPECT_FALSE(entered) << "still held once";
    task->unlockTask();
    ASSERT_TRUE(sleeper.join());
    EXPECT_TRUE(entered);

    // Four threads taking it in turn, nested: never two inside.
    std::vector<std::unique_ptr<CHelperThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(new CHelperThread([&] {
            for (int i = 0; i < 20000; ++i) {
                task->lockTask();
                task->lockTask();
                if (inside.fetch_add(1) != 0)
                    ++overlaps;
                inside.fetch_sub(1);
                task->unlockTask();
                task->unlockTask();
            }
        }));
    }
    for (auto& thread : threads)
        ASSERT_TRUE(thread->join());
    EXPECT_EQ(overlaps, 0);
    EXPECT_FALSE(task->isPerforming());
}
