#include "models/CSpaceModelDataFetcher.h"

#include "core/CGuiVersionStatusCache.h"
#include "core/CRightMap.h"
#include "core/CServer.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceStatistics.h"
#include "core/CSpaceUser.h"
#include "core/CTrashStatusCache.h"
#include "db/CDBFlags.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "transfer/CTransferTypes.h"
#include "transfer/CTransferUrl.h"

namespace {

using LogPos = QSharedPointer<ATransferProtocol::CLogPos>;

// Positions compare by page, then by offset.
int compareSpaceLogPositions(const LogPos& a, const LogPos& b)
{
    if (a->getLogPage() != b->getLogPage())
        return a->getLogPage() < b->getLogPage() ? -1 : 1;
    if (a->getLogOffset() != b->getLogOffset())
        return a->getLogOffset() < b->getLogOffset() ? -1 : 1;
    return 0;
}

bool isSpaceRowArchivedPhase(CSpace::Phase phase)
{
    return phase == CSpace::P_USER_LEFT_ARCHIVE || phase == CSpace::P_USER_LEFT_ARCHIVE_DELINFS ||
           phase == CSpace::P_ARCHIVED || phase == CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS;
}

bool isSpaceRowActivePhase(CSpace::Phase phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

bool isSpaceRowDeletePhase(CSpace::Phase phase)
{
    switch (phase) {
    case CSpace::P_UNPURGE_SPACE_IN_FS:
    case CSpace::P_KICKED_DELETE_DELINFS:
    case CSpace::P_DELETE_SERVER:
    case CSpace::P_DELETE_SERVER_DELINFS:
    case CSpace::P_SERVER_DELETED:
    case CSpace::P_SERVER_DELETED_DELINFS:
    case CSpace::P_SERVER_GONE:
    case CSpace::P_CANCEL_JOINING:
        return true;
    default:
        return phase >= 30 && phase != CSpace::P_PIT_RECOVERED && phase != CSpace::P_CLEANUP_BLOBS;
    }
}

QString spaceRowSizeText(qint64 bytes)
{
    return CStringHelper::bytesToTextRepresentation(bytes, 0, 'f', 1, QLatin1Char(' '));
}

// The administrator of a ZODa3 host server of 3.7.0 or later that keeps
// point-in-time snapshots, with transfer on.
bool isSpaceRowPitAdmin(const CSpace& space, bool transferOn, CRightMap::ERightFlags rights)
{
    return transferOn && space.isZODa3Compatible() && space.isServer37orLater() && CRightMap::isAdmin(rights) &&
           space.getSpaceServerFlags().testFlag(CDBHostFlag::PITSnapshots);
}

// What one selected Space shares among its roles.
struct CSpaceRowContext
{
    QSharedPointer<CSpace> space;
    CSpace::Phase phase = CSpace::P_INIT_JOIN;
    bool archived = false;
    bool active = false;
    bool transferOn = false;
    CRightMap::ERightFlags rights;
    CSpaceUser* member = nullptr;  // of the key's address; the Space's, valid while it is held
    int members = 0;
    int kicked = 0;
    int userEntries = 0;
};

void fillSpaceStateRoles(const CSpaceRowContext& c, CModelData& row)
{
    const CSpace& space = *c.space;
    const quint32 spaceID = space.getSpaceID();
    const CSpace::SpaceFlags flags = space.getSpaceFlags();

    CSpace::Icon icon = CSpace::I_OK;
    CSpace::StatusCode status = CSpace::SC_Ok;
    const QString message = space.getStatusMessage(icon, status);
    int code = status;
    if ((c.archived && code == CSpace::SC_Inactive) || (!c.transferOn && code == CSpace::SC_SyncOff))
        code = 0;
    int shownCode = code;
    if ((shownCode >= CSpace::SC_Deleted && shownCode <= CSpace::SC_ReadOnly) || shownCode == CSpace::SC_Error ||
        shownCode == CSpace::SC_Offline)
        shownCode = 0;
    const unsigned int errors = static_cast<unsigned int>(space.getSpaceErrors());
    const bool offline = space.isOffline(CSpace::E_NONE);

    const QDateTime recent = space.getRecentActivityTime();
    const QDateTime created = space.getCreationTime();
    const QDateTime activity = c.archived ? created : recent;

    QString subTitle;
    if (!message.isEmpty() && (errors != 0 || code != 0)) {
        subTitle = message;
    } else {
        subTitle = QStringLiteral("%1 - %2").arg(
            CDateTimeHelper::dateTimeToGuiString(c.archived ? created : recent.toLocalTime()),
            space.getCreatorUserName(true));
    }

    row.insert(CSpaceListModel::ID, spaceID);
    row.insert(CSpaceListModel::SpaceSupportsZODa3, space.isZODa3Compatible());
    row.insert(CSpaceListModel::Type,
               static_cast<int>(c.archived     ? CSpaceListModel::ArchivedSpace
                                : c.transferOn ? CSpaceListModel::ActiveSpace
                                               : CSpaceListModel::InactiveSpace));
    row.insert(CSpaceListModel::TypeActiveSpace, c.active);
    row.insert(CSpaceListModel::Name, space.getSpaceName());
    row.insert(CSpaceListModel::OriginalName, space.getOrignalName());
    row.insert(CSpaceListModel::SpaceRoot, space.getVirtualSpaceRoot().absolutePathAndName(false, true));
    row.insert(CSpaceListModel::SpaceRootParent, space.getSpaceRoot().parent().absolutePathAndName(false, true));
    row.insert(CSpaceListModel::SpaceRootMissing, space.hasSpaceError(CSpace::E_ROOT_MISSING));
    row.insert(CSpaceListModel::HasSpaceError, (errors & ~CSpace::s_OfflineErrors) != 0 || shownCode != 0);
    row.insert(CSpaceListModel::IsOffline, offline);
    row.insert(CSpaceListModel::IsDeletedOnServer, code == CSpace::SC_DeletedOnServer);
    row.insert(CSpaceListModel::SubTitle, subTitle);
    row.insert(CSpaceListModel::ActivePhase, isSpaceRowActivePhase(c.phase));
    row.insert(CSpaceListModel::DeletePhase, isSpaceRowDeletePhase(c.phase));
    row.insert(CSpaceListModel::ArchivedPhase, c.archived);
    row.insert(CSpaceListModel::BlobCleanupPhase, c.phase == CSpace::P_CLEANUP_BLOBS);
    row.insert(CSpaceListModel::TransferEnabled, c.transferOn);
    row.insert(CSpaceListModel::MemberCount, c.members);
    const bool reader = c.rights.testFlag(CRightMap::eMemberVisible);
    row.insert(CSpaceListModel::Shared, reader ? c.members > 1 : c.userEntries - c.kicked > 1);
    row.insert(CSpaceListModel::IsFavorite, flags.testFlag(CSpace::SF_Favorite));
    row.insert(CSpaceListModel::OfflineAvailable, flags.testFlag(CSpace::SF_OfflineAvailable));
    row.insert(CSpaceListModel::isVirtualSpace, space.isVirtualSpace());
    row.insert(CSpaceListModel::WebAccess,
               static_cast<int>(flags.testFlag(CSpace::SF_WebAccessEnabled)    ? CSpace::WA_Enabled
                                : flags.testFlag(CSpace::SF_WebAccessDisabled) ? CSpace::WA_Disabled
                                                                               : CSpace::WA_Default));
    row.insert(CSpaceListModel::NewComments, space.getNewCommentsCount());
    CGuiVersionStatusCache* versions = CGuiVersionStatusCache::instance();
    row.insert(CSpaceListModel::HasComments, versions && versions->hasSpaceComments(spaceID));
    row.insert(CSpaceListModel::HasPublishedVersions, versions && versions->hasPublishedVersions(spaceID));
    row.insert(CSpaceListModel::RecentActivityTime,
               static_cast<quint64>(activity.isValid() ? CQDateTimeConverter::convertQDateTimeToInt64(activity) : 0));
    row.insert(CSpaceListModel::HasNewActivities, space.getLastViewTime() < recent);
    row.insert(CSpaceListModel::CanExportActivities, CRightMap::isAdmin(c.rights));
    row.insert(CSpaceListModel::LocalUserID, space.getLocalUser());
    row.insert(CSpaceListModel::IsOwner, space.iAmOwner());
    row.insert(CSpaceListModel::OwnerDisplayName, space.getOwnerUserName(true));
    row.insert(CSpaceListModel::OwnerUserName, space.getOwnerUserName(false));
    row.insert(CSpaceListModel::RootFileId, space.getLocalSpaceRootFileID());
    row.insert(CSpaceListModel::HasTotalCountAndSizeInfo, space.hasTotalCountAndSizeInfo());
    row.insert(CSpaceListModel::HasLocalCountAndSizeInfo, space.hasLocalCountAndSizeInfo());
    row.insert(CSpaceListModel::HasTrashedCountAndSizeInfo, space.hasTrashedCountAndSizeInfo());
    row.insert(CSpaceListModel::HasPointInTimeCountAndSizeInfo, space.hasPointInTimeCountAndSizeInfo());
    row.insert(CSpaceListModel::TotalFileCount, static_cast<quint64>(space.getTotalFileCount()));
    row.insert(CSpaceListModel::LocalFileCount, static_cast<quint64>(space.getLocalFileCount()));
    row.insert(CSpaceListModel::TrashedFileCount, static_cast<quint64>(space.getTrashedFileCount()));
    row.insert(CSpaceListModel::PointInTimeSnapshotCount, static_cast<quint64>(space.getPointInTimeSnapshotCount()));
    row.insert(CSpaceListModel::TotalSize, spaceRowSizeText(space.getTotalSize()));
    row.insert(CSpaceListModel::LocalSize, spaceRowSizeText(space.getLocalSize()));
    row.insert(CSpaceListModel::TrashedSize, spaceRowSizeText(space.getTrashedSize()));
    row.insert(CSpaceListModel::PointInTimeSnapshotSize, spaceRowSizeText(space.getPointInTimeSnapshotSize()));
    // Times in UTC: the same instants, and each refresh compares them with
    // the shown rows without converting local time.
    row.insert(CSpaceListModel::CreationTime, created.toUTC());
    row.insert(CSpaceListModel::Phase, static_cast<int>(c.phase));
}

void fillSpaceServerRoles(const CSpaceRowContext& c, CTransferUrl::TLogicalProtocolType protocol, bool inactive,
                          CModelData& row)
{
    const CSpace& space = *c.space;
    const bool serverProtocol = protocol == CTransferUrl::eDAV || protocol == CTransferUrl::eKLP;
    bool canEdit = false;
    QVariant serverID = 0;
    const QByteArray globalID = space.getGlobalServerID();
    QSharedPointer<CServer> server;
    if (!globalID.isEmpty() && CSpaceManager::exists())
        server = CSpaceManager::instance()->getServerByGlobalID(globalID);
    // Both branches ask for an administrator: a Space without a known server
    // record is no reason to let anybody edit its server.
    canEdit = !inactive && serverProtocol && CRightMap::isAdmin(c.rights);
    if (server) {
        const CServerUnlocker unlocker(server);
        serverID = server->getServerID();
    }
    row.insert(CSpaceListModel::CanEditServer, canEdit);
    if (serverProtocol) {
        // Without its password: every QML screen reads the rows, and the
        // server screen takes the record by ServerID when it needs more.
        CTransferUrl url = CTransferUrl::getServerUrlFromSpaceUrl(space.getSpaceURL());
        url.setPassword(QString());
        row.insert(CSpaceListModel::ServerUrl, QVariant::fromValue(url));
    } else {
        row.insert(CSpaceListModel::ServerUrl, QVariant());
    }
    row.insert(CSpaceListModel::ServerGlobalID, globalID);
    row.insert(CSpaceListModel::ServerID, serverID);
}

void fillSpaceMemberRoles(const CSpaceRowContext& c, const CSpaceActionValidator& validator, bool writeGate,
                          CModelData& row)
{
    if (!c.member) {
        row.insert(CSpaceListModel::AddressUserID, 0);
        row.insert(CSpaceListModel::AddressUserFlags, QString());
        row.insert(CSpaceListModel::AddressUserCanBeKicked, false);
        row.insert(CSpaceListModel::AddressUserRightsChangeable, false);
        row.insert(CSpaceListModel::AddressUserDisplayName, QString());
        row.insert(CSpaceListModel::AddressSubTitle, QString());
        return;
    }
    const CSpace& space = *c.space;
    const CSpaceUser& member = *c.member;
    const quint32 userID = member.getUserID();
    CRightMap::ERightFlags shown;
    if (member.isInboxUser())
        shown = CRightMap::ERightFlags(0x541);
    else if (CRightMap::isMasterUser(member.getStoredRights()) || userID != space.getSpaceOwner())
        shown = member.getStoredRights();
    else
        shown = CRightMap::ERightFlags(0x7FF);
    const QString rightsName = CRightMap::instance()->getRightNameByFlags(shown);
    const CSpaceUser::UStatus status = member.getUserStatus();
    row.insert(CSpaceListModel::AddressUserID, userID);
    row.insert(CSpaceListModel::AddressUserFlags, rightsName);
    row.insert(CSpaceListModel::AddressUserCanBeKicked, writeGate && validator.rightMemberRemove(userID));
    row.insert(CSpaceListModel::AddressUserRightsChangeable,
               validator.rightMemberChangeRights(userID, COptional<quint32>()));
    row.insert(CSpaceListModel::AddressUserDisplayName, member.getDisplayName(space.getSpaceID()));
    row.insert(CSpaceListModel::AddressSubTitle,
               status == CSpaceUser::U_INVITED_NOT_REGISTERED || status == CSpaceUser::U_INVITED
                   ? QStringLiteral("%1 - %2").arg(member.getUserStatusMessage(), rightsName)
                   : rightsName);
}

void fillSpaceSettingsRoles(const CSpaceRowContext& c, const CSpaceActionValidator& validator, CModelData& row)
{
    const CSpace& space = *c.space;
    CTransferUrl url = space.getSpaceURL();
    const CTransferUrl::TLogicalProtocolType protocol = url.getType();
    if (protocol == CTransferUrl::eKL2 && space.getSpaceServerFlags().testFlag(CDBHostFlag::HttpsUsedByClients))
        url.setScheme(QStringLiteral("kl2s"));

    const bool phaseActive = isSpaceRowActivePhase(c.phase);
    const bool transferOn = c.transferOn;
    const bool inactive = !c.active;
    const bool adminOrMaster = CRightMap::isAdmin(c.rights) || CRightMap::isMasterUser(c.rights);
    const bool isAdmin = CRightMap::isAdmin(c.rights);
    const bool zoda = space.isZODa3Compatible();
    const bool server37 = space.isServer37orLater();
    const bool server372 = space.isServer372orLater();
    const bool kl2Gate =
        phaseActive && protocol == CTransferUrl::eKL2 && transferOn && zoda && space.isServer362orLater();
    const bool pitAdmin = isSpaceRowPitAdmin(space, transferOn, c.rights);
    const bool writeGate = phaseActive && transferOn;
    const bool deleteGuard = space.isDataRetentionDeleteGuardEnabled();
    const bool readOnly = phaseActive && space.isReadOnlySpace();
    const bool recoverRequested = space.isRecoverPointInTimeSnapshotRequested();
    const bool cleanupRequested = space.isCleanupBlobsRequested();
    const CSpaceStatistics statistics = space.getStatistics();
    const quint32 blobCleanupState = statistics.get<quint32>(CSpaceStatistics::BlobCleanupPhase, 0);
    const bool downloadBlob = CIsAllowed::downloadBlob(validator);

    row.insert(CSpaceListModel::CanInvite, validator.thisSpaceInviteMembersAllowed());
    row.insert(CSpaceListModel::CanCreateComments, writeGate && validator.rightFileChange());
    row.insert(CSpaceListModel::CanEmptyTrash, writeGate && validator.rightFileDeleteFinally());
    row.insert(CSpaceListModel::LastViewTime, space.getLastViewTime().toUTC());
    row.insert(CSpaceListModel::UrlUserName, protocol == CTransferUrl::eDAV ? QString() : url.getUserName());
    row.insert(CSpaceListModel::Url, url.asString(CTransferUrl::Scheme | CTransferUrl::Host | CTransferUrl::Port |
                                                      CTransferUrl::Path,
                                                  false, CTransferUrl::Encoded));
    row.insert(CSpaceListModel::ScanOnStartup, (space.getScanOptions() & CSpace::ScanOnStartUp) != 0);
    row.insert(CSpaceListModel::ScanMode, static_cast<int>(space.getScanMode()));
    row.insert(CSpaceListModel::ScanInterval, static_cast<quint64>(space.getScanInterval()));
    row.insert(CSpaceListModel::CanSetTrashExpiry, writeGate && validator.rightFileDeleteFinally());
    bool followsGlobal = false;
    const quint32 expiryDays = space.getTrashExpiry(&followsGlobal);
    row.insert(CSpaceListModel::TrashExpiry, static_cast<quint64>(expiryDays) * 24 * 3600000);
    row.insert(CSpaceListModel::TrashExpiryGlobal, followsGlobal);
    row.insert(CSpaceListModel::CanSetServerVersionCount,
               adminOrMaster && !validator.isDataRetentionEnabled() && phaseActive && transferOn);
    const quint32 versionCount = space.getServerVersionCount();
    row.insert(CSpaceListModel::ServerVersionCount, versionCount == quint32(-1) ? 0u : versionCount);
    row.insert(CSpaceListModel::IsReadOnly, readOnly);
    row.insert(CSpaceListModel::LocalUserIsReadAnonymous, !c.rights.testFlag(CRightMap::eMemberVisible));
    row.insert(CSpaceListModel::Unread, space.hasSpaceFlag(CSpace::SF_Unread));

    const CSpaceModelDataFetcher::CSnapshotPossibility snapshot = CSpaceModelDataFetcher::snapshotPossibility(space);
    row.insert(CSpaceListModel::CanCreateClientSnapshot, snapshot.client);
    row.insert(CSpaceListModel::CanCreateServerSnapshot, snapshot.server);

    row.insert(CSpaceListModel::CanSetWebAccess, adminOrMaster && kl2Gate);
    row.insert(CSpaceListModel::CanSetDataRetention, adminOrMaster && kl2Gate);
    row.insert(CSpaceListModel::CanSetScanSettings, phaseActive && transferOn && !readOnly);
    const bool offlinePhase = phaseActive || c.phase == CSpace::P_UNPURGING_SPACE_IN_FS ||
                              c.phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP || c.phase == CSpace::P_PIT_RECOVERED;
    row.insert(CSpaceListModel::CanSetOfflineAvailable, offlinePhase && transferOn && downloadBlob);
    const bool cleanupSupported = zoda && server37 && isAdmin && !deleteGuard;
    row.insert(CSpaceListModel::CleanupBlobsSupported, cleanupSupported);
    row.insert(CSpaceListModel::CanCleanupBlobs,
               cleanupSupported && phaseActive && !cleanupRequested && blobCleanupState < 2);
    row.insert(CSpaceListModel::CanCancelCleanupBlobs, cleanupSupported && !isSpaceRowDeletePhase(c.phase) &&
                                                           (cleanupRequested || blobCleanupState == 1));
    row.insert(CSpaceListModel::DepotLimit,
               spaceRowSizeText(statistics.get<qint64>(CSpaceStatistics::DepotDiskLimit, 0)));
    row.insert(CSpaceListModel::DepotUsed, spaceRowSizeText(statistics.get<qint64>(CSpaceStatistics::DepotDiskUsed, 0)));
    row.insert(CSpaceListModel::ShowDepotInfo, (protocol == CTransferUrl::eKL2 || protocol == CTransferUrl::eKLP) &&
                                                   statistics.hasDepotVolumeInfos() && c.active);

    fillSpaceServerRoles(c, protocol, inactive, row);

    row.insert(CSpaceListModel::UsedForOutlookAddIn, false);
    row.insert(CSpaceListModel::CanBeUsedForOutlookAddIn, false);
    row.insert(CSpaceListModel::PitRecoverySupported, zoda && server37);
    row.insert(CSpaceListModel::CanConfigurePitRecovery, pitAdmin && phaseActive);
    const bool pitPreview = c.active && pitAdmin && !recoverRequested;
    row.insert(CSpaceListModel::CanPerformPitPreview, pitPreview);
    row.insert(CSpaceListModel::CanPerformPitRecovery, pitPreview && !deleteGuard);
    row.insert(CSpaceListModel::CanDeletePitSnapshot, pitAdmin && phaseActive && !recoverRequested);
    row.insert(CSpaceListModel::PitRecoveryEnabled, space.isPITRecoveryEnabled());
    row.insert(CSpaceListModel::PitRecoveryFrequency, static_cast<qint64>(space.getPITRecoverySnapshotFrequency()));
    row.insert(CSpaceListModel::PitRecoveryMaxAge, static_cast<qint64>(space.getPITRecoverySnapshotMaxAge()));
    row.insert(CSpaceListModel::CurrentPitSnapshotID, static_cast<quint64>(space.getPointInTimeSnapshotID()));
    row.insert(CSpaceListModel::PitRecoveryRollbackInProgress, recoverRequested);
    row.insert(CSpaceListModel::ExportInProgress, space.getPhaseOptions().testFlag(CSpace::PF_Export));
    row.insert(CSpaceListModel::ReadConfirmationSupported, zoda && server372);
    row.insert(CSpaceListModel::CanConfigureReadConfirmation, phaseActive && zoda && server372 && isAdmin);
    const bool readConfirmation = space.isReadConfirmationEnabled();
    row.insert(CSpaceListModel::CanExportReadConfirmations, readConfirmation && isAdmin);
    row.insert(CSpaceListModel::ReadConfirmationEnabled, readConfirmation);
    const qint64 maxAge = space.getReadConfirmationMaxAge();
    row.insert(CSpaceListModel::ReadConfirmationMaxAge,
               static_cast<qint64>(maxAge != 0 ? maxAge : space.getZODa3ReadConfirmationMaxAge()));
    row.insert(CSpaceListModel::ReadConfirmationMode, static_cast<int>(space.getReadConfirmationMode()));
    row.insert(CSpaceListModel::DownloadNetworkConnection, static_cast<int>(space.getDownloadNetworkConnection(false)));
    row.insert(CSpaceListModel::IsServer375orLater, protocol == CTransferUrl::eKL2 && space.isServer375orLater());
    row.insert(CSpaceListModel::CanDownloadBlob, downloadBlob);

    fillSpaceMemberRoles(c, validator, writeGate, row);

    row.insert(CSpaceListModel::FsLockingEnabled, CSpace::isFsLockingEnabled());
    row.insert(CSpaceListModel::DataRetentionEnabled, space.isDataRetentionEnabled());
    row.insert(CSpaceListModel::DataRetentionPeriod, space.getDataRetentionPeriod());
    row.insert(CSpaceListModel::DataRetentionAutoTrash, space.isDataRetentionAutoTrashEnabled());
    row.insert(CSpaceListModel::DataRetentionDeleteGuard, deleteGuard);
    row.insert(CSpaceListModel::CanSetDefaultJoinMode, adminOrMaster && kl2Gate);
    row.insert(CSpaceListModel::DefaultJoinMode, static_cast<int>(space.getDefaultJoinMode()));
}

}  // namespace

CSpaceModelDataFetcher::CSpaceModelDataFetcher(QObject* parent)
    : CModelDataFetcher(Stack, parent)
{
}

CFetchResult CSpaceModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    if (fetchRequest.fetchType() != CFetchInfo::FullFetch)
        klPrintAssert("fetchRequest.fetchType() == CFetchInfo::FullFetch", __FILE__, __LINE__);
    const QVariant key = fetchRequest.key();
    if (key.isNull() || !key.isValid() || !key.canConvert<SpaceFilterData>()) {
        klPrintAssert("!key.isNull() && key.isValid() && key.canConvert<SpaceFilterData>()", __FILE__, __LINE__);
        return CFetchResult();
    }
    const SpaceFilterData filter = key.value<SpaceFilterData>();
    bool zoda = false;
    const CModelDataList rows = fetchRows(filter, &zoda);
    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));
    result.setFetchType(CFetchInfo::FullFetch);
    result.setFullFetchResult(rows);
    result.setFetchResultProperty(0, zoda);
    result.setFetchResultProperty(1, false);
    return result;
}

CSpaceModelDataFetcher::CSnapshotPossibility CSpaceModelDataFetcher::snapshotPossibility(const CSpace& space)
{
    const CSpace::Phase phase = space.getPhase();
    const bool transferOn = space.getTransferEnabled(false);
    const bool phaseActive = isSpaceRowActivePhase(phase);
    const bool diskFull = (space.getSpaceStatus(CSpace::SST_All) & 0x10u) != 0;
    const bool offline = space.isOffline(CSpace::E_NONE);
    const CRightMap::ERightFlags rights = space.getLocalUserRights(true);
    const LogPos current = space.getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);

    bool clientPossible = false;
    CSettings* settings = CSettings::instance();
    if (settings && settings->getSettingAsBool(CSetting::EnableCreateSnapshot) && transferOn && phaseActive &&
        !diskFull && !offline && current) {
        const LogPos snapshot = space.getMostRecentSnapshotSpaceLogPosition();
        clientPossible = snapshot && compareSpaceLogPositions(snapshot, current) < 0;
    }
    const bool serverPossible = isSpaceRowPitAdmin(space, transferOn, rights) && phaseActive && !diskFull && !offline;

    CSnapshotPossibility result;
    if (space.hasToForceSnapshot() || space.isSnapshotRequested()) {
        result.client = false;
        result.server = clientPossible && serverPossible ? false : serverPossible;
    } else {
        const bool inProgress = space.isSnapshotInProgress();
        result.client = clientPossible && !inProgress;
        result.server = clientPossible && serverPossible ? !inProgress : serverPossible;
    }
    if (result.server) {
        // The server's newest point-in-time snapshot must not lie beyond
        // what this client has read.
        const LogPos pit = space.getMostRecentPointInTimeRecoveryLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);
        result.server = current && pit && compareSpaceLogPositions(pit, current) <= 0;
    }
    return result;
}

QList<CModelData> CSpaceModelDataFetcher::fetchRows(const SpaceFilterData& key, bool* anySpaceSupportsZODa3)
{
    QList<CModelData> rows;
    bool zoda = false;
    const CSpaceListModel::SpaceFilters filters = key.first;
    const quint32 addressID = key.second;
    const bool wantActive = filters.testFlag(CSpaceListModel::ActiveSpaces);
    const bool wantInactive = filters.testFlag(CSpaceListModel::InactiveSpaces);
    if (!CSpaceManager::exists() || !(wantActive || wantInactive)) {
        if (anySpaceSupportsZODa3)
            *anySpaceSupportsZODa3 = false;
        return rows;
    }
    CSpaceManager* manager = CSpaceManager::instance();
    QList<quint32> ids = manager->getAllSpaceIDs().values();
    // The Spaces this member was removed from stand among the inactive ones,
    // saying so, until the person removes them from the list.
    if (wantInactive && addressID == 0)
        ids += manager->getRemovedSpaceIDs();
    for (const quint32 spaceID : ids) {
        CSpaceRowContext c;
        c.space = manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
        if (!c.space)
            continue;
        CSpace& space = *c.space;
        c.phase = space.getPhase();
        c.archived = isSpaceRowArchivedPhase(c.phase);
        // The Space's own switch: switching synchronisation off globally must
        // not move every Space to the inactive list.
        c.transferOn = space.getTransferEnabled(false);
        c.active = !c.archived && c.transferOn && c.phase != CSpace::P_DELETED;
        if (!((wantActive && c.active) || (wantInactive && !c.active)))
            continue;
        if (filters.testFlag(CSpaceListModel::HasTrashedPaths) &&
            CTrashStatusCache::instance()->getTrashStatus(spaceID, true) == CTrashStatusCache::TS_Empty)
            continue;
        c.rights = space.getLocalUserRights(true);
        const bool reader = c.rights.testFlag(CRightMap::eMemberVisible);
        const quint32 localUser = space.getLocalUser();
        if (addressID != 0) {
            c.member = space.getUserByAddressID(addressID);
            if (!c.member)
                continue;
            const CSpaceUser::UStatus status = c.member->getUserStatus();
            if (status == CSpaceUser::U_INACTIVE || status == CSpaceUser::U_KICKED ||
                status == CSpaceUser::U_NOT_IN_SPACE)
                continue;
            if (!reader && c.member->getUserID() != localUser)
                continue;
        }
        const QMap<quint32, CSpaceUser*> users = space.getUsers();
        c.userEntries = users.size();
        for (const CSpaceUser* user : users) {
            if (!user || user->getUserStatus() == CSpaceUser::U_NOT_IN_SPACE)
                continue;
            if (!reader && user->getUserID() != localUser)
                continue;
            if (user->getUserStatus() == CSpaceUser::U_KICKED)
                ++c.kicked;
            else
                ++c.members;
        }
        const CSpaceActionValidator validator(spaceID);
        if (!zoda)
            zoda = space.isZODa3Compatible();

        // A size once counted is counted again with every fetch: files come
        // and go without the Space's figures following them.
        if (space.hasTotalCountAndSizeInfo() && !space.refreshTotalFileCountAndSize())
            KL_WARNING << "Space size not counted" << spaceID;

        CModelData row;
        fillSpaceStateRoles(c, row);
        fillSpaceSettingsRoles(c, validator, row);
        rows.append(row);
    }
    if (anySpaceSupportsZODa3)
        *anySpaceSupportsZODa3 = zoda;
    return rows;
}
