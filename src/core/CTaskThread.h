// A worker thread of a task queue. It takes the next due task off its queue
// and performs it, over and over, until it is asked to stop; with nothing
// due it sleeps until its queue wakes it or a second has passed.
//
// While a task performs, the thread's "info" property holds the task's name,
// so the log lines written during the run carry it.
//
// An ending worker leaves its queue by itself (CTaskQueue::cleanupThread);
// the queue joins and deletes the thread object afterwards. No event loop of
// the creating thread is needed for it.
#pragma once

#include <QThread>
#include <QVariant>

#include <atomic>

#include <time.h>

class CTask;
class CTaskQueue;
class CTaskReference;
class CTaskThread;

// The worker running on the calling thread, or null (see current()). The
// engine is linked into executables only, so the thread's own block holds it
// and reading it is one instruction, without a call.
extern __thread CTaskThread* t_CurrentTaskThread __attribute__((tls_model("initial-exec")));

class CTaskThread : public QThread
{
    Q_OBJECT
    Q_PROPERTY(QVariant info READ info WRITE setInfo)

public:
    CTaskThread();

    // The queue must be an ASAP-like or the SCHED queue.
    void setTaskQueue(CTaskQueue* queue);
    CTaskQueue* taskQueue() const { return m_Queue.load(); }

    // The name of the task performed now, invalid between runs. Read by the
    // thread itself (its log lines); setInfo() overrides it until cleared.
    QVariant info() const;
    void setInfo(const QVariant& info) { m_Info = info; }

    // The worker running the calling code, or null on any other thread.
    static CTaskThread* current() { return t_CurrentTaskThread; }

    // Milliseconds of the coarse monotonic clock: a run's start needs no more
    // precision than a few milliseconds, and this clock is much cheaper to read.
    static qint64 coarseClockMs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    // This worker's own entry of the running list (CTaskManager), written
    // only by the worker: a run of `task` starts; a run of `task` ends (false
    // when the entry was cleared meanwhile, as for a destroyed task).
    void beginRun(CTask* task)
    {
        m_RunningSince.store(coarseClockMs(), std::memory_order_relaxed);
        m_RunningTask.store(task, std::memory_order_release);
    }
    bool endRun(const CTask* task)
    {
        if (m_RunningTask.load(std::memory_order_relaxed) != task)
            return false;
        // The task outlives this: a listing may still look at it.
        m_RunningTask.store(nullptr, std::memory_order_release);
        return true;
    }

    // The task this worker performs now (null between runs) and since when
    // (milliseconds of the coarse monotonic clock). Written by the worker itself,
    // cleared by the task manager when the task is destroyed; read by the
    // task manager under its mutex.
    std::atomic<CTask*> m_RunningTask{nullptr};
    std::atomic<qint64> m_RunningSince{0};
    // In a run: not idle. Written by the worker, counted by its queue.
    std::atomic<bool> m_InRun{false};
    // Set by the queue, together with requestInterruption(), when it asks
    // the worker to stop; a worker is stopped only through its queue. The
    // worker looks at it at least twice a run, without a call into Qt.
    std::atomic<bool> m_StopAsked{false};

    // The thread's handle (klCurrentThreadId()), set as it starts running;
    // read only by the thread itself.
    Qt::HANDLE handle() const { return m_Handle; }

protected:
    void run() override;

private:
    std::atomic<CTaskQueue*> m_Queue{nullptr};
    QVariant m_Info;
    Qt::HANDLE m_Handle = nullptr;

    // Only this thread touches these. While the task of the run ends
    // (exitPerform), m_EndingRun is its reference; a request of that task to
    // run again on this worker's queue waits in m_Deferred until the worker
    // files it together with taking its next task (CTaskQueue::addTask).
    CTaskReference* m_EndingRun = nullptr;
    CTaskReference* m_Deferred = nullptr;
    bool m_DeferredFront = false;

    friend class CTask;
    friend class CTaskQueue;
    friend class CAsapTaskQueue;
};
