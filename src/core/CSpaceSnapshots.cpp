// Local snapshots of a Space (the flags through which the snapshot task, the
// log pollers and the other tasks coordinate, and the end of the snapshot
// phases) and the host server's point-in-time snapshots: the Space's copy of
// the server's list, the settings, and rolling the Space back to one.
#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/AGuiItemCache.h"
#include "core/CMember.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePrivate.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBSnapshot.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "transfer/CHostTransfer.h"

#include <QSet>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

// The server's snapshot IDs are 32-bit; a wider one would be cut and name
// another snapshot.
bool fitsServerSnapshotID(quint64 id)
{
    return id <= 0xFFFFFFFFull;
}

std::unique_ptr<CHostTransfer> makeTransfer()
{
    return CHostTransfer::create(CHostTransfer::eUploadProgress | CHostTransfer::eDownloadProgress);
}

QString registrationUserName()
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    return account ? account->getRegUserName() : QString();
}

double msOrZero(const QDateTime& time)
{
    return time.isValid() ? static_cast<double>(time.toMSecsSinceEpoch()) : 0.0;
}

void scheduleStatisticsPoller()
{
    if (CSpaceManager* manager = CSpaceManager::instance())
        manager->scheduleStatisticsPollerAsap();
}

} // namespace

// ---- Coordination flags --------------------------------------------------------------------------

bool CSpace::isSnapshotRequested() const
{
    return m_SnapshotRequested.load();
}

void CSpace::setSnapshotRequested(bool requested)
{
    if (requested && !m_SnapshotRequested.load())
        m_SnapshotRequestedAtMs.store(static_cast<qint64>(CDBAPI::now()));
    if (m_SnapshotRequested.exchange(requested) == requested)
        return;
    emit snapshotRequested(requested);
    if (!requested) {
        setLogPollerReadyForSnapshot(false);
        toggleScannerTask();
    }
}

bool CSpace::isSnapshotInProgress() const
{
    return m_SnapshotInProgress.load();
}

void CSpace::setSnapshotInProgress(bool inProgress)
{
    m_SnapshotInProgress.store(inProgress);
    emit snapshotInProgress(inProgress);
    toggleTasks(false, false);
}

bool CSpace::isLogPollerReadyForSnapshot() const
{
    return m_LogPollerReadyForSnapshot.load();
}

void CSpace::setLogPollerReadyForSnapshot(bool ready)
{
    m_LogPollerReadyForSnapshot.store(ready);
}

bool CSpace::hasSnapshotWaitedForQuietTooLong() const
{
    if (!isSnapshotRequested())
        return false;
    return static_cast<qint64>(CDBAPI::now()) - m_SnapshotRequestedAtMs.load() >= kSnapshotHoldsPollAfterMs;
}

bool CSpace::isRecoverPointInTimeSnapshotRequested() const
{
    return m_RecoverPointInTimeSnapshotRequested.load();
}

void CSpace::setRecoverPointInTimeSnapshotRequested(bool requested)
{
    m_RecoverPointInTimeSnapshotRequested.store(requested);
    emit doSpaceModified(m_SpaceID);
    emit recoverToPointInTimeSnapshotRequested(requested);
    emit pointInTimeRecoverySnapshotsChanged(m_SpaceID);
    if (requested)
        scheduleLogPollerAsap();
    else
        setLogPollerReadyForRecoverPointInTimeSnapshot(false);
}

bool CSpace::isLogPollerReadyForRecoverPointInTimeSnapshot() const
{
    return m_LogPollerReadyForRecoverPointInTimeSnapshot.load();
}

void CSpace::setLogPollerReadyForRecoverPointInTimeSnapshot(bool ready)
{
    m_LogPollerReadyForRecoverPointInTimeSnapshot.store(ready);
    if (ready) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->schedulePhaseTaskAsap();
    }
}

// ---- Local snapshots ---------------------------------------------------------------------------------

bool CSpace::hasToForceSnapshot() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_PhaseOptions.testFlag(PF_ForceCreateSnapshot);
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getSnapshotLogPosition() const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(d->m_SnapshotLogPosition);
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getMostRecentSnapshotSpaceLogPosition() const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(d->m_MostRecentSnapshotLogPosition);
}

bool CSpace::setMostRecentSnapshotSpaceLogPosition(const QString& logPos)
{
    if (logPos.isEmpty())
        return failed("!logPos.isEmpty()", __FILE__, __LINE__);
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_MostRecentSnapshotLogPosition == logPos)
            return true;
        d->m_MostRecentSnapshotLogPosition = logPos;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::endSnapshotPhase(const CDBSnapshot& snapshot, bool loaded)
{
    const Phase phase = getPhase();
    if (phase != P_JOINING_FROM_SNAPSHOT && phase != P_RECOVERING_FROM_SNAPSHOT)
        return failed("SNAPSHOT_PHASE(getPhase())", __FILE__, __LINE__);
    bool phaseChanged = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        QString text;
        if (loaded) {
            const QSharedPointer<ATransferProtocol::CLogPos> position =
                getLogPositionNoLock(snapshot.getSpaceLogPosition());
            text = position ? position->toString() : snapshot.getSpaceLogPosition();
        } else {
            if (!CDBAPI().cleanUpSnapshotFragments(m_SpaceID, false, false, true))
                return false;
            const QSharedPointer<ATransferProtocol::CLogPos> start = getLogPositionNoLock(QString());
            text = start ? start->toString() : QString();
        }
        const QString oldPosition = d->m_LogPosition;
        if (!setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, text, true, nullptr))
            return false;
        const Phase next = d->m_Phase == P_JOINING_FROM_SNAPSHOT ? P_JOINING : P_RECOVERING;
        if (!setPhase(next, phaseChanged) || !transaction.commit()) {
            d->m_LogPosition = oldPosition;
            return false;
        }
        reinitFromDB();
    }
    if (phaseChanged) {
        if (CSpaceManager* manager = CSpaceManager::instance()) {
            manager->scheduleStatisticsPollerAsap();
            manager->schedulePhaseTaskAsap();
        }
        toggleTasks(false, false);
    }
    return true;
}

// ---- The server's point-in-time snapshots ------------------------------------------------------------

QMap<quint64, ATransfer::CSpacePITSnapshotData> CSpace::getPITRecoverySnapshots() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_PointInTimeSnapshots;
}

qint64 CSpace::getLastPITRecoverySnapshotID() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics.get<qint64>(CSpaceStatistics::PitLastSnapshotId, -1);
}

qint64 CSpace::getPITRecoverySnapshotFrequency() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics.get<qint64>(CSpaceStatistics::PitSnapshotFrequency, -1);
}

qint64 CSpace::getPITRecoverySnapshotMaxAge() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics.get<qint64>(CSpaceStatistics::PitSnapshotMaxAge, -1);
}

void CSpace::updateSnapshotListNoLock(const QList<ATransfer::CSpacePITSnapshotData>& list, bool& changed)
{
    changed = false;
    for (const ATransfer::CSpacePITSnapshotData& entry : list)
        d->m_PointInTimeSnapshots.insert(entry.mSnapshotId, entry);
    if (d->m_PointInTimeSnapshots.isEmpty())
        return;
    const qint64 newest = static_cast<qint64>(d->m_PointInTimeSnapshots.lastKey());
    const qint64 stored = d->m_Statistics.get<qint64>(CSpaceStatistics::PitLastSnapshotId, -1);
    if (newest == stored)
        return;
    // A first snapshot, or one another member or the server's schedule made
    // since: an ordinary state.
    KL_INFO << "newest point-in-time snapshot id" << newest << "was" << stored;
    d->m_Statistics.set(CSpaceStatistics::PitLastSnapshotId, newest, false, false);
    d->m_Statistics.setRequested(true);
    changed = true;
}

bool CSpace::refreshPointInTimeRecoverySnapshots()
{
    if (!isZODa3Compatible() || !isServer37orLater())
        return false;
    QList<ATransfer::CSpacePITSnapshotData> list;
    bool ok = false;
    {
        const std::unique_ptr<CHostTransfer> transfer = makeTransfer();
        ok = transfer->listSnap(m_SpaceID, getSpaceURL(), getSpaceServerFlags(), getRestoreID(), list);
    }
    // A failed listing says nothing about the server's snapshots: the list
    // the Space has stays as it is.
    if (!ok)
        return false;
    bool changed = false;
    {
        KL_SPACE_LOCK(LK_Write);
        d->m_PointInTimeSnapshots.clear();
        updateSnapshotListNoLock(list, changed);
        if (changed)
            d->m_Statistics.setRequested(true);
    }
    if (changed)
        scheduleStatisticsPoller();
    emit pointInTimeRecoverySnapshotsChanged(m_SpaceID);
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::createPointInTimeRecoverySnapshot()
{
    if (!isZODa3Compatible() || !isServer37orLater())
        return false;
    ATransfer::CSpacePITSnapshotData entry;
    bool ok = false;
    {
        const std::unique_ptr<CHostTransfer> transfer = makeTransfer();
        ok = transfer->newSnap(m_SpaceID, getSpaceURL(), getSpaceServerFlags(), getRestoreID(), entry);
    }
    if (!ok)
        return false;
    const bool forced = getPhaseOptions().testFlag(PF_ForceCreatePitSnapshot);
    bool changed = false;
    {
        KL_SPACE_LOCK(forced ? LK_DatabaseWrite : LK_Write);
        updateSnapshotListNoLock({entry}, changed);
        if (forced) {
            bool phaseChanged = false;
            setPhaseAndOptions(d->m_Phase, d->m_PhaseOptions & ~PhaseOptions(PF_ForceCreatePitSnapshot),
                               phaseChanged);
        }
        if (changed)
            d->m_Statistics.setRequested(true);
    }
    if (changed)
        scheduleStatisticsPoller();
    emit pointInTimeRecoverySnapshotsChanged(m_SpaceID);
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::deletePointInTimeSnapshot(quint64 snapshotID)
{
    if (!snapshotID)
        return failed("snapshotID", __FILE__, __LINE__);
    if (!fitsServerSnapshotID(snapshotID))
        return failed("snapshotID <= 0xFFFFFFFF", __FILE__, __LINE__);
    if (!CRightMap::isAdmin(getLocalUserRights(true)))
        return failed("CRightMap::isAdmin(getLocalUserRights())", __FILE__, __LINE__);
    if (!isZODa3Compatible() || !isServer37orLater())
        return false;
    bool ok = false;
    {
        const std::unique_ptr<CHostTransfer> transfer = makeTransfer();
        ok = transfer->delSnap(m_SpaceID, getSpaceURL(), getSpaceServerFlags(), getRestoreID(),
                               static_cast<quint32>(snapshotID), registrationUserName());
        printDebugResult(transfer->m_Result);
    }
    refreshPointInTimeRecoverySnapshots();
    return ok;
}

bool CSpace::setPointInTimeRecoverySnapshotSettings(const COptional<bool>& enabled, const COptional<qint64>& frequency,
                                                    const COptional<qint64>& maxAge)
{
    if (!CRightMap::isAdmin(getLocalUserRights(true)))
        return failed("CRightMap::isAdmin(getLocalUserRights())", __FILE__, __LINE__);
    if (!isZODa3Compatible() || !isServer37orLater())
        return false;
    if (!enabled && !frequency && !maxAge)
        return false;
    const bool differs = (enabled && enabled.value() != isPITRecoveryEnabled()) ||
                         (frequency && frequency.value() != getPITRecoverySnapshotFrequency()) ||
                         (maxAge && maxAge.value() != getPITRecoverySnapshotMaxAge());
    if (!differs)
        return true;
    bool ok = false;
    {
        const std::unique_ptr<CHostTransfer> transfer = makeTransfer();
        ok = transfer->modiSnap(m_SpaceID, getSpaceURL(), getSpaceServerFlags(), getRestoreID(),
                                registrationUserName(), enabled, frequency, maxAge);
        printDebugResult(transfer->m_Result);
    }
    if (!ok)
        return false;
    QHash<CSpaceStatistics::Type, QVariant> values;
    if (enabled)
        values.insert(CSpaceStatistics::PitLastSnapshotId, QVariant(qint32(enabled.value() ? 0 : -1)));
    if (frequency)
        values.insert(CSpaceStatistics::PitSnapshotFrequency, QVariant(frequency.value()));
    if (maxAge)
        values.insert(CSpaceStatistics::PitSnapshotMaxAge, QVariant(maxAge.value()));
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (!d->m_Statistics.updateStats(values))
            KL_CRITICAL << "failed to update statistics:" << m_SpaceID;
        d->m_Statistics.setRequested(true);
    }
    scheduleStatisticsPoller();
    emit doSpaceModified(m_SpaceID);
    return true;
}

// ---- Point-in-time recovery ----------------------------------------------------------------------------

quint64 CSpace::getPointInTimeSnapshotID() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_PointInTimeSnapshotID;
}

QDateTime CSpace::getPointInTimeSnapshotCreateTime() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_PointInTimeSnapshotCreateTime;
}

QDateTime CSpace::getPointInTimeSnapshotModifyTime() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_PointInTimeSnapshotModifyTime;
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getMostRecentPointInTimeRecoveryLogPosition(
    CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    const quint64 id = d->m_Statistics.get<quint64>(CSpaceStatistics::PitLastSnapshotId, 0);
    QString text;
    if (id && d->m_PointInTimeSnapshots.contains(id)) {
        const ATransfer::CSpacePITSnapshotData& entry = d->m_PointInTimeSnapshots[id];
        text = type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? entry.mLogPosition : entry.mSnapshotLogPosition;
    }
    return getLogPositionNoLock(text);
}

bool CSpace::setCurrentPointInTimeRecoverySnapshotInfoInDB(quint64 snapshotID)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (snapshotID && !d->m_PointInTimeSnapshots.contains(snapshotID))
            return failed("!snapshotID || d->m_PointInTimeRecoverySnapshots.contains(snapshotID)", __FILE__,
                          __LINE__);
        if (isRecoverPointInTimeSnapshotRequested())
            return failed("!d_func()->m_RecoverPointInTimeSnapshotRequested", __FILE__, __LINE__);
        const ATransfer::CSpacePITSnapshotData entry =
            snapshotID ? d->m_PointInTimeSnapshots.value(snapshotID) : ATransfer::CSpacePITSnapshotData();
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.updateSpaceValueUInt(m_SpaceID, QStringLiteral("PointInTimeSnapshotID"),
                                      static_cast<unsigned long long>(entry.mSnapshotId)) ||
            !api.updateSpaceValueDouble(m_SpaceID, QStringLiteral("PointInTimeSnapshotCreateTime"),
                                        msOrZero(entry.mCreateTime)) ||
            !api.updateSpaceValueDouble(m_SpaceID, QStringLiteral("PointInTimeSnapshotModifyTime"),
                                        msOrZero(entry.mModifyTime)) ||
            !api.updateSpaceValueString(m_SpaceID, QStringLiteral("PointInTimeRecoveryLogPosition"),
                                        entry.mLogPosition) ||
            !api.updateSpaceValueString(m_SpaceID, QStringLiteral("PointInTimeRecoverySnapshotLogPosition"),
                                        entry.mSnapshotLogPosition) ||
            !transaction.commit())
            return false;
        d->m_PointInTimeSnapshotID = entry.mSnapshotId;
        d->m_PointInTimeSnapshotCreateTime = entry.mCreateTime;
        d->m_PointInTimeSnapshotModifyTime = entry.mModifyTime;
        d->m_PointInTimeRecoveryLogPosition = entry.mLogPosition;
        d->m_PointInTimeRecoverySnapshotLogPosition = entry.mSnapshotLogPosition;
    }
    emit pointInTimeRecoverySnapshotsChanged(m_SpaceID);
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::createAndInsertLocalUserEventsForPointInTimeRecovery()
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    switch (d->m_Phase) {
    case P_INIT_JOIN:
    case P_INIT_RECOVER:
    case P_JOINING:
    case P_RECOVERING:
    case P_UNPURGE_SPACE_IN_FS:
    case P_UNPURGING_SPACE_IN_FS:
    case P_UNPURGING_SPACE_FROM_BACKUP:
    case P_JOINING_FROM_SNAPSHOT:
    case P_RECOVERING_FROM_SNAPSHOT:
        if (d->m_Mode == M_PointInTimeRecovery)
            break;
        return failed("ok", __FILE__, __LINE__);
    default:
        return failed("ok", __FILE__, __LINE__);
    }
    const CSpaceUser* user = d->m_Users.value(d->m_LocalUser, nullptr);
    if (!user)
        return failed("user", __FILE__, __LINE__);
    // The restored state must already hold this member as an administrator:
    // events in another member's name (an invitation, a rights grant) would
    // be forged, and would leave with the outgoing queue once the Space is
    // back in normal mode. Without that standing the rollback stays open to
    // those who were administrators at the snapshot's time.
    const bool kicked = user->getUserStatus() == CSpaceUser::U_KICKED;
    if (kicked || !CRightMap::isAdmin(user->getUserRights(d->m_SpaceOwner, true))) {
        KL_WARNING << "point-in-time recovery: the local member is no administrator of the restored state"
                   << m_SpaceID << (kicked ? "kicked" : "without administrator rights");
        return false;
    }
    const CUserDevice* device = d->m_LocalDevice ? user->getDevice(d->m_LocalDevice) : nullptr;
    if (!device)
        return failed("dev", __FILE__, __LINE__);

    const QDateTime now = CDBAPI::nowDateTime().toUTC();
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;

    CEvent join(CEvent::ET_JoinSpace);
    join.m_Header.initHeader(m_SpaceID);
    join.setEventTimeStamp(now);
    join.m_JoinSpaceEvent.setJoinSpaceTime(now);
    join.m_JoinSpaceEvent.setUserName(user->getUserName());
    join.m_JoinSpaceEvent.setRegServerName(user->getRegServerName());
    join.m_JoinSpaceEvent.setRegistrationEmail(user->getRegEmail());
    join.m_JoinSpaceEvent.setUserGlobalID(device->getDeviceGlobalID().toUtf8());
    join.m_JoinSpaceEvent.setRegDeviceID(device->getRegServerDeviceID());
    join.m_JoinSpaceEvent.setDeviceCatagory(static_cast<unsigned int>(device->getCategory()));
    join.m_JoinSpaceEvent.setDeviceName(device->getName());
    join.m_JoinSpaceEvent.setDeviceType(device->getType());
    join.m_JoinSpaceEvent.setUserRights(CRightMap::ERightFlags(CRightMap::s_AdministratorRights));

    CDBLog entry;
    entry.setType(CDBLogType::LT_UserJoined);
    entry.setTimestamp(join.getEventTimeStamp());
    entry.setSpaceID(m_SpaceID);
    entry.setUserID(user->getUserID());
    entry.setAddressID(user->getAddressID());
    entry.setDeviceID(device->getDeviceID());
    entry.setDetailString(0, user->getUserName());
    entry.setDetailString(1, user->getRegEmail());
    entry.addMeta(CDBLogMetaType::LMT_UserID, user->getUserID());
    entry.addMeta(CDBLogMetaType::LMT_AddressID, user->getAddressID());
    entry.addMeta(CDBLogMetaType::LMT_NewUserRights, CRightMap::s_AdministratorRights);
    if (!entry.insert())
        return failed("ok", __FILE__, __LINE__);
    join.m_Header.setLogID(entry.getID());
    join.m_Header.setEventOrigin(CEventType::EO_Log);

    const QByteArray form = join.storeForDB();
    CDBAPI api;
    if (form.isNull() || !api.insertEventOut(m_SpaceID, form, CTransferTypes::DB_TRANSFERIN_MESSAGE) ||
        !api.insertEventIn(m_SpaceID, form, CTransferTypes::DB_TRANSFERIN_MESSAGE))
        return false;
    return transaction.commit();
}

bool CSpace::startCurrentPointInTimeRecovery()
{
    if (!CRightMap::isAdmin(getLocalUserRights(true)))
        return failed("CRightMap::isAdmin(getLocalUserRights())", __FILE__, __LINE__);
    if (getPhase() != P_PIT_RECOVERED)
        return failed("getPhase() == P_PIT_RECOVERED", __FILE__, __LINE__);
    const quint64 snapshotID = getPointInTimeSnapshotID();
    if (!snapshotID)
        return failed("getPointInTimeSnapshotID()", __FILE__, __LINE__);
    if (!fitsServerSnapshotID(snapshotID))
        return failed("getPointInTimeSnapshotID() <= 0xFFFFFFFF", __FILE__, __LINE__);
    if (isDataRetentionDeleteGuardEnabled())
        return failed("!isDataRetentionDeleteGuardEnabled()", __FILE__, __LINE__);
    if (!isZODa3Compatible() || !isServer37orLater())
        return false;
    setRecoverPointInTimeSnapshotRequested(true);
    if (CSpaceManager* manager = CSpaceManager::instance())
        manager->schedulePhaseTaskAsap();
    return true;
}

bool CSpace::commitCurrentPointInTimeRecovery()
{
    if (!CRightMap::isAdmin(getLocalUserRights(true)))
        return failed("CRightMap::isAdmin(getLocalUserRights())", __FILE__, __LINE__);
    if (getPhase() != P_PIT_RECOVERED)
        return failed("getPhase() == P_PIT_RECOVERED", __FILE__, __LINE__);
    const quint64 snapshotID = getPointInTimeSnapshotID();
    if (!snapshotID)
        return failed("getPointInTimeSnapshotID()", __FILE__, __LINE__);
    if (!fitsServerSnapshotID(snapshotID))
        return failed("getPointInTimeSnapshotID() <= 0xFFFFFFFF", __FILE__, __LINE__);
    if (!isZODa3Compatible() || !isServer37orLater() || !isRecoverPointInTimeSnapshotRequested() ||
        !isLogPollerReadyForRecoverPointInTimeSnapshot())
        return false;
    {
        KL_SPACE_LOCK(LK_Read);
        if (!d->m_PointInTimeSnapshots.contains(d->m_PointInTimeSnapshotID))
            return failed("d->m_PointInTimeSnapshotID && "
                          "d->m_PointInTimeRecoverySnapshots.contains(d->m_PointInTimeSnapshotID)",
                          __FILE__, __LINE__);
    }

    // The server rolls back first: until it has, nothing local may move, so
    // a refused restore leaves positions and read confirmations as they were.
    ATransfer result;
    bool ok = false;
    {
        const std::unique_ptr<CHostTransfer> transfer = makeTransfer();
        ok = transfer->restSnap(m_SpaceID, getSpaceURL(), getSpaceServerFlags(), getRestoreID(),
                                static_cast<quint32>(snapshotID), registrationUserName());
        result = transfer->m_Result;
    }
    if (!ok) {
        printDebugResult(result);
        bool restoreApplied = false;
        setLastResult(result, restoreApplied, SST_Log, E_OFFLINE_LOG);
        setRecoverPointInTimeSnapshotRequested(false);
        refreshPointInTimeRecoverySnapshots();
        return false;
    }

    QSet<unsigned int> versionIDs;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (!d->m_PointInTimeSnapshots.contains(d->m_PointInTimeSnapshotID))
            return failed("d->m_PointInTimeSnapshotID && "
                          "d->m_PointInTimeRecoverySnapshots.contains(d->m_PointInTimeSnapshotID)",
                          __FILE__, __LINE__);
        const ATransfer::CSpacePITSnapshotData& entry = d->m_PointInTimeSnapshots[d->m_PointInTimeSnapshotID];
        const QDateTime cut = entry.mModifyTime.isValid() ? entry.mModifyTime : entry.mCreateTime;
        bool changed = false;
        if (!setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, d->m_PointInTimeRecoveryLogPosition, true,
                            &changed) ||
            !setLogPosition(CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE,
                            d->m_PointInTimeRecoverySnapshotLogPosition, true, &changed)) {
            KL_CRITICAL << "point-in-time recovery: the server restored the snapshot, the log positions failed"
                        << m_SpaceID;
            return false;
        }
        if (d->m_SpaceFlags.testFlag(SF_ReadConfirmation)) {
            CDBTransactionGuard transaction;
            CDBAPI api;
            unsigned long long maxRemoteID = 0;
            if (!transaction.begin() || !api.resetVersionOpenTimes(m_SpaceID, cut, false, versionIDs) ||
                !api.deleteReadConfirmationsBySpaceID(m_SpaceID, cut, false) ||
                !api.getAndSetReadConfirmationMaxRemoteID(m_SpaceID, maxRemoteID) || !transaction.commit()) {
                KL_CRITICAL << "point-in-time recovery: the read confirmations could not be rolled back"
                            << m_SpaceID;
                return false;
            }
            d->m_LastReadConfirmationRemoteID = maxRemoteID;
        }
    }
    printDebugResult(result);
    bool restoreApplied = false;
    setLastResult(result, restoreApplied, SST_Log, E_OFFLINE_LOG);
    if (!versionIDs.isEmpty()) {
        CVersionIDList ids;
        for (unsigned int id : qAsConst(versionIDs))
            ids.append(id);
        CGuiItemCacheService::current()->invalidateVersions(versionIDs);
        emit readConfirmationsChanged(m_SpaceID, ids);
    }
    return initBlobCleanup();
}
