// Members and devices of a Space, its log positions and the state that
// later parts (snapshots, statistics, the host-server protocol v3, scans)
// set and the task predicates read.
#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CMember.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePrivate.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CHostTransfer.h"

#include <QDateTime>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

// ---- Members ------------------------------------------------------------------------------

QMap<quint32, CSpaceUser*> CSpace::getUsers() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Users;
}

CSpaceUser* CSpace::getUser(quint32 userID) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Users.value(userID, nullptr);
}

CUserDevice* CSpace::getLocalDevice() const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_LocalUser, nullptr);
    return user && d->m_LocalDevice ? user->getDevice(d->m_LocalDevice) : nullptr;
}

QString CSpace::getLocalDeviceGlobalID() const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_LocalUser, nullptr);
    const CUserDevice* device = user && d->m_LocalDevice ? user->getDevice(d->m_LocalDevice) : nullptr;
    return device ? device->getDeviceGlobalID() : QString();
}

bool CSpace::getMemberByGlobalDeviceID(const QString& deviceGlobalID, CMember& member) const
{
    KL_SPACE_LOCK(LK_Read);
    member = d->m_DeviceMap.getMember(deviceGlobalID);
    return member.isValid();
}

bool CSpace::getMemberByDeviceID(quint32 deviceID, CMember& member) const
{
    KL_SPACE_LOCK(LK_Read);
    member = d->m_DeviceMap.getMember(deviceID);
    return member.isValid();
}

bool CSpace::getLocalMember(CMember& member) const
{
    return getMemberByDeviceID(getLocalDeviceID(), member);
}

QString CSpace::getDeviceGlobalIDByDeviceID(quint32 deviceID) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_DeviceMap.getDeviceGlobalID(deviceID);
}

CRightMap::ERightFlags CSpace::getLocalUserRights(bool ownerAsAdministrator) const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_LocalUser, nullptr);
    if (!user)
        return CRightMap::ERightFlags();
    if (!ownerAsAdministrator && user->isInboxUser())
        return CRightMap::ERightFlags(CRightMap::s_ReadWriteRights);
    return ownerAsAdministrator ? user->getUserRights(d->m_SpaceOwner, true) : user->getStoredRights();
}

// ---- Log positions --------------------------------------------------------------------------

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getLogPositionNoLock(const QString& text) const
{
    return ::getLogPosition(d->m_SpaceUrl, text, static_cast<int>(d->m_LogPageSize));
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getLogPosition(QString text) const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(text);
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getLogPosition(CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? d->m_LogPosition
                                                                             : d->m_SnapshotLogPosition);
}

QString CSpace::getLogPositionText(CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    return type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? d->m_LogPosition : d->m_SnapshotLogPosition;
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getBlobCleanupLogPosition(CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? d->m_BlobCleanupLogPosition
                                                                             : d->m_BlobCleanupSnapshotLogPosition);
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getPointInTimeRecoveryLogPosition(CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(type == CTransferTypes::DB_TRANSFERIN_MESSAGE
                                    ? d->m_PointInTimeRecoveryLogPosition
                                    : d->m_PointInTimeRecoverySnapshotLogPosition);
}

bool CSpace::setLogPosition(CTransferTypes::Type type, const QString& position, bool storeInDB, bool* changed)
{
    if (changed)
        *changed = false;
    if (type != CTransferTypes::DB_TRANSFERIN_MESSAGE && type != CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE) {
        klPrintAssert("(logType == CTransferTypes::DB_TRANSFERIN_MESSAGE) || (logType == "
                      "CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE)",
                      __FILE__, __LINE__);
        return false;
    }
    const bool message = type == CTransferTypes::DB_TRANSFERIN_MESSAGE;
    bool moved = false;
    {
        KL_SPACE_LOCK(storeInDB ? LK_DatabaseWrite : LK_Write);
        QString& stored = message ? d->m_LogPosition : d->m_SnapshotLogPosition;
        const QSharedPointer<ATransferProtocol::CLogPos> next = getLogPositionNoLock(position);
        const QSharedPointer<ATransferProtocol::CLogPos> current = getLogPositionNoLock(stored);
        // Without position objects (no storage protocol with positions) the
        // texts decide.
        const bool same = next && current ? next->isSamePosition(*current) : position == stored;
        if (!same) {
            if (storeInDB && !CDBAPI().updateLogPosition(m_SpaceID, position, type))
                return false;
            stored = position;
            moved = true;
        }
    }
    if (changed)
        *changed = moved;
    if (moved && message)
        emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::hasReachedMaxLogPos(CTransferTypes::Type type, bool pointInTime) const
{
    KL_SPACE_LOCK(LK_Read);
    if (d->m_Mode != M_PointInTimeRecovery && d->m_Phase != P_CLEANUP_BLOBS)
        return false;
    if (pointInTime ? d->m_Mode != M_PointInTimeRecovery : d->m_Phase != P_CLEANUP_BLOBS) {
        klPrintAssert("pit ? (d->m_Mode == M_PointInTimeRecovery) : (d->m_Phase == P_CLEANUP_BLOBS)", __FILE__,
                      __LINE__);
        return false;
    }
    const bool message = type == CTransferTypes::DB_TRANSFERIN_MESSAGE;
    const QString& target = pointInTime ? (message ? d->m_PointInTimeRecoveryLogPosition
                                                   : d->m_PointInTimeRecoverySnapshotLogPosition)
                                        : (message ? d->m_BlobCleanupLogPosition : d->m_BlobCleanupSnapshotLogPosition);
    const QSharedPointer<ATransferProtocol::CLogPos> targetPos = getLogPositionNoLock(target);
    const QSharedPointer<ATransferProtocol::CLogPos> storedPos =
        getLogPositionNoLock(message ? d->m_LogPosition : d->m_SnapshotLogPosition);
    // Positions that cannot be made into objects cannot be compared.
    if (!targetPos || !storedPos)
        return false;
    return !(*storedPos < *targetPos);
}

// ---- State set by later parts ----------------------------------------------------------------

bool CSpace::isSnapshotRequested() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_SnapshotRequested;
}

void CSpace::setSnapshotRequested(bool requested)
{
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_SnapshotRequested == requested)
            return;
        d->m_SnapshotRequested = requested;
        if (!requested)
            d->m_LogPollerReadyForSnapshot = false;
    }
    emit snapshotRequested(requested);
}

bool CSpace::isSnapshotInProgress() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_SnapshotInProgress;
}

void CSpace::setSnapshotInProgress(bool inProgress)
{
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_SnapshotInProgress == inProgress)
            return;
        d->m_SnapshotInProgress = inProgress;
    }
    emit snapshotInProgress(inProgress);
}

bool CSpace::isLogPollerReadyForSnapshot() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_LogPollerReadyForSnapshot;
}

void CSpace::setLogPollerReadyForSnapshot(bool ready)
{
    KL_SPACE_LOCK(LK_Write);
    d->m_LogPollerReadyForSnapshot = ready;
}

bool CSpace::isRecoverToPointInTimeSnapshotRequested() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_RecoverToPointInTimeSnapshotRequested;
}

void CSpace::setRecoverToPointInTimeSnapshotRequested(bool requested)
{
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_RecoverToPointInTimeSnapshotRequested == requested)
            return;
        d->m_RecoverToPointInTimeSnapshotRequested = requested;
        if (!requested)
            d->m_LogPollerReadyForRecoverPointInTimeSnapshot = false;
    }
    emit recoverToPointInTimeSnapshotRequested(requested);
}

bool CSpace::isLogPollerReadyForRecoverPointInTimeSnapshot() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_LogPollerReadyForRecoverPointInTimeSnapshot;
}

void CSpace::setLogPollerReadyForRecoverPointInTimeSnapshot(bool ready)
{
    KL_SPACE_LOCK(LK_Write);
    d->m_LogPollerReadyForRecoverPointInTimeSnapshot = ready;
}

bool CSpace::isCleanupBlobsRequested() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_CleanupBlobsRequested;
}

void CSpace::setCleanupBlobsRequested(bool requested)
{
    {
        KL_SPACE_LOCK(LK_Write);
        d->m_CleanupBlobsRequested = requested;
        if (!requested)
            d->m_LogPollerReadyForCleanupBlobs = false;
    }
    if (requested)
        scheduleLogPollerAsap();
}

bool CSpace::isLogPollerReadyForCleanupBlobs() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_LogPollerReadyForCleanupBlobs;
}

void CSpace::setLogPollerReadyForCleanupBlobs(bool ready)
{
    {
        KL_SPACE_LOCK(LK_Write);
        d->m_LogPollerReadyForCleanupBlobs = ready;
    }
    if (ready) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->schedulePhaseTaskAsap();
    }
}

qint64 CSpace::getStatsSetTime() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_StatsSetTime;
}

void CSpace::setStatsSetTime(qint64 ms)
{
    KL_SPACE_LOCK(LK_Write);
    d->m_StatsSetTime = ms;
}

bool CSpace::hasStatisticsRetrievedFromServer() const
{
    KL_SPACE_LOCK(LK_Read);
    if (d->m_SpaceUrl.getType() == CTransferUrl::eDAV || d->m_SpaceUrl.getUserName().toULongLong() == 0)
        return true;
    return d->m_StatsSetTime != 0;
}

bool CSpace::isZODa3Compatible() const
{
    QString key;
    {
        KL_SPACE_LOCK(LK_Read);
        if (!d->m_ZODa3Compatible)
            return false;
    }
    key = getEncodedServerString();
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager || key.isEmpty())
        return false;
    const CDBHost host = manager->getHostInfo(key);
    const QString userName = ALoginAccount::current()->getRegUserName();
    if (userName.isEmpty() || host.getEncryptedUrl().isEmpty())
        return false;
    if (host.getUrl(userName).getType() != CTransferUrl::eKL2)
        return false;
    const int major = host.getServerVersionMajor();
    const int minor = host.getServerVersionMinor();
    const int patch = host.getServerVersionPatch();
    return major > 3 || (major == 3 && (minor > 5 || (minor == 5 && patch >= 4)));
}

void CSpace::setZODa3SpaceIsCompatible(bool compatible)
{
    if (compatible == isZODa3Compatible())
        return;
    {
        KL_SPACE_LOCK(LK_Write);
        d->m_ZODa3Compatible = compatible;
        if (!compatible) {
            d->m_SpaceStatus[1] = d->m_SpaceStatus[0];
            d->m_SpaceStatus[0] = 0;
        }
    }
    emit doSpaceModified(m_SpaceID);
    toggleTransferTasks();
}

bool CSpace::useZODa3() const
{
    {
        KL_SPACE_LOCK(LK_Read);
        if (d->m_SpaceUrl.getType() != CTransferUrl::eKL2)
            return false;
    }
    if (!isZODa3Compatible())
        return false;
    CSettings* settings = CSettings::instance();
    return !settings || settings->getSettingAsString(CSetting::EnableZoda3) != QLatin1String("false");
}

quint64 CSpace::getZODa3NextPollTime() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_ZODa3NextPollTime;
}

void CSpace::setZODa3NextPollTime(quint64 ms)
{
    KL_SPACE_LOCK(LK_Write);
    d->m_ZODa3NextPollTime = ms;
}

bool CSpace::hasZODa3SpaceSetting(const QString& name) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_ZODa3SpaceSettings.contains(name);
}

void CSpace::setZODa3SpaceSetting(const QString& name, const QVariant& value)
{
    KL_SPACE_LOCK(LK_Write);
    if (value.isValid())
        d->m_ZODa3SpaceSettings.insert(name, value);
    else
        d->m_ZODa3SpaceSettings.remove(name);
}

bool CSpace::hasAnyRescanError() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_HasRescanError;
}

void CSpace::setHasRescanError(bool on)
{
    KL_SPACE_LOCK(LK_Write);
    d->m_HasRescanError = on;
}
