#include "snapshots/CSnapshotTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CSnapshotTask::CSnapshotTask(quint32 spaceID)
    : CSpaceTask(CTask::T_Snapshot, spaceID, QStringLiteral("CSnapshotTask"),
                 QStringLiteral("Makes and loads a Space's snapshots"), -1)
{
}

void CSnapshotTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isSnapshotRunnable())
        return;
}
