#include "transfer/CTransferOutTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CTransferOutTask::CTransferOutTask(quint32 spaceID)
    : CSpaceTask(CTask::T_TransferOut, spaceID, QStringLiteral("CTransferOutTask"),
                 QStringLiteral("Encrypts and uploads a Space's queued messages and blobs"), -1)
{
}

void CTransferOutTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isTransferOutRunnable())
        return;
}
