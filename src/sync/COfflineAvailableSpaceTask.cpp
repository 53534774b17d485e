#include "sync/COfflineAvailableSpaceTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

COfflineAvailableSpaceTask::COfflineAvailableSpaceTask(quint32 spaceID)
    : CSpaceOfflineAvailableTask(CTask::T_OfflineAvailableSpace, spaceID, QStringLiteral("COfflineAvailableSpaceTask"),
                                 QStringLiteral("Keeps a Space's offline files in the local cache"), 120000)
{
}

void COfflineAvailableSpaceTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isOfflineAvailableSpaceTaskRunnable())
        return;
}
