#include "api/CVariantConverter.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CInvitation.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CRightMap.h"
#include "core/CSpaceStatistics.h"
#include "core/CTrashStatusCache.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "core/CGuiItemCache.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePathKey.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "db/CDBFile.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBVersion.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "misc/CStringHelper.h"
#include "sync/CRefusedOwnVersions.h"
#include "transfer/CHostTransfer.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFileDevice>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantList>

#include <array>
#include <tuple>

namespace {

QSharedPointer<CSpace> variantConverterSpace(quint32 spaceID)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

CUserManager* variantConverterUsers()
{
    return CUserManager::isDestroyed() ? nullptr : CUserManager::instance();
}

CGuiItemCache* variantConverterItems()
{
    return CGuiItemCache::isDestroyed() ? nullptr : CGuiItemCache::instance();
}

CGuiVersionStatusCache* variantConverterStatus()
{
    return CGuiVersionStatusCache::isDestroyed() ? nullptr : CGuiVersionStatusCache::instance();
}

bool variantConverterServerAtLeast(const CSpace& space, int major, int minor, int patch)
{
    const std::array<int, 3> version = space.getServerVersion();
    return std::make_tuple(version[0], version[1], version[2]) >= std::make_tuple(major, minor, patch);
}

// Read states come from host servers of version 3.7.2 on.
bool variantConverterServer372OrLater(const CSpace& space)
{
    return variantConverterServerAtLeast(space, 3, 7, 2);
}

// The type of a file by its name alone. Qt's look-up tries every name
// pattern on each call and turns those that are no plain suffix into
// regular expressions anew each time, which outweighs all else in a long
// listing. The answer depends on the name only, so the names of the last
// listings are answered from memory; past the limit the memory starts over.
QString variantConverterTypeByName(const QString& name)
{
    static QMutex mutex;
    static QHash<QString, QString> known;
    const int limit = 50000;
    {
        QMutexLocker lock(&mutex);
        const auto found = known.constFind(name);
        if (found != known.constEnd())
            return *found;
    }
    // The name is no path of this process: a file of that name in the
    // working folder must not decide the type.
    const QString type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    QMutexLocker lock(&mutex);
    if (known.size() >= limit)
        known.clear();
    known.insert(name, type);
    return type;
}

CDBVersion variantConverterRecentVersion(const CDBFile& file)
{
    CGuiItemCache* items = variantConverterItems();
    return items ? items->getRecentVersion(file, true) : CDBVersion();
}

} // namespace

QString publicUrlOfVersion(const CSpace& space, const CDBPublishedVersion& published,
                           const QByteArray& versionGlobalId)
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString userName = account ? account->getRegUserName() : QString();
    CHostTransfer transfer;
    QString text;
    if (!published.getShortUrlPath().isEmpty()) {
        text = transfer.getShortUrl(space.getSpaceURL(), published.getPlainShortUrlPath(userName),
                                    CTransferUrl::Unencoded, space.getSpaceServerFlags(), space.getSpaceID());
    } else {
        text = transfer.getPublishUrl(space.getSpaceURL(), QString::fromLatin1(versionGlobalId),
                                      published.getPublishName(), CTransferUrl::Unencoded,
                                      space.getSpaceServerFlags(), space.getSpaceID());
    }
    if (text.isEmpty())
        return QString();
    QUrl url(text, QUrl::TolerantMode);
    if (published.getPublishFlags().testFlag(CPublish::P_Encrypted)) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("k"),
                           QString::fromLatin1(published.getPlainKey(userName).toBase64(
                               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        url.setQuery(query);
    }
    return url.toString(QUrl::FullyEncoded);
}

namespace {

// The publishing keys of one version, when it is published and its record
// and Space are at hand. The key of an encrypted publication travels in the
// link (the host's page reads it from there), so the link is never logged.
// The version JSON looks the Space up only for a published version.
void addVersionPublishing(QVariantMap& map, const CDBVersion& version, QSharedPointer<CSpace> space,
                          bool findSpace)
{
    CGuiVersionStatusCache* status = variantConverterStatus();
    if (!status || !status->isVersionPublished(version.getSpaceID(), version.getFileID(), version.getID()))
        return;
    if (findSpace)
        space = variantConverterSpace(version.getSpaceID());
    const CDBPublishedVersion published =
        status->getPublishedVersionInfo(version.getSpaceID(), version.getFileID(), version.getID());
    if (!space || !published.isValid(true))
        return;

    map.insert(QStringLiteral("publicUrl"), publicUrlOfVersion(*space, published, version.getGlobalID()));
    map.insert(QStringLiteral("publishExpiryTime"), published.getExpiryTime());
    map.insert(QStringLiteral("publishPasswordSet"),
               published.getPublishFlags().testFlag(CPublish::P_PasswordProtected));
    // An own publication change the log refused for want of rights: this
    // device's unsent change until it goes out again. A refused unpublish
    // leaves the publication, and its link, as the others hold it.
    bool unpublish = false;
    if (refusedOwnVersions::keptPublicationChange(version.getSpaceID(), version.getGlobalID(), unpublish))
        map.insert(QStringLiteral("publishUnsent"),
                   unpublish ? QObject::tr("Not unpublished: you lacked the right to unpublish. The public link "
                                           "works until it is unpublished once you have the right again.")
                             : QObject::tr("Not sent: you lacked the right to publish. The others see it once you "
                                           "have it again."));
}

// The first day of the file's retention period at 00:00 local time, as
// stored: with a period of a year or more the first of January of the
// document's year, else the first of the document's month of that year.
// A file without a known document date shows none.
QDateTime variantConverterRetentionStart(const CDBFile& file, quint32 period)
{
    const int year = int(file.getDocumentYear());
    const int month = int(file.getDocumentMonth());
    if (year <= 0 || (period <= 11 && (month < 1 || month > 12)))
        return QDateTime();
    const QDate start = period > 11 ? QDate(year, 1, 1) : QDate(year, month, 1);
    return QDateTime(start, QTime(0, 0), Qt::LocalTime);
}

} // namespace

QString CVariantConverter::permissionsToString(int permissions)
{
    static const struct
    {
        int bit;
        char letter;
    } bits[] = {
        {QFileDevice::ReadOwner, 'r'}, {QFileDevice::WriteOwner, 'w'}, {QFileDevice::ExeOwner, 'x'},
        {QFileDevice::ReadGroup, 'r'}, {QFileDevice::WriteGroup, 'w'}, {QFileDevice::ExeGroup, 'x'},
        {QFileDevice::ReadOther, 'r'}, {QFileDevice::WriteOther, 'w'}, {QFileDevice::ExeOther, 'x'},
    };
    QString text;
    text.reserve(9);
    for (const auto& entry : bits)
        text += QLatin1Char((permissions & entry.bit) ? entry.letter : '-');
    return text;
}

QString CVariantConverter::memberNameByDevice(quint32 spaceID, quint32 deviceID)
{
    if (CSpaceActionValidator(spaceID).rightMemberVisibleByDevice(deviceID)) {
        if (CUserManager* users = variantConverterUsers())
            return users->getFullNameByDeviceID(spaceID, deviceID);
        return QString();
    }
    return QCoreApplication::translate("CJsonApi", "Anonymous");
}

QVariant CVariantConverter::spaceToVariant(const QSharedPointer<CSpace>& space, bool withLocalDetails)
{
    QVariantMap map;
    if (!space)
        return map;
    const quint32 spaceID = space->getSpaceID();
    map.insert(QStringLiteral("name"), space->getSpaceName());
    map.insert(QStringLiteral("id"), spaceID);
    if (const quint32 rootID = space->getLocalSpaceRootFileID())
        map.insert(QStringLiteral("fileId"), rootID);
    map.insert(QStringLiteral("creator"), CSpaceActionValidator(spaceID).rightMemberVisible(space->getSpaceCreator())
                                              ? space->getCreatorUserName(true)
                                              : QObject::tr("Anonymous"));
    CSpace::Icon icon = CSpace::I_OK;
    CSpace::StatusCode code = CSpace::SC_Ok;
    const QString message = space->getStatusMessage(icon, code);
    map.insert(QStringLiteral("icon"), CSpace::iconToString(icon));
    map.insert(QStringLiteral("status"), spaceStatusToString(space, code));
    map.insert(QStringLiteral("status_message"), message);
    const bool trashKnownEmpty =
        !CTrashStatusCache::isDestroyed() && CTrashStatusCache::instance()->getTrashStatus(spaceID, true) == 1;
    map.insert(QStringLiteral("hasTrashedFiles"), !trashKnownEmpty);
    map.insert(QStringLiteral("time"), space->getRecentActivityTime());
    map.insert(QStringLiteral("permissionLevel"),
               CRightMap::rightFlagsToPermissionLevel(space->getLocalUserRights(true)));
    CGuiVersionStatusCache* status = variantConverterStatus();
    map.insert(QStringLiteral("hasComments"), status ? status->hasSpaceComments(spaceID) : false);
    map.insert(QStringLiteral("newComments"), space->getNewCommentsCount());
    if (withLocalDetails) {
        map.insert(QStringLiteral("spaceRoot"), space->getSpaceRoot().absolutePathAndName(false, false));
        map.insert(QStringLiteral("isOfflineAvailable"), (uint(space->getSpaceFlags()) & 0x1u) != 0);
    }
    map.insert(QStringLiteral("webAccessAllowed"), checkSpaceAccess(space->getWebAccess()));
    const bool v3 = space->isZODa3Compatible();
    map.insert(QStringLiteral("supportsSnapshots"), v3 && variantConverterServerAtLeast(*space, 3, 7, 0));
    map.insert(QStringLiteral("currentSnapshotId"), space->getPointInTimeSnapshotID());
    map.insert(QStringLiteral("supportsReadConfirmations"), v3 && variantConverterServer372OrLater(*space));
    map.insert(QStringLiteral("readConfirmationMode"), int(space->getReadConfirmationMode()));
    map.insert(QStringLiteral("dataRetentionEnabled"), space->isDataRetentionEnabled());
    map.insert(QStringLiteral("dataRetentionDeleteGuard"), space->isDataRetentionDeleteGuardEnabled());
    map.insert(QStringLiteral("virtualSpace"), space->isVirtualSpace());
    map.insert(QStringLiteral("depotId"), QString::fromUtf8(space->getGlobalServerID()));
    return map;
}

QString CVariantConverter::spaceStatusToString(const QSharedPointer<CSpace>& space, CSpace::StatusCode code)
{
    if (space) {
        switch (space->getPhase()) {
        case CSpace::P_USER_LEFT_ARCHIVE:
        case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
        case CSpace::P_ARCHIVED:
        case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
            return QStringLiteral("archived");
        default:
            break;
        }
        if (!space->getTransferEnabled(true))
            return QStringLiteral("inactive");
    }
    switch (code) {
    case CSpace::SC_Ok:
    case CSpace::SC_ReadOnly:
    case CSpace::SC_SyncOff:
    case CSpace::SC_Offline:
        return QStringLiteral("active");
    case CSpace::SC_Deleted:
    case CSpace::SC_DeletedOnServer:
        return QStringLiteral("deleted");
    case CSpace::SC_Inactive:
        return QStringLiteral("archived");
    case CSpace::SC_Joining:
    case CSpace::SC_Recovering:
    case CSpace::SC_Restoring:
        return QStringLiteral("activating");
    case CSpace::SC_KeyUnreadable:
    case CSpace::SC_LoginIncorrect:
    case CSpace::SC_UpgradeRequired:
    case CSpace::SC_DataVolumeFull:
    case CSpace::SC_PathNotFound:
    case CSpace::SC_NoDiskSpace:
    case CSpace::SC_Error:
        return QStringLiteral("error");
    }
    KL_CRITICAL << "Unknown status code" << int(code);
    return QStringLiteral("unknown");
}

QVariantMap CVariantConverter::memberToVariant(const QSharedPointer<CSpace>& space, const CSpaceUser* member)
{
    QVariantMap map;
    if (!space || !member)
        return map;
    map.insert(QStringLiteral("spaceId"), space->getSpaceID());
    map.insert(QStringLiteral("addressId"), member->getAddressID());
    map.insert(QStringLiteral("status"), userStatusToString(int(member->getUserStatus())));
    map.insert(QStringLiteral("status_message"), member->getUserStatusMessage());
    map.insert(QStringLiteral("permissionLevel"),
               CRightMap::rightFlagsToPermissionLevel(member->getUserRights(space->getSpaceOwner(), true)));
    return map;
}

QString userStatusToString(int status)
{
    switch (status) {
    case CSpaceUser::U_ACTIVE:
        return QStringLiteral("active");
    case CSpaceUser::U_INVITED_NOT_REGISTERED:
        return QStringLiteral("not_registered");
    case CSpaceUser::U_INVITED:
        return QStringLiteral("invited");
    case CSpaceUser::U_INACTIVE:
        return QStringLiteral("inactive");
    case CSpaceUser::U_KICKED:
        return QStringLiteral("kicked");
    case CSpaceUser::U_NOT_IN_SPACE:
        return QStringLiteral("not_in_space");
    default:
        return QStringLiteral("unknown error");
    }
}

QVariantMap rightFlagsToVariant(CRightMap::ERightFlags rights)
{
    static const struct
    {
        CRightMap::ERightFlag bit;
        const char* key;
    } names[] = {
        {CRightMap::eMemberInvite, "memberInvite"},
        {CRightMap::eMemberDelete, "memberKick"},
        {CRightMap::eMemberChangeRights, "memberSetRights"},
        {CRightMap::eReserved10, "spaceRename"},
        {CRightMap::eSpaceDeleteFinally, "spaceDeleteOnServer"},
        {CRightMap::eFilePublishVersion, "filePublish"},
        {CRightMap::eFileDeleteFinally, "fileDeleteOnServer"},
        {CRightMap::eReserved100, "fileRename"},
        {CRightMap::eReserved200, "fileRestoreFromTrash"},
        {CRightMap::eFileChange, "fileChange"},
    };
    QVariantMap map;
    for (const auto& name : names)
        map.insert(QLatin1String(name.key), rights.testFlag(name.bit));
    return map;
}

QVariantList permissionLevelsToVariant()
{
    QVariantList list;
    CRightMap* rightMap = CRightMap::isDestroyed() ? nullptr : CRightMap::instance();
    if (!rightMap)
        return list;
    const QList<CRightMap::ERightFlags> masks = rightMap->getDefaultRightFlags();
    for (const CRightMap::ERightFlags mask : masks) {
        QVariantMap level;
        level.insert(QStringLiteral("id"), CRightMap::rightFlagsToPermissionLevel(mask));
        level.insert(QStringLiteral("name"), rightMap->getRightNameByFlags(mask));
        level.insert(QStringLiteral("rights"), rightFlagsToVariant(mask));
        list.append(level);
    }
    return list;
}

bool checkSpaceAccess(CSpace::WebAccess access)
{
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->isWebportalAgent())
        return true;
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    if (access == CSpace::WA_Enabled || (account && account->iAmInboxUser()))
        return true;
    if (access == CSpace::WA_Default)
        return settings->getSettingAsBool(CSetting::AllowWebaccessByDefault);
    return false;
}

QVariantMap invitationToVariant(const CInvitation& invitation, bool webApi)
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), invitation.getID() | c_InvitationIdBit);
    map.insert(QStringLiteral("name"), invitation.getSpaceName());
    CSettings* settings = CSettings::instance();
    if (!webApi && settings) {
        CPath root = settings->getSpacesPath();
        root.append(CPath(invitation.getSpaceName()));
        map.insert(QStringLiteral("spaceRoot"), root.absolutePathAndName(false, false));
    }
    map.insert(QStringLiteral("invitor"), invitation.getInvitorDisplayName());
    map.insert(QStringLiteral("creator"), invitation.getCreatorUserName());
    map.insert(QStringLiteral("icon"), QStringLiteral("invited"));
    map.insert(QStringLiteral("status"), QStringLiteral("invited"));
    if (invitation.getType() == 101)
        map.insert(QStringLiteral("isPasswordProtected"), true);
    map.insert(QStringLiteral("status_message"), QStringLiteral("OK"));
    map.insert(QStringLiteral("time"), invitation.getInvitationTime());
    if (!invitation.getComment().isEmpty())
        map.insert(QStringLiteral("text"), invitation.getComment());
    const CInvitation::InvitationFlags flags = invitation.getFlags();
    const CSpace::WebAccess access = flags.testFlag(CInvitation::IF_WebAccess1)   ? CSpace::WA_Enabled
                                     : flags.testFlag(CInvitation::IF_WebAccess2) ? CSpace::WA_Disabled
                                                                                  : CSpace::WA_Default;
    map.insert(QStringLiteral("webAccessAllowed"), checkSpaceAccess(access));
    const QStringList modes = settings ? settings->getSettingEnumValues(CSetting::DefaultJoinMode) : QStringList();
    map.insert(QStringLiteral("defaultJoinMode"), modes.value(invitation.getDefaultJoinMode()));
    return map;
}

QVariantMap spaceStatisticsToVariant(const QSharedPointer<CSpace>& space, bool webApi)
{
    QVariantMap map;
    if (!space)
        return map;
    const CSpaceStatistics statistics = space->getStatistics();
    map.insert(QStringLiteral("depotUsed"), statistics.get<quint64>(CSpaceStatistics::DepotDiskUsed, 0));
    map.insert(QStringLiteral("depotLimit"), statistics.get<quint64>(CSpaceStatistics::DepotDiskLimit, 0));
    const auto refreshed = [](bool ok) {
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
    };
    refreshed(space->refreshTotalFileCountAndSize());
    map.insert(QStringLiteral("totalFileCount"), quint64(space->getTotalFileCount()));
    map.insert(QStringLiteral("totalSize"), quint64(space->getTotalSize()));
    refreshed(space->refreshTrashedFileCountAndSize());
    map.insert(QStringLiteral("trashedFileCount"), quint64(space->getTrashedFileCount()));
    map.insert(QStringLiteral("trashedSize"), quint64(space->getTrashedSize()));
    refreshed(space->refreshPointInTimeSnapshotCountAndSize());
    map.insert(QStringLiteral("pointInTimeSnapshotCount"), quint64(space->getPointInTimeSnapshotCount()));
    map.insert(QStringLiteral("pointInTimeSnapshotSize"), quint64(space->getPointInTimeSnapshotSize()));
    if (!webApi) {
        refreshed(space->refreshLocalFileCountAndSize());
        map.insert(QStringLiteral("localFileCount"), quint64(space->getLocalFileCount()));
        map.insert(QStringLiteral("localSize"), quint64(space->getLocalSize()));
    }
    // Scheme, host, port and path as stored: no account, no password.
    const CTransferUrl url = space->getSpaceURL();
    map.insert(QStringLiteral("serverUrl"),
               url.asString(CTransferUrl::UrlComponents(CTransferUrl::Host | CTransferUrl::Port |
                                                        CTransferUrl::Scheme | CTransferUrl::Path),
                            false, CTransferUrl::Unencoded));
    map.insert(QStringLiteral("idOnServer"), url.getType() == CTransferUrl::eDAV ? QString() : url.getUserName());
    return map;
}

QVariantMap invitationStatisticsToVariant(const CInvitation& invitation)
{
    QVariantMap map;
    map.insert(QStringLiteral("totalFileCount"), quint64(invitation.getFileCount()));
    map.insert(QStringLiteral("totalSize"), quint64(invitation.getSize()));
    return map;
}

namespace {

// What the entries of one listing share, looked up once for the listing
// rather than once per entry: their Spaces, the names of the members who
// made or trashed them, and which of them carry a kept unsent change.
class CFileListShared
{
public:
    CFileListShared() = default;
    // The kept changes read before for the whole listing.
    explicit CFileListShared(const CUnsentOfListing& unsent) : m_Read(unsent.m_Spaces) {}

    QSharedPointer<CSpace> space(quint32 spaceID)
    {
        auto found = m_Spaces.find(spaceID);
        if (found == m_Spaces.end())
            found = m_Spaces.insert(spaceID, variantConverterSpace(spaceID));
        return *found;
    }
    QString memberName(quint32 spaceID, quint32 deviceID)
    {
        const quint64 key = (quint64(spaceID) << 32) | deviceID;
        auto found = m_Names.find(key);
        if (found == m_Names.end())
            found = m_Names.insert(key, CVariantConverter::memberNameByDevice(spaceID, deviceID));
        return *found;
    }
    // The Space's entries with a kept change, read once for the listing.
    const refusedOwnVersions::CUnsentEntries& unsent(quint32 spaceID)
    {
        if (m_Read) {
            const auto read = m_Read->constFind(spaceID);
            if (read != m_Read->constEnd())
                return *read;
        }
        auto found = m_Unsent.find(spaceID);
        if (found == m_Unsent.end()) {
            found = m_Unsent.insert(spaceID, refusedOwnVersions::CUnsentEntries());
            found->load(spaceID);
        }
        return *found;
    }

private:
    QHash<quint32, QSharedPointer<CSpace>> m_Spaces;
    QHash<quint64, QString> m_Names;
    QHash<quint32, refusedOwnVersions::CUnsentEntries> m_Unsent;
    QSharedPointer<const QHash<quint32, refusedOwnVersions::CUnsentEntries>> m_Read;
};

QString fileMemberName(CFileListShared* shared, quint32 spaceID, quint32 deviceID)
{
    return shared ? shared->memberName(spaceID, deviceID) : CVariantConverter::memberNameByDevice(spaceID, deviceID);
}

// The web file JSON; `recent` is the file's recent version when the caller
// has already found it (an empty record for none), else null; `shared`
// what a listing's entries share, else null.
QVariantMap webFileMap(const CDBFile& file, const CDBVersion* recent, CFileListShared* shared)
{
    QVariantMap map;
    if (!file.isValid(true)) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return map;
    }
    // A single entry reads the Space's kept changes for itself.
    CFileListShared own;
    if (!shared)
        shared = &own;
    const CDBFileFlag::Flags flags = file.getFlags();
    const bool trashed = flags.testFlag(CDBFileFlag::Trashed);
    map.insert(QStringLiteral("name"), file.getName());
    map.insert(QStringLiteral("id"), file.getID());
    map.insert(QStringLiteral("spaceId"), file.getSpaceID());
    map.insert(QStringLiteral("path"), file.getPath());
    map.insert(QStringLiteral("currentVersionId"), file.getCurrentVersionID());
    map.insert(QStringLiteral("isDir"), flags.testFlag(CDBFileFlag::Directory));
    map.insert(QStringLiteral("hasNameConflict"), flags.testFlag(CDBFileFlag::NameConflict));
    map.insert(QStringLiteral("hasVersionConflict"), flags.testFlag(CDBFileFlag::VersionConflict));
    map.insert(QStringLiteral("permissions"), CVariantConverter::permissionsToString(int(file.getPermissions())));
    map.insert(QStringLiteral("creator"), fileMemberName(shared, file.getSpaceID(), file.getCreatorID()));
    map.insert(QStringLiteral("time"), file.getCreateTime());
    if (trashed)
        map.insert(QStringLiteral("trashed"), file.getTrashTime());

    if (file.isDirectory()) {
        CGuiItemCache* items = variantConverterItems();
        const CDBInbox inbox = items ? items->getInbox(CSpacePathKey(file), true) : CDBInbox();
        if (trashed)
            map.insert(QStringLiteral("trasher"),
                       fileMemberName(shared, file.getSpaceID(), file.getTrasherID()));
        // An own change of the folder the log refused for want of rights:
        // this device's unsent change until it goes out again.
        if (shared->unsent(file.getSpaceID()).isUnsent(file, nullptr))
            map.insert(QStringLiteral("unsent"), refusedOwnVersions::unsentWords());
        if (inbox.getID() != 0) {
            map.insert(QStringLiteral("inboxId"), inbox.getID());
            map.insert(QStringLiteral("inboxUrl"), inbox.getUrl());
        }
        return map;
    }

    const QSharedPointer<CSpace> space =
        shared ? shared->space(file.getSpaceID()) : variantConverterSpace(file.getSpaceID());
    const CDBVersion version = recent ? *recent : variantConverterRecentVersion(file);
    if (version.isValid(true)) {
        map.insert(QStringLiteral("confirmed"), version.getVersionNo() != 0);
        map.insert(QStringLiteral("size"), version.getSize());
        map.insert(QStringLiteral("time"), version.getCreateTime());
        map.insert(QStringLiteral("creator"),
                   fileMemberName(shared, version.getSpaceID(), version.getCreatorID()));
        map.insert(QStringLiteral("lastModified"), version.getCreateTime());
        addVersionPublishing(map, version, space, false);
        if (space && space->isZODa3Compatible() && variantConverterServer372OrLater(*space) &&
            space->isReadConfirmationEnabled())
            map.insert(QStringLiteral("unread"), version.getOpenTimeDouble() == 0.0);
    }

    // An own change of the file (its version, move, attributes, comment,
    // ...) the log refused for want of rights: this device's unsent change
    // until it goes out again.
    if (shared->unsent(file.getSpaceID()).isUnsent(file, version.isValid(true) ? &version : nullptr))
        map.insert(QStringLiteral("unsent"), refusedOwnVersions::unsentWords());

    CGuiVersionStatusCache* status = variantConverterStatus();
    map.insert(QStringLiteral("created"), file.getCreateTime());
    map.insert(QStringLiteral("icon"), CStringHelper::fileNameToAssetName(file.getName(), QString()));
    map.insert(QStringLiteral("hasComments"),
               status ? status->hasCommentedVersion(file.getSpaceID(), file.getID()) : false);
    map.insert(QStringLiteral("hasPublishedVersions"),
               status ? status->hasPublishedVersion(file.getSpaceID(), file.getID()) : false);
    map.insert(QStringLiteral("type"), variantConverterTypeByName(file.getName()));

    bool lockedByMe = false;
    bool lockedByOther = false;
    if (space && space->isZODa3Compatible()) {
        const CSoftLock lock = space->getFileLock(file.getGlobalID());
        const bool belongs = !lock.isEmpty() && lock.fileGlobalId() == file.getGlobalID();
        lockedByMe = belongs && lock.isOwn();
        lockedByOther = belongs && !lock.isOwn();
    }
    map.insert(QStringLiteral("isLockedByMe"), lockedByMe);
    map.insert(QStringLiteral("isLockedByOther"), lockedByOther);

    if (trashed)
        map.insert(QStringLiteral("trasher"), fileMemberName(shared, file.getSpaceID(), file.getTrasherID()));
    if (space && space->isDataRetentionEnabled()) {
        map.insert(QStringLiteral("preventAutoTrash"), flags.testFlag(CDBFileFlag::DeleteBlocker));
        map.insert(QStringLiteral("retentionStartTime"),
                   variantConverterRetentionStart(file, space->getDataRetentionPeriod()));
    }
    return map;
}

QVariantMap apiFileMap(const CDBFile& file, bool webApi, const CDBVersion* recent, CFileListShared* shared)
{
    if (!file.isValid(true)) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return QVariantMap();
    }
    QVariantMap map = webFileMap(file, recent, shared);
    if (!webApi) {
        const CDBFileFlag::Flags flags = file.getFlags();
        map.insert(QStringLiteral("isOfflineAvailable"), flags.testFlag(CDBFileFlag::OfflineAvailable));
        map.insert(QStringLiteral("isInFileSystem"), file.getCurrentVersionIDInFS() != 0);
        map.insert(QStringLiteral("hasInvalidPathOrName"), flags.testFlag(CDBFileFlag::InvalidPathName));
    }
    return map;
}

} // namespace

QVariant filetoWebVariant(const CDBFile& file) { return webFileMap(file, nullptr, nullptr); }

QVariant filetoApiVariant(const CDBFile& file, bool webApi) { return apiFileMap(file, webApi, nullptr, nullptr); }

QVariantList filestoApiVariants(const QList<CDBFile>& files, bool webApi)
{
    return filestoApiVariants(files, webApi, CUnsentOfListing());
}

CUnsentOfListing CUnsentOfListing::read(const QList<CDBFile>& files)
{
    auto spaces = QSharedPointer<QHash<quint32, refusedOwnVersions::CUnsentEntries>>::create();
    for (const CDBFile& file : files) {
        if (!spaces->contains(file.getSpaceID()))
            (*spaces)[file.getSpaceID()].load(file.getSpaceID());
    }
    CUnsentOfListing unsent;
    unsent.m_Spaces = spaces;
    return unsent;
}

QVariantList filestoApiVariants(const QList<CDBFile>& files, bool webApi, const CUnsentOfListing& unsent)
{
    CGuiItemCache* items = variantConverterItems();
    const QHash<unsigned int, CDBVersion> recent = items ? items->getRecentVersions(files)
                                                         : QHash<unsigned int, CDBVersion>();
    const CDBVersion none = CDBVersion::emptyRecord();
    CFileListShared shared(unsent);
    QVariantList list;
    list.reserve(files.size());
    for (const CDBFile& file : files) {
        const auto found = recent.constFind(file.getID());
        list.append(apiFileMap(file, webApi, found != recent.constEnd() ? &*found : &none, &shared));
    }
    return list;
}

QVariant fileIdTovariant(const CDBFile& file)
{
    return QVariant(file.getID());
}

QVariantMap versionToVariant(const CDBVersion& version)
{
    QVariantMap map;
    map.insert(QStringLiteral("size"), version.getSize());
    map.insert(QStringLiteral("versionId"), version.getID());
    map.insert(QStringLiteral("fileId"), version.getFileID());
    map.insert(QStringLiteral("spaceId"), version.getSpaceID());
    map.insert(QStringLiteral("created"), version.getCreateTime());
    map.insert(QStringLiteral("versionNumber"), version.getVersionNo());
    map.insert(QStringLiteral("isConflicted"), version.getFlags().testFlag(CDBVersionFlag::Conflicted));
    if (CSpaceActionValidator(version.getSpaceID()).rightMemberVisibleByDevice(version.getCreatorID())) {
        CUserManager* users = variantConverterUsers();
        map.insert(QStringLiteral("creatorAddressId"),
                   users ? users->getAddressByDeviceID(version.getSpaceID(), version.getCreatorID()).getID() : 0u);
    }
    QVariantList parents;
    if (version.getParentVersionID() != 0)
        parents.append(version.getParentVersionID());
    if (version.getResolvingVersionID() != 0)
        parents.append(version.getResolvingVersionID());
    map.insert(QStringLiteral("parentVersionIds"), parents);
    if (version.getDeleterID() != 0)
        map.insert(QStringLiteral("deleted"), true);
    addVersionPublishing(map, version, QSharedPointer<CSpace>(), true);
    return map;
}

void getFolderSizeInfo(const CDBFile& entry, long long* size, int* count)
{
    // A list of folders still to open instead of recursion: a deep tree must
    // not use up the server thread's stack.
    QList<CDBFile> pending{entry};
    while (!pending.isEmpty()) {
        const CDBFile current = pending.takeLast();
        if (!current.isDirectory()) {
            *size += variantConverterRecentVersion(current).getSize();
            *count += 1;
            continue;
        }
        CGuiItemCache* items = variantConverterItems();
        if (!items)
            return;
        pending.append(items->getDirContent(CSpacePathKey(current)));
    }
}
