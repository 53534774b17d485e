#include "RegServerCom/CWipeOutSpaceTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CWipeOutSpaceTask::CWipeOutSpaceTask(quint32 spaceID)
    : CSpaceTask(CTask::T_WipeOutSpace, spaceID, QStringLiteral("CWipeOutSpaceTask"),
                 QStringLiteral("Removes a Space's data when the device is wiped out"), -1)
{
}

void CWipeOutSpaceTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isWipeOutSpaceRunnable())
        return;
}
