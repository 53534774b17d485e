// Filling the creation record from its four sources, and the two decisions
// of flags and mode with which a Space is joined.
#include "core/CreateSpaceData.h"

#include "RegServerCom/CInvitation.h"
#include "core/CCreateNewSpace.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CSpaceCreatorAccount.h"
#include "cryptography/CHash.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QDomElement>
#include <QDomNode>

namespace {

CSettings* settings()
{
    return CSettings::instance();
}

bool isWebportalAgent()
{
    CSettings* s = settings();
    return s && s->isWebportalAgent();
}

bool canMountFileSystem()
{
    CSettings* s = settings();
    return s && s->canMountFileSystem();
}

CPath spacesPath()
{
    CSettings* s = settings();
    return s ? s->getSpacesPath() : CPath();
}

CPath virtualSpacesPath()
{
    CSettings* s = settings();
    return s ? s->getVirtualSpacesPath() : CPath();
}

long long settingInt(CSetting::ID id)
{
    CSettings* s = settings();
    return s ? s->getSettingAsInt(id) : 0;
}

// The phases in which a Space is no longer in use by this device but kept:
// bringing it back takes the flags of its default join mode and the Spaces
// folder.
bool isLeftOrArchived(CSpace::Phase phase)
{
    return phase == CSpace::P_USER_LEFT_ARCHIVE || phase == CSpace::P_USER_LEFT_ARCHIVE_DELINFS ||
           phase == CSpace::P_ARCHIVED || phase == CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS;
}

} // namespace

CSpace::SpaceFlags CCreateNewSpace::getFlagsByDefaultJoinMode(CSpace::DefaultJoinMode joinMode)
{
    if (isWebportalAgent())
        return CSpace::SpaceFlags();
    if (joinMode == CSpace::JM_None)
        joinMode = static_cast<CSpace::DefaultJoinMode>(settingInt(CSetting::DefaultJoinMode));
    switch (joinMode) {
    case CSpace::JM_NonOfflineAvailable:
        return CSpace::SpaceFlags();
    case CSpace::JM_Virtual:
        return canMountFileSystem() ? CSpace::SpaceFlags(CSpace::SF_Virtual) : CSpace::SpaceFlags();
    default:
        return CSpaceCreatorAccount::iAmInboxUser() ? CSpace::SpaceFlags()
                                                     : CSpace::SpaceFlags(CSpace::SF_OfflineAvailable);
    }
}

void getModeAndFlagsForAutoAccept(CSpace::Mode& mode, CSpace::SpaceFlags& flags)
{
    mode = CSpace::M_Normal;
    flags = CSpace::SpaceFlags();
    const auto m = static_cast<CSpace::AutoAcceptInvitationMode>(settingInt(CSetting::AutoAcceptInvitationMode));
    if (CSpaceCreatorAccount::iAmInboxUser() &&
        (m == CSpace::AAIM_Archived || m == CSpace::AAIM_OfflineAvailable))
        return;
    if (isWebportalAgent()) {
        if (m == CSpace::AAIM_Archived)
            mode = CSpace::M_Archived;
        return;
    }
    switch (m) {
    case CSpace::AAIM_Archived:
        mode = CSpace::M_Archived;
        break;
    case CSpace::AAIM_OfflineAvailable:
        flags |= CSpace::SF_OfflineAvailable;
        break;
    case CSpace::AAIM_Virtual:
        if (canMountFileSystem())
            flags |= CSpace::SF_Virtual;
        break;
    case CSpace::AAIM_NonOfflineAvailable:
        break;
    }
}

QString CreateSpaceData::createSpaceKey()
{
    return QString::fromLatin1(CHash::getRandomData(32).toBase64());
}

void CreateSpaceData::init(const QString& name, const CPath& folder, unsigned server, bool fromExistingFolder,
                           bool inviteRegistered, unsigned versions, CSpace::WebAccess webAccess,
                           CSpace::DefaultJoinMode joinMode, unsigned retentionPeriod, bool autoTrash,
                           bool deleteGuard, const COptional<bool>& offlineAvailable,
                           const COptional<bool>& virtualSpace)
{
    if (fromExistingFolder && folder.isEmpty()) {
        klPrintAssert("!fromExistingFolder || !path.isEmpty()", __FILE__, __LINE__, nullptr);
        return;
    }
    const bool inbox = CSpaceCreatorAccount::iAmInboxUser();
    CSpace::SpaceFlags flags = CCreateNewSpace::getFlagsByDefaultJoinMode(
        virtualSpace.isPresent() && virtualSpace.value() ? CSpace::JM_Virtual : CSpace::JM_Default);
    if (offlineAvailable.isPresent())
        flags.setFlag(CSpace::SF_OfflineAvailable, offlineAvailable.value());
    if (inbox)
        flags.setFlag(CSpace::SF_OfflineAvailable, false);

    const QString webSetting = settings() ? settings()->getSettingAsString(CSetting::EnableSpaceWebaccess) : QString();
    if (webSetting == QLatin1String("false")) {
        flags |= CSpace::SF_WebAccessDisabled;
    } else if (webSetting == QLatin1String("true")) {
        flags |= CSpace::SF_WebAccessEnabled;
    } else if (isWebportalAgent()) {
        flags |= CSpace::SF_WebAccessEnabled;
    } else if (webAccess == CSpace::WA_Disabled) {
        flags |= CSpace::SF_WebAccessDisabled;
    } else if (webAccess == CSpace::WA_Enabled) {
        flags |= CSpace::SF_WebAccessEnabled;
    }
    if (autoTrash)
        flags |= CSpace::SF_RetentionAutoTrash;
    if (deleteGuard)
        flags |= CSpace::SF_RetentionDeleteGuard;

    kind = fromExistingFolder ? K_FromExistingFolder : K_New;
    mode = CSpace::M_Normal;
    spaceFlags = flags;
    serverID = server;
    spaceName = name;
    originalName = name;
    path = flags.testFlag(CSpace::SF_Virtual) ? virtualSpacesPath() : spacesPath();
    if (!folder.isEmpty())
        path = folder;
    inviteRegisteredDevices = inviteRegistered;
    if (retentionPeriod != 0) {
        dataRetentionType = CSpace::DR_Legal;
        dataRetentionPeriod = retentionPeriod;
    }
    globalSpaceID = CGlobalIDGenerator::instance()->createGlobalID();
    spaceKey = createSpaceKey();
    creationTime = QDateTime::currentDateTimeUtc();
    creatorUserName = CSpaceCreatorAccount::regUserName();
    creatorRegServer = CSpaceCreatorAccount::regServerName();
    const QString master = settings() ? settings()->getSettingAsString(CSetting::MasterUser) : QString();
    spaceRights = CRightMap::ERightFlags(creatorUserName == master ? CRightMap::s_MasterUserRights
                                                                   : CRightMap::s_AdministratorRights);
    inviteFutureDevices = true;
    versionCount = versions != 0 ? versions : static_cast<quint32>(settingInt(CSetting::DefaultServerVersionCount));
    trashExpiry = static_cast<quint32>(settingInt(CSetting::DefaultTrashExpiry));
    defaultJoinMode = joinMode;
}

void CreateSpaceData::init(QSharedPointer<CSpace> space, const QString& name, const CPath& folder,
                           const CPath& backupPath, const COptional<bool>& offlineAvailable,
                           const COptional<bool>& virtualSpace, bool skipSnapshot, quint64 snapshotID,
                           bool exportOnly)
{
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__, nullptr);
        return;
    }
    const CSpace::Phase phase = space->getPhase();
    const bool webportal = isWebportalAgent();
    const bool inbox = CSpaceCreatorAccount::iAmInboxUser();
    const bool wasVirtual = space->isVirtualSpace();
    const CSpace::SpaceFlags current = space->getSpaceFlags();

    CSpace::SpaceFlags flags =
        isLeftOrArchived(phase) ? CCreateNewSpace::getFlagsByDefaultJoinMode(space->getDefaultJoinMode()) : current;
    if (virtualSpace.isPresent() && canMountFileSystem())
        flags.setFlag(CSpace::SF_Virtual, virtualSpace.value());
    if (offlineAvailable.isPresent())
        flags.setFlag(CSpace::SF_OfflineAvailable, offlineAvailable.value());
    if (exportOnly) {
        flags.setFlag(CSpace::SF_Virtual, false);
    } else if (flags.testFlag(CSpace::SF_Virtual) && (!canMountFileSystem() || !backupPath.isEmpty())) {
        flags.setFlag(CSpace::SF_Virtual, false);
        flags.setFlag(CSpace::SF_OfflineAvailable, !webportal);
    }
    if (webportal) {
        flags.setFlag(CSpace::SF_WebAccessEnabled, current.testFlag(CSpace::SF_WebAccessEnabled));
        flags.setFlag(CSpace::SF_WebAccessDisabled,
                      !current.testFlag(CSpace::SF_WebAccessEnabled) && current.testFlag(CSpace::SF_WebAccessDisabled));
    }
    if (inbox)
        flags.setFlag(CSpace::SF_OfflineAvailable, false);

    kind = K_Restore;
    spaceFlags = flags;
    mode = snapshotID != 0 ? CSpace::M_PointInTimeRecovery : CSpace::M_Normal;
    spaceID = space->getSpaceID();
    spaceName = name.isEmpty() ? space->getLocalName() : name;

    const bool willBeVirtual = flags.testFlag(CSpace::SF_Virtual);
    if (wasVirtual && !willBeVirtual)
        path = spacesPath();
    else if (!wasVirtual && willBeVirtual)
        path = virtualSpacesPath();
    else if (isLeftOrArchived(phase))
        path = spacesPath();
    else
        path = space->getSpaceRoot().parent();
    if (!folder.isEmpty())
        path = folder;
    folderNamed = !folder.isEmpty();

    skipLoadSnapshot = skipSnapshot;
    deleteInFS = space->getPointInTimeSnapshotID() != 0;
    forceCreateSnapshot = skipSnapshot && settings() && settings()->getSettingAsBool(CSetting::EnableCreateSnapshot);
    pointInTimeRecoverySnapshotID = snapshotID;
    forExport = exportOnly;
    backupSpaceRoot = backupPath;
}

void CreateSpaceData::init(QSharedPointer<CInvitation> inv, const QString& name, const CPath& folder,
                           const CPath& backupPath, const COptional<bool>& offlineAvailable,
                           const COptional<bool>& virtualSpace)
{
    if (inv.isNull()) {
        klPrintAssert("!inv.isNull()", __FILE__, __LINE__, nullptr);
        return;
    }
    const bool inbox = CSpaceCreatorAccount::iAmInboxUser();
    const bool webportal = isWebportalAgent();
    CSpace::Mode joinMode = CSpace::M_Normal;
    CSpace::SpaceFlags flags;
    if (inbox || (settings() && settings()->getSettingAsBool(CSetting::AutoAcceptInvitation))) {
        autoAccepted = true;
        getModeAndFlagsForAutoAccept(joinMode, flags);
    } else {
        flags = CCreateNewSpace::getFlagsByDefaultJoinMode(
            static_cast<CSpace::DefaultJoinMode>(inv->getDefaultJoinMode()));
    }
    if (virtualSpace.isPresent() && canMountFileSystem())
        flags.setFlag(CSpace::SF_Virtual, virtualSpace.value());
    if (offlineAvailable.isPresent())
        flags.setFlag(CSpace::SF_OfflineAvailable, offlineAvailable.value());
    if (!folder.isEmpty() || !backupPath.isEmpty()) {
        flags.setFlag(CSpace::SF_Virtual, false);
        flags.setFlag(CSpace::SF_OfflineAvailable, !webportal);
    }
    if (inbox)
        flags.setFlag(CSpace::SF_OfflineAvailable, false);
    if (inv->getFlags() & CInvitation::s_WebAccessEnabled)
        flags |= CSpace::SF_WebAccessEnabled;
    else if (inv->getFlags() & CInvitation::s_WebAccessDisabled)
        flags |= CSpace::SF_WebAccessDisabled;

    kind = K_Join;
    mode = joinMode;
    spaceFlags = flags;
    spaceUrl = CTransferUrl::fromEncoded(inv->getSpaceUrl().toUtf8());
    spaceKey = inv->getSpaceKey();
    spaceRights = CRightMap::ERightFlags(inv->getRights().toUInt());
    globalSpaceID = inv->getSpaceGlobalID();
    spaceName = name.isEmpty() ? inv->getSpaceName() : name;
    path = flags.testFlag(CSpace::SF_Virtual) ? virtualSpacesPath() : spacesPath();
    originalName = inv->getSpaceOrigName();
    versionCount = inv->getVersionCount();
    globalServerID = inv->getGlobalServerID();
    logPageSize = inv->getLogPageSize();
    creationTime = inv->getCreationTime();
    creatorUserName = inv->getCreatorUserName();
    creatorRegServer = inv->getCreatorRegServer();
    serverFlags = CDBHostFlag::Flags(static_cast<int>(inv->getServerFlags()));
    if (!folder.isEmpty())
        path = folder;
    backupSpaceRoot = backupPath;
}

void CreateSpaceData::init(const QDomElement& spaceElement)
{
    for (QDomElement child = spaceElement.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        const QString text = child.text();
        if (tag == QLatin1String("GlobalSpaceID"))
            globalSpaceID = text.toLatin1();
        else if (tag == QLatin1String("OriginalName"))
            originalName = text;
        else if (tag == QLatin1String("SpaceName"))
            spaceName = text;
        else if (tag == QLatin1String("SpaceURL"))
            spaceUrl = CTransferUrl::fromEncoded(text.toUtf8());
        else if (tag == QLatin1String("SpaceKey"))
            spaceKey = text;
        else if (tag == QLatin1String("VersionCount"))
            versionCount = text.toUInt();
        else if (tag == QLatin1String("OwnerRegUserName"))
            ownerRegUserName = text;
        else if (tag == QLatin1String("GlobalServerID"))
            globalServerID = text.toLatin1();
        else if (tag == QLatin1String("LogPageSize"))
            logPageSize = text.toUInt();
        else if (tag == QLatin1String("SpaceRights"))
            spaceRights = CRightMap::ERightFlags(text.toUInt());
        else if (tag == QLatin1String("CreationTime")) {
            const quint64 ms = text.toULongLong();
            creationTime = ms != 0 ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC) : QDateTime();
        } else if (tag == QLatin1String("CreatorUserName"))
            creatorUserName = text;
        else if (tag == QLatin1String("CreatorUserDisplayName"))
            creatorUserDisplayName = text;
        else if (tag == QLatin1String("CreatorRegServer"))
            creatorRegServer = text;
        else if (tag == QLatin1String("SpaceServerFlags"))
            serverFlags = CDBHostFlag::Flags(static_cast<int>(text.toUInt()));
    }
    if (isWebportalAgent() && CSpaceCreatorAccount::iAmInboxUser()) {
        autoAccepted = true;
        getModeAndFlagsForAutoAccept(mode, spaceFlags);
        kind = K_Join;
        path = spaceFlags.testFlag(CSpace::SF_Virtual) ? virtualSpacesPath() : spacesPath();
        return;
    }
    // An imported Space arrives archived and marked as new.
    kind = K_Import;
    mode = CSpace::M_Archived;
    spaceFlags = CSpace::SF_Unread;
    path = spacesPath();
}

bool CreateSpaceData::getEncryptedSpaceUrlAndKey(QByteArray& encryptedUrl, QByteArray& encryptedKey) const
{
    const QString url = spaceUrl.asString(CTransferUrl::AllComponents, true, CTransferUrl::Encoded);
    bool ok = CSpace::encryptDatabaseField(url.toUtf8(), encryptedUrl);
    if (ok)
        ok = CSpace::encryptDatabaseField(spaceKey.toLatin1(), encryptedKey);
    return ok;
}
