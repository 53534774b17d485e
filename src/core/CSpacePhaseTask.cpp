#include "core/CSpacePhaseTask.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/AActivityExport.h"
#include "core/ASpaceLifeCycleServices.h"
#include "core/CBackup.h"
#include "core/CMember.h"
#include "core/CReadConfirmations.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CHostTransfer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QSaveFile>

std::atomic<bool> CSpacePhaseTask::s_LoggedArchived{false};

namespace {

bool isWebportalAgentSetting()
{
    CSettings* settings = CSettings::instance();
    return settings && settings->isWebportalAgent();
}

qint64 settingAsInt(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsInt(id) : 0;
}

QString phaseOptionNames(CSpace::PhaseOptions options)
{
    const QMetaEnum meta = QMetaEnum::fromType<CSpace::PhaseOptions>();
    return QString::fromLatin1(meta.valueToKeys(static_cast<int>(options)));
}

// Writes the activities of the Space over the days into the file, whole or
// not at all.
bool exportActivitiesTo(quint32 spaceID, qint64 firstDay, qint64 lastDay, const CPath& path)
{
    const std::shared_ptr<AActivityExport> feed = CActivityExportService::current();
    QSaveFile file(path.absolutePathAndName(false, false));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        QMutex* mutex = feed->mutex();
        QMutexLocker lock(mutex);
        if (!feed->exportSpaceActivities(spaceID, firstDay, lastDay, &file))
            return false;
    }
    return file.commit();
}

// The activity entry of a failed export, in the local member's name.
bool logExportFailure(const QSharedPointer<CSpace>& space, CDBLogType::LogType type)
{
    CMember member;
    if (!space->getLocalMember(member))
        return false;
    CDBLog entry;
    entry.setTimestamp(CDBAPI::nowDateTime());
    entry.setType(type);
    entry.setFlags(CDBLogFlags::LF_Local);
    entry.setSpaceID(space->getSpaceID());
    entry.setUserID(member.getUserID());
    entry.setDeviceID(member.getDeviceID());
    entry.setAddressID(member.getAddressID());
    return entry.insert();
}

} // namespace

CSpacePhaseTask::CSpacePhaseTask(CSpaceManager* manager)
    : CTask(CTask::T_SpacePhase, QStringLiteral("CSpacePhaseTask"), QString(), -1)
    , m_Manager(manager)
{
}

// ---- One run ------------------------------------------------------------------------------------

void CSpacePhaseTask::performTask()
{
    if (!isRunnable(false, true) || !m_Manager)
        return;
    CSpaceIterator spaces = m_Manager->getSpaceIterator(QList<quint32>());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool agent = isWebportalAgentSetting();
    const qint64 deadline = m_LastFullCheckTime + (agent ? 120000 : 3600000);
    const bool fullCheck = now >= deadline;
    bool error = false;

    const qint64 activityDays = settingAsInt(CSetting::ActivitiesAutoExportInterval);
    const qint64 confirmationDays = settingAsInt(CSetting::ReadConfirmationsAutoExportInterval);
    const bool activitiesDue =
        activityDays != 0 && now >= settingAsInt(CSetting::LastActivitiesAutoExportTime) + activityDays * 86400000;
    const bool confirmationsDue = confirmationDays != 0 &&
                                  now >= settingAsInt(CSetting::LastReadConfirmationsAutoExportTime) +
                                             confirmationDays * 86400000;

    CSettings* settings = CSettings::instance();
    const bool autoAccept = agent && (ALoginAccount::current()->iAmInboxUser() ||
                                      (settings && settings->getSettingAsBool(CSetting::AutoAcceptInvitation)));
    if (!checkInvitations(fullCheck, autoAccept))
        error = true;
    if ((activitiesDue || confirmationsDue) && !performAutoExport(activitiesDue, confirmationsDue))
        error = true;

    const bool archivedLogged = s_LoggedArchived.load();
    QSharedPointer<CSpace> space;
    while (isRunnable(false, true) && spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        const CSpace::Phase phase = space->getPhase();
        const CSpace::PhaseOptions options = space->getPhaseOptions();
        if (phase != CSpace::P_ARCHIVED || !archivedLogged) {
            KL_INFO << QStringLiteral("space #%1 \"%2\" (%3, %4)")
                           .arg(space->getSpaceID())
                           .arg(space->getSpaceName(), CSpace::phaseName(phase), phaseOptionNames(options));
            if (phase != CSpace::P_USER_LEFT_ARCHIVE && phase != CSpace::P_USER_LEFT_ARCHIVE_DELINFS &&
                phase != CSpace::P_ARCHIVED && phase != CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS) {
                space->checkSpaceRoot(!space->isVirtualSpace(), !space->isDecorated());
                if (space->hasSpaceError(CSpace::E_FS_MONITOR) && space->isWatcherRunnable())
                    m_Manager->setWatcherSpaceRunabilityChanged(space->getSpaceID());
            }
        }
        if (phase == CSpace::P_ARCHIVED && (fullCheck || !space->settingsRetrievedFromServer()) &&
            !space->checkAndUpdateSettings())
            error = true;
        if (!performPhase(space, phase))
            error = true;
    }

    s_LoggedArchived.store(true);
    if (fullCheck)
        m_LastFullCheckTime = QDateTime::currentMSecsSinceEpoch();
    schedule(error || agent ? s_NextRunAfterError : s_NextRun);
}

bool CSpacePhaseTask::checkInvitations(bool fullCheck, bool autoAccept)
{
    const std::shared_ptr<ASpaceLifeCycleServices> services = CSpaceLifeCycleServices::current();
    const QList<quint32> ids =
        fullCheck ? services->getInvitationIds() : services->getInvitationIdsNotCheckedForSettings();
    bool ok = true;
    for (const quint32 id : ids) {
        if (!services->checkAndUpdateSpaceSettings(id))
            ok = false;
        if (!autoAccept)
            continue;
        SPendingInvitation invitation;
        // Only plain invitations to join are taken without the user.
        if (!services->getInvitationByID(id, invitation) || invitation.type != ASpaceLifeCycleServices::s_InviteType ||
            !invitation.settingsChecked)
            continue;
        quint32 spaceID = 0;
        QString errorText;
        if (!services->acceptInvitation(id, spaceID, errorText)) {
            KL_WARNING << "auto accept invitation failed:" << errorText;
            ok = false;
        }
    }
    return ok;
}

bool CSpacePhaseTask::performPhase(const QSharedPointer<CSpace>& space, CSpace::Phase phase)
{
    switch (phase) {
    case CSpace::P_INIT_JOIN:
    case CSpace::P_INIT_RECOVER:
        return performSpaceInit(space);
    case CSpace::P_UNPURGE_SPACE_IN_FS:
        return performUnPurgeSpaceInFS(space);
    case CSpace::P_RECOVER_DELINFS:
        return performSpaceDelete(space, true, false, true, true, false, false, false);
    case CSpace::P_RECOVER_BACKUPFS:
        return performSpaceDelete(space, true, true, false, true, false, false, false);
    case CSpace::P_USER_LEFT_ARCHIVE:
        return performSpaceDelete(space, true, false, false, false, true, false, false);
    case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
    case CSpace::P_CANCEL_JOINING:
        return performSpaceDelete(space, true, false, true, false, true, false, false);
    case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        return performSpaceDelete(space, true, true, false, false, false, false, false);
    case CSpace::P_USER_LEFT_DELETE:
        return performSpaceDelete(space, false, false, false, false, true, false, false);
    case CSpace::P_USER_LEFT_DELETE_DELINFS:
        return performSpaceDelete(space, false, false, true, false, true, false, false);
    case CSpace::P_KICKED_DELETE_DELINFS:
        // Another member's kick is no reason to lose what this user has
        // not uploaded yet: the folder is moved aside, not deleted.
        return performSpaceDelete(space, false, true, false, false, true, false, true);
    case CSpace::P_DELETE_SERVER:
        return performSpaceDelete(space, false, false, false, false, true, true, true);
    case CSpace::P_DELETE_SERVER_DELINFS:
        return performSpaceDelete(space, false, false, true, false, true, true, true);
    case CSpace::P_SERVER_DELETED:
        return performSpaceDelete(space, false, false, false, false, true, false, true);
    case CSpace::P_SERVER_DELETED_DELINFS:
        return performSpaceDelete(space, false, false, true, false, true, false, true);
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
        if (space->isScannerRunnable() && !space->isInitialScanned())
            space->toggleScannerTask();
        return true;
    case CSpace::P_PIT_RECOVERED:
        return performRecoverPointInTimeSnapshot(space);
    case CSpace::P_CLEANUP_BLOBS:
        return performCleanupBlobs(space);
    default:
        // Other tasks move the Spaces of the remaining phases on.
        return true;
    }
}

// ---- Steps --------------------------------------------------------------------------------------

bool CSpacePhaseTask::performSpaceInit(const QSharedPointer<CSpace>& space)
{
    return space->initializeSpace();
}

bool CSpacePhaseTask::performUnPurgeSpaceInFS(const QSharedPointer<CSpace>& space)
{
    const CSpace::PhaseOptions options = space->getPhaseOptions();
    const bool exporting = options.testFlag(CSpace::PF_Export);
    if (exporting && !space->exportSpaceActivitiesToArchive())
        return false;
    const bool offline = space->hasSpaceFlag(CSpace::SF_OfflineAvailable);
    CSpace::Phase next;
    if (offline || exporting) {
        const CPath backup = space->getBackupSpaceRoot();
        next = !backup.isEmpty() && CDir(backup).exists(Qt::CaseSensitive) ? CSpace::P_UNPURGING_SPACE_FROM_BACKUP
                                                                          : CSpace::P_UNPURGING_SPACE_IN_FS;
    } else {
        next = space->getMode() == CSpace::M_PointInTimeRecovery ? CSpace::P_PIT_RECOVERED : CSpace::P_ACTIVE;
    }
    bool mustRun = false;
    if (!space->setPhaseAndOptions(next, options & ~CSpace::PhaseOptions(CSpace::PF_MoveFilesFromBackupInFS),
                                   mustRun))
        return false;
    if (mustRun) {
        if (offline || exporting)
            space->scheduleOfflineAvailableSpaceTaskAsap();
        space->toggleTasks(false, false);
    }
    return true;
}

bool CSpacePhaseTask::performSpaceDelete(const QSharedPointer<CSpace>& space, bool archiveSpace, bool backupFs,
                                         bool delInFs, bool reenterSpace, bool deleteCache, bool deleteOnServer,
                                         bool spaceGone)
{
    if (reenterSpace && !archiveSpace)
        klPrintAssert("reenter_space ? archive_space : true", __FILE__, __LINE__);
    if (backupFs && delInFs)
        klPrintAssert("!(backup_fs && del_in_fs)", __FILE__, __LINE__);
    const quint32 spaceID = space->getSpaceID();
    CSpaceLifeCycleServices::current()->stopCurrentTransfers(spaceID);
    space->releaseAllFsLocks();

    bool ok = true;
    const bool fileSync = fileSyncSupported();
    if (fileSync) {
        CSpacePhaseUtils::disconnectSpaceFolder(space->getSpaceRoot());
        ok = CSpaceLifeCycleServices::current()->cleanupFileCache(spaceID);
    }
    // Every removal is tried, whatever became of the one before.
    ok = m_Utils.deleteTransferFolders(space) && ok;
    ok = m_Utils.deleteSnapshotFolder(space) && ok;
    if (deleteCache) {
        ok = m_Utils.deleteCache(space) && ok;
        ok = m_Utils.deleteOfflineCache(space) && ok;
    } else {
        ok = m_Utils.updateCacheForRestore(space) && ok;
    }

    if (fileSync) {
        bool folderDone = true;
        if (backupFs) {
            folderDone = m_Utils.backupSpaceInFS(space);
        } else if (delInFs) {
            const bool keepBackupRoot = space->getPointInTimeSnapshotID() != 0 ||
                                        (reenterSpace && space->hasSpaceFlag(CSpace::SF_OfflineAvailable));
            folderDone = m_Utils.deleteSpaceInFS(space, keepBackupRoot);
        } else {
            folderDone = space->setPreviousSpaceRootInDB(CPath());
        }
        if (!folderDone) {
            if (deleteOnServer)
                deleteSpaceOnServer(space);
            return false;
        }
    }
    if (deleteOnServer && !deleteSpaceOnServer(space))
        return false;
    if (!ok)
        return false;
    return m_Manager->deleteSpace(spaceID, archiveSpace, reenterSpace, deleteCache, spaceGone);
}

bool CSpacePhaseTask::deleteSpaceOnServer(const QSharedPointer<CSpace>& space)
{
    quint32& progress = space->getDeleteState()[CSpacePhaseUtils::s_ServerDeletionProgress];
    const quint32 spaceID = space->getSpaceID();
    const std::shared_ptr<ASpaceLifeCycleServices> services = CSpaceLifeCycleServices::current();
    if (progress == 0) {
        const std::array<int, 3> version = space->getServerVersion();
        const bool withUser = std::make_tuple(version[0], version[1], version[2]) >= std::make_tuple(3, 6, 0);
        const QString userName = withUser ? ALoginAccount::current()->getRegUserName() : QString();
        const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create(
            CHostTransfer::ProgressFlags(CHostTransfer::eUploadProgress | CHostTransfer::eDownloadProgress));
        if (!transfer->deleteSpace(space->getSpaceURL(), space->getSpaceServerFlags(), spaceID, userName))
            return false;
        progress = 1;
    }
    if (progress == 1) {
        QList<SUserAndRegServer> members;
        if (CUserManager::instance()->getAllUserNamesBySpaceID(spaceID, members, false)) {
            // The whole list again next time when one message fails.
            for (const SUserAndRegServer& member : members) {
                if (!services->sendSpaceDeleted(space, member.userRegName, member.regServerName))
                    return false;
            }
        }
        progress = 2;
    }
    if (progress == 2) {
        CSpaceUser::UStatus status = CSpaceUser::U_ACTIVE;
        QString errorText;
        if (!services->sendKickUser(spaceID, space->getLocalUser(), status, errorText, true))
            return false;
        progress = 3;
    }
    return true;
}

bool CSpacePhaseTask::performRecoverPointInTimeSnapshot(const QSharedPointer<CSpace>& space)
{
    return space->isRecoverPointInTimeSnapshotRequested() ? space->commitCurrentPointInTimeRecovery() : true;
}

bool CSpacePhaseTask::performCleanupBlobs(const QSharedPointer<CSpace>& space)
{
    const quint32 spaceID = space->getSpaceID();
    if (!space->isCleanupBlobsRequested()) {
        KL_CRITICAL << "canceling blob cleanup:" << spaceID;
        return space->completeBlobCleanup(true);
    }
    if (!space->hasReachedMaxLogPos(CTransferTypes::DB_TRANSFERIN_MESSAGE, false) ||
        !space->hasReachedMaxLogPos(CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, false))
        return true;
    const CDBAPI::EventTables all(CDBAPI::EventIn | CDBAPI::EventOut | CDBAPI::EventDelayed | CDBAPI::EventFs |
                                  CDBAPI::TransferOut);
    if (!CDBAPI().isEventCountZero(spaceID, all))
        return true;
    KL_TRACE << "completing blob cleanup:" << spaceID;
    return space->completeBlobCleanup(false);
}

// ---- Periodic exports ---------------------------------------------------------------------------

CPath CSpacePhaseTask::exportFilePath(const CPath& folder, const QString& kind, const QString& spaceName,
                                      const QDate& day)
{
    if (folder.isEmpty())
        return CPath();
    // Members choose the Space name: it becomes one component of this
    // folder, never a way out of it.
    const QString name = QStringLiteral("%1_%2_%3.csv")
                             .arg(QString(kind).replace(QLatin1Char(' '), QLatin1Char('_')),
                                  CBackup::safeFileNameComponent(spaceName, QStringLiteral("_")),
                                  day.toString(QStringLiteral("yyyyMMdd")));
    CPath path = folder;
    path.append(CPath(name));
    if (path.parent().absolutePathAndName() != folder.absolutePathAndName() ||
        !path.isSubPath(folder, Qt::CaseSensitive))
        return CPath();
    return path;
}

bool CSpacePhaseTask::performAutoExport(bool exportActivities, bool exportReadConfirmations)
{
    CSpaceIterator spaces = m_Manager->getSpaceIterator(QList<quint32>());
    CSettings* settings = CSettings::instance();
    const CPath folder = settings ? settings->getSettingAsCPath(CSetting::AutoExportPath) : CPath();
    const QDate today = QDate::currentDate();
    QSharedPointer<CSpace> space;
    while (isRunnable(false, true) && spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        const CSpace::Phase phase = space->getPhase();
        if ((phase != CSpace::P_ACTIVE && phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) ||
            !CRightMap::isAdmin(space->getLocalUserRights(true)))
            continue;
        CDir dir(folder);
        if (folder.isEmpty() || (!dir.exists() && !dir.mkpath(folder)))
            return false;
        QList<CDBLogType::LogType> failures;
        if (exportActivities) {
            const CPath path = exportFilePath(
                folder, QCoreApplication::translate("CSpacePhaseTask", "Activities"), space->getSpaceName(), today);
            const qint64 firstDay = space->getCreationTime().toLocalTime().date().toJulianDay();
            if (path.isEmpty() || !exportActivitiesTo(space->getSpaceID(), firstDay, today.toJulianDay(), path))
                failures.append(CDBLogType::LT_ActivityAutoExportFailed);
        }
        if (exportReadConfirmations && space->isReadConfirmationEnabled()) {
            const CPath path =
                exportFilePath(folder, QCoreApplication::translate("CSpacePhaseTask", "Read Confirmations"),
                               space->getSpaceName(), today);
            if (path.isEmpty() ||
                !CReadConfirmations::exportReadConfirmations(space->getSpaceID(), path.absolutePathAndName(false, false)))
                failures.append(CDBLogType::LT_ReadConfirmationAutoExportFailed);
        }
        for (const CDBLogType::LogType type : failures) {
            if (!logExportFailure(space, type)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (settings && exportActivities)
        settings->setSetting(CSetting::LastActivitiesAutoExportTime, static_cast<long long>(now));
    if (settings && exportReadConfirmations)
        settings->setSetting(CSetting::LastReadConfirmationsAutoExportTime, static_cast<long long>(now));
    return true;
}
