#include "core/CTask.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpaceTask.h"
#include "core/CTaskCoordinator.h"
#include "core/CTaskManager.h"
#include "core/CTaskQueue.h"
#include "core/CTaskThread.h"
#include "kernel/CGlobal.h"

#include <QDateTime>
#include <QList>
#include <QThread>

#include <new>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every run reads both gates: they get a cache line of their own, so that no
// counter written by running threads (ours or the application's) lies on it.
alignas(64) std::atomic<int> CTask::s_AppState{CTask::AS_Running};
std::atomic<bool> CTask::s_TasksMayStart{false};

namespace {

// Built when the process starts: tasks may be made by any thread at any time.
alignas(64) CMutex s_Mutex;
QList<CTask*> s_Tasks;
std::atomic<quint64> s_NextUniqueID{1};
std::atomic<CTask::CacheReservationReset> s_CacheReservationReset{nullptr};
// Signalled when a run ends that a destroying thread waits for.
CMutex s_RunEndMutex;
CWaitCondition s_RunEnded;

quint64 taskNowMs()
{
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

// The calling thread runs and nobody asked it to stop. A thread executing
// this is running; only the stop request needs looking at, which QThread
// answers without a lock while none was made.
bool threadGoesOn()
{
    // A worker knows itself, and its queue's stop request, without asking Qt.
    if (const CTaskThread* worker = CTaskThread::current())
        return !worker->m_StopAsked.load(std::memory_order_relaxed);
    const QThread* thread = QThread::currentThread();
    return thread && !thread->isInterruptionRequested();
}

// The queue a schedule asks for. A worker asking for its own queue's type
// has it at hand: while a worker runs, its queue is the task manager's.
CTaskQueue* queueOf(const CScheduleInfo& info)
{
    if (const CTaskThread* worker = CTaskThread::current()) {
        CTaskQueue* own = worker->taskQueue();
        if (own && own->getType() == info.getQueueType())
            return own;
    }
    return info.getQueue();
}

// A task's reference on cache lines of its own: its lock word and run state
// are written on every run, by whichever worker performs it, and would
// otherwise share a line with the neighbouring task's (made right before
// it), so that two workers slow each other down without any real conflict.
constexpr std::size_t c_CacheLine = 64;
constexpr std::size_t c_ReferenceBytes = (sizeof(CTaskReference) + c_CacheLine - 1) / c_CacheLine * c_CacheLine;

void deleteReference(CTaskReference* reference)
{
    reference->~CTaskReference();
    ::operator delete(static_cast<void*>(reference), std::align_val_t(c_CacheLine));
}

QSharedPointer<CTaskReference> makeReference(CTask* task, bool timedRuns)
{
    void* memory = ::operator new(c_ReferenceBytes, std::align_val_t(c_CacheLine));
    return QSharedPointer<CTaskReference>(new (memory) CTaskReference(task, timedRuns), deleteReference);
}

// The calling thread's handle; a worker has it at hand.
Qt::HANDLE callingThread()
{
    const CTaskThread* worker = CTaskThread::current();
    return worker ? worker->handle() : klCurrentThreadId();
}

// The task manager, built on first use; once built it is one load away.
CTaskManager* taskManager()
{
    CTaskManager* manager = CTaskManager::current();
    return manager ? manager : CTaskManager::instance();
}

} // namespace

// ---- CScheduleInfo --------------------------------------------------------------------------

CScheduleInfo::CScheduleInfo(CTaskQueue* queue, quint64 execTime)
{
    set(queue, execTime);
}

CScheduleInfo& CScheduleInfo::operator=(const CScheduleInfo& other)
{
    if (this != &other)
        setType(other.m_QueueType, other.m_ExecTime);
    return *this;
}

bool CScheduleInfo::operator==(const CScheduleInfo& other) const
{
    return m_QueueType == other.m_QueueType && m_ExecTime == other.m_ExecTime;
}

void CScheduleInfo::clear()
{
    m_QueueType = -1;
    m_ExecTime = 0;
}

void CScheduleInfo::set(CTaskQueue* queue, quint64 execTime)
{
    setType(queue ? queue->getType() : -1, execTime);
}

void CScheduleInfo::copyFrom(const CScheduleInfo& other)
{
    m_QueueType = other.m_QueueType;
    m_ExecTime = other.m_ExecTime;
}

void CScheduleInfo::setType(int queueType, quint64 execTime)
{
    if (queueType < 0)
        return;
    if (isNull()) {
        m_QueueType = queueType;
        m_ExecTime = execTime;
    } else if (queueType < m_QueueType) {
        // An ASAP request is not demoted by a later delayed one.
        return;
    } else if (queueType == CTaskQueue::TQ_Asap || queueType == CTaskQueue::TQ_ScanAsap) {
        if (execTime != 0)
            klPrintAssert("(execTime == 0)", __FILE__, __LINE__);
        if (m_QueueType == CTaskQueue::TQ_Schedule)
            m_QueueType = queueType;
        m_ExecTime = 0;
    } else {
        // SCHED onto SCHED or OFAVA onto OFAVA keeps the earlier time; OFAVA
        // replaces the lower kinds.
        if (m_QueueType != queueType)
            m_QueueType = queueType;
        m_ExecTime = qMin(m_ExecTime, execTime);
    }
    if (m_QueueType == CTaskQueue::TQ_Schedule && m_ExecTime == 0)
        m_QueueType = CTaskQueue::TQ_Asap;
}

CTaskQueue* CScheduleInfo::getQueue() const
{
    return isNull() ? nullptr : CTaskManager::queueOfType(m_QueueType);
}

// ---- CScheduleID ----------------------------------------------------------------------------

CScheduleID::CScheduleID(quint64 execTime)
    : m_ExecTime(execTime)
    , m_ID(s_NextUniqueID.fetch_add(1, std::memory_order_relaxed))
{
}

// ---- Construction and identity --------------------------------------------------------------

CTask::CTask(Task type, const QString& name, const QString& description, qint64 expiry)
    : m_Reference(makeReference(this, expiry > 0))
    , m_Expiry(expiry)
    , m_Type(type)
    , m_TaskName(name.isEmpty() ? QStringLiteral("Task???") : name)
    , m_Description(description)
{
}

CTask::~CTask()
{
    // Already done by the most-derived destructor; this covers a task whose
    // construction failed half-way.
    retire();
}

void CTask::registerTask()
{
    CMutexLocker lock(&s_Mutex);
    if (m_Registered || m_Retired)
        return;
    s_Tasks.append(this);
    m_Registered = true;
}

void CTask::retire()
{
    {
        CMutexLocker lock(&s_Mutex);
        if (m_Retired)
            return;
        m_Retired = true;
        if (m_Registered)
            s_Tasks.removeOne(this);
        m_Registered = false;
    }

    QSharedPointer<CTaskReference> wake;
    CTaskCoordinator* coordinator = nullptr;
    lockTask();
    // A worker may have taken the task and let go of its lock for the run
    // (a Space dropped on one thread while a worker starts one of its
    // tasks): the run must end before any part of the task goes. Off its
    // queue first, so that no further run starts meanwhile. A task destroyed
    // in its own run does not wait for itself.
    const Qt::HANDLE self = klCurrentThreadId();
    m_Reference->m_Dying = true;
    for (;;) {
        clearSchedules();
        removeFromQueue();
        if (!m_Performing || m_Reference->m_Performer.load() == self)
            break;
        ++m_Reference->m_RunWaiters;
        unlockTask();
        {
            CMutexLocker lock(&s_RunEndMutex);
            while (m_Reference->m_Running.load(std::memory_order_acquire))
                s_RunEnded.wait(&s_RunEndMutex, 1000);
        }
        --m_Reference->m_RunWaiters;
        lockTask();
    }
    // Still performing: destroyed by its own run. The performer finds the
    // reference through this hold once the run has returned.
    if (m_Performing)
        m_Reference->m_SelfHold = m_Reference;
    if (CTaskManager::exists())
        CTaskManager::instance()->taskExitsPerform(this);
    coordinator = m_Coordinator.load();
    if (coordinator)
        wake = coordinator->detachWaiter(this);
    m_Reference->m_Task = nullptr;
    unlockTask();
    if (coordinator && wake)
        coordinator->wakeWaiter(wake);

    if (CacheReservationReset reset = s_CacheReservationReset.load())
        reset(this);
}

QString CTask::getTaskName() const
{
    CMutexLocker lock(&m_NameMutex);
    return m_TaskName;
}

void CTask::setTaskName(const QString& taskName)
{
    if (taskName.isEmpty()) {
        klPrintAssert("!taskName.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CMutexLocker lock(&m_NameMutex);
    m_TaskName = taskName;
}

CScheduleInfo CTask::getLastScheduleInfo() const
{
    lockTask();
    const CScheduleInfo info(m_LastScheduleInfo);
    unlockTask();
    return info;
}

CScheduleInfo CTask::getCurrentScheduleInfo() const
{
    lockTask();
    const CScheduleInfo info(m_Current);
    unlockTask();
    return info;
}

CScheduleInfo CTask::getNextScheduleInfo() const
{
    lockTask();
    CScheduleInfo info(m_NextScheduleInfo);
    // The performer sees its own request of the run too.
    if (performedByCallingThread())
        info = validOwnRequest();
    unlockTask();
    return info;
}

bool CTask::performedByCallingThread() const
{
    // Only the performer stores its own ID here (and clears it at the end of
    // the run), so seeing it tells this thread performs now.
    return m_Reference->m_Performer.load(std::memory_order_relaxed) == callingThread();
}

CScheduleInfo CTask::validOwnRequest() const
{
    if (m_OwnRequest.isNull() || m_OwnRequestClearCount != m_ClearCount.load(std::memory_order_relaxed))
        return CScheduleInfo();
    return m_OwnRequest;
}

CTaskQueue* CTask::getQueue() const
{
    lockTask();
    CTaskQueue* queue = myQueue();
    unlockTask();
    return queue;
}

bool CTask::isPerforming() const
{
    lockTask();
    const bool performing = m_Performing;
    unlockTask();
    return performing;
}

void CTask::setHasUnconfirmedCacheReservation(bool has)
{
    m_UnconfirmedCacheReservation.store(has);
}

bool CTask::hasUnconfirmedCacheReservation() const
{
    return m_UnconfirmedCacheReservation.load();
}

void CTask::setCoordinator(CTaskCoordinator* coordinator)
{
    m_Coordinator.store(coordinator);
}

CTaskCoordinator* CTask::getCoordinator() const
{
    return m_Coordinator.load();
}

void CTask::lockTask() const
{
    m_Reference->lock();
}

void CTask::unlockTask() const
{
    m_Reference->unlock();
}

bool CTask::hasExpired() const
{
    lockTask();
    const bool expired = m_Expiry > 0 && m_RunTimer.isValid() && m_RunTimer.elapsed() > m_Expiry;
    unlockTask();
    return expired;
}

// ---- Scheduling -------------------------------------------------------------------------------

void CTask::schedule(quint64 ms)
{
    if (!isSchedulable())
        return;
    CTaskManager* manager = taskManager();
    if (!manager)
        return;
    if (ms > 0)
        scheduleChecked(CScheduleInfo(manager->terminQ(), taskNowMs() + ms), false);
    else
        scheduleChecked(CScheduleInfo(manager->asapQ(), 0), false);
}

void CTask::scheduleAsap(bool front)
{
    if (!isSchedulable())
        return;
    // A worker of the ASAP queue has it at hand.
    const CTaskThread* worker = CTaskThread::current();
    CTaskQueue* queue = worker ? worker->taskQueue() : nullptr;
    if (!queue || queue->getType() != CTaskQueue::TQ_Asap) {
        CTaskManager* manager = taskManager();
        if (!manager)
            return;
        queue = manager->asapQ();
    }
    scheduleChecked(CScheduleInfo(queue, 0), front);
}

void CTask::schedule(const CScheduleInfo& info, bool front)
{
    if (!isSchedulable())
        return;
    scheduleChecked(info, front);
}

void CTask::scheduleChecked(const CScheduleInfo& info, bool front)
{
    if (info.isNull()) {
        klPrintAssert("!info.isNull()", __FILE__, __LINE__);
        return;
    }
    if (performedByCallingThread()) {
        // A request of the run itself: no other thread can end the run, and
        // exitPerform() takes it over. Made after the last clearing seen here;
        // a clearing after it (another thread's unschedule) drops it.
        const quint32 clearCount = m_ClearCount.load(std::memory_order_acquire);
        if (m_OwnRequestClearCount != clearCount) {
            m_OwnRequest.clear();
            m_OwnRequestClearCount = clearCount;
        }
        m_OwnRequest = info;
        return;
    }
    lockTask();
    if (!m_Reference->m_Dying) {
        m_NextScheduleInfo = info;
        if (!m_Performing)
            queueLocked(front);
    }
    unlockTask();
}

void CTask::reschedule(bool front)
{
    if (!isSchedulable())
        return;
    lockTask();
    if (!m_Reference->m_Dying) {
        m_NextScheduleInfo = m_LastScheduleInfo;
        if (!m_Performing)
            queueLocked(front);
    }
    unlockTask();
}

void CTask::queueLocked(bool front)
{
    // A task that already waits under the requested schedule keeps its place.
    if (m_Current == m_NextScheduleInfo)
        return;
    if (myQueue())
        myQueue()->removeTask(this);
    if (myQueue())
        klPrintAssert("!m_MyQueue", __FILE__, __LINE__);
    m_Current = m_NextScheduleInfo;
    if (CTaskQueue* queue = queueOf(m_Current)) {
        queue->addTask(this, front);
        if (myQueue() != queue)
            klPrintAssert("(m_Current.getQueue() == m_MyQueue)", __FILE__, __LINE__);
    } else {
        // Its queue is gone (stopped task system): nothing waits.
        m_Current.clear();
    }
}

void CTask::clearSchedules()
{
    m_LastScheduleInfo.clear();
    m_Current.clear();
    m_NextScheduleInfo.clear();
    m_ClearCount.fetch_add(1, std::memory_order_release);
}

void CTask::unschedule()
{
    QSharedPointer<CTaskReference> wake;
    CTaskCoordinator* coordinator = nullptr;
    lockTask();
    removeFromQueue();
    clearSchedules();
    coordinator = m_Coordinator.load();
    if (coordinator)
        wake = coordinator->detachWaiter(this);
    unlockTask();
    // The next waiter is scheduled without this task's lock held, so that no
    // thread ever waits for a second task lock.
    if (coordinator && wake)
        coordinator->wakeWaiter(wake);
}

void CTask::removeFromQueue()
{
    lockTask();
    if (CTaskQueue* queue = myQueue())
        queue->removeTask(this);
    unlockTask();
}

// ---- Gates --------------------------------------------------------------------------------------

bool CTask::passesStartGate(Task type)
{
    return s_TasksMayStart.load() || type == T_WipeOut || type == T_WipeOutSpace;
}

bool CTask::passesAccountGate(Task type)
{
    if (type == T_RegServerPoller || type == T_WipeOut || type == T_WipeOutSpace)
        return true;
    // A removed device takes in and sends nothing until its next login.
    return !ALoginAccount::currentUserDisabled() && !ALoginAccount::currentDeviceWipedOut() &&
           !ALoginAccount::currentDeviceRemoved();
}

bool CTask::isSchedulable()
{
    if (s_AppState.load() != AS_Running)
        return false;
    if (!passesStartGate(m_Type))
        return false;
    if (ALoginAccount::currentDeviceWipedOut())
        return m_Type == T_RegServerPoller || m_Type == T_WipeOut || m_Type == T_WipeOutSpace;
    return true;
}

bool CTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (s_AppState.load() != AS_Running)
        return false;
    if (!passesStartGate(m_Type))
        return false;
    lockTask();
    bool runnable = true;
    if (inPerform && !(threadGoesOn() && m_Performing))
        runnable = false;
    else if (!passesAccountGate(m_Type))
        runnable = false;
    else if (m_UnconfirmedCacheReservation.load())
        runnable = false;
    else if (checkExpiry && inPerform && hasExpired())
        runnable = false;
    unlockTask();
    return runnable;
}

bool CTask::isApplicationRunning()
{
    return s_AppState.load() == AS_Running;
}

CTask::ApplicationState CTask::getApplicationState()
{
    return s_AppState.load();
}

void CTask::setApplicationState(ApplicationState state)
{
    const int old = s_AppState.exchange(state);
    KL_INFO << "old:" << old << "new:" << state;
}

bool CTask::getTasksMayStart()
{
    return s_TasksMayStart.load();
}

void CTask::setTasksMayStart(bool mayStart)
{
    s_TasksMayStart.store(mayStart);
}

// ---- Registry -----------------------------------------------------------------------------------

void CTask::unscheduleAllTasks()
{
    CMutexLocker lock(&s_Mutex);
    for (CTask* task : qAsConst(s_Tasks))
        task->unschedule();
}

void CTask::toggleAllTasks()
{
    CMutexLocker lock(&s_Mutex);
    for (CTask* task : qAsConst(s_Tasks)) {
        // Space tasks are switched through their Spaces.
        if (dynamic_cast<CSpaceTask*>(task) || task->getTaskType() == T_MultiGetLog)
            continue;
        if (task->isSchedulable() && task->isRunnable(false, false))
            task->scheduleAsap(false);
        else
            task->unschedule();
    }
}

int CTask::registeredTaskCount()
{
    CMutexLocker lock(&s_Mutex);
    return s_Tasks.size();
}

bool CTask::isRegistered(const CTask* task)
{
    CMutexLocker lock(&s_Mutex);
    return s_Tasks.contains(const_cast<CTask*>(task));
}

void CTask::setCacheReservationReset(CacheReservationReset reset)
{
    s_CacheReservationReset.store(reset);
}

QStringList CTask::getTaskDescriptionList(TaskDescriptionFields fields) const
{
    QStringList list;
    if (fields.testFlag(TDF_Name))
        list << getTaskName();
    if (fields.testFlag(TDF_Description))
        list << m_Description;
    return list;
}

// ---- Performing -------------------------------------------------------------------------------

CTaskReference* CTask::enterPerform()
{
    lockTask();
    startRunLocked();
    // Both are written under the task lock; threads that read them without
    // it only need the order of these writes.
    m_Reference->m_Performer.store(klCurrentThreadId(), std::memory_order_release);
    m_Reference->m_Running.store(true, std::memory_order_release);
    // A worker keeps its entry of the running list itself.
    if (CTaskThread* worker = CTaskThread::current())
        worker->beginRun(this);
    else if (CTaskManager* manager = taskManager())
        manager->taskEnteredPerform(this);
    if (m_Expiry > 0)
        m_RunTimer.start();
    unlockTask();
    return m_Reference.data();
}

void CTask::startRunLocked()
{
    m_Performing = true;
    // Requests made while the task waited are fulfilled by this run.
    m_NextScheduleInfo.clear();
}

CTaskReference* CTask::beginHandedOutRun()
{
    // The queue has marked the run as started (its next lock holder records
    // it) and set m_Running; what is left belongs to the performer alone.
    if (CTaskThread* worker = CTaskThread::current()) {
        m_Reference->m_Performer.store(worker->handle(), std::memory_order_release);
        worker->beginRun(this);
    } else {
        m_Reference->m_Performer.store(klCurrentThreadId(), std::memory_order_release);
        if (CTaskManager* manager = taskManager())
            manager->taskEnteredPerform(this);
    }
    return m_Reference.data();
}

bool CTask::takeBackHandOut()
{
    m_Performing = false;
    m_Reference->m_Running.store(false, std::memory_order_release);
    if (m_Reference->m_RunWaiters.load(std::memory_order_relaxed) != 0) {
        CMutexLocker lock(&s_RunEndMutex);
        s_RunEnded.wakeAll();
    }
    if (m_Reference->m_Dying || m_Current.isNull()) {
        // Unscheduled (or being destroyed) after the hand-out.
        m_NextScheduleInfo.clear();
        return false;
    }
    // Requests made after the hand-out counted as made during a run; the
    // task waits again with them merged into what it waited for.
    CScheduleInfo next(m_Current);
    next = m_NextScheduleInfo;
    m_NextScheduleInfo.copyFrom(next);
    if (next == m_Current)
        return true;
    // Asked for another queue or an earlier time meanwhile: filed as asked.
    m_Current.clear();
    if (isSchedulable())
        queueLocked(false);
    else
        m_NextScheduleInfo.clear();
    return false;
}

// ---- The task lock ----------------------------------------------------------------------------

namespace {

// How often a taken task lock is looked at again before the thread sleeps.
constexpr int c_TaskLockSpins = 64;

long futex(std::atomic<quint32>* word, int operation, quint32 value)
{
    static_assert(sizeof(std::atomic<quint32>) == sizeof(quint32), "a futex is a plain 32-bit word");
    return syscall(SYS_futex, reinterpret_cast<quint32*>(word), operation, value, nullptr, nullptr, 0);
}

} // namespace

quint32 CTaskReference::lockContended()
{
    for (int i = 0; i < c_TaskLockSpins; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        quint32 word = m_Word.load(std::memory_order_relaxed);
        if (!(word & c_Locked) && m_Word.compare_exchange_weak(word, taken(word), std::memory_order_acquire))
            return word;
    }
    for (;;) {
        quint32 word = m_Word.load(std::memory_order_relaxed);
        if (!(word & c_Locked)) {
            // Others may sleep as well: taken with the sleepers' mark, so
            // that this holder's unlock wakes the next.
            if (m_Word.compare_exchange_weak(word, taken(word) | c_Sleepers, std::memory_order_acquire))
                return word;
            continue;
        }
        if (!(word & c_Sleepers)) {
            if (!m_Word.compare_exchange_weak(word, word | c_Sleepers, std::memory_order_relaxed))
                continue;
            word |= c_Sleepers;
        }
        // Returns at once when the word is no longer `word`.
        futex(&m_Word, FUTEX_WAIT_PRIVATE, word);
    }
}

void CTaskReference::wakeOne()
{
    futex(&m_Word, FUTEX_WAKE_PRIVATE, 1);
}

void CTaskReference::startHandedOutRun()
{
    // A task handed out is alive: it is destroyed only after its run, and
    // its destruction takes this lock first.
    if (m_Task)
        m_Task->startRunLocked();
}

void CTask::prepareTask()
{
}

void CTask::exitPerform()
{
    lockTask();
    // The run's own request joins those of other threads; a task being
    // destroyed takes none (as scheduleChecked() refuses them).
    const CScheduleInfo own = validOwnRequest();
    if (!own.isNull() && !m_Reference->m_Dying)
        m_NextScheduleInfo = own;
    m_OwnRequest.clear();
    m_LastScheduleInfo.copyFrom(m_Current);
    m_Current.clear();
    // A request made during the run is carried out now, unless the worker is
    // being stopped or the gates have closed: then it is dropped.
    CTaskThread* const worker = CTaskThread::current();
    const bool goesOn = worker ? !worker->m_StopAsked.load(std::memory_order_relaxed) : threadGoesOn();
    if (goesOn && !m_NextScheduleInfo.isNull() && isSchedulable()) {
        // What queueLocked() and CTaskQueue::addTask() come to for the
        // common end of a worker's run, done in place: the task asks to run
        // again in the worker's own queue, and the worker files it together
        // with taking its next task.
        CTaskReference* const reference = m_Reference.data();
        CTaskQueue* const own = worker ? worker->taskQueue() : nullptr;
        if (own && worker->m_EndingRun == reference && !worker->m_Deferred && !myQueue()
            && own->getType() == m_NextScheduleInfo.getQueueType()) {
            m_Current.copyFrom(m_NextScheduleInfo);
            worker->m_Deferred = reference;
            worker->m_DeferredFront = false;
            reference->m_MyQueue.store(own, std::memory_order_relaxed);
        } else {
            queueLocked(false);
        }
    } else {
        m_NextScheduleInfo.clear();
    }
    if (!(worker && worker->endRun(this))) {
        if (CTaskManager* manager = taskManager())
            manager->taskEndedRun(this);
    }
    m_Performing = false;
    // Started only for a task with an expiry.
    if (m_Expiry > 0)
        m_RunTimer.invalidate();
    m_Reference->m_Running.store(false, std::memory_order_release);
    m_Reference->m_Performer.store(nullptr, std::memory_order_release);
    // A destroying thread counts itself under the task lock held here.
    if (m_Reference->m_RunWaiters.load(std::memory_order_relaxed) != 0) {
        CMutexLocker lock(&s_RunEndMutex);
        s_RunEnded.wakeAll();
    }
    unlockTask();
}

CPerformHold CTask::takePerformHold()
{
    return CPerformHold();
}
