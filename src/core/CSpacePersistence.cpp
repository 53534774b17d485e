// The Space's row: loading, reloading, the two encrypted columns and the
// setters of stored values. Each setter compares first, writes its column
// under lock type 3 and changes memory only after the write succeeded.
#include "core/CSpace.h"

#include "RegServerCom/CRegRepository.h"
#include "core/AGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CSpacePrivate.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBSnapshot.h"
#include "db/CDBTransactionGuard.h"
#include "db/CQDateTimeConverter.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/AArchiveManager.h"
#include "sync/CArchiverTask.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"
#include "transfer/ATransferManager.h"

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

QDateTime timeColumn(CDBQuery& row, const char* column, CQDateTimeConverter::AllowZero allowZero)
{
    return CQDateTimeConverter::convertDoubleToQDateTime(
        row.valueAsDouble(QLatin1String(column), nullptr, true), allowZero);
}

// An invalid time lies before every valid one.
bool isEarlier(const QDateTime& stored, const QDateTime& time)
{
    if (!time.isValid())
        return false;
    return !stored.isValid() || stored < time;
}

CRightMap::ERightFlags creatorRights(const CSpaceUser* user)
{
    if (user->isMasterUser())
        return CRightMap::ERightFlags(CRightMap::s_MasterUserRights);
    if (user->isInboxUser())
        return CRightMap::ERightFlags(CRightMap::s_ReadWriteRights);
    return CRightMap::ERightFlags(CRightMap::s_AdministratorRights);
}

} // namespace

// ---- Loading ------------------------------------------------------------------------------

bool CSpace::setSpaceDetails(CDBQuery& row)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    d->m_Statistics.initFromDB();
    return loadFromRow(row);
}

bool CSpace::loadFromRow(CDBQuery& row)
{
    CSettings* settings = CSettings::instance();
    const bool fileSync = settings && settings->isSyncToFileSystemSupported();
    {
        // 1. The columns.
        const quint32 id = row.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        if (id != m_SpaceID)
            klPrintAssert("id == m_SpaceID", __FILE__, __LINE__);
        d->m_HostID = row.valueAsUInt(QStringLiteral("HostID"), nullptr, true);
        decodePhase(row.valueAsUInt(QStringLiteral("Phase"), nullptr, true), d->m_Phase, d->m_PhaseOptions);
        d->m_Mode = static_cast<Mode>(row.valueAsUInt(QStringLiteral("Mode"), nullptr, true));
        d->m_SpaceFlags = SpaceFlags(row.valueAsUInt(QStringLiteral("Flags"), nullptr, true));
        d->m_OriginalName = row.valueAsString(QStringLiteral("OriginalName"), nullptr, true);
        d->m_GlobalSpaceID = row.valueAsByteArray(QStringLiteral("GlobalID"), nullptr, true);
        d->m_LocalUser = row.valueAsUInt(QStringLiteral("LocalUser"), nullptr, true);
        d->m_LocalDevice = row.valueAsUInt(QStringLiteral("LocalDevice"), nullptr, true);
        d->m_SpaceRoot = CPath(row.valueAsString(QStringLiteral("SpaceRoot"), nullptr, true));
        d->m_PreviousSpaceRoot = CPath(row.valueAsString(QStringLiteral("PreviousSpaceRoot"), nullptr, true));
        d->m_BackupSpaceRoot = CPath(row.valueAsString(QStringLiteral("BackupSpaceRoot"), nullptr, true));
        d->m_SpaceCreator = row.valueAsUInt(QStringLiteral("SpaceCreator"), nullptr, true);
        d->m_SpaceOwner = row.valueAsUInt(QStringLiteral("SpaceOwner"), nullptr, true);
        d->m_LogPosition = row.valueAsString(QStringLiteral("LogPosition"), nullptr, true);
        d->m_SnapshotLogPosition = row.valueAsString(QStringLiteral("SnapshotLogPosition"), nullptr, true);
        d->m_PointInTimeRecoveryLogPosition =
            row.valueAsString(QStringLiteral("PointInTimeRecoveryLogPosition"), nullptr, true);
        d->m_PointInTimeRecoverySnapshotLogPosition =
            row.valueAsString(QStringLiteral("PointInTimeRecoverySnapshotLogPosition"), nullptr, true);
        d->m_PointInTimeSnapshotID = row.valueAsULongLong(QStringLiteral("PointInTimeSnapshotID"), nullptr, true);
        d->m_PointInTimeSnapshotCreateTime =
            timeColumn(row, "PointInTimeSnapshotCreateTime", CQDateTimeConverter::ZeroIsNull);
        d->m_PointInTimeSnapshotModifyTime =
            timeColumn(row, "PointInTimeSnapshotModifyTime", CQDateTimeConverter::ZeroIsNull);
        d->m_BlobCleanupLogPosition = row.valueAsString(QStringLiteral("BlobCleanupLogPosition"), nullptr, true);
        d->m_BlobCleanupSnapshotLogPosition =
            row.valueAsString(QStringLiteral("BlobCleanupSnapshotLogPosition"), nullptr, true);
        d->m_TransferEnabled = (row.valueAsUInt(QStringLiteral("TransferEnabled"), nullptr, true) & 1u) != 0;
        d->m_RestoreID = row.valueAsULongLong(QStringLiteral("RestoreID"), nullptr, true);
        d->m_GlobalServerID = row.valueAsByteArray(QStringLiteral("DepotGlobalID"), nullptr, true);
        d->m_ServerVersionCount = row.valueAsUInt(QStringLiteral("ServerVersionCount"), nullptr, true);
        d->m_LogPageSize = row.valueAsUInt(QStringLiteral("LogPageSize"), nullptr, true);
        d->m_CreationTime = timeColumn(row, "CreationTime", CQDateTimeConverter::ZeroIsEpoch);
        d->m_ReadConfirmationStartTime = timeColumn(row, "ReadConfirmationStartTime", CQDateTimeConverter::ZeroIsNull);
        d->m_ReadConfirmationMaxAge = row.valueAsLongLong(QStringLiteral("ReadConfirmationMaxAge"), nullptr, true);
        d->m_LastReadConfirmationRemoteID =
            row.valueAsULongLong(QStringLiteral("LastReadConfirmationRemoteID"), nullptr, true);
        d->m_ReadConfirmationMode =
            static_cast<ReadConfirmationMode>(row.valueAsUInt(QStringLiteral("ReadConfirmationMode"), nullptr, true));
        d->m_DownloadNetworkConnection = static_cast<CNetworkState::NetworkConnection>(
            row.valueAsUInt(QStringLiteral("DownloadNetworkConnection"), nullptr, true));
        d->m_DataRetentionType =
            static_cast<DataRetentionType>(row.valueAsUInt(QStringLiteral("DataRetentionType"), nullptr, true));
        d->m_DataRetentionPeriod = row.valueAsUInt(QStringLiteral("DataRetentionPeriod"), nullptr, true);
        d->m_DefaultJoinMode =
            static_cast<DefaultJoinMode>(row.valueAsInt(QStringLiteral("DefaultJoinMode"), nullptr, true));
        if (fileSync) {
            d->m_ScanInterval = row.valueAsULongLong(QStringLiteral("ScanInterval"), nullptr, true);
            d->m_ScanMode = static_cast<ScanMode>(row.valueAsUInt(QStringLiteral("ScanMode"), nullptr, true));
            d->m_ScanOptions = row.valueAsUInt(QStringLiteral("ScanOptions"), nullptr, true);
        }
    }

    CDBAPI api;
    // 2. The versions waiting for their blob.
    {
        CDBQuery delayed = api.getFilesWithDelayedVersion(m_SpaceID);
        m_DelayedVersionsCount.store(delayed.isActive() ? static_cast<quint32>(delayed.getRows()) : 0);
    }
    // 3.
    d->m_LastServerChangeRemoteID = row.valueAsULongLong(QStringLiteral("LastServerChangeRemoteID"), nullptr, true);
    // 4.
    if (d->m_SpaceCreator == 0)
        setSpaceCreatorInDB(d->m_SpaceOwner);
    // 5.
    setEncryptedSpaceDetails(row, false);
    // 6.
    if (fileSync && d->m_Mode != M_Archived && !d->m_SpaceRoot.isEmpty())
        d->m_VolumeInfo = CFSVolumeInfo::getVolumeInfoByPath(d->m_SpaceRoot, false);
    // 7. The root folder row.
    {
        CDBQuery root = api.getFile(m_SpaceID, QString(), QStringLiteral("/"));
        if (!root.checkRows(CDBQuery::ZeroOrOne))
            klPrintAssert("spaceRoot.checkRows(CDBQuery::NoneOrSingle)", __FILE__, __LINE__);
        quint32 rootID = 0;
        if (root.isActive() && root.first())
            rootID = root.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        m_LocalSpaceRootFileID.store(rootID);
    }
    // The Space folder's identity, as far as this device knows it.
    if (fileSync)
        loadRootIdentity();
    // 8. The members and their devices.
    {
        CDBQuery users = api.getSpaceUsers(m_SpaceID, CDBGlobal::LIMIT_None, 0);
        while (users.isActive() && users.next()) {
            CSpaceUser* user = new CSpaceUser();
            if (!user->setUserDetails(users, d->m_DeviceMap)) {
                delete user;
                continue;
            }
            delete d->m_Users.value(user->getUserID(), nullptr);
            d->m_Users.insert(user->getUserID(), user);
        }
    }
    // 9. and 10.
    const CRightMap::ERightFlags rights = getLocalUserRights(true);
    setIsReadOnlySpace(!(rights & CRightMap::eFileChange), false);
    d->m_TrashExpiry = (rights & CRightMap::eFileDeleteFinally)
                           ? row.valueAsInt(QStringLiteral("TrashExpiry"), nullptr, true)
                           : 0;
    // 11. A time never stored becomes the load time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime lastView = timeColumn(row, "LastViewTime", CQDateTimeConverter::ZeroIsNull);
    const QDateTime recent = timeColumn(row, "RecentActivityTime", CQDateTimeConverter::ZeroIsNull);
    d->m_LastViewTime = lastView;
    d->m_RecentActivityTime = recent;
    if (!lastView.isValid())
        setLastViewTime(now, false);
    if (!recent.isValid())
        setRecentActivityTime(now, false);
    // 12.
    setNewCommentsCount(api.getNewCommentsBetweenTimestamps(m_SpaceID, d->m_LastViewTime, now), true);
    // 14. The newest local snapshot that is not lost.
    const CDBSnapshot snapshot = CDBSnapshot::getMostRecentSnapshot(
        this, {CSnapshot::New, CSnapshot::Uploading, CSnapshot::Uploaded, CSnapshot::Synced, CSnapshot::Uploaded_And_Synced},
        0);
    d->m_MostRecentSnapshotLogPosition = snapshot.getSpaceLogPosition();
    return true;
}

void CSpace::setEncryptedSpaceDetails(CDBQuery& row, bool notify)
{
    {
        KL_SPACE_LOCK(LK_Write);
        QByteArray url;
        QByteArray key;
        if (decryptSpaceField(row.valueAsByteArray(QStringLiteral("URL"), nullptr, true), url))
            decryptSpaceField(row.valueAsByteArray(QStringLiteral("SpaceKey"), nullptr, true), key);
        if (!url.isEmpty())
            d->m_SpaceUrl.setEncodedUrl(url);
        d->m_SpaceKey = QString::fromLatin1(key);
    }
    if (notify)
        emit doSpaceModified(m_SpaceID);
}

bool CSpace::reinitFromDB()
{
    CDBQuery row = CDBAPI().getOneSpace(m_SpaceID, 0);
    if (!row.isActive() || !row.first())
        return false;
    return reinitFromRow(row);
}

bool CSpace::reinitFromRow(CDBQuery& row)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (!row.isValid())
            return false;
        CSpacePrivate* old = d;
        d = new CSpacePrivate(m_SpaceID);
        // What the reload keeps: the server's snapshots, the ZODa3 flag and
        // the Space's service objects (their state is reset below).
        d->m_PointInTimeSnapshots = old->m_PointInTimeSnapshots;
        d->m_Statistics = old->m_Statistics;
        d->m_GuiEventManager = std::move(old->m_GuiEventManager);
        d->m_DelayedEventManager = std::move(old->m_DelayedEventManager);
        d->m_VersionCache = std::move(old->m_VersionCache);
        d->m_SpaceFileCache = std::move(old->m_SpaceFileCache);
        delete old;
        loadFromRow(row);
        // The statistics are fetched again; the coordination flags of the
        // old state go with it.
        d->m_Statistics.setSetTime(0);
        d->m_Statistics.setRequested(true);
        resetCoordinationFlags();
        // The settings are read from the server again, and the log is polled
        // as soon as possible.
        m_SettingsRetrievedFromServer.store(false);
        m_ZODa3NextPollTime.store(0);
    }
    resetAfterReload();
    setEnabled(true);
    return true;
}

void CSpace::reset()
{
    resetAfterReload();
}

void CSpace::resetAfterReload()
{
    CSettings* settings = CSettings::instance();
    if (settings && settings->isSyncToFileSystemSupported()) {
        {
            KL_SPACE_LOCK(LK_Write);
            d->m_FSNotifications.getAll(true);
            d->m_RescanErrors.reset();
        }
        m_ArchiverTask->initialize();
    }
    if (CDelayedEventManager* delayed = getDelayedEventManager())
        delayed->initialize();
    if (CGuiEventManager* gui = getGuiEventManager())
        gui->removeAll();
}

// ---- The encrypted columns -------------------------------------------------------------------

bool CSpace::encryptDatabaseField(const QByteArray& plain, QByteArray& encrypted)
{
    if (plain.isEmpty() || plain == QByteArray("-")) {
        encrypted = plain;
        return true;
    }
    CLocalCrypter crypter;
    if (!crypter.encrypt(CTask::isApplicationRunning, plain, encrypted)) {
        KL_CRITICAL << "Unabled to encrypt space field data";
        encrypted.clear();
        return false;
    }
    return true;
}

bool CSpace::decryptDatabaseField(const QByteArray& encrypted, QByteArray& plain)
{
    plain.clear();
    if (encrypted.isEmpty() || encrypted == QByteArray("-"))
        return false;
    CLocalCrypter crypter;
    if (!crypter.decrypt(CTask::isApplicationRunning, encrypted, plain)) {
        plain.clear();
        return false;
    }
    return !plain.isEmpty();
}

bool CSpace::decryptSpaceField(const QByteArray& encrypted, QByteArray& plain)
{
    const bool ok = decryptDatabaseField(encrypted, plain);
    if (ok)
        unsetSpaceError(E_KEY_UNREADABLE, true);
    else
        setSpaceError(E_KEY_UNREADABLE, true);
    return ok;
}

// ---- Setters of one column -------------------------------------------------------------------

bool CSpace::setHostID(quint32 hostID)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_HostID == hostID)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("HostID"), hostID))
            return false;
        d->m_HostID = hostID;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setMode(Mode mode)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_Mode == mode)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("Mode"), static_cast<unsigned int>(mode)))
            return false;
        d->m_Mode = mode;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setSpaceFlags(SpaceFlags flags)
{
    bool makeAvailable = false;
    bool withdraw = false;
    bool cleanArchive = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        const SpaceFlags old = d->m_SpaceFlags;
        if (old == flags)
            return true;
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.updateSpaceValueUInt(m_SpaceID, QStringLiteral("Flags"), static_cast<unsigned int>(flags)))
            return false;
        switch (d->m_Phase) {
        case P_ACTIVE:
        case P_ACTIVE_IMPORT_SPACE_FROM_FS:
        case P_UNPURGING_SPACE_IN_FS:
        case P_UNPURGING_SPACE_FROM_BACKUP:
        case P_PIT_RECOVERED:
            if (d->m_PhaseOptions.testFlag(PF_Export)) {
                makeAvailable = true;
            } else if (d->m_Mode != M_Archived) {
                makeAvailable = flags.testFlag(SF_OfflineAvailable);
                withdraw = old.testFlag(SF_OfflineAvailable) && !flags.testFlag(SF_OfflineAvailable);
                cleanArchive = !flags.testFlag(SF_OfflineAvailable);
            } else {
                cleanArchive = !flags.testFlag(SF_OfflineAvailable);
            }
            break;
        default:
            break;
        }
        if (makeAvailable && !api.setFilesOfflineAvailable(m_SpaceID, true))
            return false;
        if (withdraw && (!api.setFilesOfflineAvailable(m_SpaceID, false) ||
                         !api.resetVersionsOfflineAvailableAndOfflineArchived(m_SpaceID)))
            return false;
        if (!transaction.commit())
            return false;
        d->m_SpaceFlags = flags;
    }
    // What follows the stored change, once it is committed.
    if (withdraw)
        CTransferManagerService::current()->cancelDownloads(m_SpaceID, QList<QByteArray>());
    if (makeAvailable || withdraw) {
        CGuiItemCacheService::current()->invalidateSpace(m_SpaceID);
        scheduleOfflineAvailableSpaceTaskAsap();
    }
    if (cleanArchive)
        CArchiveManagerService::current()->cleanupArchive(false, false, false);
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setServerGlobalId(const QByteArray& globalID)
{
    {
        KL_SPACE_LOCK(LK_Read);
        if (d->m_GlobalServerID == globalID)
            return true;
    }
    KL_SPACE_LOCK(LK_DatabaseWrite);
    if (d->m_GlobalServerID == globalID)
        return true;
    if (!CDBAPI().updateSpaceValueByteArray(m_SpaceID, QStringLiteral("DepotGlobalID"), globalID))
        return false;
    d->m_GlobalServerID = globalID;
    return true;
}

bool CSpace::setSpaceURLInDB(const CTransferUrl& url, bool notify, bool flag)
{
    QByteArray globalID;
    bool refusedUploads = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (url == d->m_SpaceUrl)
            return true;
        QByteArray encrypted;
        if (!encryptDatabaseField(url.toLogicalProtocolString(CTransferUrl::AllComponents).toUtf8(), encrypted))
            return false;
        if (!CDBAPI().updateSpaceValueByteArray(m_SpaceID, QStringLiteral("URL"), encrypted))
            return false;
        // Memory follows the stored value only.
        d->m_SpaceUrl = url;
        globalID = d->m_GlobalSpaceID;
        refusedUploads = !d->m_UploadRefusalMessage.isEmpty();
    }
    // Uploads the old address refused for their size are tried at once at
    // the new one.
    if (refusedUploads)
        scheduleTransferOutAsap();
    if (CSpaceManager* manager = CSpaceManager::instance())
        manager->writeBackupFile();
    if (notify) {
        if (CRegRepository* repository = CRegRepository::current())
            repository->setParcelChange(QString::fromLatin1(globalID), CRegRepository::PA_UpdateSpaceData,
                                        CRegRepository::PS_Unchanged, flag);
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setSpaceRootInDB(const CPath& path, bool keepPrevious)
{
    const Phase phase = getPhase();
    const bool checkRoot = phase != P_INIT_JOIN && phase != P_INIT_RECOVER;
    if (path == getSpaceRoot()) {
        // Chosen again for a Space that misses it: the person says that
        // this folder is the Space's, whatever it holds now.
        if (checkRoot && hasSpaceError(E_ROOT_MISSING))
            adoptSpaceFolder(path);
        if (checkRoot)
            checkSpaceRoot(false, false);
        return true;
    }
    CSettings* settings = CSettings::instance();
    const bool fileSync = settings && settings->isSyncToFileSystemSupported();
    const CFSVolumeInfo volume =
        fileSync && !path.isEmpty() ? CFSVolumeInfo::getVolumeInfoByPath(path, false) : CFSVolumeInfo();
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.updateSpaceValueString(m_SpaceID, QStringLiteral("SpaceRoot"), path.absolutePathAndName(false, false)))
            return false;
        if (keepPrevious && !api.updateSpaceValueString(m_SpaceID, QStringLiteral("PreviousSpaceRoot"),
                                                        d->m_SpaceRoot.absolutePathAndName(false, false)))
            return false;
        if (!transaction.commit())
            return false;
        d->m_PreviousSpaceRoot = d->m_SpaceRoot;
        d->m_PreviousVolumeInfo = d->m_VolumeInfo;
        d->m_SpaceRoot = path;
        d->m_VolumeInfo = volume;
    }
    emit doSpaceModified(m_SpaceID);
    // A folder given as the Space's (made by the program, moved there, or
    // chosen by the person) is its own from now on.
    if (fileSync)
        adoptSpaceFolder(path);
    if (checkRoot)
        checkSpaceRoot(false, false);
    return true;
}

bool CSpace::setPreviousSpaceRootInDB(const CPath& path)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    if (path == d->m_PreviousSpaceRoot)
        return true;
    if (!CDBAPI().updateSpaceValueString(m_SpaceID, QStringLiteral("PreviousSpaceRoot"),
                                         path.absolutePathAndName(false, false)))
        return false;
    d->m_PreviousSpaceRoot = path;
    d->m_PreviousVolumeInfo = CFSVolumeInfo();
    return true;
}

bool CSpace::setBackupSpaceRootInDB(const CPath& path)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    if (path == d->m_BackupSpaceRoot)
        return true;
    if (!CDBAPI().updateSpaceValueString(m_SpaceID, QStringLiteral("BackupSpaceRoot"),
                                         path.absolutePathAndName(false, false)))
        return false;
    d->m_BackupSpaceRoot = path;
    d->m_BackupVolumeInfo = CFSVolumeInfo();
    return true;
}

bool CSpace::setSpaceCreatorInDB(quint32 userID)
{
    if (userID == 0)
        return true;
    bool changed = false;
    bool rightsChanged = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        CDBAPI api;
        if (CSpaceUser* user = d->m_Users.value(userID, nullptr)) {
            // A master user's rights stay as they are.
            const CRightMap::ERightFlags rights = creatorRights(user);
            if (!user->isMasterUser() && user->getStoredRights() != rights) {
                if (!api.updateUserUInt(userID, QStringLiteral("UserRights"), static_cast<unsigned int>(rights)))
                    return false;
                user->setUserDetails(user->getUserID(), user->getSpaceID(), user->getAddressID(),
                                     user->getUserName(), user->getUserStatus(), rights, user->getLastActiveTime());
                rightsChanged = true;
            }
        }
        if (d->m_SpaceCreator != userID) {
            if (!api.updateSpaceValueUInt(m_SpaceID, QStringLiteral("SpaceCreator"), userID))
                return false;
            d->m_SpaceCreator = userID;
            changed = true;
        }
    }
    // The creator's rights may have become the local user's.
    if (rightsChanged)
        followLocalUserRights();
    if (changed)
        emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setSpaceOwnerInDB(quint32 userID, bool setRights)
{
    bool changed = false;
    quint32 creator = 0;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_SpaceOwner != userID) {
            CDBAPI api;
            if (setRights) {
                if (CSpaceUser* user = d->m_Users.value(userID, nullptr)) {
                    const CRightMap::ERightFlags rights = creatorRights(user);
                    if (!user->isMasterUser() && user->getStoredRights() != rights) {
                        if (!api.updateUserUInt(userID, QStringLiteral("UserRights"),
                                                static_cast<unsigned int>(rights)))
                            return false;
                        user->setUserDetails(user->getUserID(), user->getSpaceID(), user->getAddressID(),
                                             user->getUserName(), user->getUserStatus(), rights,
                                             user->getLastActiveTime());
                    }
                }
            }
            if (!api.updateSpaceValueUInt(m_SpaceID, QStringLiteral("SpaceOwner"), userID))
                return false;
            d->m_SpaceOwner = userID;
            changed = true;
        }
        creator = d->m_SpaceCreator;
    }
    // The owner holds every right: a device restored without any (its user
    // was made before the log named the owner) may write from now on.
    if (changed)
        followLocalUserRights();
    if (changed)
        emit doSpaceModified(m_SpaceID);
    if (creator == 0)
        setSpaceCreatorInDB(userID);
    return true;
}

bool CSpace::setSpaceCreationTimeInDB(const QDateTime& time)
{
    if (!time.isValid())
        return true;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_CreationTime == time)
            return true;
        if (!CDBAPI().updateSpaceValueDouble(m_SpaceID, QStringLiteral("CreationTime"), timeValue(time)))
            return false;
        d->m_CreationTime = time;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setTransferStateInDB(bool enabled)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_TransferEnabled == enabled)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("TransferEnabled"), enabled ? 1u : 0u))
            return false;
        d->m_TransferEnabled = enabled;
        if (enabled) {
            d->m_Statistics.setSetTime(0);
            d->m_Statistics.setRequested(false);
        }
    }
    CTransferManagerService::current()->transferEnabled(m_SpaceID, enabled);
    if (enabled) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->scheduleStatisticsPollerAsap();
    } else if (isVirtualSpace()) {
        // A virtual Space's folder leaves the virtual file system.
        CSettings* settings = CSettings::instance();
        CPath target = settings ? settings->getSpacesPath() : CPath();
        target.append(CPath(getSpaceName()));
        const CPath newRoot = CSpacePhaseUtils::findNonExistingPath(target, true);
        const CPath root = getSpaceRoot();
        CDir folder(root.parent());
        if (folder.rename(root, newRoot)) {
            setSpaceRootInDB(newRoot, false);
            setSpaceFlags(getSpaceFlags() & ~SpaceFlags(SF_Virtual));
        } else {
            KL_WARNING << "Failed to rename" << root << newRoot;
        }
    }
    toggleTasks(false, false);
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setLastReadConfirmationRemoteID(quint64 id)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_LastReadConfirmationRemoteID == id)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("LastReadConfirmationRemoteID"),
                                           static_cast<unsigned long long>(id)))
            return false;
        d->m_LastReadConfirmationRemoteID = id;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setReadConfirmationMode(ReadConfirmationMode mode)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_ReadConfirmationMode == mode)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("ReadConfirmationMode"),
                                           static_cast<unsigned int>(mode)))
            return false;
        d->m_ReadConfirmationMode = mode;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setLastServerChangeRemoteID(quint64 id)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_LastServerChangeRemoteID == id)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("LastServerChangeRemoteID"),
                                           static_cast<unsigned long long>(id)))
            return false;
        d->m_LastServerChangeRemoteID = id;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setDownloadNetworkConnection(CNetworkState::NetworkConnection connection)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_DownloadNetworkConnection == connection)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("DownloadNetworkConnection"),
                                           static_cast<unsigned int>(connection)))
            return false;
        d->m_DownloadNetworkConnection = connection;
    }
    if (getDownloadNetworkConnection(true) != CNetworkState::NC_None)
        toggleDownloaderAndOfflineAvailableTask();
    else
        CTransferManagerService::current()->stopCurrentDownloads(m_SpaceID);
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setLastViewTime(const QDateTime& time, bool notify)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (!isEarlier(d->m_LastViewTime, time))
            return true;
        if (!CDBAPI().updateSpaceValueDouble(m_SpaceID, QStringLiteral("LastViewTime"), timeValue(time)))
            return false;
        d->m_LastViewTime = time;
    }
    if (notify)
        emit doNewActivities(m_SpaceID);
    return true;
}

bool CSpace::setRecentActivityTime(const QDateTime& time, bool notify)
{
    bool unseen = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (!isEarlier(d->m_RecentActivityTime, time))
            return true;
        if (!CDBAPI().updateSpaceValueDouble(m_SpaceID, QStringLiteral("RecentActivityTime"), timeValue(time)))
            return false;
        d->m_RecentActivityTime = time;
        unseen = isEarlier(d->m_LastViewTime, time);
    }
    if (notify || unseen)
        emit doNewActivities(m_SpaceID);
    return true;
}
