#include "transfer/CLogPollerTask.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CLogPoller.h"
#include "transfer/CLogPollerSources.h"

CLogPollerTask::CLogPollerTask(quint32 spaceID)
    : CSpaceTask(CTask::T_LogPoller, spaceID, QStringLiteral("CLogPollerTask"), QString(), -1)
{
}

bool CLogPollerTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (!CSpaceTask::isRunnable(checkExpiry, inPerform))
        return false;
    if (!m_TaskSpace) {
        KL_ASSERT(m_TaskSpace);
        return false;
    }
    CNetworkState* state = CKernel::sNetworkState();
    return state && state->getSyncState() == CNetworkState::SS_On && m_TaskSpace->isLogPollerRunnable()
        && !m_TaskSpace->isSnapshotInProgress() && !m_TaskSpace->useZODa3();
}

void CLogPollerTask::performTask()
{
    const QSharedPointer<CSpace> space = m_TaskSpace;
    if (!space)
        return;
    CLogPoller poller(space, this, CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    const bool reachedEnd = poller.process(-1) && poller.m_ReachedEndOfLog;
    // Ready for a requested snapshot only at the end of the log with nothing
    // of ours still to be sent; a poll that brought more is not.
    if (space->isSnapshotRequested())
        space->setLogPollerReadyForSnapshot(reachedEnd && CDBAPI().isEventCountZero(
            space->getSpaceID(), CDBAPI::EventTables(CDBAPI::EventOut | CDBAPI::TransferOut)));
    if (reachedEnd) {
        CSettings* settings = CSettings::instance();
        if (settings && settings->isSyncToFileSystemSupported())
            CLogPollerSourcesService::current()->reachedEndOfLog(space->getSpaceID());
    }
    schedule(static_cast<quint64>(qMax<qint64>(0, poller.m_NextPollInterval)));
}
