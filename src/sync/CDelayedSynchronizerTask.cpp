#include "sync/CDelayedSynchronizerTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CDelayedSynchronizerTask::CDelayedSynchronizerTask(quint32 spaceID)
    : CSynchronizerTask(CTask::T_DelayedSynchronizer, spaceID, QStringLiteral("CDelayedSynchronizerTask"),
                        QStringLiteral("Applies a Space's postponed incoming events"), 10000)
{
}

void CDelayedSynchronizerTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isSynchronizerRunnable())
        return;
}
