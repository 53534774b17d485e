#include "core/CTaskThread.h"

#include "core/CAsapTaskQueue.h"
#include "core/CScheduleTaskQueue.h"
#include "core/CLocking.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"

#include <openssl/crypto.h>

// Asked several times per run (see the header).
__thread CTaskThread* t_CurrentTaskThread __attribute__((tls_model("initial-exec"))) = nullptr;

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
    m_Handle = klCurrentThreadId();
    t_CurrentTaskThread = this;
    // A task taken together with filing the last run's request: handed out
    // to this worker or with its lock held.
    CTask* ahead = nullptr;
    CScheduleID aheadKey;
    bool aheadHandedOut = false;
    // This thread runs; only a stop request ends the loop.
    while (!m_StopAsked.load(std::memory_order_relaxed)) {
        CTask* task = ahead;
        bool handedOut = aheadHandedOut;
        ahead = nullptr;
        if (!task) {
            quint64 generation = 0;
            task = queue->nextTaskOrIdle(&generation, &handedOut);
            if (!task) {
                queue->waitForWork(generation);
                continue;
            }
        }

        // The reference outlives the task if the run destroys it
        // (CTaskReference). A task handed out starts its run without its
        // lock; one that came with its lock held starts it under the lock.
        CTaskReference* reference;
        if (handedOut) {
            reference = task->beginHandedOutRun();
        } else {
            reference = task->enterPerform();
            reference->unlock();
        }
        m_InRun.store(true, std::memory_order_relaxed);

        task->prepareTask();
        task->performTask();

        CPerformHold hold;
        QSharedPointer<CTaskReference> selfHold;
        reference->lock();
        if (CTask* alive = reference->task()) {
            m_EndingRun = reference;
            alive->exitPerform();
            hold = alive->takePerformHold();
            m_EndingRun = nullptr;
            // The request to run again and the next hand-out share one hold
            // of the queue mutex. Not with a hold to let go of: that may
            // destroy tasks, and no task lock may be held while it does.
            if (m_Deferred)
                ahead = queue->fileAndTakeNext(this, !hold, &aheadKey, &aheadHandedOut);
        } else {
            selfHold = reference->takeSelfHold();
        }
        m_InRun.store(false, std::memory_order_relaxed);
        reference->unlock();
        // Letting go of what the task held may destroy its owner and the
        // task with it; no lock of the task is held any more.
        hold.reset();
        selfHold.reset();
    }
    if (ahead)
        queue->giveBack(ahead, aheadKey, aheadHandedOut);
    t_CurrentTaskThread = nullptr;
    // The OpenSSL state the tasks left with this thread (random generators,
    // error queue) is given back here, on the thread itself. Left to the
    // library, it is freed when the thread has ended, which may be after
    // the program's stop has seen the queue empty and gone on to the
    // library's own clean-up at exit: both freed it, and the program ended
    // with a double free.
    OPENSSL_thread_stop();
    queue->cleanupThread(this);
}
