// Tasks, waits and helpers shared by the tests of the task system.
//
// Threaded tests never sleep: they wait on CProgress, which every test task
// signals when a run starts, when its performTask returns and when its
// exitPerform has finished.
#pragma once

#include "core/CSpaceOfflineAvailableTask.h"
#include "core/CSpaceScanTask.h"
#include "core/CSpaceTask.h"
#include "core/CTask.h"
#include "core/CTaskManager.h"

#include "core/CLocking.h"
#include "support/CHelperThread.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CTaskQueue;

// The progress of all test tasks, for waits on a condition.
class CProgress
{
public:
    static CProgress& instance();
    void notify();
    // True once `condition` holds; false when the time ran out.
    bool waitUntil(const std::function<bool()>& condition, int milliseconds = kPatienceMs);

private:
    CMutex m_Mutex;
    CWaitCondition m_Changed;
    quint64 m_Generation = 0;
};

// A task that counts its runs; `onPerform`, when set, runs inside each run
// on the worker thread (set it before the task is scheduled).
class CTestTask : public CTask
{
public:
    using CTask::schedule;

    void performTask() override;
    void exitPerform() override;

    std::atomic<int> starts{0};
    std::atomic<int> runs{0};   // performTask returned
    std::atomic<int> exits{0};  // exitPerform finished
    std::atomic<Qt::HANDLE> lastThread{nullptr};
    std::function<void(CTestTask*)> onPerform;

protected:
    explicit CTestTask(Task type = T_CleanupArchive, const QString& name = QStringLiteral("TestTask"),
                       qint64 expiry = -1, const QString& description = QStringLiteral("test work"));
};

// The same for a task of one Space, and for its two queue variants.
class CTestSpaceTask : public CSpaceTask
{
public:
    void performTask() override;
    void exitPerform() override;

    std::atomic<int> runs{0};
    std::atomic<int> exits{0};
    // Whether m_TaskSpace was set in the last run.
    std::atomic<int> runsWithSpace{0};
    std::function<void(CTestSpaceTask*)> onPerform;

protected:
    CTestSpaceTask(Task type, quint32 spaceId, const QString& name = QStringLiteral("TestSpaceTask"),
                   const QString& description = QStringLiteral("space work"), qint64 expiry = -1);
};

class CTestScanTask : public CSpaceScanTask
{
public:
    void performTask() override {}

protected:
    explicit CTestScanTask(quint32 spaceId)
        : CSpaceScanTask(T_Scanner, spaceId, QStringLiteral("CScannerTask"), QStringLiteral("scan"), -1)
    {
    }
};

class CTestOfflineTask : public CSpaceOfflineAvailableTask
{
public:
    void performTask() override {}

protected:
    explicit CTestOfflineTask(quint32 spaceId)
        : CSpaceOfflineAvailableTask(T_OfflineAvailableSpace, spaceId, QStringLiteral("COfflineAvailableSpaceTask"),
                                     QStringLiteral("offline"), 120000)
    {
    }
};

// Does on the calling thread what a worker does for the next task of
// `queue`: takes it, performs it and ends the run. Null when none was due.
CTask* performNext(CTaskQueue* queue);

// Runs the test helper `name` in a child process; its exit code, or -1 when
// it did not end within `milliseconds` (then it is killed). Its output goes
// into *output.
int runChild(const QString& name, QString* output = nullptr, const QStringList& arguments = {},
             int milliseconds = 2 * kPatienceMs + 30000);

// Each test starts with the task manager's queues and no workers, the
// application running and tasks allowed to start; it ends with the workers
// stopped, before the tasks it made are deleted.
class CTaskSystemTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static CTaskManager* manager() { return CTaskManager::instance(); }
    // A task of class T owned by the fixture.
    template <class T, class... Args>
    T* make(Args&&... args)
    {
        T* task = CTask::create<T>(std::forward<Args>(args)...);
        m_Tasks.emplace_back(task);
        return task;
    }
    // Deletes a task made by make() now.
    void destroy(CTask* task);

    std::vector<std::unique_ptr<CTask>> m_Tasks;
};
