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

class CTask;
class CTaskQueue;
class CTaskReference;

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
    static CTaskThread* current();

    // The task this worker performs now (null between runs) and since when
    // (milliseconds of the coarse monotonic clock). Written by the worker itself,
    // cleared by the task manager when the task is destroyed; read by the
    // task manager under its mutex.
    std::atomic<CTask*> m_RunningTask{nullptr};
    std::atomic<qint64> m_RunningSince{0};
    // In a run: not idle. Written by the worker, counted by its queue.
    std::atomic<bool> m_InRun{false};

protected:
    void run() override;

private:
    std::atomic<CTaskQueue*> m_Queue{nullptr};
    QVariant m_Info;

    // Only this thread touches these. While the task of the run ends
    // (exitPerform), m_EndingRun is its reference; a request of that task to
    // run again on this worker's queue waits in m_Deferred until the worker
    // files it together with taking its next task (CTaskQueue::addTask).
    CTaskReference* m_EndingRun = nullptr;
    CTaskReference* m_Deferred = nullptr;
    bool m_DeferredFront = false;

    friend class CTaskQueue;
};
