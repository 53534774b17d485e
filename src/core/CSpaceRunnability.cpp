// Which of its tasks a Space lets run, and scheduling them: every
// scheduling operation schedules only while the task's predicate holds;
// toggles schedule a task whose predicate holds and unschedule it
// otherwise. The Space's own operations schedule after releasing its lock,
// and the predicates take it only briefly, so a task's lock is never awaited
// by a holder of the Space that the task itself waits for.
#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CWipeOutSpaceTask.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePrivate.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshotTask.h"
#include "sync/CArchiverTask.h"
#include "sync/CDelayedSynchronizerTask.h"
#include "sync/COfflineAvailableSpaceTask.h"
#include "sync/CReadConfirmationTask.h"
#include "sync/CScannerTask.h"
#include "sync/CSynchronizerTask.h"
#include "transfer/ATransferManager.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CLogPollerTask.h"
#include "transfer/CMessageBuilderTask.h"
#include "transfer/CSoftLockingTask.h"
#include "transfer/CTransferOutTask.h"

#include <QDateTime>

namespace {


bool accountGateOpen()
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    return !account->isUserDisabled() && !account->isDeviceWipedOut() && !account->isDeviceRemoved();
}

// The status word of log polling holds no flag but the allowed ones.
bool statusOnly(quint32 status, quint32 allowed)
{
    return (status & ~allowed) == 0;
}

// The process-wide synchronisation is on.
bool syncStateIsOn()
{
    CNetworkState* state = CKernel::sNetworkState();
    return state && state->getSyncState() == CNetworkState::SS_On;
}

const CSpace::Errors kFileSystemErrors(CSpace::E_ROOT_MISSING | CSpace::E_NO_DISK_SPACE | CSpace::E_DATA_VOLUME_FULL);

} // namespace

CTask* CSpace::getTask(int taskType) const
{
    switch (taskType) {
    case CTask::T_Archiver:
        return m_ArchiverTask;
    case CTask::T_DelayedSynchronizer:
        return m_DelayedSynchronizerTask;
    case CTask::T_Downloader:
        return m_DownloaderTask;
    case CTask::T_LogPoller:
        return m_LogPollerTask;
    case CTask::T_MessageBuilder:
        return m_MessageBuilderTask;
    case CTask::T_Scanner:
        return m_ScannerTask;
    case CTask::T_Synchronizer:
        return m_SynchronizerTask;
    case CTask::T_TransferOut:
        return m_TransferOutTask;
    case CTask::T_WipeOutSpace:
        return m_WipeOutSpaceTask;
    case CTask::T_Snapshot:
        return m_SnapshotTask;
    case CTask::T_OfflineAvailableSpace:
        return m_OfflineAvailableSpaceTask;
    case CTask::T_SoftLocking:
        return m_SoftLockingTask;
    case CTask::T_ReadConfirmation:
        return m_ReadConfirmationTask;
    default:
        return nullptr;
    }
}

// ---- Predicates -----------------------------------------------------------------------------

bool CSpace::passesCommonGate() const
{
    return accountGateOpen() && isEnabled() && getTransferEnabled(false);
}

bool CSpace::isMessageBuilderRunnable() const
{
    if (!passesCommonGate())
        return false;
    const Phase phase = getPhase();
    if (!SYNC_PHASE(phase) && phase != P_CLEANUP_BLOBS)
        return false;
    return getMode() != M_PointInTimeRecovery;
}

bool CSpace::isSynchronizerRunnable() const
{
    if (!passesCommonGate() || isSnapshotInProgress())
        return false;
    const Phase phase = getPhase();
    if (!SYNC_PHASE(phase) && phase != P_CLEANUP_BLOBS)
        return false;
    return phase != P_JOINING_FROM_SNAPSHOT && phase != P_RECOVERING_FROM_SNAPSHOT;
}

bool CSpace::isLogPollerRunnable() const
{
    if (!passesCommonGate() || !hasStatisticsRetrievedFromServer())
        return false;
    const Phase phase = getPhase();
    if (phase == P_JOINING_FROM_SNAPSHOT || phase == P_RECOVERING_FROM_SNAPSHOT)
        return false;
    if (!SYNC_PHASE(phase) && phase != P_PIT_RECOVERED && phase != P_CLEANUP_BLOBS)
        return false;
    // The snapshot is taken on what has been fetched and applied: no new
    // events while it is written.
    if (isSnapshotInProgress())
        return false;
    // A requested snapshot lets the poll go on while it waits for a quiet
    // moment; past its bound it holds the poll at the end of the log.
    if (isSnapshotRequested() && isLogPollerReadyForSnapshot() && hasSnapshotWaitedForQuietTooLong())
        return false;
    return true;
}

bool CSpace::isMultiGetLogPollerRunnable() const
{
    if (!isLogPollerRunnable() || !useZODa3())
        return false;
    if (isRecoverPointInTimeSnapshotRequested())
        return !isLogPollerReadyForRecoverPointInTimeSnapshot();
    if (isCleanupBlobsRequested())
        return !isLogPollerReadyForCleanupBlobs();
    return true;
}

bool CSpace::isTransferOutRunnable() const
{
    return transferOutGateOpen(E_OFFLINE_TRANSFER_OUT);
}

bool CSpace::transferOutGateOpen(Errors offlineExcept) const
{
    if (!passesCommonGate() || !hasStatisticsRetrievedFromServer())
        return false;
    const Phase phase = getPhase();
    if (!SYNC_PHASE(phase) && phase != P_CLEANUP_BLOBS)
        return false;
    if (isOffline(offlineExcept) || getMode() == M_PointInTimeRecovery)
        return false;
    if (useZODa3() && !statusOnly(getSpaceStatus(SST_Log), 0x08 | 0x10 | 0x20))
        return false;
    return true;
}

bool CSpace::isDownloaderRunnable() const
{
    if (!passesCommonGate() || !hasStatisticsRetrievedFromServer())
        return false;
    switch (getPhase()) {
    case P_ACTIVE:
    case P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case P_UNPURGING_SPACE_IN_FS:
    case P_UNPURGING_SPACE_FROM_BACKUP:
    case P_JOINING_FROM_SNAPSHOT:
    case P_RECOVERING_FROM_SNAPSHOT:
    case P_PIT_RECOVERED:
        break;
    default:
        return false;
    }
    if (hasSpaceError(E_DATA_VOLUME_FULL) || isOffline())
        return false;
    if (useZODa3() && !statusOnly(getSpaceStatus(SST_Log), 0x08 | 0x10 | 0x80))
        return false;
    return true;
}

bool CSpace::isOfflineAvailableSpaceTaskRunnable() const
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    if (account->isUserDisabled() || account->isDeviceWipedOut() || account->isDeviceRemoved() ||
        account->iAmInboxUser())
        return false;
    if (!isEnabled() || !getTransferEnabled(false))
        return false;
    switch (getPhase()) {
    case P_ACTIVE:
    case P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case P_UNPURGING_SPACE_IN_FS:
    case P_UNPURGING_SPACE_FROM_BACKUP:
        break;
    case P_PIT_RECOVERED:
        if (getPhaseOptions().testFlag(PF_Export))
            return false;
        break;
    default:
        return false;
    }
    // A requested snapshot waits for a quiet moment (no events, no
    // downloads); files already fetched keep landing in the folder until it
    // really starts.
    return !isSnapshotInProgress();
}

bool CSpace::isArchiverRunnable() const
{
    if (!fileSyncSupported() || !passesCommonGate())
        return false;
    if (!isActivePhase(getPhase()) || getMode() == M_Archived || isSnapshotInProgress() || isReadOnlySpace())
        return false;
    return !(getSpaceErrors() & kFileSystemErrors);
}

bool CSpace::isScannerRunnable() const
{
    if (!fileSyncSupported() || !passesCommonGate())
        return false;
    if (!isActivePhase(getPhase()) || getMode() == M_Archived)
        return false;
    // Local changes go on being taken in while a requested snapshot waits
    // for its quiet moment (what they queue is sent meanwhile); past the
    // bound they wait, so that a person who keeps changing files cannot put
    // the snapshot off for ever. A rescan error is mended all the same.
    if (isSnapshotRequested() && hasSnapshotWaitedForQuietTooLong() && !hasAnyRescanError())
        return false;
    // The snapshot is taken on what the database holds: nothing local goes
    // into it while it is read.
    if (isSnapshotInProgress() || isReadOnlySpace())
        return false;
    return !(getSpaceErrors() & kFileSystemErrors);
}

bool CSpace::isWatcherRunnable() const
{
    if (!fileSyncSupported() || !passesCommonGate())
        return false;
    if (!isActivePhase(getPhase()) || getMode() == M_Archived || isReadOnlySpace())
        return false;
    if (getScanMode() != SM_Automatic)
        return false;
    return !(getSpaceErrors() & kFileSystemErrors);
}

bool CSpace::isSpaceRootAwaited() const
{
    if (!fileSyncSupported() || isVirtualSpace() || !passesCommonGate())
        return false;
    if (!isActivePhase(getPhase()) || getMode() == M_Archived)
        return false;
    return hasSpaceError(E_ROOT_MISSING);
}

bool CSpace::isSoftLockingRunnable() const
{
    if (!passesCommonGate() || !hasStatisticsRetrievedFromServer())
        return false;
    if (!isZODa3Compatible() || isSnapshotInProgress())
        return false;
    const Phase phase = getPhase();
    return SYNC_PHASE(phase) || phase == P_CLEANUP_BLOBS;
}

bool CSpace::isReadConfirmationRunnable() const
{
    if (!passesCommonGate() || !hasStatisticsRetrievedFromServer() || !isZODa3Compatible())
        return false;
    if (!isReadConfirmationEnabled() && !hasZODa3SpaceSetting(QStringLiteral("readConfirmationEnabled")))
        return false;
    return SYNC_PHASE(getPhase());
}

bool CSpace::isWipeOutSpaceRunnable() const
{
    return ALoginAccount::current()->isDeviceWipedOut() && getPhase() == P_WIPEING_OUT;
}

bool CSpace::isSnapshotRunnable() const
{
    if (!passesCommonGate() || !hasStatisticsRetrievedFromServer())
        return false;
    switch (getPhase()) {
    case P_ACTIVE:
    case P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case P_JOINING_FROM_SNAPSHOT:
    case P_RECOVERING_FROM_SNAPSHOT:
    case P_CLEANUP_BLOBS:
        break;
    default:
        return false;
    }
    return !isOffline();
}

bool CSpace::shouldCreateTransferOut() const
{
    return syncStateIsOn() && isTransferOutRunnable() && !m_TransferOutTask->isHavingProblems();
}

bool CSpace::mayQueueTransferOut() const
{
    if (shouldCreateTransferOut())
        return true;
    // A server that does not answer holds the uploads back, and the
    // transfer-out's problems are then that silence: the uploads are queued
    // all the same and go when it answers again. A server that answers and
    // refuses keeps new uploads back as before.
    return syncStateIsOn() && isOffline() && transferOutGateOpen(Errors(QFlag(int(s_OfflineErrors))));
}

// ---- Scheduling -------------------------------------------------------------------------------

namespace {

void scheduleIf(CTask* task, bool runnable)
{
    if (task && runnable)
        task->scheduleAsap(false);
}

void scheduleIf(CTask* task, bool runnable, quint64 delay)
{
    if (task && runnable)
        task->schedule(delay);
}

} // namespace

void CSpace::scheduleArchiverAsap(bool front)
{
    if (!isArchiverRunnable())
        return;
    // An archiver with rescan errors never jumps the queue.
    m_ArchiverTask->scheduleAsap(front && !m_ArchiverTask->hasRescanError());
}

void CSpace::scheduleArchiver(quint64 delay)
{
    scheduleIf(m_ArchiverTask, isArchiverRunnable(), delay);
}

void CSpace::scheduleDelayedSynchronizerAsap()
{
    scheduleIf(m_DelayedSynchronizerTask, isSynchronizerRunnable());
}

void CSpace::scheduleDelayedSynchronizer(quint64 delay)
{
    scheduleIf(m_DelayedSynchronizerTask, isSynchronizerRunnable(), delay);
}

void CSpace::scheduleDownloaderAsap()
{
    scheduleIf(m_DownloaderTask, isDownloaderRunnable());
}

void CSpace::scheduleDownloader(quint64 delay)
{
    scheduleIf(m_DownloaderTask, isDownloaderRunnable(), delay);
}

void CSpace::scheduleLogPollerAsap()
{
    if (!isLogPollerRunnable())
        return;
    if (useZODa3()) {
        // The multi-Space poller polls this Space once its time has come.
        setZODa3NextPollTime(0);
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->scheduleMultiGetLogTaskAsap();
        return;
    }
    m_LogPollerTask->scheduleAsap(false);
}

void CSpace::scheduleLogPoller(quint64 delay)
{
    if (!isLogPollerRunnable())
        return;
    if (useZODa3()) {
        setZODa3NextPollTime(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()) + delay);
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->scheduleMultiGetLogTaskAsap();
        return;
    }
    m_LogPollerTask->schedule(delay);
}

void CSpace::scheduleMessageBuilderAsap()
{
    scheduleIf(m_MessageBuilderTask, isMessageBuilderRunnable());
}

void CSpace::scheduleMessageBuilder(quint64 delay)
{
    scheduleIf(m_MessageBuilderTask, isMessageBuilderRunnable(), delay);
}

void CSpace::scheduleScannerAsap()
{
    scheduleIf(m_ScannerTask, isScannerRunnable());
}

void CSpace::scheduleScanner(quint64 delay)
{
    scheduleIf(m_ScannerTask, isScannerRunnable(), delay);
}

void CSpace::scheduleSynchronizerAsap()
{
    scheduleIf(m_SynchronizerTask, isSynchronizerRunnable());
}

void CSpace::scheduleSynchronizer(quint64 delay)
{
    scheduleIf(m_SynchronizerTask, isSynchronizerRunnable(), delay);
}

void CSpace::scheduleTransferOutAsap()
{
    scheduleIf(m_TransferOutTask, isTransferOutRunnable());
}

void CSpace::scheduleTransferOut(quint64 delay)
{
    scheduleIf(m_TransferOutTask, isTransferOutRunnable(), delay);
}

void CSpace::scheduleWipeOutAsap()
{
    scheduleIf(m_WipeOutSpaceTask, isWipeOutSpaceRunnable());
}

void CSpace::scheduleWipeOut(quint64 delay)
{
    scheduleIf(m_WipeOutSpaceTask, isWipeOutSpaceRunnable(), delay);
}

void CSpace::scheduleSnapshotAsap()
{
    scheduleIf(m_SnapshotTask, isSnapshotRunnable());
}

void CSpace::scheduleSnapshot(quint64 delay)
{
    scheduleIf(m_SnapshotTask, isSnapshotRunnable(), delay);
}

void CSpace::scheduleOfflineAvailableSpaceTaskAsap()
{
    if (!isOfflineAvailableSpaceTaskRunnable())
        return;
    KL_INFO << "scheduleOfflineAvailableSpaceTaskAsap";
    m_OfflineAvailableSpaceTask->scheduleAsap(false);
}

void CSpace::scheduleOfflineAvailableSpaceTask(quint64 delay)
{
    if (!isOfflineAvailableSpaceTaskRunnable())
        return;
    KL_INFO << "scheduleOfflineAvailableSpaceTask - " << delay;
    m_OfflineAvailableSpaceTask->schedule(delay);
}

void CSpace::scheduleSoftLockingTaskAsap()
{
    if (!isSoftLockingRunnable())
        return;
    KL_INFO << "scheduleSoftLockingTaskAsap";
    m_SoftLockingTask->scheduleAsap(false);
}

void CSpace::scheduleReadConfirmationTaskAsap()
{
    if (!isReadConfirmationRunnable())
        return;
    KL_INFO << "scheduleReadConfirmationTaskAsap";
    m_ReadConfirmationTask->scheduleAsap(false);
}

void CSpace::scheduleReadConfirmationTask(quint64 delay)
{
    if (!isReadConfirmationRunnable())
        return;
    KL_INFO << "scheduleReadConfirmationTask - " << delay;
    m_ReadConfirmationTask->schedule(delay);
}

// ---- Toggles ------------------------------------------------------------------------------------

void CSpace::toggleTask(CTask* task, bool on)
{
    if (!task)
        return;
    if (on)
        task->scheduleAsap(false);
    else
        task->unschedule();
}

void CSpace::toggleTransferTasks()
{
    toggleTask(m_MessageBuilderTask, isMessageBuilderRunnable());
    toggleTask(m_TransferOutTask, isTransferOutRunnable());
    if (useZODa3()) {
        m_LogPollerTask->unschedule();
        if (isLogPollerRunnable())
            scheduleLogPollerAsap();
    } else {
        toggleTask(m_LogPollerTask, isLogPollerRunnable());
    }
    toggleTask(m_DownloaderTask, isDownloaderRunnable());
    toggleTask(m_SnapshotTask, isSnapshotRunnable());
}

void CSpace::toggleDownloaderAndOfflineAvailableTask()
{
    toggleTask(m_DownloaderTask, isDownloaderRunnable());
    toggleTask(m_OfflineAvailableSpaceTask, isOfflineAvailableSpaceTaskRunnable());
}

void CSpace::toggleFileSystemTasks(bool skipScanner)
{
    const bool fileSync = fileSyncSupported();
    if (fileSync) {
        if (!skipScanner)
            toggleScannerTask();
        toggleTask(m_ArchiverTask, isArchiverRunnable());
    }
    if (isEnabled() && fileSync) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->setWatcherSpaceRunabilityChanged(m_SpaceID);
    }
}

void CSpace::toggleTasks(bool skipScanner, bool skipSnapshot)
{
    toggleTransferTasks();
    const bool synchronizer = isSynchronizerRunnable();
    toggleTask(m_SynchronizerTask, synchronizer);
    toggleTask(m_DelayedSynchronizerTask, synchronizer);
    toggleFileSystemTasks(skipScanner);
    if (!skipSnapshot)
        toggleTask(m_SnapshotTask, isSnapshotRunnable());
    toggleTask(m_OfflineAvailableSpaceTask, isOfflineAvailableSpaceTaskRunnable());
    toggleTask(m_SoftLockingTask, isSoftLockingRunnable());
    toggleTask(m_ReadConfirmationTask, isReadConfirmationRunnable());
}

void CSpace::unscheduleTransferTasks()
{
    m_DownloaderTask->unschedule();
    m_SnapshotTask->unschedule();
    m_MessageBuilderTask->unschedule();
    m_TransferOutTask->unschedule();
    m_LogPollerTask->unschedule();
}

// ---- Runnability snapshots ------------------------------------------------------------------------

QBitArray CSpace::transferRunnabilityMask()
{
    static const QBitArray mask = [] {
        QBitArray bits(CTask::NTasks);
        for (int type : {CTask::T_Downloader, CTask::T_LogPoller, CTask::T_MessageBuilder, CTask::T_TransferOut, CTask::T_Snapshot})
            bits.setBit(type);
        return bits;
    }();
    return mask;
}

QBitArray CSpace::getTaskRunnability(const QBitArray& toCheck) const
{
    if (toCheck.size() != CTask::NTasks) {
        klPrintAssert("toCheck.size() == CTask::NTasks", __FILE__, __LINE__);
        return QBitArray();
    }
    QBitArray result(CTask::NTasks);
    for (int type = 0; type < CTask::NTasks; ++type) {
        if (!toCheck.testBit(type))
            continue;
        bool runnable = false;
        switch (type) {
        case CTask::T_Archiver:
            runnable = isArchiverRunnable();
            break;
        case CTask::T_DelayedSynchronizer:
        case CTask::T_Synchronizer:
            runnable = isSynchronizerRunnable();
            break;
        case CTask::T_Downloader:
            runnable = isDownloaderRunnable();
            break;
        case CTask::T_LogPoller:
            runnable = isLogPollerRunnable();
            break;
        case CTask::T_MessageBuilder:
            runnable = isMessageBuilderRunnable();
            break;
        case CTask::T_Scanner:
            runnable = isScannerRunnable();
            break;
        case CTask::T_TransferOut:
            runnable = isTransferOutRunnable();
            break;
        case CTask::T_WipeOutSpace:
            runnable = isWipeOutSpaceRunnable();
            break;
        case CTask::T_Snapshot:
            runnable = isSnapshotRunnable();
            break;
        case CTask::T_OfflineAvailableSpace:
            runnable = isOfflineAvailableSpaceTaskRunnable();
            break;
        case CTask::T_SoftLocking:
            runnable = isSoftLockingRunnable();
            break;
        case CTask::T_ReadConfirmation:
            runnable = isReadConfirmationRunnable();
            break;
        default:
            klPrintAssert("false", __FILE__, __LINE__);
            break;
        }
        result.setBit(type, runnable);
    }
    return result;
}

void CSpace::toggleTasksByRunnability(const QBitArray& oldRunnability, const QBitArray& newRunnability,
                                      bool multiGetLogPoller)
{
    if (oldRunnability.size() != CTask::NTasks) {
        klPrintAssert("oldRunnability.size() == CTask::NTasks", __FILE__, __LINE__);
        return;
    }
    if (newRunnability.size() != CTask::NTasks) {
        klPrintAssert("newRunnability.size() == CTask::NTasks", __FILE__, __LINE__);
        return;
    }
    for (int type = 0; type < CTask::NTasks; ++type) {
        const bool on = newRunnability.testBit(type);
        if (oldRunnability.testBit(type) == on)
            continue;
        switch (type) {
        case CTask::T_Archiver:
        case CTask::T_DelayedSynchronizer:
        case CTask::T_MessageBuilder:
        case CTask::T_Scanner:
        case CTask::T_Synchronizer:
        case CTask::T_TransferOut:
        case CTask::T_WipeOutSpace:
        case CTask::T_Snapshot:
        case CTask::T_OfflineAvailableSpace:
        case CTask::T_SoftLocking:
        case CTask::T_ReadConfirmation:
            toggleTask(getTask(type), on);
            break;
        case CTask::T_Downloader:
            toggleTask(m_DownloaderTask, on);
            if (!on)
                CTransferManagerService::current()->stopCurrentDownloads(m_SpaceID);
            break;
        case CTask::T_LogPoller:
            if (!multiGetLogPoller) {
                toggleTask(m_LogPollerTask, on);
            } else if (on) {
                setZODa3NextPollTime(0);
                if (CSpaceManager* manager = CSpaceManager::instance())
                    manager->scheduleMultiGetLogTaskAsap();
            }
            break;
        default:
            klPrintAssert("false", __FILE__, __LINE__);
            break;
        }
    }
}
