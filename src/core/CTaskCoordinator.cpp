#include "core/CTaskCoordinator.h"

#include "core/CTask.h"
#include "kernel/CGlobal.h"

CTaskCoordinator::CTaskCoordinator() = default;

CTaskCoordinator::~CTaskCoordinator()
{
    // The owner deletes its tasks first; whatever still waits must not keep
    // a pointer to this coordinator.
    CMutexLocker lock(&m_Mutex);
    for (CTask* task : qAsConst(m_TaskQueue)) {
        if (task)
            task->setCoordinator(nullptr);
    }
}

bool CTaskCoordinator::lockCoordinator(CTask* task)
{
    CMutexLocker lock(&m_Mutex);
    if (m_LockCount != 0 && task == m_Holder) {
        ++m_LockCount;
        return true;
    }
    if (m_LockCount == 0 && (m_TaskQueue.isEmpty() || m_TaskQueue.first() == task)) {
        if (!m_TaskQueue.isEmpty())
            removeFromQueue(0);
        m_Holder = task;
        m_LockCount = 1;
        return true;
    }
    if (!m_TaskQueue.contains(task)) {
        addToQueue(task);
        return false;
    }
    if (m_LockCount == 0) {
        // Free, but the task at the head has not come for it yet.
        const CTask* head = m_TaskQueue.first();
        KL_WARNING << qPrintable(QStringLiteral("Task %1 already waiting. Queue length: %2, Next task: %3")
                                     .arg(task ? task->getTaskName() : QString())
                                     .arg(m_TaskQueue.size())
                                     .arg(head ? head->getTaskName() : QString()));
    }
    return false;
}

void CTaskCoordinator::unlockCoordinator(CTask* task)
{
    QSharedPointer<CTaskReference> wake;
    {
        CMutexLocker lock(&m_Mutex);
        if (m_LockCount == 0 || task != m_Holder) {
            KL_CRITICAL << qPrintable(QStringLiteral("%1 did not lock this resource")
                                          .arg(task ? task->getTaskName() : QString()));
            return;
        }
        if (--m_LockCount == 0) {
            m_Holder = nullptr;
            wake = nextWaiterToWake();
        }
    }
    if (wake)
        wakeWaiter(wake);
}

void CTaskCoordinator::removeFromCoordinator(CTask* task)
{
    const QSharedPointer<CTaskReference> wake = detachWaiter(task);
    if (wake)
        wakeWaiter(wake);
}

bool CTaskCoordinator::holdsLock(const CTask* task) const
{
    CMutexLocker lock(&m_Mutex);
    return m_LockCount != 0 && m_Holder == task;
}

bool CTaskCoordinator::isLocked() const
{
    CMutexLocker lock(&m_Mutex);
    return m_LockCount != 0;
}

bool CTaskCoordinator::hasWaitingTasks() const
{
    CMutexLocker lock(&m_Mutex);
    return !m_TaskQueue.isEmpty();
}

QList<CTask*> CTaskCoordinator::waitingTasks() const
{
    CMutexLocker lock(&m_Mutex);
    return m_TaskQueue;
}

CTask* CTaskCoordinator::holder() const
{
    CMutexLocker lock(&m_Mutex);
    return m_Holder;
}

int CTaskCoordinator::lockCount() const
{
    CMutexLocker lock(&m_Mutex);
    return m_LockCount;
}

QString CTaskCoordinator::checkInvariants(const QList<CTask*>& tasks) const
{
    CMutexLocker lock(&m_Mutex);
    if ((m_LockCount == 0) != (m_Holder == nullptr))
        return QStringLiteral("lock count %1 with%2 holder").arg(m_LockCount).arg(m_Holder ? "" : "out");
    if (m_Holder && m_TaskQueue.contains(m_Holder))
        return QStringLiteral("holder %1 waits").arg(m_Holder->getTaskName());
    for (int i = 0; i < m_TaskQueue.size(); ++i) {
        if (m_TaskQueue.indexOf(m_TaskQueue.at(i)) != i)
            return QStringLiteral("%1 waits twice").arg(m_TaskQueue.at(i)->getTaskName());
    }
    // Task pointers to this coordinator change only under its mutex.
    for (const CTask* task : tasks) {
        if ((task->getCoordinator() == this) != m_TaskQueue.contains(const_cast<CTask*>(task)))
            return QStringLiteral("%1 and the waiting list disagree").arg(task->getTaskName());
    }
    return QString();
}

void CTaskCoordinator::addToQueue(CTask* task)
{
    if (!task) {
        klPrintAssert("task", __FILE__, __LINE__);
        return;
    }
    if (m_TaskQueue.contains(task)) {
        klPrintAssert("!m_TaskQueue.contains(task)", __FILE__, __LINE__);
        return;
    }
    m_TaskQueue.append(task);
    task->setCoordinator(this);
}

void CTaskCoordinator::removeFromQueue(int index)
{
    if (m_TaskQueue.isEmpty())
        return;
    if (index < 0) {
        klPrintAssert("index >= 0", __FILE__, __LINE__);
        return;
    }
    if (index >= m_TaskQueue.size()) {
        klPrintAssert("index < m_TaskQueue.count()", __FILE__, __LINE__);
        return;
    }
    CTask* task = m_TaskQueue.takeAt(index);
    if (task)
        task->setCoordinator(nullptr);
    else
        klPrintAssert("task", __FILE__, __LINE__);
}

QSharedPointer<CTaskReference> CTaskCoordinator::nextWaiterToWake() const
{
    if (m_TaskQueue.isEmpty() || !m_TaskQueue.first())
        return QSharedPointer<CTaskReference>();
    return m_TaskQueue.first()->m_Reference;
}

QSharedPointer<CTaskReference> CTaskCoordinator::detachWaiter(CTask* task)
{
    CMutexLocker lock(&m_Mutex);
    const int index = m_TaskQueue.indexOf(task);
    if (index >= 0)
        removeFromQueue(index);
    // Also when the task did not wait: a free coordinator never stalls
    // behind a waiter that will not come back.
    return m_LockCount == 0 ? nextWaiterToWake() : QSharedPointer<CTaskReference>();
}

void CTaskCoordinator::wakeWaiter(const QSharedPointer<CTaskReference>& reference)
{
    reference->lock();
    CTask* task = reference->task();
    bool stillHead = false;
    if (task) {
        CMutexLocker lock(&m_Mutex);
        stillHead = m_LockCount == 0 && !m_TaskQueue.isEmpty() && m_TaskQueue.first() == task;
    }
    // To the head of its own queue (ASAP, SCANA or OFAVA).
    if (stillHead)
        task->scheduleAsap(true);
    reference->unlock();
}

// ---- CTaskCoordinatorGuard ------------------------------------------------------------------

CTaskCoordinatorGuard::CTaskCoordinatorGuard(CTaskCoordinator* coordinator, CTask* task)
    : m_Coordinator(coordinator)
    , m_Task(task)
{
}

CTaskCoordinatorGuard::~CTaskCoordinatorGuard()
{
    if (m_Locked && m_Coordinator)
        m_Coordinator->unlockCoordinator(m_Task);
}

bool CTaskCoordinatorGuard::lockCoordinator()
{
    if (!m_Coordinator)
        return false;
    if (m_Locked)
        return true;
    if (m_Coordinator->lockCoordinator(m_Task))
        m_Locked = true;
    return m_Locked;
}
