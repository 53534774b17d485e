#include "core/CAsapTaskQueue.h"

#include "kernel/CGlobal.h"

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
    reference->m_MyQueue = this;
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
    for (const CTaskReference* reference : m_Queue)
        tasks.append(reference->m_Task);
    return tasks;
}

CTaskReference* CAsapTaskQueue::peekLocked(quint64) const
{
    return m_Queue.isEmpty() ? nullptr : m_Queue.first();
}

void CAsapTaskQueue::dequeueLocked(CTaskReference* reference)
{
    if (!m_Queue.isEmpty() && m_Queue.first() == reference)
        m_Queue.removeFirst();
    else if (!m_Queue.removeOne(reference))
        klPrintAssert("m_Queue.contains(task)", __FILE__, __LINE__);
    reference->m_MyQueue = nullptr;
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
    return m_Queue.contains(const_cast<CTaskReference*>(reference));
}
