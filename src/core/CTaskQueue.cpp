#include "core/CTaskQueue.h"

#include "core/CTaskThread.h"
#include "kernel/CGlobal.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QSet>

#include <limits>

namespace {

quint64 queueNowMs()
{
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

constexpr int c_IdleWaitMs = 1000;

} // namespace

// ---- CTaskQueue -----------------------------------------------------------------------------

CTaskQueue::CTaskQueue(int threadCount, Type type, const QString& info)
    : m_ThreadCount(threadCount)
    , m_Info(info)
    , m_Type(type)
{
}

CTaskQueue::~CTaskQueue()
{
    // The task manager deletes a queue only once its workers have ended.
    releaseEndedThreads();
}

void CTaskQueue::startThreads(QThread::Priority priority)
{
    CMutexLocker lock(&m_Mutex);
    if (m_ThreadCount <= 0)
        return;
    for (int i = 0; i < m_ThreadCount; ++i) {
        CTaskThread* thread = new CTaskThread();
        thread->setObjectName(QStringLiteral("%1%2").arg(m_Info).arg(i));
        thread->setTaskQueue(this);
        m_Threads.append(thread);
        thread->start(priority);
    }
}

int CTaskQueue::threadCount() const
{
    CMutexLocker lock(&m_Mutex);
    return m_Threads.size();
}

int CTaskQueue::threadIdleCount() const
{
    CMutexLocker lock(&m_Mutex);
    return idleCountLocked();
}

int CTaskQueue::idleCountLocked() const
{
    int idle = 0;
    for (const CTaskThread* thread : m_Threads) {
        if (!thread->m_InRun.load())
            ++idle;
    }
    return idle;
}

int CTaskQueue::runningThreadCount() const
{
    CMutexLocker lock(&m_Mutex);
    int running = 0;
    for (const CTaskThread* thread : m_Threads) {
        if (!thread->isFinished())
            ++running;
    }
    return running;
}

int CTaskQueue::configuredThreadCount() const
{
    CMutexLocker lock(&m_Mutex);
    return m_ThreadCount;
}

void CTaskQueue::setThreadCount(int count)
{
    CMutexLocker lock(&m_Mutex);
    m_ThreadCount = count;
}

QStringList CTaskQueue::threadNames() const
{
    CMutexLocker lock(&m_Mutex);
    QStringList names;
    for (const CTaskThread* thread : m_Threads)
        names << thread->objectName();
    return names;
}

QString CTaskQueue::getInfo() const
{
    CMutexLocker lock(&m_Mutex);
    return m_Info;
}

void CTaskQueue::setInfo(const QString& info)
{
    CMutexLocker lock(&m_Mutex);
    m_Info = info;
}

QList<CTask*> CTaskQueue::waitingTasks() const
{
    CMutexLocker lock(&m_Mutex);
    return waitingTasksLocked();
}

bool CTaskQueue::contains(const CTask* task) const
{
    CMutexLocker lock(&m_Mutex);
    return task && containsLocked(referenceOf(const_cast<CTask*>(task)));
}

QString CTaskQueue::checkInvariants() const
{
    CMutexLocker lock(&m_Mutex);
    const int idle = idleCountLocked();
    if (idle < 0 || idle > m_Threads.size())
        return QStringLiteral("%1: %2 idle of %3 workers").arg(m_Info).arg(idle).arg(m_Threads.size());
    // A task's queue pointer changes only under this mutex while the task
    // waits here, so it can be read now.
    QSet<const CTask*> seen;
    for (const CTask* task : waitingTasksLocked()) {
        if (seen.contains(task))
            return QStringLiteral("%1: %2 waits twice").arg(m_Info, task->getTaskName());
        seen.insert(task);
        if (referenceOf(const_cast<CTask*>(task))->m_MyQueue != this)
            return QStringLiteral("%1: %2 names another queue").arg(m_Info, task->getTaskName());
    }
    return QString();
}

void CTaskQueue::enterPerform(CTaskThread* thread)
{
    if (!thread) {
        klPrintAssert("thread", __FILE__, __LINE__);
        return;
    }
    CMutexLocker lock(&m_Mutex);
    if (!m_Threads.contains(thread)) {
        klPrintAssert("m_Threads.contains(thread)", __FILE__, __LINE__);
        return;
    }
    if (thread->m_InRun.exchange(true))
        klPrintAssert("(m_ThreadIdleCount > 0)", __FILE__, __LINE__);
}

void CTaskQueue::exitPerform(CTaskThread* thread)
{
    if (!thread) {
        klPrintAssert("thread", __FILE__, __LINE__);
        return;
    }
    CMutexLocker lock(&m_Mutex);
    if (!m_Threads.contains(thread)) {
        klPrintAssert("m_Threads.contains(thread)", __FILE__, __LINE__);
        return;
    }
    if (!thread->m_InRun.exchange(false))
        klPrintAssert("(m_ThreadIdleCount < m_Threads.count())", __FILE__, __LINE__);
}

void CTaskQueue::exitThreads()
{
    {
        CMutexLocker lock(&m_Mutex);
        for (CTaskThread* thread : qAsConst(m_Threads)) {
            thread->m_StopAsked.store(true, std::memory_order_relaxed);
            thread->requestInterruption();
            thread->quit();
        }
        noteAddedLocked();
    }
    {
        CMutexLocker lock(&m_WakeMutex);
        m_WakeCondition.wakeAll();
    }
    releaseEndedThreads();
}

void CTaskQueue::cleanupThread(CTaskThread* thread)
{
    if (!thread) {
        klPrintAssert("t", __FILE__, __LINE__);
        return;
    }
    CMutexLocker lock(&m_Mutex);
    if (!m_Threads.removeOne(thread))
        return;
    // An ending worker is idle; one still in a run would leave the count short.
    if (thread->m_InRun.load())
        klPrintAssert("(m_ThreadIdleCount > 0)", __FILE__, __LINE__);
    thread->setTaskQueue(nullptr);
    m_EndedThreads.append(thread);
    m_ThreadsEnded.wakeAll();
}

bool CTaskQueue::waitForThreadsToEnd(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    CMutexLocker lock(&m_Mutex);
    while (!m_Threads.isEmpty()) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            break;
        m_ThreadsEnded.wait(&m_Mutex, static_cast<unsigned long>(remaining));
    }
    return m_Threads.isEmpty();
}

void CTaskQueue::releaseEndedThreads()
{
    QList<CTaskThread*> ended;
    {
        CMutexLocker lock(&m_Mutex);
        ended.swap(m_EndedThreads);
    }
    for (CTaskThread* thread : qAsConst(ended)) {
        // It has left the queue as the last thing it did; only Qt's own end
        // of the thread may still be running.
        thread->wait();
        delete thread;
    }
}

QList<QPair<CTask*, qint64>> CTaskQueue::runningTasks() const
{
    QList<QPair<CTask*, qint64>> running;
    CMutexLocker lock(&m_Mutex);
    for (const CTaskThread* thread : m_Threads) {
        if (CTask* task = thread->m_RunningTask.load())
            running.append(qMakePair(task, thread->m_RunningSince.load()));
    }
    return running;
}

void CTaskQueue::forgetRunningTask(const CTask* task)
{
    CMutexLocker lock(&m_Mutex);
    for (CTaskThread* thread : qAsConst(m_Threads)) {
        CTask* expected = const_cast<CTask*>(task);
        thread->m_RunningTask.compare_exchange_strong(expected, nullptr);
    }
}

void CTaskQueue::unqueueAll()
{
    CMutexLocker lock(&m_Mutex);
    while (CTaskReference* head = peekLocked(std::numeric_limits<quint64>::max())) {
        const QSharedPointer<CTaskReference> reference = sharedReferenceOf(head->m_Task);
        lock.unlock();
        reference->lock();
        lock.relock();
        if (reference->m_Task && reference->m_MyQueue == this) {
            dequeueLocked(reference.data());
            reference->m_Task->m_Current.clear();
            reference->m_Task->m_NextScheduleInfo.clear();
        }
        reference->unlock();
    }
}

CScheduleID CTaskQueue::keyFor(CTask* task) const
{
    // Only the SCHED queue sorts; the sequence number is taken outside the mutex.
    return getType() == TQ_Schedule ? CScheduleID(currentExecTime(task)) : CScheduleID();
}

void CTaskQueue::addTask(CTask* task, bool front)
{
    if (!task) {
        klPrintAssert("task", __FILE__, __LINE__);
        return;
    }
    CTaskReference* reference = referenceOf(task);
    CTaskThread* worker = CTaskThread::current();
    if (worker && worker->m_EndingRun == reference && !worker->m_Deferred && worker->taskQueue() == this
        && !reference->m_MyQueue) {
        // Nobody else sees the task until the worker lets go of its lock; its
        // queue pointer is read under that lock, and the list holds it only
        // once the worker files it.
        worker->m_Deferred = reference;
        worker->m_DeferredFront = front;
        reference->m_MyQueue.store(this, std::memory_order_relaxed);
        return;
    }
    const CScheduleID key = keyFor(task);
    bool wake = false;
    {
        CMutexLocker lock(&m_Mutex);
        if (reference->m_MyQueue) {
            klPrintAssert("!task->m_MyQueue", __FILE__, __LINE__);
            return;
        }
        insertLocked(reference, front, key);
        wake = noteAddedLocked();
    }
    if (wake)
        wakeOneWorker();
}

void CTaskQueue::removeTask(CTask* task)
{
    if (!task) {
        klPrintAssert("task", __FILE__, __LINE__);
        return;
    }
    CTaskReference* reference = referenceOf(task);
    CTaskThread* worker = CTaskThread::current();
    if (worker && worker->m_Deferred == reference && reference->m_MyQueue == this) {
        // Not filed yet: the request is simply dropped.
        worker->m_Deferred = nullptr;
        reference->m_MyQueue.store(nullptr, std::memory_order_relaxed);
        return;
    }
    CMutexLocker lock(&m_Mutex);
    if (reference->m_MyQueue != this)
        return;
    dequeueLocked(reference);
}

CTask* CTaskQueue::takeIfFree(CTaskReference* head, bool* handedOut)
{
    if (!claimOrTryLock(head, handedOut))
        return nullptr;
    CTask* const task = head->m_Task;
    dequeueLocked(head);
    return task;
}

CTask* CTaskQueue::fileAndTakeNext(CTaskThread* worker, bool takeNext, CScheduleID* takenKey, bool* handedOut)
{
    CTaskReference* const deferred = worker->m_Deferred;
    worker->m_Deferred = nullptr;
    if (!deferred)
        return nullptr;
    const bool sorted = getType() == TQ_Schedule;
    const CScheduleID key = sorted ? CScheduleID(currentExecTime(deferred->m_Task)) : CScheduleID();
    const quint64 now = sorted ? queueNowMs() : 0;
    CTask* next = nullptr;
    bool wake = false;
    {
        // Mostly free: tried inline before the spinning lock() is called.
        // Nothing in this block returns early or throws.
        if (!m_Mutex.tryLock())
            m_Mutex.lock();
        insertLocked(deferred, worker->m_DeferredFront, key);
        wake = noteAddedLocked();
        if (takeNext && CTask::s_AppState.load() == CTask::AS_Running) {
            // The worker holds a task lock: another one is only tried.
            if (CTaskReference* head = peekLocked(now)) {
                const CScheduleID headKey = head->m_ScheduleID;
                next = takeIfFree(head, handedOut);
                if (next) {
                    *takenKey = headKey;
                    // A sleeper is woken only for what is left.
                    wake = wake && peekLocked(now);
                }
            }
        }
        m_Mutex.unlock();
    }
    if (wake)
        wakeOneWorker();
    return next;
}

void CTaskQueue::giveBack(CTask* task, const CScheduleID& key, bool handedOut)
{
    CTaskReference* reference = referenceOf(task);
    if (handedOut) {
        // Other threads may have seen the run start meanwhile; under the
        // lock it is undone, unless the task no longer waits here.
        reference->lock();
        if (!task->takeBackHandOut()) {
            reference->unlock();
            return;
        }
    }
    bool wake = false;
    {
        CMutexLocker lock(&m_Mutex);
        insertLocked(reference, true, key);
        wake = noteAddedLocked();
    }
    reference->unlock();
    if (wake)
        wakeOneWorker();
}

CTask* CTaskQueue::handOutNext(quint64* idleGeneration, bool* handedOut)
{
    const quint64 now = getType() == TQ_Schedule ? queueNowMs() : 0;
    CMutexLocker lock(&m_Mutex);
    if (CTask::s_AppState.load() != CTask::AS_Running) {
        if (idleGeneration) {
            m_Sleepers.fetch_add(1);
            *idleGeneration = m_WakeGeneration.load(std::memory_order_relaxed);
        }
        return nullptr;
    }
    while (CTaskReference* head = peekLocked(now)) {
        // While the head waits here it is alive; if its lock is free it is
        // taken at once (trying never waits, so the lock order holds).
        if (CTask* task = takeIfFree(head, handedOut))
            return task;
        // Otherwise the queue lets go of its mutex to wait for the task lock;
        // the shared reference keeps that lock alive even if the task is
        // destroyed meanwhile.
        const QSharedPointer<CTaskReference> reference = sharedReferenceOf(head->m_Task);
        lock.unlock();
        reference->lock();
        lock.relock();
        // Still alive, still ours, and still due (it may have been taken off
        // and put back with another time meanwhile).
        if (reference->m_Task && reference->m_MyQueue == this
            && (getType() != TQ_Schedule || reference->m_ScheduleID.getExecTime() <= now)) {
            CTask* task = reference->m_Task;
            dequeueLocked(reference.data());
            if (handedOut)
                *handedOut = false;
            return task;
        }
        reference->unlock();
    }
    // Nothing due: the caller goes to sleep. Counted here, under the mutex,
    // an adder that comes later sees it and wakes it.
    if (idleGeneration) {
        m_Sleepers.fetch_add(1);
        *idleGeneration = m_WakeGeneration.load(std::memory_order_relaxed);
    }
    return nullptr;
}

int CTaskQueue::idleWaitMs() const
{
    return c_IdleWaitMs;
}

void CTaskQueue::waitForWork(quint64 seenGeneration)
{
    const int ms = idleWaitMs();
    if (ms > 0) {
        CMutexLocker lock(&m_WakeMutex);
        // This thread counted itself as a sleeper under the queue mutex. An
        // adder that came after saw it: it raised the generation before it
        // takes the wake mutex to wake, so either the check below sees the
        // new generation or the wake finds this thread waiting.
        if (m_WakeGeneration.load(std::memory_order_acquire) == seenGeneration
            && isCurrentThreadRunningNotInteruptRequested())
            m_WakeCondition.wait(&m_WakeMutex, static_cast<unsigned long>(ms));
    }
    m_Sleepers.fetch_sub(1);
}

bool CTaskQueue::noteAddedLocked()
{
    // Only written under the mutex: a plain increment suffices.
    m_WakeGeneration.store(m_WakeGeneration.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return m_Sleepers.load(std::memory_order_relaxed) > 0;
}

void CTaskQueue::wakeOneWorker()
{
    CMutexLocker lock(&m_WakeMutex);
    m_WakeCondition.wakeOne();
}

quint64 CTaskQueue::currentExecTime(CTask* task)
{
    return task->m_Current.getExecTime();
}
