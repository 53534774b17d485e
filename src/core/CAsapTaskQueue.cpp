#include "core/CAsapTaskQueue.h"

#include "core/CTaskThread.h"
#include "kernel/CGlobal.h"

// ---- CTaskRing --------------------------------------------------------------------------------

void CTaskRing::grow()
{
    const int capacity = static_cast<int>(m_Slots.size());
    std::vector<CTaskReference*> grown(capacity ? 2 * capacity : 16, nullptr);
    for (int i = 0; i < m_Count; ++i)
        grown[i] = at(i);
    m_Slots.swap(grown);
    m_Head = 0;
}

int CTaskRing::indexOf(const CTaskReference* reference) const
{
    for (int i = 0; i < m_Count; ++i) {
        if (at(i) == reference)
            return i;
    }
    return -1;
}

bool CTaskRing::removeOne(const CTaskReference* reference)
{
    const int index = indexOf(reference);
    if (index < 0)
        return false;
    if (index < m_Count / 2) {
        // Nearer the head: the ones before it move up by one.
        for (int i = index; i > 0; --i)
            m_Slots[slot(i)] = at(i - 1);
        removeFirst();
    } else {
        for (int i = index; i < m_Count - 1; ++i)
            m_Slots[slot(i)] = at(i + 1);
        m_Slots[slot(m_Count - 1)] = nullptr;
        --m_Count;
    }
    return true;
}

// ---- CAsapTaskQueue ---------------------------------------------------------------------------

CAsapTaskQueue::CAsapTaskQueue()
    : CAsapTaskQueue(4, TQ_Asap, QStringLiteral("ASAP"))
{
}

CAsapTaskQueue::CAsapTaskQueue(int threadCount, Type type, const QString& info)
    : CTaskQueue(threadCount, type, info)
{
}

void CAsapTaskQueue::insertLocked(CTaskReference* reference, bool front, const CScheduleID&)
{
    if (front)
        m_Queue.prepend(reference);
    else
        m_Queue.append(reference);
    reference->m_MyQueue.store(this, std::memory_order_relaxed);
}

CTask* CAsapTaskQueue::fileAndTakeNext(CTaskThread* worker, bool takeNext, CScheduleID* takenKey, bool* handedOut)
{
    CTaskReference* const deferred = worker->m_Deferred;
    worker->m_Deferred = nullptr;
    if (!deferred)
        return nullptr;
    CTask* next = nullptr;
    // Mostly free: tried inline before the spinning lock() is called.
    // Nothing up to the unlock returns early or throws.
    if (!m_Mutex.tryLock())
        m_Mutex.lock();
    CAsapTaskQueue::insertLocked(deferred, worker->m_DeferredFront, CScheduleID());
    bool wake = noteAddedLocked();
    if (takeNext && CTask::s_AppState.load() == CTask::AS_Running) {
        // Just filed, so there is a head. The worker holds a task lock:
        // another one is only tried.
        CTaskReference* const head = m_Queue.first();
        if (claimOrTryLock(head, handedOut)) {
            next = head->m_Task;
            m_Queue.removeFirst();
            head->m_MyQueue.store(nullptr, std::memory_order_relaxed);
            *takenKey = CScheduleID();
            // A sleeper is woken only for what is left.
            wake = wake && !m_Queue.isEmpty();
        }
    }
    m_Mutex.unlock();
    if (wake)
        wakeOneWorker();
    return next;
}

int CAsapTaskQueue::taskCount() const
{
    CMutexLocker lock(&m_Mutex);
    return m_Queue.size();
}

QList<CTask*> CAsapTaskQueue::waitingTasksLocked() const
{
    QList<CTask*> tasks;
    tasks.reserve(m_Queue.size());
    for (int i = 0; i < m_Queue.size(); ++i)
        tasks.append(m_Queue.at(i)->m_Task);
    return tasks;
}

CTaskReference* CAsapTaskQueue::peekLocked(quint64) const
{
    return m_Queue.first();
}

void CAsapTaskQueue::dequeueLocked(CTaskReference* reference)
{
    if (!m_Queue.isEmpty() && m_Queue.first() == reference)
        m_Queue.removeFirst();
    else if (!m_Queue.removeOne(reference))
        klPrintAssert("m_Queue.contains(task)", __FILE__, __LINE__);
    reference->m_MyQueue.store(nullptr, std::memory_order_relaxed);
}

CScanAsapTaskQueue::CScanAsapTaskQueue()
    : CAsapTaskQueue(2, TQ_ScanAsap, QStringLiteral("SCANA"))
{
}

COfflineAvailableAsapTaskQueue::COfflineAvailableAsapTaskQueue()
    : CAsapTaskQueue(2, TQ_OfflineAvailableAsap, QStringLiteral("OFAVA"))
{
}


bool CAsapTaskQueue::containsLocked(const CTaskReference* reference) const
{
    return m_Queue.contains(reference);
}
