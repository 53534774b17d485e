// The clean-up task as the tests drive it: runs as a worker thread makes
// them, schedules recorded instead of queued, and a run check that can be
// made to fail at one chosen call.
#pragma once

#include "core/CTask.h"
#include "sync/CCleanupArchiveTask.h"
#include "support/CTaskRunOnce.h"

#include <QList>

#include <functional>
#include <memory>

class CTestCleanupTask : public CCleanupArchiveTask
{
public:
    static std::unique_ptr<CTestCleanupTask> make()
    {
        return std::unique_ptr<CTestCleanupTask>(CTask::create<CTestCleanupTask>());
    }

    void schedule(quint64 ms) override { schedules.append(ms); }

    bool isRunnable(bool checkExpiry, bool inPerform) override
    {
        ++runChecks;
        if (failRunCheckAt != 0 && runChecks == failRunCheckAt)
            return false;
        return CCleanupArchiveTask::isRunnable(checkExpiry, inPerform);
    }

    // `work` runs between enterPerform and exitPerform, as performTask does
    // on a worker thread.
    bool inRun(const std::function<bool()>& work)
    {
        runChecks = 0;
        unschedule();
        bool result = false;
        inTaskRun(this, [&] { result = work(); });
        return result;
    }
    // One performTask; `schedules` holds what this run asked for.
    void run()
    {
        schedules.clear();
        inRun([this] {
            performTask();
            return true;
        });
    }

    void setAmountToFree(long long amount)
    {
        m_AmountToFree = amount;
        m_FreedSoFar = 0;
    }

    QList<quint64> schedules;
    int runChecks = 0;
    // 0: never; n: the n-th run check of a run says no.
    int failRunCheckAt = 0;
};
