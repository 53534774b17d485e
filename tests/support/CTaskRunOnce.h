// One run of a task on the calling thread, as a worker thread makes it: the
// perform is entered under the task lock and left under the task's
// reference, and a task that went away during its run is not touched again.
#pragma once

#include "core/CTask.h"

#include <QList>

#include <functional>

// `work` runs between enterPerform and exitPerform, without the task lock,
// where a worker runs prepareTask and performTask. The caller holds the task
// lock, as a queue hands a task out; the run releases it.
inline void inHeldTaskRun(CTask* task, const std::function<void()>& work)
{
    CTaskReference* const reference = task->enterPerform();
    reference->unlock();
    work();
    reference->lock();
    CPerformHold hold;
    QSharedPointer<CTaskReference> selfHold;
    if (CTask* alive = reference->task()) {
        alive->exitPerform();
        hold = alive->takePerformHold();
    } else {
        // The run destroyed its task: the reference's last hold is ours.
        selfHold = reference->takeSelfHold();
    }
    reference->unlock();
}

// The same for a task whose lock is free.
inline void inTaskRun(CTask* task, const std::function<void()>& work)
{
    task->lockTask();
    inHeldTaskRun(task, work);
}

inline void runTaskOnce(CTask* task)
{
    inTaskRun(task, [task] {
        task->prepareTask();
        task->performTask();
    });
}

// A test task that records the schedules its runs ask for, instead of
// queueing itself (-1 stands for "as soon as possible"), and whose run() is
// one run as a worker makes it.
template <class Task>
class CRecordingTask : public Task
{
public:
    using Task::Task;
    void schedule(quint64 ms) override { schedules.append(static_cast<qint64>(ms)); }
    void scheduleAsap(bool) override { schedules.append(-1); }
    void run()
    {
        schedules.clear();
        runTaskOnce(this);
    }
    QList<qint64> schedules;
};
