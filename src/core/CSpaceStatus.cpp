// What the storage server reported about a Space, turned into status words,
// error bits and a message, and the one status text with icon and code the
// user interface and the local API show.
#include "core/CSpace.h"

#include "core/CMember.h"
#include "core/CRemovedSpaceNotice.h"
#include "core/CServerClock.h"
#include "core/CSpacePrivate.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBLog.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "transfer/CHostTransfer.h"

#include <QNetworkReply>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

constexpr quint32 kDiskLimitBit = ATransfer::eHostServerStatusDepotLimitExceeded;
constexpr quint32 kRestoreRequiredBit = ATransfer::eHostServerStatusRestoreRequired;
constexpr quint32 kReadOnlyBit = 0x80;

int statusIndex(CSpace::SpaceStatusType type)
{
    return type == CSpace::SST_TransferOut ? 0 : 1;
}

// The GUI text of a point-in-time snapshot's time, with its modification
// time when that is a different one.
QString snapshotWhen(const QDateTime& created, const QDateTime& modified)
{
    const QString createdText = CDateTimeHelper::dateTimeToGuiString(created.toLocalTime());
    if (modified.isValid() && modified != created)
        return QStringLiteral("%1 - %2").arg(createdText,
                                             CDateTimeHelper::dateTimeToGuiString(modified.toLocalTime()));
    return createdText;
}

} // namespace

// ---- Status words ----------------------------------------------------------------------

void CSpace::setSpaceStatus(bool global, ATransfer::HostServerStatus flags, SpaceStatusType type, Error error,
                            bool& changed, bool& fetchStatistics)
{
    KL_SPACE_LOCK(LK_Write);
    changed = false;
    fetchStatistics = false;
    quint32& word = d->m_SpaceStatus[global ? 1 : statusIndex(type)];
    const quint32 old = word;
    const quint32 reported = static_cast<quint32>(flags);
    quint32 next;
    if (error == E_OFFLINE_STATISTICS) {
        next = reported | (old & kRestoreRequiredBit);
    } else {
        next = (reported & ~kDiskLimitBit) | (old & kDiskLimitBit);
        if ((reported ^ old) & kDiskLimitBit)
            fetchStatistics = shouldFetchSpaceStatistics();
    }
    if (next == old)
        return;
    word = next;
    if (global)
        d->m_SpaceStatus[0] = 0;
    changed = true;
}

void CSpace::setDiskLimitReachedStatus(SpaceStatusType type, bool reached)
{
    {
        KL_SPACE_LOCK(LK_Write);
        quint32& word = d->m_SpaceStatus[statusIndex(type)];
        const quint32 next = reached ? (word | kDiskLimitBit) : (word & ~kDiskLimitBit);
        if (next == word)
            return;
        word = next;
    }
    toggleTransferTasks();
    emit doSpaceModified(m_SpaceID);
}

// ---- Server results --------------------------------------------------------------------

void CSpace::setLastResult(const ATransfer& result, bool& restoreApplied, SpaceStatusType type, Error errorBit)
{
    restoreApplied = false;
    bool refreshSnapshots = false;
    bool fetchStatistics = false;
    bool modified = false;
    QBitArray before;
    QBitArray after;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        before = getTaskRunnability(transferRunnabilityMask());
        const Errors oldErrors = d->m_Errors;
        const QString oldMessage = d->m_ErrorMessage;
        const std::array<quint32, 2> oldStatus = d->m_SpaceStatus;

        // 2. The server's status flags.
        const bool hasStatus = static_cast<bool>(result.getHostServerStatus());
        const ATransfer::HostServerStatus flags =
            hasStatus ? result.getHostServerStatus().value() : ATransfer::HostServerStatus();
        const bool firstFlag = result.isZODa3();
        bool statusApplied = false;
        bool changed = false;
        bool fetch = false;
        if (firstFlag) {
            if (hasStatus) {
                setSpaceStatus(true, flags, type, errorBit, changed, fetch);
                statusApplied = true;
            }
        } else if (type != SST_TransferOut || result.getJob() == ATransfer::ePutBlob) {
            setSpaceStatus(false, flags, type, errorBit, changed, fetch);
            statusApplied = true;
        }
        fetchStatistics = fetch;

        // 3. The server's error code.
        QString message = ATransfer::hostServerErrorCodeToString(result.getHostServerErrorCode());

        // 4. A restore the server asks for.
        const ATransfer::CRestoreStatus& restore = result.getRestoreStatus();
        bool restoreFailed = false;
        QDateTime snapshotCreated;
        QDateTime snapshotModified;
        if ((static_cast<quint32>(flags) & kRestoreRequiredBit) ||
            result.getHostServerErrorCode() == ATransfer::eHostServerErrorClientRecoveryRequired) {
            KL_LOG_STATEMENT(QtDebugMsg, "RestoreRequired")
                << m_SpaceID << d->m_LogPosition << d->m_RestoreID << restore.m_LogPosition << restore.m_RestoreID;
            if (firstFlag && restore.m_Snapshot) {
                const ATransfer::CSpacePITSnapshotData& snapshot = restore.m_Snapshot.value();
                snapshotCreated = snapshot.mCreateTime;
                snapshotModified = snapshot.mModifyTime;
                KL_LOG << "space rolled back to pit" << snapshot.mSnapshotId
                       << snapshot.mCreateTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz"))
                       << snapshot.mModifyTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz"));
                message = tr("Please restore the Space. Space permanently rolled back to %1", "SPACEFOLDER")
                              .arg(snapshotWhen(snapshot.mCreateTime, snapshot.mModifyTime));
            }
            if (!CHostTransfer::isLogPosBefore(restore.m_LogPosition, d->m_LogPosition)) {
                if (CDBAPI().updateRestoreID(m_SpaceID, restore.m_RestoreID)) {
                    d->m_RestoreID = restore.m_RestoreID;
                    restoreApplied = true;
                    message.clear();
                } else {
                    restoreFailed = true;
                }
            } else if (d->m_RestoreID == restore.m_RestoreID && d->m_LogPosition.startsWith(QLatin1String("1_")) &&
                       restore.m_LogPosition.startsWith(QLatin1String("0_")) &&
                       d->m_LogPosition.mid(2) == restore.m_LogPosition.mid(2)) {
                if (CDBAPI().updateLogPosition(m_SpaceID, restore.m_LogPosition,
                                               CTransferTypes::DB_TRANSFERIN_MESSAGE)) {
                    d->m_LogPosition = restore.m_LogPosition;
                    message.clear();
                    restoreApplied = true;
                } else {
                    restoreFailed = true;
                }
            } else {
                restoreFailed = true;
            }
        }

        // 5. A followed restore is no longer news.
        if (statusApplied && restoreApplied) {
            bool changedAgain = false;
            bool fetchAgain = false;
            setSpaceStatus(firstFlag, ATransfer::HostServerStatus(static_cast<quint32>(flags) & ~kRestoreRequiredBit),
                           type, errorBit, changedAgain, fetchAgain);
            fetchStatistics = fetchStatistics || fetchAgain;
        }

        // 6. The server rolled back and the Space could not follow.
        if (firstFlag && hasStatus && result.getJob() != ATransfer::eStatistic) {
            if (!restoreFailed || restoreApplied) {
                d->m_Errors &= ~Errors(E_RECOVERY_REQUIRED);
            } else if (!(d->m_Errors & E_RECOVERY_REQUIRED)) {
                d->m_Errors |= E_RECOVERY_REQUIRED;
                CDBLog entry;
                entry.setSpaceID(m_SpaceID);
                entry.setType(CDBLogType::LT_SpaceRecoveryRequired);
                entry.setTimestamp(CDBAPI::nowDateTime().toUTC());
                const CMember local = d->m_LocalDevice ? d->m_DeviceMap.getMember(d->m_LocalDevice) : CMember();
                entry.setAddressID(local.getAddressID());
                entry.setUserID(local.getUserID());
                entry.setDeviceID(local.getDeviceID());
                if (snapshotCreated.isValid())
                    entry.addMeta(CDBLogMetaType::LMT_PointInTimeSnapshotCreateTime,
                                  static_cast<quint64>(snapshotCreated.toMSecsSinceEpoch()));
                if (snapshotModified.isValid())
                    entry.addMeta(CDBLogMetaType::LMT_PointInTimeSnapshotModifyTime,
                                  static_cast<quint64>(snapshotModified.toMSecsSinceEpoch()));
                const bool ok = entry.insert(CDBLogFlags::LogFlags(CDBLogFlags::LF_Local));
                if (!ok)
                    klPrintAssert("ok", __FILE__, __LINE__);
                refreshSnapshots = true;
            }
        }

        // 7. Network trouble: offline or a message of its own.
        bool offline = false;
        if (message.isEmpty() && !restoreApplied && result.hasError()) {
            const int networkError = result.getStatus().m_Error;
            switch (networkError) {
            case QNetworkReply::ConnectionRefusedError:
            case QNetworkReply::RemoteHostClosedError:
            case QNetworkReply::HostNotFoundError:
            case QNetworkReply::TimeoutError:
            case QNetworkReply::TemporaryNetworkFailureError:
            case QNetworkReply::NetworkSessionFailedError:
            case QNetworkReply::BackgroundRequestNotAllowedError:
            case QNetworkReply::UnknownNetworkError:
            case QNetworkReply::ServiceUnavailableError:
                offline = true;
                break;
            case QNetworkReply::SslHandshakeFailedError:
                offline = true;
                message = tr("Secure Connection Failed");
                break;
            case QNetworkReply::ProxyConnectionRefusedError:
            case QNetworkReply::ProxyConnectionClosedError:
            case QNetworkReply::ProxyNotFoundError:
            case QNetworkReply::ProxyTimeoutError:
            case QNetworkReply::UnknownProxyError:
                offline = true;
                message = tr("Unable to connect to Proxy");
                break;
            case QNetworkReply::ProxyAuthenticationRequiredError:
                offline = true;
                message = tr("Proxy Authentication Failed");
                break;
            case QNetworkReply::ContentAccessDenied:
            case QNetworkReply::AuthenticationRequiredError:
                message = tr("Network error: Access to Content Denied");
                break;
            case QNetworkReply::ContentOperationNotPermittedError:
            case QNetworkReply::ContentReSendError:
            case QNetworkReply::ContentConflictError:
            case QNetworkReply::ContentGoneError:
            case QNetworkReply::InternalServerError:
            case QNetworkReply::OperationNotImplementedError:
            case QNetworkReply::UnknownServerError:
                message = tr("Network error: Failed to Access Content");
                break;
            case QNetworkReply::ContentNotFoundError:
                // A log slot that holds the reader is named, with what
                // happens to it, rather than as content not found.
                message = result.getProtocolError() == ATransfer::eProtocolLogSlotHeld &&
                                  !result.getStatus().m_ErrorString.isEmpty()
                              ? result.getStatus().m_ErrorString
                              : tr("Network error: Content Not Found");
                break;
            case QNetworkReply::ProtocolUnknownError:
                message = result.getStatus().m_StatusCode == 507
                              ? ATransfer::hostServerStatusToString(
                                    ATransfer::HostServerStatus(ATransfer::eHostServerStatusDepotLimitExceeded))
                              : tr("Communications Protocol Failure");
                break;
            case QNetworkReply::ProtocolInvalidOperationError:
            case QNetworkReply::ProtocolFailure:
                message = result.getProtocolError() == ATransfer::eProtocolListingWithoutSizes
                              ? tr("The server's folder listings give no file sizes")
                              : tr("Communications Protocol Failure");
                break;
            default:
                break;
            }
            if (message.isEmpty() && result.getProtocolError() == ATransfer::eProtocolRedirected)
                message = tr("Unknown network error");
        }

        // 8. The message; a statistics result without news keeps the
        // recovery text.
        if (!(message.isEmpty() && result.getJob() == ATransfer::eStatistic && (d->m_Errors & E_RECOVERY_REQUIRED))) {
            d->m_ErrorMessage = message;
            if (message.isEmpty())
                d->m_Errors &= ~Errors(E_ERROR_MESSAGE);
            else
                d->m_Errors |= E_ERROR_MESSAGE;
        }

        // 9. Offline or not, for the caller's bit.
        if (offline)
            d->m_Errors |= errorBit;
        else
            d->m_Errors &= ~Errors(errorBit);

        after = getTaskRunnability(transferRunnabilityMask());
        modified = oldErrors != d->m_Errors || oldMessage != d->m_ErrorMessage || oldStatus != d->m_SpaceStatus;
    }
    toggleTasksByRunnability(before, after, false);
    if (refreshSnapshots)
        refreshPointInTimeRecoverySnapshots();
    if (fetchStatistics)
        refreshSpaceStatistics();
    if (modified)
        emit doSpaceModified(m_SpaceID);
}

void CSpace::printDebugResult(const ATransfer& result)
{
    KL_SPACE_LOCK(LK_Write);
    if (result == d->m_LastResults[0] || result == d->m_LastResults[1])
        return;
    d->m_LastResults[1] = d->m_LastResults[0];
    d->m_LastResults[0] = result;
    if (result.hasError() || d->m_LastResults[1].hasError())
        KL_LOG << "space" << m_SpaceID << "result changed from" << d->m_LastResults[1] << "to" << result;
}

// ---- The status message ------------------------------------------------------------------

void CSpace::setUploadRefusalMessage(const QString& text)
{
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_UploadRefusalMessage == text)
            return;
        d->m_UploadRefusalMessage = text;
    }
    emit doSpaceModified(m_SpaceID);
}

QString CSpace::getUploadRefusalMessage() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_UploadRefusalMessage;
}

QString CSpace::iconToString(Icon icon)
{
    switch (icon) {
    case I_OK:
        return QStringLiteral("space");
    case I_DELETED:
        return QStringLiteral("delete");
    case I_ARCHIVED:
        return QStringLiteral("archived");
    case I_DISABLED:
        return QStringLiteral("disable");
    case I_ERROR:
        return QStringLiteral("error");
    case I_NO_SYNC:
        return QStringLiteral("sync_off");
    case I_READONLY:
        return QStringLiteral("read_only");
    case I_META_ONLY:
        return QStringLiteral("meta");
    case I_OFFLINE:
        return QStringLiteral("offline");
    }
    return QStringLiteral("space");
}

QString CSpace::getStatusMessage(Icon& icon) const
{
    StatusCode code = SC_Error;
    return getStatusMessage(icon, code);
}

QPair<CSpace::Icon, QString> CSpace::getStatusMessage() const
{
    Icon icon = I_OK;
    const QString text = getStatusMessage(icon);
    return qMakePair(icon, text);
}

QString CSpace::getStatusMessage(Icon& icon, StatusCode& code) const
{
    QString text = tr("OK");
    icon = I_OK;
    code = SC_Error;
    const quint32 status = getSpaceStatus(SST_All);
    const Errors errors = getSpaceErrors();
    const Phase phase = getPhase();
    const Mode mode = getMode();
    const bool exporting = getPhaseOptions().testFlag(PF_Export);
    QString when;
    QString errorMessage;
    QString refusalMessage;
    bool refusedRootStands = false;
    {
        KL_SPACE_LOCK(LK_Read);
        refusalMessage = d->m_UploadRefusalMessage;
        if (d->m_Mode == M_PointInTimeRecovery && d->m_PointInTimeSnapshotID != 0)
            when = snapshotWhen(d->m_PointInTimeSnapshotCreateTime, d->m_PointInTimeSnapshotModifyTime);
        errorMessage = d->m_ErrorMessage;
        refusedRootStands = d->m_RefusedRootStands;
    }
    const auto set = [&](const QString& t, Icon i, StatusCode c) {
        text = t;
        icon = i;
        code = c;
    };

    switch (phase) {
    case P_INIT_JOIN:
    case P_JOINING:
    case P_JOINING_FROM_SNAPSHOT:
        set(tr("Joining Space", "SPACEFOLDER"), I_DISABLED, SC_Joining);
        break;
    case P_INIT_RECOVER:
    case P_RECOVERING:
    case P_RECOVER_DELINFS:
    case P_RECOVER_BACKUPFS:
    case P_RECOVERING_FROM_SNAPSHOT:
        if (when.isEmpty())
            set(tr("Recovering Space", "SPACEFOLDER"), I_DISABLED, SC_Recovering);
        else if (exporting)
            set(tr("Loading server snapshot from %1 for export", "SPACEFOLDER").arg(when), I_DISABLED, SC_Recovering);
        else
            set(tr("Loading server snapshot preview from %1", "SPACEFOLDER").arg(when), I_DISABLED, SC_Recovering);
        break;
    case P_UNPURGE_SPACE_IN_FS:
    case P_UNPURGING_SPACE_IN_FS:
    case P_UNPURGING_SPACE_FROM_BACKUP:
        if (when.isEmpty())
            set(tr("Restoring local files"), I_DISABLED, SC_Restoring);
        else if (exporting)
            set(tr("Exporting server snapshot from %1", "SPACEFOLDER").arg(when), I_DISABLED, SC_Restoring);
        else
            set(tr("Restoring local files of server snapshot preview from %1", "SPACEFOLDER").arg(when), I_DISABLED,
                SC_Restoring);
        break;
    case P_ACTIVE:
    case P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case P_CLEANUP_BLOBS: {
        // A Space with a rule by age looks at the server's clock whenever
        // its status is shown (the rules may not have asked yet, or not since
        // the server was heard); one without has nothing to wait for.
        const bool rulesByAge = getTrashExpiry() != 0 || isDataRetentionEnabled();
        if (rulesByAge) {
            QDateTime serverNow;
            getAgeRuleTime(serverNow);
        }
        if (!(getLocalUserRights(true) & CRightMap::ERightFlag(0x400)))
            set(tr("Space is Read Only", "SPACEFOLDER"), mode == M_Normal ? I_READONLY : I_META_ONLY, SC_ReadOnly);
        else if (rulesByAge && getAgeRuleClockState() == CServerClock::Differs)
            set(tr("The trash and retention rules wait: this computer's clock differs from the server's",
                   "SPACEFOLDER"),
                mode == M_Normal ? I_OK : I_META_ONLY, SC_Ok);
        else if (rulesByAge && getAgeRuleClockState() == CServerClock::Unknown)
            set(tr("The trash and retention rules wait for the server's clock", "SPACEFOLDER"),
                mode == M_Normal ? I_OK : I_META_ONLY, SC_Ok);
        else
            set(tr("OK"), mode == M_Normal ? I_OK : I_META_ONLY, SC_Ok);
        break;
    }
    case P_USER_LEAVING_ARC:
    case P_USER_LEAVING_ARC_DELINFS:
        set(tr("Leaving Space", "SPACEFOLDER"), I_ARCHIVED, SC_Inactive);
        break;
    case P_USER_LEFT_ARCHIVE:
    case P_USER_LEFT_ARCHIVE_DELINFS:
    case P_ARCHIVED:
    case P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        set(tr("Space Archived", "SPACEFOLDER"), I_ARCHIVED, SC_Inactive);
        break;
    case P_USER_LEAVING_DEL:
    case P_USER_LEAVING_DEL_DELINFS:
        set(tr("Leaving Space", "SPACEFOLDER"), I_DELETED, SC_Inactive);
        break;
    case P_KICKED_DELETE_DELINFS:
        // Another member removed this one: the Space is not deleted, and
        // the folder goes aside with whatever was not sent yet.
        set(tr("Removed from Space. Files not yet sent are kept in a backup folder beside %1", "SPACEFOLDER")
                .arg(getSpaceRoot().toNative(false)),
            I_DELETED, SC_Deleted);
        break;
    case P_DELETED: {
        // Removed by another member: said so for as long as the entry is
        // listed, with the folder that holds what was not sent.
        QString backupFolder;
        if (removedSpaceNotice::read(getSpaceID(), backupFolder)) {
            if (backupFolder.isEmpty())
                set(tr("Removed from Space", "SPACEFOLDER"), I_DELETED, SC_Deleted);
            else
                set(tr("Removed from Space. Files not yet sent are kept in %1", "SPACEFOLDER").arg(backupFolder),
                    I_DELETED, SC_Deleted);
        } else {
            set(tr("Space Deleted", "SPACEFOLDER"), I_DELETED, SC_Deleted);
        }
        break;
    }
    case P_USER_LEFT_DELETE:
    case P_USER_LEFT_DELETE_DELINFS:
    case P_SERVER_DELETED:
    case P_SERVER_DELETED_DELINFS:
        set(tr("Space Deleted", "SPACEFOLDER"), I_DELETED, SC_Deleted);
        break;
    case P_DELETE_SERVER:
    case P_DELETE_SERVER_DELINFS:
        set(tr("Deleting Space on Server", "SPACEFOLDER"), I_DELETED, SC_DeletedOnServer);
        break;
    case P_SERVER_GONE:
        set(tr("Space Deleted", "SPACEFOLDER"), I_DELETED, SC_DeletedOnServer);
        break;
    case P_CANCEL_JOINING:
        set(tr("Archiving Space", "SPACEFOLDER"), I_ARCHIVED, SC_Inactive);
        break;
    case P_PIT_RECOVERED:
        if (exporting)
            set(tr("Server snapshot from %1 exported!", "SPACEFOLDER").arg(when), I_READONLY, SC_ReadOnly);
        else if (isRecoverPointInTimeSnapshotRequested())
            set(tr("Rollback in progress"), I_READONLY, SC_ReadOnly);
        else
            set(tr("Preview of server snapshot from %1", "SPACEFOLDER").arg(when), I_READONLY, SC_ReadOnly);
        break;
    default:
        break;
    }

    if (!SYNC_PHASE(phase) && phase != P_PIT_RECOVERED)
        return text;

    bool disabling = false;
    const quint32 statusWithoutReadOnly = status & ~kReadOnlyBit;
    CSettings* settings = CSettings::instance();
    const bool syncOff =
        settings && settings->getSettingAsInt(CSetting::SyncNetworkConnection) == 0;
    // A damaged database file keeps every Space from taking in or sending
    // changes whatever else is fine: that comes first.
    if (CDBGlobal::isDatabaseDamaged())
        set(tr("The database is damaged: %1").arg(CDBGlobal::databaseDamageText()), I_ERROR, SC_Error);
    else if (errors & E_KEY_UNREADABLE)
        set(tr("Cannot read Space key, wrong user?", "SPACEFOLDER"), I_ERROR, SC_KeyUnreadable);
    else if (errors & E_LOGIN_INCORRECT)
        set(tr("Incorrect Login Parameters"), I_ERROR, SC_LoginIncorrect);
    else if (errors & E_UPGRADE_REQUIRED)
        set(tr("Upgrade Required"), I_ERROR, SC_UpgradeRequired);
    else if (errors & E_DATA_VOLUME_FULL)
        set(tr("Keldarine Data Volume Full"), I_ERROR, SC_DataVolumeFull);
    else if ((errors & E_ROOT_MISSING) && isVirtualSpace())
        // No virtual file system can be mounted on this platform.
        set(tr("Virtual File System Not Mounted"), I_ERROR, SC_PathNotFound);
    else if ((errors & E_ROOT_MISSING) && refusedRootStands)
        // Another folder (or a link, or a file) stands at the path: the
        // person is told how it becomes the Space's, and what that means.
        set(tr("Space Path Not Found: what stands at the path is not the Space's folder. Put the Space's folder "
               "back there, or choose this folder as the Space's folder again to take it in as it is (what it "
               "lacks is then deleted for all members)",
               "SPACEFOLDER"),
            I_ERROR, SC_PathNotFound);
    else if (errors & E_ROOT_MISSING)
        set(tr("Space Path Not Found", "SPACEFOLDER"), I_ERROR, SC_PathNotFound);
    else if (errors & E_NO_DISK_SPACE)
        set(tr("No Free Disk Space", "OTHER"), I_ERROR, SC_NoDiskSpace);
    else if (statusWithoutReadOnly != 0) {
        const QString statusText =
            ATransfer::hostServerStatusToString(ATransfer::HostServerStatus(statusWithoutReadOnly), &disabling);
        set((status & kRestoreRequiredBit) ? errorMessage : statusText, disabling ? I_DISABLED : I_ERROR, SC_Error);
    } else if (errors & E_DATA_DECRYPT)
        set(tr("Error while decrypting Space data", "SPACEFOLDER"), I_ERROR, SC_Error);
    else if (errors & E_ERROR_MESSAGE)
        set(errorMessage, I_ERROR, SC_Error);
    else if (errors & E_EXPORT_FAILED)
        set(tr("Exporting server snapshot failed"), I_ERROR, SC_Error);
    else if (syncOff)
        set(tr("Synchronization Off"), I_NO_SYNC, SC_SyncOff);
    else if (errors & s_OfflineErrors)
        set(tr("Offline"), I_OFFLINE, SC_Offline);
    else if (!refusalMessage.isEmpty())
        // Everything else flows: what the server keeps refusing is the news.
        set(refusalMessage, I_ERROR, SC_Error);
    else if (errors & E_FS_MONITOR)
        set(tr("Error monitoring Space in file system", "SPACEFOLDER"), I_ERROR, SC_Error);
    else if (errors == E_NONE && (status & kReadOnlyBit))
        set(tr("Space is Read Only", "SPACEFOLDER"), I_READONLY, SC_ReadOnly);
    else if (errors != E_NONE)
        set(tr("Error caused synchronization stop"), I_ERROR, SC_Error);
    return text;
}
