// The owner of the task queues and their worker threads: ASAP (four
// workers), SCHED (two), SCANA (two, only where Spaces are synchronised into
// the local file system) and OFAVA (two). It starts the workers once the
// user is logged in, stops them at the end, and keeps the list of the tasks
// that perform at the moment.
//
// Its mutex guards only the running list and is taken inside task locks.
// The queue pointers change only while no worker runs (creation, and
// deletion after all workers have ended); they are atomic because tasks
// resolve their queue through them from any thread.
#pragma once

#include "core/CTask.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>

class CTaskQueue;

class CTaskManager : private CKernel
{
    KL_DECLARE_SINGLETON(CTaskManager)

protected:
    CTaskManager();

public:
    // Stops the workers and, once they have ended, deletes the queues; with
    // workers left, the queues stay.
    virtual ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    // Creates each missing queue; queues that exist stay as they are.
    void resetQueues();
    // Starts the workers of every queue (not while the application stops).
    void initialize();

    // The queues; a missing one is reported and null returned.
    CTaskQueue* asapQ() const;
    CTaskQueue* terminQ() const;
    CTaskQueue* scanAsapQ() const;
    CTaskQueue* offlineAvailableAsapQ() const;
    // The process-wide instance's queue of that type, quietly null when
    // missing (or when the manager is gone).
    static CTaskQueue* queueOfType(int type);
    // The instance once it has been built and until it is destroyed, else
    // null; unlike instance() it never builds one and costs one load, for
    // the paths every task run takes.
    static CTaskManager* current() { return s_Current.load(std::memory_order_acquire); }

    int taskThreadCount() const;
    int runningTaskThreadCount() const;

    // Asks every worker to stop (SCANA, OFAVA, ASAP, SCHED). With `wait`,
    // waits up to 100 times 100 ms for them and deletes the queues once all
    // have ended; otherwise reports those still running and keeps the queues.
    void shutdownTasks(bool wait);

    // Running list, kept by the tasks' enterPerform and exitPerform and by
    // their destruction. A worker keeps its own entry, without the mutex.
    void taskEnteredPerform(CTask* task);
    void taskExitsPerform(CTask* task);
    // The types of the running tasks, once per task, leaving out `excluded`.
    QList<CTask::Task> getRunningTaskTypes(const QSet<CTask::Task>& excluded) const;
    // The same for the Space tasks of one Space.
    QList<CTask::Task> getRunningSpaceTaskTypes(quint32 spaceId, const QSet<CTask::Task>& excluded) const;
    // An HTML table of the tasks of the `included` types running for more
    // than a second, optionally after a row for the check for remote changes.
    QString getRunningTaskDescriptions(bool withRemoteChangesCheck, const QSet<CTask::Task>& included,
                                       CTask::TaskDescriptionFields fields) const;

private:
    struct CRunning
    {
        CTask* task;
        qint64 elapsedMs;
    };
    // Under m_Mutex.
    QList<CRunning> runningLocked() const;
    // The end of a run on the worker that performed it.
    void taskEndedRun(CTask* task);

    CTaskQueue* queue(int type) const;
    void setQueue(int type, CTaskQueue* queue);
    // The wait of shutdownTasks(true); true when no worker is left.
    bool waitForThreads();
    void deleteQueues();

    static std::atomic<CTaskManager*> s_Current;

    // Indexed by CTaskQueue::Type.
    std::atomic<CTaskQueue*> m_Queues[4] = {};
    // Tasks performed on threads that are no workers (none in the program).
    QHash<CTask*, QElapsedTimer> m_RunningTasks;
    mutable CMutex m_Mutex;

    friend class CTask;
};
