#include "core/CSpaceScanTask.h"

#include "core/CTaskManager.h"

CSpaceScanTask::CSpaceScanTask(Task type, quint32 spaceId, const QString& name, const QString& description,
                               qint64 expiry)
    : CSpaceTask(type, spaceId, name, description, expiry)
{
}

void CSpaceScanTask::schedule(quint64 ms)
{
    if (ms > 0)
        CSpaceTask::schedule(ms);
    else
        scheduleAsap(false);
}

void CSpaceScanTask::scheduleAsap(bool front)
{
    if (!isSchedulable())
        return;
    CTaskManager* manager = CTaskManager::instance();
    if (!manager)
        return;
    // Without the SCANA queue (no synchronisation into the file system) the
    // schedule is null and nothing is queued; both are reported.
    schedule(CScheduleInfo(manager->scanAsapQ(), 0), front);
}
