#include "sync/CSynchronizerTask.h"

#include "core/CActivities.h"
#include "core/CKLPv3SpaceMeta.h"
#include "core/CRightMap.h"
#include "core/CServerClock.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CTaskCoordinator.h"
#include "db/CDBAPI.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"
#include "sync/COwnReadBack.h"
#include "sync/CSynchronizer.h"
#include "sync/CSynchronizerMoveBatch.h"
#include "sync/CSynchronizerShare.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>

#include <array>

namespace {

constexpr qint64 kSyncSliceExpiry = 10000;
// How long a run holds the Space's task coordinator before it lets another
// of the Space's tasks that waits for it (the offline-available task that
// puts the files just applied into the folder, the archiver, the scanner)
// have its turn; the run comes back at once behind it. Without a waiter the
// run goes on to its time slice.
constexpr qint64 kCoordinatorTurnMs = 2000;
constexpr qint64 kInboxCheckInterval = 3600000;
constexpr qint64 kMinTrashInterval = 7200000;
constexpr qint64 kMaxTrashInterval = 21600000;
constexpr quint64 kSyncRetry = 30000;
constexpr quint64 kSyncIdle = 300000;

bool isActiveSyncPhase(CSpace::Phase phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

bool isMoveEvent(const CEvent& event)
{
    return event.getEventType() == CEventType::ET_MoveFile || event.getEventType() == CEventType::ET_MoveDirectory;
}

// This device's own events read back from the log whose application writes
// rows alone (a version or folder made here comes back to take its place in
// log order and confirm its activity entry): while the member uploads they
// come by the thousand and are applied in batches as moves are. Other kinds
// (members, deletions, the Space's settings) may change the disk or the
// Space beyond the database, and come seldom: each has its own transaction.
// So does a version read back in a Space with a version limit, where it may
// take an older version out of the folder.
bool isBatchableReadBack(const CEvent& event, const CSpace& space)
{
    switch (event.getEventType()) {
    case CEventType::ET_NewFileVersion:
    case CEventType::ET_CreateFileVersion:
        if (space.getServerVersionCount() != 0xFFFFFFFFu)
            return false;
        return event.m_Header.isOwnReadBackEvent(space.getSpaceID());
    case CEventType::ET_CreateDirectory:
        return event.m_Header.isOwnReadBackEvent(space.getSpaceID());
    default:
        return false;
    }
}

bool isServer375orLater(const std::array<int, 3>& version)
{
    return version >= std::array<int, 3>{3, 7, 5};
}

qint64 syncNow()
{
    return qint64(CDBAPI::now());
}

// A last run stored while this computer's clock ran ahead lies in the future
// once the clock is right again: such a run counts as long past.
bool isStoredAhead(qint64 now, qint64 stored)
{
    return stored > now + CServerClock::kMarginMs;
}

} // namespace

CSynchronizerTask::CSynchronizerTask(quint32 spaceID)
    : CSynchronizerTask(CTask::T_Synchronizer, spaceID, QStringLiteral("CSynchronizerTask"),
                        QCoreApplication::translate("CSynchronizerTask", "Synchronizing"))
{
}

CSynchronizerTask::CSynchronizerTask(CTask::Task type, quint32 spaceID, const QString& name,
                                     const QString& description)
    : CSpaceTask(type, spaceID, name, description, kSyncSliceExpiry)
{
}

CSynchronizerTask::~CSynchronizerTask() = default;

std::unique_ptr<CSynchronizer> CSynchronizerTask::makeSynchronizer()
{
    return std::unique_ptr<CSynchronizer>(new CSynchronizer(m_TaskSpace.data(), this));
}

bool CSynchronizerTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    return CSpaceTask::isRunnable(checkExpiry, inPerform) && m_TaskSpace->isSynchronizerRunnable();
}

bool CSynchronizerTask::checkEvent(const CEvent& ev) const
{
    if (!ev.isValid()) {
        klPrintAssert("ev.isValid()", __FILE__, __LINE__);
        return false;
    }
    switch (ev.getEventType()) {
    case CEventType::ET_JoinSpace:
    case CEventType::ET_LeaveSpace:
    case CEventType::ET_KickUser:
    case CEventType::ET_NewFileVersion:
    case CEventType::ET_CreateFileVersion:
    case CEventType::ET_SetWebAccess:
    case CEventType::ET_SetReadConfirmation:
    case CEventType::ET_SetDataRetention:
    case CEventType::ET_SetAutomaticTrashCleanup:
    case CEventType::ET_SetDefaultJoinMode:
        if (!ev.m_Header.isLogEvent()) {
            klPrintAssert("ev.header.isLogEvent()", __FILE__, __LINE__);
            return false;
        }
        return true;
    case CEventType::ET_InviteUser:
    case CEventType::ET_SetUserData:
        if (!ev.m_Header.isLogEvent() && !ev.m_Header.isInternalEvent()) {
            klPrintAssert("ev.header.isLogEvent() || ev.header.isInternalEvent()", __FILE__, __LINE__);
            return false;
        }
        return true;
    case CEventType::ET_MoveFile:
    case CEventType::ET_DeleteFileVersion:
    case CEventType::ET_SetCurrentFileVersion:
    case CEventType::ET_SetFileData:
    case CEventType::ET_CreateDirectory:
    case CEventType::ET_MoveDirectory:
    case CEventType::ET_DeleteDirectory:
    case CEventType::ET_SetPublishData:
    case CEventType::ET_SetCommentData:
    case CEventType::ET_SetServerVersionCount:
    case CEventType::ET_SetSpaceMetaData:
    case CEventType::ET_SetInboxData:
    case CEventType::ET_SetFileLifeCycleData:
        return true;
    case CEventType::ET_ImportFileVersion:
    case CEventType::ET_ExportFileVersion:
        // They name local files to read, delete or replace: only the user's
        // own interface may ask for that, never a row that came from the log.
        if (ev.m_Header.getEventOrigin() == CEventType::EO_Gui)
            return true;
        break;
    default:
        break;
    }
    KL_CRITICAL << "unexpected event type" << CEventType::eventTypeToString(ev.getEventType());
    klPrintAssert("false", __FILE__, __LINE__);
    return false;
}

bool CSynchronizerTask::deleteEventIn(CEvent& event, QSet<qint64>& changedDays) const
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    if (!confirmOwnReadBack(m_TaskSpace.data(), event, changedDays))
        return false;
    const bool deleted = CDBAPI().deleteEventIn(event.m_Header.getEventID());
    if (deleted && m_TaskSpace->hasAnyRescanError())
        m_TaskSpace->unsetRescanError(this, event.hashEvent());
    return deleted;
}

void CSynchronizerTask::reportChangedDays(const QSet<qint64>& changedDays) const
{
    if (changedDays.isEmpty())
        return;
    CActivityFeedService::current()->accumulateChangedActivityDays(getSpaceID(), changedDays);
}

qint64 CSynchronizerTask::trashInterval(qint64 softLockMaxAge)
{
    return qBound(kMinTrashInterval, softLockMaxAge, kMaxTrashInterval);
}

bool CSynchronizerTask::isInboxCheckDue(qint64 now, qint64 lastCheck)
{
    return now - kInboxCheckInterval > lastCheck || isStoredAhead(now, lastCheck);
}

bool CSynchronizerTask::isTrashTaskLogPosOk()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    const CKL2Protocol::CKL2LogPos last = m_TaskSpace->getLastTrashTaskLogPos();
    const qint64 lastPage = qMax<qint64>(0, last.getLogPage());
    const qint64 lastOffset = qMax<qint64>(0, last.getLogOffset());
    const QSharedPointer<ATransferProtocol::CLogPos> current =
        m_TaskSpace->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);
    if (!current)
        return false;
    const bool notBeyond = lastPage < current->getLogPage() ||
                           (lastPage == current->getLogPage() && lastOffset <= current->getLogOffset());
    if (!notBeyond)
        return false;
    return !CDBAPI().hasRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), getSpaceID());
}

CSynchronizerTask::CTrashTaskState CSynchronizerTask::readTrashTaskState() const
{
    CTrashTaskState state;
    CSpace* space = m_TaskSpace.data();
    if (!space)
        return state;
    state.retention = space->isDataRetentionEnabled();
    state.autoTrashFlag = state.retention && space->isDataRetentionAutoTrashEnabled();
    state.expiry = space->getTrashExpiry(&state.negative);
    state.rights = space->getLocalUserRights(true);
    state.server375 = isServer375orLater(space->getServerVersion());
    state.softLockMaxAge = space->getZODa3SoftLockMaxAge();
    state.lastTrashTaskTime = space->getLastTrashTaskTime();
    if (state.server375) {
        state.lock = space->getTaskLock(CKLPv3TaskSynchronization::SpaceTrashTaskName);
        state.lockExists = !state.lock.id().isEmpty();
        state.lockOwn = state.lock.isOwn();
        state.lockSynced = state.lock.isSynced();
        state.lockDeleted = state.lock.isDeleted();
    }
    return state;
}

bool CSynchronizerTask::processAutoTrashTask()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    CSpace* space = m_TaskSpace.data();
    const QString taskName = CKLPv3TaskSynchronization::SpaceTrashTaskName;
    const qint64 time = syncNow();

    const CTrashTaskState state = readTrashTaskState();
    const bool trashingAtStart = space->isAutomaticFileTrashingInProgress();
    const bool cleanupAtStart = space->isAutomaticTrashCleanupInProgress();
    const quint32 expiry = state.expiry;
    const bool negative = state.negative;
    const bool server375 = state.server375;

    const bool autoTrash = state.retention && state.autoTrashFlag;
    const bool mayTrash = autoTrash && state.rights.testFlag(CRightMap::ERightFlag(0x400));
    const bool mayClean = expiry != 0 && state.rights.testFlag(CRightMap::eFileDeleteFinally);
    const bool needsLock = autoTrash || (expiry != 0 && negative);
    const qint64 interval = needsLock ? trashInterval(state.softLockMaxAge) : kMaxTrashInterval;

    bool due = false;
    if (mayTrash || mayClean) {
        due = time - interval > state.lastTrashTaskTime || isStoredAhead(time, state.lastTrashTaskTime);
        if (due && server375)
            due = isTrashTaskLogPosOk();
    }

    const CSoftLock& lock = state.lock;
    const bool lockExists = state.lockExists;
    const bool lockOurs = lockExists && state.lockOwn && state.lockSynced && !state.lockDeleted;

    if (!mayTrash && !mayClean) {
        space->setAutomaticFileTrashingInProgress(false);
        space->setAutomaticTrashCleanupInProgress(false);
        return lockOurs ? space->deleteTaskLock(taskName) : true;
    }
    if (!trashingAtStart && !cleanupAtStart && !due)
        return true;

    // What the run deletes or trashes goes to every member: it waits while
    // the server's clock is not known or ours differs from it. The Space
    // says so meanwhile; the run is tried again soon.
    QDateTime serverNow;
    if (!space->getAgeRuleTime(serverNow)) {
        schedule(kSyncRetry);
        return true;
    }

    if (needsLock) {
        if (lockExists && !state.lockOwn) {
            // Another device runs the task: wait a full interval from now.
            space->setAutomaticFileTrashingInProgress(false);
            space->setAutomaticTrashCleanupInProgress(false);
            space->setLastTrashTaskTime(time);
            schedule(kSyncRetry);
            return true;
        }
        if (lockExists && (!state.lockSynced || state.lockDeleted)) {
            schedule(kSyncRetry);
            return true;
        }
        if (!lockExists) {
            if (!space->setTaskLock(taskName))
                klPrintAssert("ok", __FILE__, __LINE__);
            schedule(kSyncRetry);
            return true;
        }
    }

    std::unique_ptr<CSynchronizer> synchronizer = makeSynchronizer();
    // The same three ends after each job: stopped, failed or out of time.
    const auto endsRun = [this](bool succeeded, bool& goOn) {
        goOn = false;
        if (!isRunnable(false, true) && !hasExpired())
            return true;
        if (!succeeded) {
            schedule(kSyncRetry);
            return true;
        }
        if (hasExpired()) {
            schedule(0);
            return true;
        }
        goOn = true;
        return false;
    };

    bool moreTrashing = false;
    if (lockOurs && autoTrash) {
        const bool trashed = synchronizer->processAutomaticFileTrashing(moreTrashing);
        if (moreTrashing)
            space->setAutomaticFileTrashingInProgress(true);
        bool goOn = false;
        if (endsRun(trashed, goOn))
            return false;
    }

    bool moreCleanup = false;
    if (expiry != 0 && (!(negative && server375) || lockOurs)) {
        const bool cleaned = synchronizer->processAutomaticTrashCleanup(moreCleanup);
        if (moreCleanup)
            space->setAutomaticTrashCleanupInProgress(true);
        else if (cleaned && !negative)
            space->setAutomaticTrashCleanupInProgress(false);
        bool goOn = false;
        if (endsRun(cleaned, goOn))
            return false;
    }

    if (moreTrashing || moreCleanup)
        return true;

    if (!lockOurs) {
        if (!trashingAtStart && !cleanupAtStart)
            space->setLastTrashTaskTime(time);
        return true;
    }
    if (trashingAtStart || cleanupAtStart) {
        // A job that ran over several runs has found nothing more: tell the
        // other devices where it ended.
        if (!synchronizer->createTaskSynchronizationEvent(taskName, lock)) {
            klPrintAssert("false", __FILE__, __LINE__);
            schedule(kSyncRetry);
            return false;
        }
        space->setAutomaticFileTrashingInProgress(false);
        space->setAutomaticTrashCleanupInProgress(false);
        space->setLastTrashTaskTime(time);
        return true;
    }
    if (!space->deleteTaskLock(taskName)) {
        klPrintAssert("false", __FILE__, __LINE__);
        schedule(kSyncRetry);
        return false;
    }
    space->setLastTrashTaskTime(time);
    return true;
}

bool CSynchronizerTask::isIncomingOverdue(unsigned int oldestID, unsigned int newestID, qint64 now)
{
    while (!m_IncomingSeen.isEmpty() && m_IncomingSeen.first().first < oldestID)
        m_IncomingSeen.removeFirst();
    if (m_IncomingSeen.isEmpty() || m_IncomingSeen.last().first < newestID)
        m_IncomingSeen.append(qMakePair(newestID, now));
    // A clock put back counts from now.
    if (m_IncomingSeen.first().second > now)
        m_IncomingSeen.first().second = now;
    return now - m_IncomingSeen.first().second >= CSynchronizerShare::kIncomingPatienceMs;
}

void CSynchronizerTask::performTask()
{
    std::unique_ptr<CTaskCoordinatorGuard> guard;
    CSpace* space = enterSyncCoordinator(guard);
    if (!space)
        return;
    CDelayedEventManager* delayed = space->getDelayedEventManager();
    if (!delayed) {
        klPrintAssert("delayedEventManager", __FILE__, __LINE__);
        return;
    }
    CGuiEventManager* gui = space->getGuiEventManager();
    if (!gui) {
        klPrintAssert("guiEventManager", __FILE__, __LINE__);
        return;
    }
    std::unique_ptr<CSynchronizer> synchronizer = makeSynchronizer();
    const CSpace::Phase phase = space->getPhase();

    // Inbox check of an inbox user, at most once an hour.
    CSettings* settings = CSettings::instance();
    const bool inboxUser = settings && !settings->getSettingAsString(CSetting::InboxUser).isEmpty();
    if (inboxUser && isActiveSyncPhase(phase) && isInboxCheckDue(syncNow(), space->getLastInboxCheckTime())) {
        const bool checked = synchronizer->processInboxCheck();
        if (!isRunnable(false, true) && !hasExpired())
            return;
        if (!checked) {
            schedule(kSyncRetry);
            return;
        }
        if (hasExpired()) {
            schedule(0);
            return;
        }
    }

    if (isActiveSyncPhase(phase) && !processAutoTrashTask())
        return;

    // At most 1000 incoming events per run, read whole before any changes.
    QList<QPair<unsigned int, QByteArray>> rows;
    {
        CDBQuery query = CDBAPI().getAllEventInAsc(getSpaceID(), CTransferTypes::DB_TRANSFERIN_MESSAGE,
                                                   CDBGlobal::LIMIT_1000);
        if (!query.isActive()) {
            schedule(kSyncRetry);
            return;
        }
        while (query.next()) {
            rows.append(qMakePair(query.valueAsUInt(QStringLiteral("ID")),
                                  query.valueAsByteArray(QStringLiteral("Event"))));
        }
    }

    // Own versions the log refused for want of rights go out again once the
    // member may change files (also after a restart, with nothing to read).
    const auto resendRefused = [&]() {
        int resent = 0;
        if (!isActiveSyncPhase(phase))
            return true;
        const bool done = synchronizer->resendRefusedOwnVersions(resent);
        // They go out at once, as one change: the person's work waited for
        // the right long enough.
        if (resent > 0) {
            space->setQueuedEventsDueNow();
            space->scheduleMessageBuilderAsap();
        }
        return done;
    };

    bool incomingOverdue = false;
    if (rows.isEmpty())
        m_IncomingSeen.clear();
    else
        incomingOverdue = isIncomingOverdue(rows.first().first, rows.last().first, syncNow()) &&
                          rows.first().first != m_FailedIncomingID;

    if (rows.isEmpty() && !gui->hasNext(CGuiEventManager::PS_Waiting)) {
        // In sync.
        if (!resendRefused()) {
            schedule(kSyncRetry);
            return;
        }
        space->unsetRescanError(this);
        if (space->getMode() == CSpace::M_PointInTimeRecovery && phase == CSpace::P_RECOVERING &&
            space->getPointInTimeSnapshotID() != 0 &&
            space->hasReachedMaxLogPos(CTransferTypes::DB_TRANSFERIN_MESSAGE, true)) {
            schedule(space->createAndInsertLocalUserEventsForPointInTimeRecovery() ? 0 : kSyncRetry);
        } else {
            schedule(kSyncIdle);
        }
        return;
    }

    bool ok = true;
    QSet<qint64> changedDays;
    int next = 0;

    // A GUI event's outcome; false when it waits for a download and is not
    // to be completed yet.
    const auto processGui = [&](CEvent& event, bool& result) {
        result = synchronizer->process(event);
        const CFSDBOperations::Status status = synchronizer->m_Status;
        if (status == CFSDBOperations::Rescan)
            gui->removeAll();
        // A download parked the event; the GUI event manager goes on with it
        // when the blob is there.
        return status != CFSDBOperations::WaitForDownload;
    };
    const auto processStored = [&](CEvent& event) {
        synchronizer->process(event);
        return synchronizer->m_Status;
    };
    // What becomes of a stored event by the status it was left with; false
    // ends the loop.
    const auto settleStored = [&](CEvent& event, CFSDBOperations::Status status) {
        switch (status) {
        case CFSDBOperations::Success:
        case CFSDBOperations::Skip:
        case CFSDBOperations::WaitForDownload:
            return deleteEventIn(event, changedDays);
        case CFSDBOperations::Delay:
            if (!delayed->add(event))
                return false;
            space->scheduleDelayedSynchronizerAsap();
            return true;
        default:
            return false;
        }
    };
    // Moves, which come by the thousand when a folder moves, and own events
    // read back, which do while the member uploads, are applied in batches of
    // one transaction; every other event ends the open batch first.
    const auto batchNameForcing = [&](bool batched) { synchronizer->batchNameForcing(batched); };
    const auto namesForced = [&]() { return !synchronizer->takeNameForcingFailure(); };
    CSynchronizerMoveBatch batch(gui, delayed,
                                 {processGui, processStored, settleStored, batchNameForcing, namesForced});

    CTaskCoordinator* const coordinator = space->getSyncCoordinator();
    const qint64 heldSince = syncNow();
    bool offlineAsked = false;
    CSynchronizerShare share;
    for (;;) {
        // The offline-available task puts what was applied into the folder:
        // asked as soon as there is something, it waits for the coordinator
        // while this run goes on and has its turn when the run lets go, not
        // only after the next run has taken the coordinator again.
        if (!offlineAsked && synchronizer->m_ScheduleOfflineAvailableTask) {
            offlineAsked = true;
            space->scheduleOfflineAvailableSpaceTaskAsap();
        }
        // Past the time slice only a run that took nothing yet goes on, for
        // one event.
        const bool inSlice = isRunnable(true, true);
        if (!inSlice && (share.taken() > 0 || !isRunnable(false, true)))
            break;
        if (share.taken() > 0 && syncNow() - heldSince >= kCoordinatorTurnMs && coordinator &&
            coordinator->hasWaitingTasks())
            break;
        const CSynchronizerShare::Source source =
            share.next(gui->hasNext(CGuiEventManager::PS_Waiting), next < rows.size(), !inSlice, incomingOverdue);
        if (source == CSynchronizerShare::S_None)
            break;
        if (source == CSynchronizerShare::S_Gui) {
            CEvent event = gui->getNext();
            event.m_Header.setEventOrigin(CEventType::EO_Gui);
            if (!checkEvent(event)) {
                gui->complete(event, false);
                continue;
            }
            if (isMoveEvent(event)) {
                if (!batch.applyGui(event)) {
                    ok = false;
                    break;
                }
                continue;
            }
            if (!batch.end()) {
                ok = false;
                break;
            }
            bool result = false;
            if (processGui(event, result))
                gui->complete(event, result);
            continue;
        }

        const unsigned int rowID = rows.at(next).first;
        CEvent event(CEventType::ET_EndOfStream);
        const bool loaded = event.loadEvent(rows.at(next).second);
        ++next;
        event.m_Header.setEventID(rowID);
        const bool accepted = loaded && checkEvent(event);
        const bool toBeDelayed = accepted && delayed->hasToBeDelayed(event);
        const bool batchable =
            accepted && !toBeDelayed && (isMoveEvent(event) || isBatchableReadBack(event, *space));
        if (!batchable && !batch.end()) {
            ok = false;
            break;
        }
        if (!accepted) {
            if (event.getEventType() == CEventType::ET_CreateSnapshot)
                klPrintAssert("ev.getEventType() != CEventType::ET_CreateSnapshot", __FILE__, __LINE__);
            if (event.getEventType() == CEventType::ET_DeleteSnapshot)
                klPrintAssert("ev.getEventType() != CEventType::ET_DeleteSnapshot", __FILE__, __LINE__);
            ok = deleteEventIn(event, changedDays);
        } else if (toBeDelayed) {
            ok = settleStored(event, CFSDBOperations::Delay);
        } else if (batchable) {
            ok = batch.applyStored(event);
        } else {
            ok = settleStored(event, processStored(event));
        }
        if (!ok) {
            m_FailedIncomingID = rowID;
            break;
        }
    }
    if (!batch.end())
        ok = false;
    if (ok && !resendRefused())
        ok = false;
    m_Applied.add(getSpaceID(), share.taken(), qint64(CDBAPI::now()));

    reportChangedDays(changedDays);

    if (synchronizer->m_ScheduleDownloader)
        space->scheduleDownloaderAsap();
    if (synchronizer->m_ScheduleMessageBuilder)
        space->scheduleMessageBuilderAsap();
    if (synchronizer->m_ScheduleOfflineAvailableTask)
        space->scheduleOfflineAvailableSpaceTaskAsap();
    if (synchronizer->m_ScheduleTransferOut)
        space->scheduleTransferOutAsap();
    if (synchronizer->m_ScheduleReadConfirmation)
        space->scheduleReadConfirmationTask(kSyncRetry);

    if (isRunnable(false, true) || hasExpired())
        schedule(ok ? 0 : kSyncRetry);
}
