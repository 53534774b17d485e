#include "transfer/CMessageBuilderTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CMessageBuilderTask::CMessageBuilderTask(quint32 spaceID)
    : CSpaceTask(CTask::T_MessageBuilder, spaceID, QStringLiteral("CMessageBuilderTask"),
                 QStringLiteral("Collects a Space's outgoing events into messages and queues their upload"), -1)
{
}

void CMessageBuilderTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isMessageBuilderRunnable())
        return;
}
