// A queue of waiting tasks with the worker threads that perform them.
//
// The queue mutex guards the task list, the threads and the idle count. A
// queue never awaits a task lock while holding its mutex: to hand a task out
// it reads the head, lets go of its mutex, takes the task lock and its mutex
// again, and checks that the task is still its own. So the lock order is
// task lock, then queue mutex.
//
// An idle worker sleeps up to a second between looks at its queue; adding a
// task or stopping the threads wakes it at once.
#pragma once

#include "core/CLocking.h"
#include "core/CTask.h"

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class CTaskThread;

class CTaskQueue
{
public:
    // Also the queue's rank when schedules are merged.
    enum Type { TQ_Schedule = 0, TQ_Asap = 1, TQ_ScanAsap = 2, TQ_OfflineAvailableAsap = 3 };

    virtual ~CTaskQueue();
    CTaskQueue(const CTaskQueue&) = delete;
    CTaskQueue& operator=(const CTaskQueue&) = delete;

    // Starts the configured number of workers, named after the queue and
    // counted from 0 (ASAP0, ASAP1, ...).
    virtual void startThreads(QThread::Priority priority);
    // Called with the task lock held. A task that already has a queue is
    // refused. `front` puts it at the head of a first-in first-out queue.
    //
    // A worker of this queue that ends a run and whose task asks to run here
    // again (CTask::exitPerform) does not file the request at once: its queue
    // pointer says this queue, and the worker files it together with taking
    // its next task, in one hold of the mutex (fileAndTakeNext).
    void addTask(CTask* task, bool front);
    // Called with the task lock held; a task of another queue is left alone.
    void removeTask(CTask* task);
    // The next task due, returned with its task lock held; null when none is
    // due or the application is not running.
    virtual CTask* nextTask() { return handOutNext(nullptr, nullptr); }
    // The same for a worker: when it returns null, the worker counts as
    // about to sleep and `generation` tells waitForWork() what it saw. A
    // task whose lock is free is handed out without it (*handedOut true,
    // see CTaskReference::claim), else it comes with its lock held.
    CTask* nextTaskOrIdle(quint64* generation, bool* handedOut) { return handOutNext(generation, handedOut); }
    virtual int taskCount() const = 0;
    // The waiting tasks in the order they would be handed out.
    QList<CTask*> waitingTasks() const;
    bool contains(const CTask* task) const;
    // Diagnosis: empty when every waiting task stands in the queue once and
    // names it as its queue, and the idle count lies between 0 and the
    // number of workers; otherwise what is wrong.
    QString checkInvariants() const;

    bool isEmpty() const { return taskCount() == 0; }
    // Workers started and not yet ended.
    int threadCount() const;
    int threadIdleCount() const;
    int runningThreadCount() const;
    // The configured number of workers.
    int configuredThreadCount() const;
    // Changes how many workers the next startThreads() starts (the queues
    // come with their standard numbers; measurements try others).
    void setThreadCount(int count);
    // The names of the workers started and not yet ended.
    QStringList threadNames() const;
    Type getType() const { return static_cast<Type>(m_Type.load()); }
    void setType(Type type) { m_Type.store(type); }
    QString getInfo() const;
    void setInfo(const QString& info);

    // Idle bookkeeping around a run.
    void enterPerform(CTaskThread* thread);
    void exitPerform(CTaskThread* thread);

    // Asks every worker to stop; workers that have already ended are
    // released. A worker in a run finishes it first.
    void exitThreads();
    // An ending worker leaves its queue through this.
    void cleanupThread(CTaskThread* thread);
    // Waits until no worker is left or the time is up; true when none is.
    bool waitForThreadsToEnd(int milliseconds);
    // Joins and deletes the workers that have ended.
    void releaseEndedThreads();

    // The tasks the workers perform now, each with the start of its run
    // (CTaskThread::m_RunningSince); and a task that is destroyed
    // forgotten by its worker. For the task manager, under its mutex.
    QList<QPair<CTask*, qint64>> runningTasks() const;
    void forgetRunningTask(const CTask* task);

    // Takes every waiting task off the queue and clears its schedules; used
    // before the queue is deleted.
    void unqueueAll();

    // Worker side of the end of a run, with the ending task's lock held:
    // files the request that addTask() left to the worker and, with
    // `takeNext`, takes the next due task in the same hold of the mutex,
    // only if its lock is free (the worker holds a task lock already):
    // handed out (*handedOut true) or, for a task with an expiry, with its
    // lock held; null when none. `takenKey` is what giveBack() needs.
    virtual CTask* fileAndTakeNext(CTaskThread* worker, bool takeNext, CScheduleID* takenKey, bool* handedOut);
    // A task taken ahead that the worker does not perform after all (it
    // stops): back where it stood, its lock released.
    void giveBack(CTask* task, const CScheduleID& key, bool handedOut);

    // Worker side of the idle wait, after nextTaskOrIdle() gave nothing:
    // sleeps until a task is added, the threads are asked to stop, or the
    // queue's idle time (up to a second) is over; returns at once when
    // something was added since `seenGeneration`.
    void waitForWork(quint64 seenGeneration);

protected:
    CTaskQueue(int threadCount, Type type, const QString& info);

    // How long an idle worker sleeps before looking again.
    virtual int idleWaitMs() const;
    // Under the mutex, after a task was added: raises the generation and
    // tells whether a worker sleeps or is about to (then wakeOneWorker()
    // after letting go of the mutex). Only a worker going idle counts itself,
    // and it does so under the mutex too, so adding a task costs no atomic
    // operation beyond the mutex.
    bool noteAddedLocked();
    void wakeOneWorker();

    // The queue's view of a task: its reference, which holds the task lock,
    // the queue pointer and the SCHED key; CTask lets the queues reach it.
    static CTaskReference* referenceOf(CTask* task) { return task->m_Reference.data(); }
    static const QSharedPointer<CTaskReference>& sharedReferenceOf(CTask* task) { return task->m_Reference; }
    // The exec time the task asks for; the caller holds the task lock.
    static quint64 currentExecTime(CTask* task);
    // Under the mutex: the waiting tasks in hand-out order, and whether one
    // waits here. A waiting task is alive: it leaves its queue before it dies.
    virtual QList<CTask*> waitingTasksLocked() const = 0;
    virtual bool containsLocked(const CTaskReference* reference) const = 0;
    // Under the mutex: the first task due at `now` (milliseconds since the
    // epoch), or null.
    virtual CTaskReference* peekLocked(quint64 now) const = 0;
    // Under the mutex, with the task lock held: takes the task out of the
    // list and clears its queue pointer.
    virtual void dequeueLocked(CTaskReference* reference) = 0;
    // Under the mutex, with the task lock held: puts the task into the list
    // (at the head with `front`, where the queue keeps an order of arrival;
    // by `key` where it sorts by time) and sets its queue pointer.
    virtual void insertLocked(CTaskReference* reference, bool front, const CScheduleID& key) = 0;
    // The key the task is filed under; the caller holds the task lock.
    CScheduleID keyFor(CTask* task) const;
    // nextTask() of every kind: the due head, taken by the protocol described
    // at the top. With `idleGeneration`, a null result counts the caller as
    // a sleeper and gives the generation it saw. With `handedOut`, a head
    // whose lock is free is handed out through claim() where it can be.
    CTask* handOutNext(quint64* idleGeneration, bool* handedOut);
    // Under the mutex: takes the due head `head` if its lock is free,
    // handed out where `handedOut` allows it, else locked; null if the lock
    // is held.
    CTask* takeIfFree(CTaskReference* head, bool* handedOut);
    // The locking half of takeIfFree(): claims the head or tries its lock.
    static bool claimOrTryLock(CTaskReference* head, bool* handedOut)
    {
        // A task with an expiry starts its run timer under the lock.
        if (handedOut && !head->m_TimedRuns) {
            if (!head->claim())
                return false;
            // Before it leaves the list: a destroying thread that finds it
            // performing waits for this (it tries again until it is set).
            head->m_Running.store(true, std::memory_order_relaxed);
            *handedOut = true;
            return true;
        }
        if (!head->tryLock())
            return false;
        if (handedOut)
            *handedOut = false;
        return true;
    }

    int m_ThreadCount;
    QString m_Info;
    QList<CTaskThread*> m_Threads;

private:
    // Under the mutex: the workers not in a run. Each worker marks its own
    // runs (CTaskThread::m_InRun), so runs touch no shared counter.
    int idleCountLocked() const;

    // Workers that have left the queue and wait to be joined and deleted.
    QList<CTaskThread*> m_EndedThreads;
    CWaitCondition m_ThreadsEnded;

    CMutex m_WakeMutex;
    CWaitCondition m_WakeCondition;

protected:
    // The mutex and what every hand-out and every addition touches share a
    // cache line; they come last, so that the list of a derived queue
    // follows them in the same line (in this class's tail padding). The
    // generation is raised only under the mutex; the sleepers rise under it
    // and fall without it (a stale count only wakes in vain).
    alignas(64) mutable CMutex m_Mutex;
    std::atomic<quint64> m_WakeGeneration{0};
    std::atomic<int> m_Sleepers{0};
    std::atomic<int> m_Type;
};
