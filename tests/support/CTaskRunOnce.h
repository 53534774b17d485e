// One run of a task on the calling thread, as a worker thread makes it: the
// perform is entered and left under the task's reference, and a task that
// went away during its run is not touched again.
#pragma once

#include "core/CTask.h"

inline void runTaskOnce(CTask* task)
{
    CTaskReference* const reference = task->enterPerform();
    reference->unlock();
    task->prepareTask();
    task->performTask();
    reference->lock();
    CPerformHold hold;
    if (CTask* alive = reference->task()) {
        alive->exitPerform();
        hold = alive->takePerformHold();
    }
    reference->unlock();
}
