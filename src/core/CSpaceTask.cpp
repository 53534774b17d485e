#include "core/CSpaceTask.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTaskCoordinator.h"

CSpaceTask::CSpaceTask(Task type, quint32 spaceId, const QString& name, const QString& description,
                       qint64 expiry)
    : CTask(type, QStringLiteral("%1-%2").arg(name).arg(spaceId), description, expiry)
    , m_SpaceID(spaceId)
{
}

QString CSpaceTask::getSpaceName() const
{
    CMutexLocker lock(&m_SpaceNameMutex);
    return m_SpaceName;
}

void CSpaceTask::prepareTask()
{
    CSpaceManager* manager = CSpaceManager::instance();
    m_TaskSpace = manager ? manager->debug_getSpace(m_SpaceID, CSpace::LK_None, __FILE__, __LINE__)
                          : QSharedPointer<CSpace>();
    if (m_TaskSpace) {
        const QString name = m_TaskSpace->getSpaceName();
        CMutexLocker lock(&m_SpaceNameMutex);
        m_SpaceName = name;
    }
}

bool CSpaceTask::isRunnable(bool checkExpiry, bool inPerform)
{
    lockTask();
    const bool runnable = CTask::isRunnable(checkExpiry, inPerform);
    unlockTask();
    return runnable;
}

QStringList CSpaceTask::getTaskDescriptionList(TaskDescriptionFields fields) const
{
    QStringList list = CTask::getTaskDescriptionList(fields);
    if (fields.testFlag(TDF_SpaceName))
        list << getSpaceName();
    return list;
}

CTaskReference* CSpaceTask::enterPerform()
{
    return CTask::enterPerform();
}

void CSpaceTask::exitPerform()
{
    // m_TaskSpace stays until the worker takes it (takePerformHold): dropped
    // here, under the task lock, the last reference could destroy the Space,
    // and the Space deletes this task.
    CTask::exitPerform();
}

CPerformHold CSpaceTask::takePerformHold()
{
    if (!m_TaskSpace)
        return CPerformHold();
    return std::make_shared<QSharedPointer<CSpace>>(std::move(m_TaskSpace));
}

CSpace* CSpaceTask::enterSyncCoordinator(std::unique_ptr<CTaskCoordinatorGuard>& guard)
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return nullptr;
    }
    CSpace* space = m_TaskSpace.data();
    if (!isRunnable(false, true)) {
        if (CTaskCoordinator* coordinator = space->getSyncCoordinator())
            coordinator->removeFromCoordinator(this);
        return nullptr;
    }
    guard.reset(new CTaskCoordinatorGuard(space->getSyncCoordinator(), this));
    return guard->lockCoordinator() ? space : nullptr;
}
