#include "transfer/CLogPollerTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CLogPollerTask::CLogPollerTask(quint32 spaceID)
    : CSpaceTask(CTask::T_LogPoller, spaceID, QStringLiteral("CLogPollerTask"),
                 QStringLiteral("Polls a Space's log on its server when the host-server protocol v3 is not in use"), -1)
{
}

void CLogPollerTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isLogPollerRunnable())
        return;
}
