#include "sync/CReadConfirmationTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CReadConfirmationTask::CReadConfirmationTask(quint32 spaceID)
    : CSpaceTask(CTask::T_ReadConfirmation, spaceID, QStringLiteral("CReadConfirmationTask"),
                 QStringLiteral("Sends and fetches a Space's read confirmations"), -1)
{
}

void CReadConfirmationTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isReadConfirmationRunnable())
        return;
}
