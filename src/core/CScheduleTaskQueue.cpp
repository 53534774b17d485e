#include "core/CScheduleTaskQueue.h"

#include "kernel/CGlobal.h"

#include <QDateTime>

CScheduleTaskQueue::CScheduleTaskQueue()
    : CTaskQueue(2, TQ_Schedule, QStringLiteral("SCHED"))
{
}

void CScheduleTaskQueue::insertLocked(CTaskReference* reference, bool, const CScheduleID& key)
{
    m_Queue.insert(key, reference);
    reference->m_ScheduleID = key;
    reference->m_MyQueue.store(this, std::memory_order_relaxed);
}

int CScheduleTaskQueue::taskCount() const
{
    CMutexLocker lock(&m_Mutex);
    return m_Queue.size();
}

QList<CTask*> CScheduleTaskQueue::waitingTasksLocked() const
{
    QList<CTask*> tasks;
    tasks.reserve(m_Queue.size());
    for (const CTaskReference* reference : m_Queue)
        tasks.append(reference->m_Task);
    return tasks;
}

CTaskReference* CScheduleTaskQueue::peekLocked(quint64 now) const
{
    if (m_Queue.isEmpty())
        return nullptr;
    const auto first = m_Queue.constBegin();
    return first.key().getExecTime() <= now ? first.value() : nullptr;
}

void CScheduleTaskQueue::dequeueLocked(CTaskReference* reference)
{
    m_Queue.remove(reference->m_ScheduleID);
    reference->m_ScheduleID = CScheduleID();
    reference->m_MyQueue.store(nullptr, std::memory_order_relaxed);
}

int CScheduleTaskQueue::idleWaitMs() const
{
    CMutexLocker lock(&m_Mutex);
    if (m_Queue.isEmpty() || CTask::s_AppState.load() != CTask::AS_Running)
        return CTaskQueue::idleWaitMs();
    const quint64 due = m_Queue.constBegin().key().getExecTime();
    const quint64 now = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    if (due <= now)
        return 0;
    return static_cast<int>(qMin<quint64>(due - now, CTaskQueue::idleWaitMs()));
}

bool CScheduleTaskQueue::containsLocked(const CTaskReference* reference) const
{
    return m_Queue.value(reference->m_ScheduleID) == reference;
}
