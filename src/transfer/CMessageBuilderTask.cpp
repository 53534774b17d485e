#include "transfer/CMessageBuilderTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"
#include "transfer/CMessageBuilder.h"

CMessageBuilderTask::CMessageBuilderTask(quint32 spaceID)
    : CSpaceTask(CTask::T_MessageBuilder, spaceID, QStringLiteral("CMessageBuilderTask"), QString(), -1)
{
}

bool CMessageBuilderTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (!CSpaceTask::isRunnable(checkExpiry, inPerform))
        return false;
    if (!m_TaskSpace) {
        KL_ASSERT(m_TaskSpace);
        return false;
    }
    return m_TaskSpace->isMessageBuilderRunnable() && !m_TaskSpace->isSnapshotInProgress();
}

void CMessageBuilderTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // Held for the run: the builder works on the Space without a lock of
    // its own.
    const QSharedPointer<CSpace> space = m_TaskSpace;
    CMessageBuilder builder(space.data(), this, CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    bool processed = true;
    do {
        if (!isRunnable(false, true))
            break;
        if (!builder.shouldPrepareTransfer())
            return;  // it has scheduled the task itself
        processed = builder.process(more);
    } while (more && processed);
    if (isRunnable(false, true))
        schedule(processed ? CMessageBuilder::s_IdleDelayMs : s_RetryDelayMs);
}
