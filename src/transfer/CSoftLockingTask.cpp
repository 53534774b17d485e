#include "transfer/CSoftLockingTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CSoftLockingTask::CSoftLockingTask(quint32 spaceID)
    : CSpaceTask(CTask::T_SoftLocking, spaceID, QStringLiteral("CSoftLockingTask"),
                 QStringLiteral("Publishes and fetches a Space's soft locks"), 10000)
{
}

void CSoftLockingTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isSoftLockingRunnable())
        return;
}
