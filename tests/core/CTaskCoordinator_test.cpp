// The per-Space coordinator: one holder, a first-in first-out waiting list,
// and the head waiter scheduled to the head of its queue when the holder
// lets go. Queues without workers show where the waiter went.
#include "CTestTasks.h"

#include "core/CTaskCoordinator.h"
#include "core/CTaskQueue.h"
#include "support/CLogCapture.h"

#include <algorithm>

namespace {

class CTaskCoordinatorTest : public CTaskSystemTest
{
protected:
    CTestTask* task(const char* name) { return make<CTestTask>(CTask::T_Synchronizer, QString::fromLatin1(name)); }

    CTaskCoordinator m_Coordinator;
};

} // namespace

TEST_F(CTaskCoordinatorTest, waitersQueueSilentlyAndTheHeadIsScheduledWhenTheHolderLetsGo)
{
    CTestTask* t1 = task("T1");
    CTestTask* t2 = task("T2");
    CTestTask* t3 = task("T3");
    CTestTask* other = task("Other");
    other->scheduleAsap(false);

    CLogCapture log;
    EXPECT_TRUE(m_Coordinator.lockCoordinator(t1));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t2));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t3));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t2));  // again: no second entry
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_EQ(m_Coordinator.waitingTasks(), (QList<CTask*>{t2, t3}));
    EXPECT_EQ(t2->getCoordinator(), &m_Coordinator);
    EXPECT_EQ(t1->getCoordinator(), nullptr);
    EXPECT_TRUE(m_Coordinator.holdsLock(t1));
    EXPECT_EQ(t2->getQueue(), nullptr);

    m_Coordinator.unlockCoordinator(t1);
    EXPECT_FALSE(m_Coordinator.isLocked());
    EXPECT_EQ(manager()->asapQ()->waitingTasks(), (QList<CTask*>{t2, other}));
    // T2 stays at the head of the list until it comes; nobody else gets in.
    EXPECT_EQ(m_Coordinator.waitingTasks(), (QList<CTask*>{t2, t3}));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t1));
    EXPECT_EQ(m_Coordinator.waitingTasks(), (QList<CTask*>{t2, t3, t1}));

    {
        CLogCapture warnings;
        EXPECT_FALSE(m_Coordinator.lockCoordinator(t3));
        const QList<CCapturedRecord> records = warnings.withTag(QStringLiteral("[Warning]"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first().message, QStringLiteral("Task T3 already waiting. Queue length: 3, Next task: T2"));
    }

    EXPECT_TRUE(m_Coordinator.lockCoordinator(t2));
    EXPECT_EQ(m_Coordinator.waitingTasks(), (QList<CTask*>{t3, t1}));
    EXPECT_EQ(t2->getCoordinator(), nullptr);
}

TEST_F(CTaskCoordinatorTest, alreadyWaitingWarningNamesQueueLengthAndHead)
{
    CTestTask* t1 = task("T1");
    CTestTask* t2 = task("T2");
    CTestTask* t3 = task("T3");
    EXPECT_TRUE(m_Coordinator.lockCoordinator(t1));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t2));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t3));
    m_Coordinator.unlockCoordinator(t1);

    CLogCapture log;
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t3));
    ASSERT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 1);
    EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).first().message,
              QStringLiteral("Task T3 already waiting. Queue length: 2, Next task: T2"));
}

TEST_F(CTaskCoordinatorTest, reentryNeedsAsManyReleases)
{
    CTestTask* t1 = task("T1");
    CTestTask* t2 = task("T2");
    {
        CTaskCoordinatorGuard outer(&m_Coordinator, t1);
        ASSERT_TRUE(outer.lockCoordinator());
        {
            CTaskCoordinatorGuard inner(&m_Coordinator, t1);
            ASSERT_TRUE(inner.lockCoordinator());
            EXPECT_EQ(m_Coordinator.lockCount(), 2);
            CTaskCoordinatorGuard refused(&m_Coordinator, t2);
            EXPECT_FALSE(refused.lockCoordinator());
        }
        EXPECT_TRUE(m_Coordinator.holdsLock(t1));
        EXPECT_EQ(t2->getQueue(), nullptr);
    }
    EXPECT_FALSE(m_Coordinator.isLocked());
    EXPECT_EQ(m_Coordinator.holder(), nullptr);
    EXPECT_EQ(t2->getQueue(), manager()->asapQ());
}

TEST_F(CTaskCoordinatorTest, unlockByANonHolderIsReportedAndChangesNothing)
{
    CTestTask* t1 = task("T1");
    CTestTask* t9 = task("T9");
    ASSERT_TRUE(m_Coordinator.lockCoordinator(t1));
    CLogCapture log;
    m_Coordinator.unlockCoordinator(t9);
    const QList<CCapturedRecord> critical = log.withTag(QStringLiteral("[Critical]"));
    ASSERT_EQ(critical.size(), 1);
    EXPECT_EQ(critical.first().message, QStringLiteral("T9 did not lock this resource"));
    EXPECT_TRUE(m_Coordinator.holdsLock(t1));
    EXPECT_EQ(m_Coordinator.lockCount(), 1);
}

TEST_F(CTaskCoordinatorTest, unscheduledHeadWaiterWakesTheNext)
{
    CTestTask* t1 = task("T1");
    CTestTask* t2 = task("T2");
    CTestTask* t3 = task("T3");
    ASSERT_TRUE(m_Coordinator.lockCoordinator(t1));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t2));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t3));
    m_Coordinator.unlockCoordinator(t1);
    EXPECT_EQ(t2->getQueue(), manager()->asapQ());

    t2->unschedule();
    EXPECT_EQ(t2->getCoordinator(), nullptr);
    EXPECT_EQ(m_Coordinator.waitingTasks(), QList<CTask*>{t3});
    EXPECT_EQ(manager()->asapQ()->waitingTasks(), QList<CTask*>{t3});
}

TEST_F(CTaskCoordinatorTest, unscheduledWaiterBehindAHolderWakesNobody)
{
    CTestTask* t1 = task("T1");
    CTestTask* t2 = task("T2");
    CTestTask* t3 = task("T3");
    ASSERT_TRUE(m_Coordinator.lockCoordinator(t1));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t2));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t3));
    t2->unschedule();
    EXPECT_EQ(m_Coordinator.waitingTasks(), QList<CTask*>{t3});
    EXPECT_TRUE(manager()->asapQ()->isEmpty());
    EXPECT_TRUE(m_Coordinator.holdsLock(t1));
}

TEST_F(CTaskCoordinatorTest, destroyedWaiterLeavesTheListAndWakesTheNext)
{
    CTestTask* t1 = task("T1");
    CTestTask* t2 = task("T2");
    CTestTask* t3 = task("T3");
    ASSERT_TRUE(m_Coordinator.lockCoordinator(t1));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t2));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t3));
    m_Coordinator.unlockCoordinator(t1);
    destroy(t2);
    EXPECT_EQ(m_Coordinator.waitingTasks(), QList<CTask*>{t3});
    EXPECT_EQ(manager()->asapQ()->waitingTasks(), QList<CTask*>{t3});
}

TEST_F(CTaskCoordinatorTest, headWaiterGoesToTheHeadOfItsOwnQueue)
{
    CTestTask* holder = task("Sync");
    CTestScanTask* scanner = make<CTestScanTask>(7u);
    CTestOfflineTask* offline = make<CTestOfflineTask>(7u);
    CTestScanTask* otherScan = make<CTestScanTask>(8u);
    CTestOfflineTask* otherOffline = make<CTestOfflineTask>(8u);
    otherScan->scheduleAsap(false);
    otherOffline->scheduleAsap(false);

    ASSERT_TRUE(m_Coordinator.lockCoordinator(holder));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(scanner));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(offline));
    m_Coordinator.unlockCoordinator(holder);
    EXPECT_EQ(manager()->scanAsapQ()->waitingTasks(), (QList<CTask*>{scanner, otherScan}));

    ASSERT_TRUE(m_Coordinator.lockCoordinator(scanner));
    m_Coordinator.unlockCoordinator(scanner);
    EXPECT_EQ(manager()->offlineAvailableAsapQ()->waitingTasks(), (QList<CTask*>{offline, otherOffline}));
}

// The holder lets go while another thread holds the head waiter's task lock
// and then unschedules that waiter (which needs the coordinator): neither
// may wait for the other.
TEST_F(CTaskCoordinatorTest, lettingGoWhileTheHeadWaiterIsBeingUnscheduledDoesNotDeadlock)
{
    CTestTask* t1 = task("T1");
    CTestTask* t2 = task("T2");
    CTestTask* t3 = task("T3");
    ASSERT_TRUE(m_Coordinator.lockCoordinator(t1));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t2));
    EXPECT_FALSE(m_Coordinator.lockCoordinator(t3));

    QSemaphore locked;
    QSemaphore unschedule;
    std::atomic<bool> unscheduled{false};
    CHelperThread unscheduler([&] {
        t2->lockTask();
        locked.release();
        unschedule.acquire();
        t2->unschedule();
        unscheduled = true;
        t2->unlockTask();
    });
    ASSERT_TRUE(locked.tryAcquire(1, kPatienceMs));

    // Waits for T2's task lock, and must not hold the coordinator meanwhile.
    CHelperThread releaser([&] { m_Coordinator.unlockCoordinator(t1); });
    ASSERT_TRUE(waitUntilBlocked(releaser.tid()));
    unschedule.release();

    ASSERT_TRUE(unscheduler.join());
    ASSERT_TRUE(releaser.join());
    EXPECT_TRUE(unscheduled);
    EXPECT_FALSE(m_Coordinator.isLocked());
    // T2 is gone from the list; T3 is now the head and was scheduled.
    EXPECT_EQ(m_Coordinator.waitingTasks(), QList<CTask*>{t3});
    EXPECT_EQ(t2->getQueue(), nullptr);
    EXPECT_EQ(t3->getQueue(), manager()->asapQ());
}

TEST_F(CTaskCoordinatorTest, contendingWorkersNeverHoldItTogether)
{
    constexpr int kTasks = 6;
    constexpr int kWorkPerTask = 30;
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    std::vector<CTestTask*> tasks;
    for (int i = 0; i < kTasks; ++i) {
        CTestTask* t = make<CTestTask>(CTask::T_Synchronizer, QStringLiteral("W%1").arg(i));
        t->onPerform = [&](CTestTask* self) {
            CTaskCoordinatorGuard guard(&m_Coordinator, self);
            if (!guard.lockCoordinator())
                return;  // scheduled again when it is free
            if (holders.fetch_add(1) != 0)
                ++overlaps;
            QThread::yieldCurrentThread();
            holders.fetch_sub(1);
            if (++done < kTasks * kWorkPerTask)
                self->scheduleAsap(false);
        };
        tasks.push_back(t);
    }
    manager()->initialize();
    for (CTestTask* t : tasks)
        t->scheduleAsap(false);
    // Quiet once the work is done and every waiter has had its turn.
    ASSERT_TRUE(CProgress::instance().waitUntil([&] {
        if (done < kTasks * kWorkPerTask || m_Coordinator.isLocked() || !m_Coordinator.waitingTasks().isEmpty())
            return false;
        return std::all_of(tasks.begin(), tasks.end(), [](CTestTask* t) {
            return !t->isPerforming() && !t->getQueue();
        });
    }));
    EXPECT_EQ(overlaps, 0);
}
