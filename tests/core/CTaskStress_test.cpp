// The task system under load, on real Spaces: 300 Spaces in a database file,
// each with its own tasks and two more that take its coordinator, worked by
// all workers while four threads switch tasks on and off, the account's
// gates flap, Spaces are removed, dropped and loaded again, tasks are
// unscheduled wherever they are and some destroy themselves in their run;
// at the end the application stops through states 1 to 3 with both kinds of
// shutdown. After each phase the queues, the tasks and the coordinators are
// checked against each other while the workers go on.
//
// The stop is one-way for a process, so the scenario runs in a child
// process; the test fails when the child reports a broken invariant, dies,
// or is still running after 120 seconds. scripts/tsan.sh runs the same test
// under ThreadSanitizer.
#include "CTestTasks.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTaskCoordinator.h"
#include "core/CTaskQueue.h"
#include "support/CTestSpaces.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <array>
#include <cstdio>

namespace {

constexpr quint32 kSpaces = 300;
constexpr int kTogglers = 4;
constexpr int kWatchdogMs = 120000;

// Shared by all tasks of the scenario.
struct CStressState
{
    std::array<std::atomic<int>, kSpaces + 1> holders{};
    std::atomic<int> doubleHolders{0};
    std::atomic<int> doublePerformers{0};
    std::atomic<int> coordinatedRuns{0};
    std::atomic<bool> reschedule{true};
    std::atomic<int> selfDestroyed{0};
};
CStressState* g_State = nullptr;

// Takes its Space's coordinator for a moment in every run, and asks for
// itself again now and then.
class CCoordinatedTask : public CSpaceTask
{
public:
    void performTask() override
    {
        if (m_Performers.fetch_add(1) != 0)
            ++g_State->doublePerformers;
        ++m_Runs;
        if (isRunnable(false, true) && m_TaskSpace) {
            CTaskCoordinatorGuard guard(m_TaskSpace->getSyncCoordinator(), this);
            if (guard.lockCoordinator()) {
                std::atomic<int>& holders = g_State->holders[getSpaceID()];
                if (holders.fetch_add(1) != 0)
                    ++g_State->doubleHolders;
                ++g_State->coordinatedRuns;
                QThread::yieldCurrentThread();
                holders.fetch_sub(1);
            }
        }
        if (g_State->reschedule && m_Runs % 3 != 0)
            scheduleAsap(m_Runs % 2 == 0);
        m_Performers.fetch_sub(1);
    }

protected:
    CCoordinatedTask(Task type, quint32 spaceId)
        : CSpaceTask(type, spaceId, QStringLiteral("Coordinated"), QStringLiteral("stress"), 10000)
    {
    }

private:
    std::atomic<int> m_Performers{0};
    int m_Runs = 0;
};

// Destroys itself in its run.
class CStressSelfDestroyingTask : public CTask
{
public:
    void performTask() override
    {
        delete this;
        ++g_State->selfDestroyed;
    }

protected:
    CStressSelfDestroyingTask()
        : CTask(T_CleanupArchive, QStringLiteral("SelfDestroying"), QString(), -1)
    {
    }
};

class CStress
{
public:
    int failures = 0;

    void fail(const QString& what)
    {
        std::fprintf(stderr, "failed: %s\n", qPrintable(what));
        std::fflush(stderr);
        ++failures;
    }
    void check(bool ok, const QString& what)
    {
        if (!ok)
            fail(what);
    }

    CTestSpaces world;
    std::vector<CCoordinatedTask*> coordinated;

    static CTaskManager* manager() { return CTaskManager::instance(); }
    static CSpaceManager* spaces() { return CSpaceManager::instance(); }

    // Checked while the workers go on: each task stands in the queue it
    // names and in no other, each queue's members name it, idle counts lie
    // within the workers, and each coordinator agrees with the tasks of its
    // Space; no task had two performers and no coordinator two holders.
    void checkInvariants(const char* phase)
    {
        const QString prefix = QStringLiteral("%1: ").arg(QLatin1String(phase));
        std::vector<CTaskQueue*> queues;
        for (int type = 0; type < 4; ++type) {
            if (CTaskQueue* queue = CTaskManager::queueOfType(type)) {
                queues.push_back(queue);
                const QString problem = queue->checkInvariants();
                check(problem.isEmpty(), prefix + problem);
            }
        }
        const auto checkTask = [&](CTask* task) {
            task->lockTask();
            CTaskQueue* own = task->getQueue();
            for (CTaskQueue* queue : queues) {
                if (queue->contains(task) != (queue == own))
                    fail(prefix + task->getTaskName() + " and " + queue->getInfo() + " disagree");
            }
            task->unlockTask();
        };
        for (quint32 id = 1; id <= kSpaces; ++id) {
            const QSharedPointer<CSpace> space = world.space(id);
            if (!space)
                continue;
            QList<CTask*> tasks;
            for (int type = 0; type < CTask::NTasks; ++type) {
                if (CTask* task = space->getTask(type))
                    tasks.append(task);
            }
            tasks.append(coordinated[2 * (id - 1)]);
            tasks.append(coordinated[2 * (id - 1) + 1]);
            for (CTask* task : qAsConst(tasks))
                checkTask(task);
            const QString problem = space->getSyncCoordinator()->checkInvariants(tasks);
            check(problem.isEmpty(), prefix + QStringLiteral("Space %1: ").arg(id) + problem);
        }
        check(g_State->doublePerformers == 0, prefix + "a task had two performers");
        check(g_State->doubleHolders == 0, prefix + "a coordinator had two holders");
    }

    // Random requests on the Spaces' own tasks and the coordinated ones.
    void toggleRounds(int seed, int rounds, bool allSpacesNowAndThen)
    {
        QRandomGenerator random(static_cast<quint32>(seed));
        for (int round = 0; round < rounds; ++round) {
            const quint32 id = 1 + random.bounded(kSpaces);
            const QSharedPointer<CSpace> space = world.space(id);
            CCoordinatedTask* task = coordinated[2 * (id - 1) + random.bounded(2)];
            switch (random.bounded(12)) {
            case 0:
                if (space)
                    space->toggleTasks(false, false);
                break;
            case 1:
                if (space)
                    space->toggleTransferTasks();
                break;
            case 2:
                if (space)
                    space->unscheduleTransferTasks();
                break;
            case 3:
                if (space)
                    CSpace::toggleTask(space->getTask(static_cast<int>(random.bounded(CTask::NTasks))), true);
                break;
            case 4:
                if (space)
                    CSpace::toggleTask(space->getTask(static_cast<int>(random.bounded(CTask::NTasks))), false);
                break;
            case 5:
                if (allSpacesNowAndThen && random.bounded(40) == 0)
                    spaces()->toggleSpaceTasks();
                else if (allSpacesNowAndThen && random.bounded(40) == 0)
                    CTask::toggleAllTasks();
                break;
            case 6:
                task->scheduleAsap(false);
                break;
            case 7:
                task->scheduleAsap(true);
                break;
            case 8:
                task->schedule(1 + random.bounded(5));
                break;
            case 9:
            case 10:
                // Waiting, being taken or performing: wherever it is.
                task->unschedule();
                break;
            default:
                task->reschedule(random.bounded(2) == 0);
                break;
            }
        }
    }

    void togglePhase(const char* phase, int rounds, const std::function<void()>& alongside)
    {
        std::vector<std::unique_ptr<CHelperThread>> threads;
        for (int t = 0; t < kTogglers; ++t)
            threads.emplace_back(new CHelperThread([this, t, rounds] { toggleRounds(1000 * t + 17, rounds, true); }));
        if (alongside)
            alongside();
        for (auto& thread : threads)
            check(thread->join(kWatchdogMs), QStringLiteral("%1: a toggler is stuck").arg(QLatin1String(phase)));
        checkInvariants(phase);
    }

    int run()
    {
        check(world.isValid(), QStringLiteral("test world"));
        for (quint32 id = 1; id <= kSpaces; ++id)
            check(world.addSpace(id), QStringLiteral("Space %1").arg(id));
        world.reload();
        for (quint32 id = 1; id <= kSpaces; ++id) {
            if (const QSharedPointer<CSpace> space = world.space(id))
                space->setEnabled(true);
            coordinated.push_back(CTask::create<CCoordinatedTask>(CTask::T_Synchronizer, id));
            coordinated.push_back(CTask::create<CCoordinatedTask>(CTask::T_Archiver, id));
        }
        if (failures)
            return failures;

        // The Spaces ask the network state from every thread; the boot makes
        // it on the main thread before any worker starts, and so does this.
        check(CNetworkState::instance() != nullptr, QStringLiteral("network state"));
        manager()->initialize();
        for (CCoordinatedTask* task : coordinated)
            task->scheduleAsap(false);

        // Toggles from four threads while the account's gates flap.
        togglePhase("toggles and gates", 3000, [this] {
            std::shared_ptr<CTestLoginAccount> account = world.account();
            for (int i = 0; i < 400; ++i) {
                account->m_DeviceWipedOut = i % 4 == 1;
                account->m_UserDisabled = i % 6 == 2;
                QThread::yieldCurrentThread();
            }
            account->m_DeviceWipedOut = false;
            account->m_UserDisabled = false;
        });

        // Spaces taken out of use, dropped with their tasks running, and
        // loaded again; tasks that destroy themselves in their run.
        togglePhase("removed, dropped and reloaded Spaces", 2000, [this] {
            constexpr int kSelfDestroying = 50;
            const int before = g_State->selfDestroyed;
            for (int i = 0; i < kSelfDestroying; ++i)
                CTask::create<CStressSelfDestroyingTask>()->scheduleAsap(i % 2 == 0);
            for (quint32 id = 1; id <= kSpaces; id += 7)
                spaces()->removeSpace(id);
            world.reload();
            for (quint32 id = 3; id <= kSpaces; id += 11)
                check(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = ?"), {id}),
                      QStringLiteral("drop Space %1").arg(id));
            world.reload();
            for (quint32 id = 3; id <= kSpaces; id += 11)
                check(world.addSpace(id), QStringLiteral("Space %1 again").arg(id));
            world.reload();
            for (quint32 id = 1; id <= kSpaces; ++id) {
                if (const QSharedPointer<CSpace> space = world.space(id))
                    space->setEnabled(true);
            }
            check(CProgress::instance().waitUntil(
                      [&] { return g_State->selfDestroyed == before + kSelfDestroying; }, kWatchdogMs),
                  QStringLiteral("tasks destroying themselves did not all run"));
        });

        // Quiet down: no more requests of their own; everything drains.
        g_State->reschedule = false;
        check(g_State->coordinatedRuns > 0, QStringLiteral("no task ever held a coordinator"));
        checkInvariants("draining");

        // The stop: 1, 2 with both shutdowns, 3.
        CTask::setApplicationState(CTask::AS_GuiQuitting);
        coordinated.front()->unschedule();
        coordinated.front()->scheduleAsap(false);
        check(!coordinated.front()->getQueue(), QStringLiteral("scheduled while the GUI quits"));
        CTask::setApplicationState(CTask::AS_Stopping);
        CTask::unscheduleAllTasks();
        manager()->shutdownTasks(false);
        manager()->shutdownTasks(true);
        check(manager()->taskThreadCount() == 0, QStringLiteral("workers left after the stop"));
        CTask::setApplicationState(CTask::AS_Stopped);
        for (CCoordinatedTask* task : coordinated) {
            check(!task->getQueue() && !task->isPerforming(), task->getTaskName() + " not idle after the stop");
            delete task;
        }
        coordinated.clear();
        return failures;
    }
};

} // namespace

KL_TEST_HELPER(taskStress)
{
    QCoreApplication app(argc, argv);
    CTask::setTasksMayStart(true);
    CStressState state;
    g_State = &state;
    int failures = 0;
    {
        CStress stress;
        failures = stress.run();
    }
    g_State = nullptr;
    return failures == 0 ? 0 : 1;
}

TEST(CTaskStress, spacesTasksTogglesAndStopsKeepEveryInvariant)
{
    QString output;
    const int exitCode = runChild(QStringLiteral("taskStress"), &output, {}, kWatchdogMs);
    EXPECT_EQ(exitCode, 0) << (exitCode == -1 ? "watchdog: not done after 120 s\n" : "") << output.toStdString();
}
