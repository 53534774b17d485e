#include "core/CSpaceOfflineAvailableTask.h"

#include "core/CTaskManager.h"

CSpaceOfflineAvailableTask::CSpaceOfflineAvailableTask(Task type, quint32 spaceId, const QString& name,
                                                       const QString& description, qint64 expiry)
    : CSpaceTask(type, spaceId, name, description, expiry)
{
}

void CSpaceOfflineAvailableTask::schedule(quint64 ms)
{
    if (ms > 0)
        CSpaceTask::schedule(ms);
    else
        scheduleAsap(false);
}

void CSpaceOfflineAvailableTask::scheduleAsap(bool front)
{
    if (!isSchedulable())
        return;
    CTaskManager* manager = CTaskManager::instance();
    if (!manager)
        return;
    schedule(CScheduleInfo(manager->offlineAvailableAsapQ(), 0), front);
}
