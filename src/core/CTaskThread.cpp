#include "core/CTaskThread.h"

#include "core/CAsapTaskQueue.h"
#include "core/CScheduleTaskQueue.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"

namespace {
thread_local CTaskThread* t_Worker = nullptr;
}

CTaskThread* CTaskThread::current()
{
    return t_Worker;
}

CTaskThread::CTaskThread()
    : QThread(nullptr)
{
}

QVariant CTaskThread::info() const
{
    if (m_Info.isValid())
        return m_Info;
    // The task stays alive while it is this thread's running task.
    const CTask* task = m_RunningTask.load();
    return task ? QVariant(task->getTaskName()) : QVariant();
}

void CTaskThread::setTaskQueue(CTaskQueue* queue)
{
    const bool t1 = dynamic_cast<CAsapTaskQueue*>(queue) != nullptr;
    const bool t2 = dynamic_cast<CScheduleTaskQueue*>(queue) != nullptr;
    if (!(!queue || t1 || t2))
        klPrintAssert("!queue || t1 || t2", __FILE__, __LINE__);
    m_Queue.store(queue);
}

void CTaskThread::run()
{
    CTaskQueue* const queue = m_Queue.load();
    if (!queue)
        return;
    t_Worker = this;
    // Kept from one run to the next: the task may be gone by the time the
    // run ends, its reference tells.
    QSharedPointer<CTaskReference> kept;
    // This thread runs; only a stop request ends the loop.
    while (!isInterruptionRequested()) {
        const quint64 generation = queue->wakeGeneration();
        CTask* task = queue->nextTask();
        if (!task) {
            queue->waitForWork(generation);
            continue;
        }

        // The task comes with its lock held.
        kept = task->enterPerform();
        m_InRun.store(true);
        kept->unlock();

        task->prepareTask();
        task->performTask();

        CPerformHold hold;
        kept->lock();
        // The task may have been destroyed in its own run.
        if (CTask* alive = kept->task()) {
            alive->exitPerform();
            hold = alive->takePerformHold();
        }
        m_InRun.store(false);
        kept->unlock();
        // Letting go of what the task held may destroy its owner and the
        // task with it; no lock of the task is held any more.
        hold.reset();
    }
    kept.reset();
    t_Worker = nullptr;
    queue->cleanupThread(this);
}
