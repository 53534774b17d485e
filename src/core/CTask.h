// The unit of background work.
//
// A task is created and owned by the component it serves; the task system
// never creates or deletes one. It is scheduled onto one of four queues
// (CTaskManager) and performed by a worker thread of that queue; a request
// to run again that arrives while it performs is remembered and carried out
// once the run has ended. Process-wide gates (the application state, the
// tasks-may-start flag and the account's state) decide whether tasks may be
// scheduled and run at all.
//
// Tasks are made with CTask::create<T>(arguments) and deleted with delete.
// create() registers the task only once it is completely built, and its
// destructor takes it out of the registry, its queue and its coordinator
// before any part of it is destroyed, so that the registry's operations
// (toggleAllTasks, unscheduleAllTasks) never call into a half-built or
// half-destroyed task. A task class cannot be instantiated any other way.
//
// Locks, earlier before later: the registry mutex, a task lock (the
// framework never waits for a second one while holding one; a worker ending
// a run only tries the lock of the next task it takes), the coordinator
// mutex, a queue mutex; the task manager's mutex only inside a task lock. A queue never awaits a task lock
// while holding its own mutex, and a coordinator never awaits a task lock
// while holding its mutex.
#pragma once

#include "core/CLocking.h"
#include "kernel/CKernel.h"

#include <QElapsedTimer>
#include <QFlags>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <utility>

class CTask;
class CTaskCoordinator;
class CTaskQueue;

// Where and when a task is to run: a queue (by its type, resolved to the
// task manager's queue of that type) and an exec time in milliseconds since
// the epoch, 0 meaning as soon as possible. Null: no schedule.
//
// Construction from a queue and assignment both merge into the current
// value (null for construction) by the rule of set(): a request never
// demotes an ASAP schedule and never delays a waiting one.
class CScheduleInfo
{
public:
    CScheduleInfo() = default;
    CScheduleInfo(CTaskQueue* queue, quint64 execTime);
    CScheduleInfo(const CScheduleInfo& other) = default;
    // Merges `other` into this value (see set()).
    CScheduleInfo& operator=(const CScheduleInfo& other);

    bool operator==(const CScheduleInfo& other) const;
    bool operator!=(const CScheduleInfo& other) const { return !(*this == other); }

    bool isNull() const { return m_QueueType < 0; }
    void clear();
    // Merges a request: queues ranked SCHED 0, ASAP 1, SCANA 2, OFAVA 3; a
    // lower rank never replaces a higher one; ASAP and SCANA requests run
    // at once; SCHED and OFAVA keep the earlier time.
    void set(CTaskQueue* queue, quint64 execTime);

    // The task manager's queue of the schedule's type; null when there is no
    // schedule or no such queue.
    CTaskQueue* getQueue() const;
    int getQueueType() const { return m_QueueType; }
    quint64 getExecTime() const { return m_ExecTime; }

private:
    void setType(int queueType, quint64 execTime);
    // Makes this value equal to `other`, without merging.
    void copyFrom(const CScheduleInfo& other);

    int m_QueueType = -1;
    quint64 m_ExecTime = 0;

    friend class CTask;
};

// The sort key of a task waiting in the SCHED queue: its exec time, then a
// process-wide sequence number, so that tasks due at the same millisecond
// run in the order they were added.
class CScheduleID
{
public:
    CScheduleID() = default;
    // Takes the next sequence number (the first is 1).
    explicit CScheduleID(quint64 execTime);

    bool isNull() const { return m_ExecTime == 0 || m_ID == 0; }
    bool operator<(const CScheduleID& other) const
    {
        return m_ExecTime != other.m_ExecTime ? m_ExecTime < other.m_ExecTime : m_ID < other.m_ID;
    }
    bool operator==(const CScheduleID& other) const { return m_ExecTime == other.m_ExecTime && m_ID == other.m_ID; }
    quint64 getExecTime() const { return m_ExecTime; }
    quint64 getID() const { return m_ID; }

private:
    quint64 m_ExecTime = 0;
    quint64 m_ID = 0;
};

// Shared by a task and the worker that performs it: the task lock and a
// pointer back to the task, cleared when the task is destroyed. The
// performer tells after the run, under the lock, whether the task still
// exists. While a run lasts only the performing thread can destroy the task
// (any other thread waits for the run to end); if it does, the reference
// holds itself for the performer, which takes that hold after the run
// (takeSelfHold, under the lock) and lets go of it after unlocking. So a run
// needs no counted copy of the reference.
//
// The task lock is one word: taken, sleepers, and "handed out". A worker's
// queue hands a waiting task out with one compare-and-swap of that word
// while the lock is free (claim()), instead of taking the lock to mark the
// run's start and releasing it again: the next holder of the lock, whoever
// it is, finds the mark as it takes the lock and records the start of the
// run in the task (performing, requests of the wait fulfilled) before it
// looks at anything else. So every holder sees the task performing from the
// hand-out on, as if the worker had held the lock for it, and a run costs
// one atomic operation less. The holding thread may lock again; the lock is
// free once it has unlocked as often as it locked.
class CTaskReference
{
public:
    explicit CTaskReference(CTask* task, bool timedRuns = false)
        : m_Task(task)
        , m_TimedRuns(timedRuns)
    {
    }
    CTaskReference(const CTaskReference&) = delete;
    CTaskReference& operator=(const CTaskReference&) = delete;

    void lock()
    {
        const Qt::HANDLE self = klCurrentThreadId();
        // Only this thread ever stores its own ID here.
        if (m_Owner.load(std::memory_order_relaxed) == self) {
            ++m_Depth;
            return;
        }
        quint32 word = m_Word.load(std::memory_order_relaxed);
        if ((word & c_Locked)
            || !m_Word.compare_exchange_strong(word, taken(word), std::memory_order_acquire))
            word = lockContended();
        held(self, word);
    }
    bool tryLock()
    {
        const Qt::HANDLE self = klCurrentThreadId();
        if (m_Owner.load(std::memory_order_relaxed) == self) {
            ++m_Depth;
            return true;
        }
        quint32 word = m_Word.load(std::memory_order_relaxed);
        if ((word & c_Locked)
            || !m_Word.compare_exchange_strong(word, taken(word), std::memory_order_acquire))
            return false;
        held(self, word);
        return true;
    }
    void unlock()
    {
        if (--m_Depth != 0)
            return;
        m_Owner.store(nullptr, std::memory_order_relaxed);
        // While the lock is held nobody can mark a hand-out, so the word
        // holds only the lock and the sleepers.
        if (m_Word.exchange(0, std::memory_order_release) & c_Sleepers)
            wakeOne();
    }
    // Read under the lock.
    CTask* task() const { return m_Task; }
    // Under the lock, once task() is null: the last hold of this reference
    // when the performer destroyed the task during its run, else null.
    QSharedPointer<CTaskReference> takeSelfHold() { return std::move(m_SelfHold); }

private:
    static constexpr quint32 c_Locked = 1;
    static constexpr quint32 c_Sleepers = 2;
    static constexpr quint32 c_HandedOut = 4;

    // The queue's hand-out, under its mutex: true when the lock was free and
    // the task is now marked as handed out to the calling worker.
    bool claim()
    {
        quint32 free = 0;
        return m_Word.compare_exchange_strong(free, c_HandedOut, std::memory_order_acq_rel);
    }
    // The lock has been taken from `before`; a pending hand-out is recorded.
    void held(Qt::HANDLE self, quint32 before)
    {
        m_Owner.store(self, std::memory_order_relaxed);
        m_Depth = 1;
        if (before & c_HandedOut)
            startHandedOutRun();
    }
    // The word once the lock is taken from `word`: the mark of a hand-out
    // goes with the same operation, its holder records the run's start.
    static quint32 taken(quint32 word) { return (word | c_Locked) & ~c_HandedOut; }
    // Spins a little, then sleeps until the lock is free; returns the word
    // as it was when this thread took the lock.
    quint32 lockContended();
    void wakeOne();
    void startHandedOutRun();

    std::atomic<quint32> m_Word{0};
    std::atomic<Qt::HANDLE> m_Owner{nullptr};
    // Touched only by the holder.
    int m_Depth = 0;
    CTask* m_Task;
    // The task has an expiry: its runs start under the lock (the run timer
    // is guarded by it), never through claim().
    const bool m_TimedRuns;
    // The queue state of the task lives here, beside the task lock, so that a
    // queue handing the task out touches one cache line of it. Set and
    // cleared only by the queues, under their mutex, and but for a hand-out
    // through claim() under the task lock too; read under either.
    std::atomic<CTaskQueue*> m_MyQueue{nullptr};
    // The task's key while it waits in the SCHED queue.
    CScheduleID m_ScheduleID;
    // A run in progress and the thread performing it, and how many
    // destroying threads wait for that run to end.
    std::atomic<bool> m_Running{false};
    std::atomic<Qt::HANDLE> m_Performer{nullptr};
    std::atomic<int> m_RunWaiters{0};
    // Set under the task lock once the task is being destroyed: it takes no
    // more requests.
    bool m_Dying = false;
    // See takeSelfHold(); set under the task lock.
    QSharedPointer<CTaskReference> m_SelfHold;

    friend class CTask;
    friend class CTaskQueue;
    friend class CAsapTaskQueue;
    friend class CScheduleTaskQueue;
};

// What a task held during its run and lets go only after the worker has
// released the task lock: letting go may destroy the task's owner, and with
// it the task.
using CPerformHold = std::shared_ptr<void>;

template <class T>
class CRegisteredTask;

class CTask : public CKernel
{
public:
    // The task type, fixed at construction; it doubles as the bit index in
    // runnability arrays of NTasks bits. 11, 21, 26 and 29 are not used.
    enum Task : int {
        T_Archiver = 1,
        T_SetUserInfo = 2,
        T_CleanupArchive = 3,
        T_DelayedSynchronizer = 4,
        T_DiskFreeSpaceCheck = 5,
        T_Downloader = 6,
        T_InvitationSender = 7,
        T_InviteUserLookup = 8,
        T_LogPoller = 9,
        T_MessageBuilder = 10,
        T_Rebalance = 12,
        T_Scanner = 13,
        T_SendMessage = 14,
        T_RegServerPoller = 15,
        T_SpacePhase = 16,
        T_StatisticsPoller = 17,
        T_Synchronizer = 18,
        T_TransferOut = 19,
        T_CleanupSpaceFileCache = 20,
        T_WipeOut = 22,
        T_WipeOutSpace = 23,
        T_RegRepo = 24,
        T_Snapshot = 25,
        T_OfflineAvailableSpace = 27,
        T_MultiGetLog = 28,
        T_SoftLocking = 30,
        T_ReadConfirmation = 31,
    };
    static constexpr int NTasks = 32;

    // 0 running (the initial value), 1 the GUI is quitting, 2 the kernel is
    // shutting down, 3 stopped. Nothing sets 0 again.
    typedef int ApplicationState;
    enum : ApplicationState {
        AS_Running = 0,
        AS_GuiQuitting = 1,
        AS_Stopping = 2,
        AS_Stopped = 3,
    };

    enum TaskDescriptionField { TDF_Name = 1, TDF_Description = 2, TDF_SpaceName = 4 };
    Q_DECLARE_FLAGS(TaskDescriptionFields, TaskDescriptionField)

    // Makes a task of class T and registers it once it is completely built.
    template <class T, class... Args>
    static T* create(Args&&... args);

    virtual ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // ---- Identity ---------------------------------------------------------------------------
    Task getTaskType() const { return m_Type; }
    QString getTaskName() const;
    // An empty name is refused.
    void setTaskName(const QString& taskName);
    QString getDescription() const { return m_Description; }
    qint64 getExpiry() const { return m_Expiry; }

    CScheduleInfo getLastScheduleInfo() const;
    CScheduleInfo getCurrentScheduleInfo() const;
    CScheduleInfo getNextScheduleInfo() const;
    // The queue the task waits in, or null.
    CTaskQueue* getQueue() const;
    bool isPerforming() const;

    // Set and reset by the working cache; a task holding an unconfirmed
    // reservation is not runnable.
    void setHasUnconfirmedCacheReservation(bool has);
    bool hasUnconfirmedCacheReservation() const;

    // The coordinator in whose waiting list the task stands; written only by
    // that coordinator, under its mutex.
    void setCoordinator(CTaskCoordinator* coordinator);
    CTaskCoordinator* getCoordinator() const;

    void lockTask() const;
    void unlockTask() const;

    // The run has lasted longer than a positive expiry. Never ends a run by
    // itself: it makes isRunnable(true, true) false so that the work returns.
    bool hasExpired() const;

    // ---- Scheduling, from any thread --------------------------------------------------------
    // ms > 0: the SCHED queue at now + ms; 0: the ASAP queue.
    virtual void schedule(quint64 ms);
    // The ASAP queue; with `front` at its head when the task is added.
    virtual void scheduleAsap(bool front);
    // The common path: merges `info` into the pending request and, unless
    // the task performs, moves the task to the queue it now asks for.
    void schedule(const CScheduleInfo& info, bool front);
    // Requests the last run's schedule again.
    void reschedule(bool front);
    // Off its queue, all three schedules cleared, out of its coordinator's
    // waiting list.
    void unschedule();
    void removeFromQueue();

    // ---- Gates --------------------------------------------------------------------------------
    virtual bool isSchedulable();
    // Subclasses add their own conditions to the base result. `checkExpiry`
    // counts only together with `inPerform`.
    virtual bool isRunnable(bool checkExpiry, bool inPerform);

    // The go-on condition of long local work: true while the state is 0.
    static bool isApplicationRunning();
    static ApplicationState getApplicationState();
    // Logs the old and the new value. Any state but 0 keeps tasks from being
    // scheduled or run.
    static void setApplicationState(ApplicationState state);

    // Set once the registration client has let the background tasks start;
    // before that only the wipe-out tasks may be scheduled and run.
    static bool getTasksMayStart();
    static void setTasksMayStart(bool mayStart);

    static std::atomic<int> s_AppState;

    // ---- Registry -----------------------------------------------------------------------------
    static void unscheduleAllTasks();
    // Every registered task that is neither a Space task nor the multi-Space
    // log task: scheduled when schedulable and runnable, else unscheduled.
    static void toggleAllTasks();
    static int registeredTaskCount();
    static bool isRegistered(const CTask* task);

    // The working cache's release of a destroyed task's unconfirmed
    // reservation; none until the working cache installs it.
    typedef void (*CacheReservationReset)(CTask* task);
    static void setCacheReservationReset(CacheReservationReset reset);

    virtual QStringList getTaskDescriptionList(TaskDescriptionFields fields) const;

    // ---- Performing, by the worker thread -----------------------------------------------------
    // With the task lock held; returns the task's reference (see
    // CTaskReference for its lifetime during the run).
    virtual CTaskReference* enterPerform();
    // Without any lock: prepareTask() (default: nothing), then performTask(),
    // which tests isRunnable(false, true) first and returns at once when it
    // is false, then does the work that is due.
    virtual void prepareTask();
    virtual void performTask() = 0;
    // With the task lock held; a request made during the run puts the task
    // into the requested queue now, at the back.
    virtual void exitPerform();
    // With the task lock held, right after exitPerform(); see CPerformHold.
    virtual CPerformHold takePerformHold();

protected:
    CTask(Task type, const QString& name, const QString& description, qint64 expiry);

    QSharedPointer<CTaskReference> taskReference() const { return m_Reference; }

private:
    // Only CRegisteredTask can name the key, so only create() can make a task.
    class CreateKey
    {
        CreateKey() = default;
        template <class T>
        friend class CRegisteredTask;
    };
    virtual void madeThroughCreate(CreateKey) = 0;

    // schedule(info, front) once the gates have been checked.
    void scheduleChecked(const CScheduleInfo& info, bool front);
    // With the task lock held and the gates checked: moves the task into the
    // queue of the pending request, unless it already waits there under it.
    void queueLocked(bool front);
    // With the task lock held.
    void clearSchedules();
    // The calling thread performs this task now (between enterPerform and
    // exitPerform): only this thread can end the run.
    bool performedByCallingThread() const;
    // With the task lock held: the own request of the run, if still valid.
    CScheduleInfo validOwnRequest() const;
    CTaskQueue* myQueue() const { return m_Reference->m_MyQueue.load(std::memory_order_relaxed); }
    // With the task lock held: the run starts (performing; the requests made
    // while the task waited are fulfilled by it).
    void startRunLocked();
    // A worker's start of a run its queue handed out through claim(),
    // without the task lock (see CTaskReference).
    CTaskReference* beginHandedOutRun();
    // With the task lock held, by a worker that stops before performing a
    // task handed out to it: the run did not happen. True when the task
    // goes back to where it waited; false when it no longer waits (it was
    // unscheduled or is being destroyed meanwhile, or has been moved to
    // another queue as requested meanwhile).
    bool takeBackHandOut();

    void registerTask();
    // Takes the task out of the registry, its queue, the running list and
    // its coordinator, and clears the back pointer. A run in progress on
    // another thread is waited for first. Idempotent.
    void retire();

    static bool passesStartGate(Task type);
    static bool passesAccountGate(Task type);

    // Also holds the queue the task waits in (m_MyQueue) and its SCHED key.
    const QSharedPointer<CTaskReference> m_Reference;
    // Guarded by the task lock.
    bool m_Performing = false;
    CScheduleInfo m_LastScheduleInfo;
    CScheduleInfo m_Current;
    CScheduleInfo m_NextScheduleInfo;
    // A request the performing thread makes during its own run (the common
    // "run me again"), kept without the task lock: only that thread touches
    // it until exitPerform() merges it into m_NextScheduleInfo under the lock.
    // It is dropped there if the schedules were cleared after it was made:
    // m_ClearCount counts the clearings (raised under the task lock).
    CScheduleInfo m_OwnRequest;
    quint32 m_OwnRequestClearCount = 0;
    std::atomic<quint32> m_ClearCount{0};
    std::atomic<CTaskCoordinator*> m_Coordinator{nullptr};
    QElapsedTimer m_RunTimer;
    const qint64 m_Expiry;
    const Task m_Type;
    // The name is read by other threads (listings, log lines of the run).
    mutable CMutex m_NameMutex;
    QString m_TaskName;
    const QString m_Description;
    std::atomic<bool> m_UnconfirmedCacheReservation{false};
    // Guarded by the registry mutex.
    bool m_Registered = false;
    bool m_Retired = false;

    static std::atomic<bool> s_TasksMayStart;

    friend class CTaskReference;
    friend class CTaskThread;
    friend class CTaskQueue;
    friend class CAsapTaskQueue;
    friend class CScheduleTaskQueue;
    friend class CTaskCoordinator;
    template <class T>
    friend class CRegisteredTask;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CTask::TaskDescriptionFields)

// The most-derived class of every task: registers the task at the end of
// construction and retires it at the start of destruction.
template <class T>
class CRegisteredTask final : public T
{
public:
    template <class... Args>
    explicit CRegisteredTask(Args&&... args)
        : T(std::forward<Args>(args)...)
    {
        this->registerTask();
    }
    ~CRegisteredTask() override { this->retire(); }

private:
    void madeThroughCreate(CTask::CreateKey) override {}
};

template <class T, class... Args>
T* CTask::create(Args&&... args)
{
    return new CRegisteredTask<T>(std::forward<Args>(args)...);
}
