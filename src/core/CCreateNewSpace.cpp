// Creating a new Space and joining or importing an existing one: one
// procedure (createSpaceInternal) for all of them, and the clean-up after a
// failure.
#include "core/CCreateNewSpace.h"

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegistration.h"
#include "app/CTranslations.h"
#include "core/ASpaceCreatorServices.h"
#include "core/CPathValidator.h"
#include "core/CRemovedSpaceNotice.h"
#include "core/CServer.h"
#include "core/CSpaceCreatorAccount.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CUserAddress.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBHost.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CNetworkSettings.h"

#include <QCoreApplication>

namespace {

CSettings* newSpaceSettings()
{
    return CSettings::instance();
}

bool newSpaceSettingBool(CSetting::ID id)
{
    CSettings* s = newSpaceSettings();
    return s && s->getSettingAsBool(id);
}

QString newSpaceSettingText(CSetting::ID id)
{
    CSettings* s = newSpaceSettings();
    return s ? s->getSettingAsString(id) : QString();
}

long long newSpaceSettingInt(CSetting::ID id)
{
    CSettings* s = newSpaceSettings();
    return s ? s->getSettingAsInt(id) : 0;
}

bool fileSync()
{
    CSettings* s = newSpaceSettings();
    return s && s->isSyncToFileSystemSupported();
}

CPath newSpacesPath()
{
    CSettings* s = newSpaceSettings();
    return s ? s->getSpacesPath() : CPath();
}

// Texts about Space folders and names carry the "SPACEFOLDER"
// disambiguation; the others are plain "QObject" texts.
QString spaceText(const char* text)
{
    return QCoreApplication::translate("QObject", text, "SPACEFOLDER");
}

QString plainText(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// A member removed from a Space and invited again: its removed entry goes,
// and with it the notice of the folder its unsent work was moved to, which
// would never be seen again. It goes on as an entry of the new Space's
// activities, naming that folder.
void carryRemovedNotice(CSpace* space, const QString& folder)
{
    if (folder.isEmpty())
        return;
    if (!space->addLocalTemporaryError(
            spaceText("Files not yet sent when you were removed from this Space are kept in %1").arg(folder),
            spaceText("Move them into the Space folder to send them.")))
        KL_WARNING << "the folder of the work kept at the removal could not be named:" << folder;
}

// The server a new Space goes to: the one asked for, else the default one.
// A server added in the settings is not made the default by itself, so with
// no default the only server there is takes the Space; with several the
// person has to choose one, and with none has to add one first. Null, with
// the reason in `error`, when there is no server to use.
QSharedPointer<CServer> serverForNewSpace(const CSpaceManager& manager, quint32 serverID, QString& error)
{
    if (QSharedPointer<CServer> server = manager.getServerOrDefault(serverID))
        return server;
    const QList<quint32> servers = manager.getServerIds(true);
    if (serverID == 0 && servers.size() == 1) {
        if (QSharedPointer<CServer> only = manager.getServerOrDefault(servers.first()))
            return only;
    }
    if (serverID == 0 && servers.size() > 1)
        error = spaceText("Choose the server for the new Space.");
    else if (servers.isEmpty())
        error = spaceText("There is no server for new Spaces yet. Add one in the settings.");
    else
        error = plainText("Internal Error: No Depot.");
    return QSharedPointer<CServer>();
}

// The key of the host record of a server: scheme (logical), host and port.
QString encodedServerOf(const CServer& server)
{
    return server.getServerURL().asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
}

// The host flags that follow from the server's own flags.
CDBHostFlag::Flags spaceServerFlags(const CServer& server)
{
    CDBHostFlag::Flags flags;
    const CServer::Flags own = server.getServerFlags();
    flags.setFlag(CDBHostFlag::UseHttpsForPublish, own.testFlag(CServer::UseHttpsForPublish));
    flags.setFlag(CDBHostFlag::HttpsUsedByClients, own.testFlag(CServer::HttpsUsedByClients));
    flags.setFlag(CDBHostFlag::PITSnapshots, own.testFlag(CServer::PITSnapshots));
    return flags;
}

// A host version counts as at least x.y.z when its major number is above 3,
// or is 3 and the triple is not below x.y.z; 2 or less never counts.
bool versionAtLeast(const CDBHost& host, int minor, int patch)
{
    const int major = host.getServerVersionMajor();
    if (major > 3)
        return true;
    if (major < 3)
        return false;
    if (host.getServerVersionMinor() != minor)
        return host.getServerVersionMinor() > minor;
    return host.getServerVersionPatch() >= patch;
}

// The Space root: path joined with the name, the Spaces folder when path is
// no usable folder here.
CPath spaceRootOf(const CPath& path, const QString& name)
{
    CPath root = (path.isEmpty() || !CPathValidator::isPathValidOnCurrentPlatform(path)) ? newSpacesPath() : path;
    root.append(CPath(name));
    return root;
}

// Releases the Space lock once: at its scope's end, or earlier by hand.
class CSpaceHold
{
public:
    explicit CSpaceHold(QSharedPointer<CSpace> space) : m_Space(std::move(space)) {}
    ~CSpaceHold() { release(); }
    CSpaceHold(const CSpaceHold&) = delete;
    CSpaceHold& operator=(const CSpaceHold&) = delete;
    void release()
    {
        if (m_Space && !m_Released)
            m_Space->unlockSpace();
        m_Released = true;
    }

private:
    QSharedPointer<CSpace> m_Space;
    bool m_Released = false;
};


// The refusal of a setting asked for a new Space that a server of the
// address kind (and version, when its record is given) cannot keep; empty
// when it keeps all of them. Only host-service Spaces (a "kl2" Space
// address) carry Space settings: a WebDAV or a personal host server never
// does; a host server's own address may be of the older kind.
QString settingNotKept(const CreateSpaceData& data, CTransferUrl::TLogicalProtocolType type, bool spaceAddress,
                       const CDBHost* host)
{
    const auto refused = [](const char* key) {
        return QCoreApplication::translate(
                   "QObject", "The chosen server cannot keep the setting \"%1\"; the Space was not created.",
                   "SPACEFOLDER")
            .arg(QLatin1String(key));
    };
    const bool retention = data.dataRetentionPeriod != 0;
    const bool autoTrash = retention && data.spaceFlags.testFlag(CSpace::SF_RetentionAutoTrash);
    const bool carries = spaceAddress ? type == CTransferUrl::eKL2
                                      : type != CTransferUrl::eDAV && type != CTransferUrl::eKLP;
    if (!carries) {
        if (retention)
            return refused("dataRetentionPeriod");
        // "Default" asks for nothing a server must keep: each member joins
        // by its own default, as without the setting (the window's form
        // sends it for every new Space).
        if (data.defaultJoinMode != CSpace::JM_None && data.defaultJoinMode != CSpace::JM_Default)
            return refused("defaultJoinMode");
        // The trash expiry of new Spaces is the program's default, not a
        // choice of this creation: a server without it keeps the trash.
        return QString();
    }
    if (retention && !newSpaceSettingBool(CSetting::EnableDataRetention))
        return QCoreApplication::translate("QObject", "Data retention is turned off in the settings; the Space was not "
                                                      "created.", "SPACEFOLDER");
    if (autoTrash && host && !versionAtLeast(*host, 7, 5))
        return refused("dataRetentionAutoTrash");
    return QString();
}

} // namespace

CCreateNewSpace::CCreateNewSpace()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    bool ok = board != nullptr;
    if (board) {
        ok = connect(this, &CCreateNewSpace::doSpaceAdded, board, &CSwitchBoard::doSpaceAdded, Qt::QueuedConnection);
        ok = connect(this, &CCreateNewSpace::doSpaceModified, board, &CSwitchBoard::doSpaceModified,
                     Qt::QueuedConnection) && ok;
        ok = connect(this, &CCreateNewSpace::pointInTimeRecoverySnapshotsChanged, board,
                     &CSwitchBoard::pointInTimeRecoverySnapshotsChanged, Qt::QueuedConnection) && ok;
        ok = connect(this, &CCreateNewSpace::hostInfoChanged, board, &CSwitchBoard::hostInfoChanged,
                     Qt::QueuedConnection) && ok;
        ok = connect(this, &CCreateNewSpace::virtualSpaceChanged, board, &CSwitchBoard::virtualSpaceChanged,
                     Qt::QueuedConnection) && ok;
    }
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

bool CCreateNewSpace::fail(const QString& message)
{
    m_ErrorMsg = message;
    return false;
}

bool CCreateNewSpace::fail(const QString& message, const QString& reason)
{
    m_ErrorMsg = message;
    m_ReasonOf = message;
    m_ErrorReason = reason;
    return false;
}

// ---- Entry operations ------------------------------------------------------------------

bool CCreateNewSpace::createSpace(const QString& name, const CPath& path, quint32 serverID, bool fromExistingFolder,
                                  bool inviteRegisteredDevices, quint32 versionCount, CSpace::WebAccess webAccess,
                                  CSpace::DefaultJoinMode defaultJoinMode, quint32 dataRetentionPeriod,
                                  bool autoTrash, bool deleteGuard, const COptional<bool>& offlineAvailable,
                                  const COptional<bool>& virtualSpace, quint32& spaceID, bool* networkError)
{
    if (fromExistingFolder && path.isEmpty()) {
        klPrintAssert("!fromExistingFolder || !path.isEmpty()", __FILE__, __LINE__);
        return fail(plainText("An internal error occured."));
    }
    CreateSpaceData data;
    data.init(name, path, serverID, fromExistingFolder, inviteRegisteredDevices, versionCount, webAccess,
              defaultJoinMode, dataRetentionPeriod, autoTrash, deleteGuard, offlineAvailable, virtualSpace);
    if (CNetworkSettings* network = CNetworkSettings::instance())
        network->askAgainForMissingCredentials();
    return createSpace(data, spaceID, networkError);
}

bool CCreateNewSpace::createSpace(CreateSpaceData& data, quint32& spaceID, bool* networkError)
{
    m_CreatedFolder = CPath();
    m_RowInserted = false;
    const bool ok = createSpaceInternal(data, spaceID, networkError);
    const bool rowInserted = m_RowInserted;
    m_RowInserted = false;
    CSpaceManager* manager = CKernel::sSpaceManager();
    if (ok) {
        if (data.mode != CSpace::M_Archived && manager)
            manager->writeBackupFile();
        m_CreatedFolder = CPath();
        return true;
    }
    // Only what this attempt made goes: the folder it created (never an
    // existing folder turned into a Space, nor one of another Space) and the
    // Space it filed in the manager.
    const QString message = m_ErrorMsg;
    if (rowInserted && manager && data.kind != CreateSpaceData::K_Restore) {
        if (fileSync() && data.mode != CSpace::M_Archived && !m_CreatedFolder.isEmpty()) {
            const QSharedPointer<CSpace> space = manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
            if (space && space->getSpaceRoot() == m_CreatedFolder)
                CSpacePhaseUtils::deleteSpaceInFS(space, false);
            else if (CSpacePhaseUtils::isSafeToDeleteSpaceFolder(m_CreatedFolder))
                CDir().rmdir(m_CreatedFolder, true, false);
        }
        manager->removeSpace(spaceID);
    } else if (!m_CreatedFolder.isEmpty() && CSpacePhaseUtils::isSafeToDeleteSpaceFolder(m_CreatedFolder)) {
        // The folder was made before the row went in.
        CDir().rmdir(m_CreatedFolder, true, false);
    }
    m_CreatedFolder = CPath();
    m_ErrorMsg = message.isEmpty() ? plainText("An internal error occured.") : message;
    return false;
}

bool CCreateNewSpace::acceptInvitationToSpace(QSharedPointer<CInvitation> invitation, const QString& name,
                                              const CPath& path, const CPath& backupPath,
                                              const COptional<bool>& offlineAvailable,
                                              const COptional<bool>& virtualSpace, quint32& spaceID)
{
    if (invitation.isNull()) {
        klPrintAssert("!inv.isNull()", __FILE__, __LINE__);
        return fail(plainText("An internal error occured."));
    }
    if (invitation->getType() != CInvitation::INV_TYPE_INVITE) {
        klPrintAssert("(inv->getType() == INV_TYPE_INVITE)", __FILE__, __LINE__);
        return fail(plainText("An internal error occured."));
    }
    CreateSpaceData data;
    data.init(invitation, name, path, backupPath, offlineAvailable, virtualSpace);
    return createSpace(data, spaceID, nullptr);
}

bool CCreateNewSpace::checkSpaceAlreadyExists(const CreateSpaceData& data, quint32& spaceID)
{
    const int zero = data.globalSpaceID.indexOf('\0');
    const QString globalID = QString::fromLatin1(zero < 0 ? data.globalSpaceID : data.globalSpaceID.left(zero));
    CSpaceManager* manager = CKernel::sSpaceManager();
    bool exists = manager && manager->getSpaceIDByGlobalID(globalID, spaceID);
    if (!exists) {
        bool ok = true;
        exists = CDBAPI().nonDeletedSpaceGlobalIDExists(globalID.toLatin1(), &ok);
        // Not knowing is no licence to make a second Space of the same ID.
        if (!ok)
            return fail(plainText("An internal error occured."));
    }
    if (exists) {
        KL_WARNING << "Space already exists" << data.spaceName << globalID;
        return fail(spaceText("Space already exists."));
    }
    return true;
}

// ---- The procedure ------------------------------------------------------------------------

bool CCreateNewSpace::createSpaceInternal(CreateSpaceData& data, quint32& spaceID, bool* networkError)
{
    // 1.
    spaceID = 0;
    m_ErrorMsg = plainText("An internal error occured.");
    const QString internalError = m_ErrorMsg;
    CSpaceManager* manager = CKernel::sSpaceManager();
    if (!manager)
        return false;
    std::shared_ptr<ASpaceCreatorServices> services = CSpaceCreatorServices::current();
    const bool newSpace = data.kind == CreateSpaceData::K_New || data.kind == CreateSpaceData::K_FromExistingFolder;
    const bool archived = data.mode == CSpace::M_Archived;
    const QString userName = CSpaceCreatorAccount::regUserName();

    // 2. Flags and the web-access choice.
    if (data.spaceFlags.testFlag(CSpace::SF_Virtual))
        data.spaceFlags.setFlag(CSpace::SF_OfflineAvailable, false);
    const CSpace::WebAccess webAccess = data.spaceFlags.testFlag(CSpace::SF_WebAccessEnabled)    ? CSpace::WA_Enabled
                                        : data.spaceFlags.testFlag(CSpace::SF_WebAccessDisabled) ? CSpace::WA_Disabled
                                                                                                 : CSpace::WA_Default;

    // 3. The provider may have taken the creation of Spaces away.
    if (newSpace && !CSpaceActionValidator(KLSpaceID(0)).isCreateSpaceEnabled())
        return fail(spaceText("The ability to create new Spaces has been disabled by your provider."));

    // 4. Web-portal joins.
    if (data.kind == CreateSpaceData::K_Join && newSpaceSettings() && newSpaceSettings()->isWebportalAgent() &&
        !CSpaceCreatorAccount::iAmInboxUser()) {
        if (webAccess == CSpace::WA_Disabled)
            return fail(spaceText("This Space is not allowed to be accessed via web. Please contact the owner or "
                                  "administrator of this Space"));
        if (webAccess == CSpace::WA_Default && !newSpaceSettingBool(CSetting::AllowWebaccessByDefault))
            return fail(spaceText("The ability to join or restore this Space has been disabled by your provider."));
    }

    // 5. and 6.
    if (!checkSpaceAlreadyExists(data, spaceID))
        return false;
    if (data.path.isEmpty() || !CPathValidator::isPathValidOnCurrentPlatform(data.path))
        data.path = newSpacesPath();

    // A name that came from another member or from a file becomes the last
    // component of the Space root: it must be one valid name, whatever path
    // the rest of the procedure takes.
    if (data.kind == CreateSpaceData::K_Join || data.kind == CreateSpaceData::K_Import) {
        CPathValidator names(data.path, data.spaceName, data.spaceFlags.testFlag(CSpace::SF_Virtual));
        if (!names.checkName()) {
            KL_CRITICAL << "refused Space name" << data.spaceName << names.getErrorMsg();
            return fail(names.getErrorMsg(), names.getErrorReason());
        }
    }

    // 7. The Space on its host server.
    CDBHost serverHost;
    QString serverKey;
    bool haveServerHost = false;
    if (newSpace && !archived) {
        CPathValidator validator(data.path, data.spaceName,
                                 data.kind == CreateSpaceData::K_New && data.spaceFlags.testFlag(CSpace::SF_Virtual));
        const bool valid = data.kind == CreateSpaceData::K_FromExistingFolder ? validator.checkConvertToSpace()
                                                                             : validator.checkCreateNewSpace();
        if (!valid) {
            KL_LOG << "CPathValidator failed" << validator.getErrorMsg();
            return fail(validator.getErrorMsg(), validator.getErrorReason());
        }
        QString noServer;
        const QSharedPointer<CServer> server = serverForNewSpace(*manager, data.serverID, noServer);
        if (!server)
            return fail(noServer);
        CServerUnlocker unlocker(server);
        // Every setting asked for is kept, or nothing is made: a server that
        // cannot carry one is named before the Space exists anywhere.
        const CTransferUrl::TLogicalProtocolType serverType = server->getServerURL().getType();
        const QString notKeptByKind = settingNotKept(data, serverType, false, nullptr);
        if (!notKeptByKind.isEmpty()) {
            KL_WARNING << "refused to create a Space with a setting its server cannot keep:" << notKeptByKind;
            return fail(notKeptByKind);
        }

        serverKey = encodedServerOf(*server);
        serverHost = manager->getHostInfo(serverKey);
        if (serverHost.getID() == 0) {
            klPrintAssert("!serverHostInfo.isEmpty()", __FILE__, __LINE__);
            serverHost.setFlags(spaceServerFlags(*server));
            serverHost.setRegistrationID(CSpaceCreatorAccount::registrationID());
            serverHost.setUrl(CTransferUrl::fromEncoded(serverKey.toUtf8()), userName);
            serverHost.setHostName(server->getPublicKeyID());
            serverHost.setPollFrequency(newSpaceSettingInt(CSetting::PollInterval) * 1000);
            bool changed = false;
            services->updateServerVersionNumber(serverHost, changed);
        }
        haveServerHost = true;

        const QString notKept = settingNotKept(data, serverType, false, &serverHost);
        if (!notKept.isEmpty()) {
            KL_WARNING << "refused to create a Space with a setting its server cannot keep:" << notKept;
            return fail(notKept);
        }

        const std::unique_ptr<CHostTransfer> transfer =
            CHostTransfer::create(CHostTransfer::ProgressFlags(CHostTransfer::eUploadProgress |
                                                               CHostTransfer::eDownloadProgress));
        const bool dataRetention = newSpaceSettingBool(CSetting::EnableDataRetention) && data.dataRetentionPeriod != 0;
        CTransferUrl newUrl;
        // Only a company server is told the account's e-mail address, and
        // no server record marks one yet.
        const QString email = QString();
        if (!transfer->createSpace(CSpaceCreatorAccount::regServerDeviceID(), server->getServerURL(),
                                   serverHost.getFlags(), server->getRepositoryID(), server->getContractNumber(),
                                   data.spaceName, 0, server->getPublicKeyID(), userName, email,
                                   CTranslations::instance()->currentAppLanguageCode(), CSpaceCreatorAccount::regServerUserID(),
                                   dataRetention, newUrl)) {
            QString text = transfer->m_Result.toString();
            if (transfer->m_Result.getHostServerErrorCode() == ATransfer::eHostServerErrorInsifficientPrivileges) {
                const QString owner = server->getOwnerName();
                if (CUserAddress::isMagicName(owner))
                    text = spaceText("You are not permitted to create a Space on this Host Server, contact your "
                                     "administrator to enable Space creation");
                else
                    text = text.arg(owner);
            }
            if (networkError)
                *networkError = transfer->m_Result.isNetworkError();
            KL_WARNING << "failed (" << text << ")";
            return fail(spaceText("Failed to create Space on server: %1.").arg(text));
        }
        // Storage Spaces of a v3 server answer with their own address; the
        // client reaches them where it reaches the server.
        const CTransferUrl serverUrl = server->getServerURL();
        if (newUrl.getType() == CTransferUrl::eKLP) {
            if (newUrl.getHost() != serverUrl.getHost()) {
                KL_WARNING << "Setting host of new DAVO space" << data.spaceName << newUrl.getHost()
                           << serverUrl.getHost() << server->getServerGlobalID() << server->getServerName();
                newUrl.setHost(serverUrl.getHost());
            }
            if (newUrl.getPort() != serverUrl.getPort()) {
                KL_WARNING << "Setting port of new DAVO space" << data.spaceName << newUrl.getPort()
                           << serverUrl.getPort() << server->getServerGlobalID() << server->getServerName();
                newUrl.setPort(serverUrl.getPort());
            }
        }
        // A server that gave the Space an address of another kind keeps no
        // settings for it either.
        const QString notKeptThere = settingNotKept(data, newUrl.getType(), true, &serverHost);
        if (!notKeptThere.isEmpty()) {
            KL_WARNING << "refused a new Space whose server cannot keep a setting asked for:" << notKeptThere;
            return fail(notKeptThere);
        }
        data.spaceUrl = newUrl;
        data.globalServerID = server->getServerGlobalID();
        data.logPageSize = server->getLogPageSize();
        data.serverFlags = serverHost.getFlags();
    }

    // 8. A free folder name for a join.
    if (data.kind == CreateSpaceData::K_Join && !archived) {
        const QString given = data.spaceName;
        for (int n = 0;; ++n) {
            data.spaceName = n == 0 ? given : given + QStringLiteral("_%1").arg(n);
            CPathValidator validator(data.path, data.spaceName, data.spaceFlags.testFlag(CSpace::SF_Virtual));
            if (validator.checkAcceptInvitation())
                break;
            if ((validator.getErrorCode() != 4 && validator.getErrorCode() != 6) || n >= 10000) {
                KL_CRITICAL << validator.getErrorMsg();
                return fail(validator.getErrorMsg(), validator.getErrorReason());
            }
        }
    }

    // 9. Protocol and the users to invite.
    QList<quint32> userIDs;
    if (!archived) {
        if (!CTransferUrl::isSupportedProtocol(data.spaceUrl.getScheme()))
            return fail(spaceText("Your Keldarine version does not support the Space you wish to join. Please "
                                  "update to the latest version."));
        if (newSpace && !lookUpUsersForAutoInvite(userIDs))
            return false;
    }

    // 10. A Space whose URL or key cannot be stored encrypted is not made:
    // its key would be lost.
    QByteArray encryptedUrl, encryptedKey;
    if (!data.getEncryptedSpaceUrlAndKey(encryptedUrl, encryptedKey)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return fail(internalError);
    }

    // 11. Root, phase and options.
    CPath root = spaceRootOf(data.path, data.spaceName);
    CSpace::Phase phase = CSpace::P_ARCHIVED;
    if (!archived) {
        if (data.kind == CreateSpaceData::K_New)
            phase = CSpace::P_ACTIVE;
        else if (data.kind == CreateSpaceData::K_FromExistingFolder)
            phase = CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
        else
            phase = newSpaceSettingBool(CSetting::EnableLoadSnapshot) && !data.skipLoadSnapshot
                        ? CSpace::P_JOINING_FROM_SNAPSHOT
                        : CSpace::P_JOINING;
    }
    const CSpace::PhaseOptions options = data.forceCreateSnapshot ? CSpace::PhaseOptions(CSpace::PF_ForceCreateSnapshot)
                                                                  : CSpace::PhaseOptions(CSpace::PF_None);

    // 12. The root folder and its row.
    CDBFile rootRow;
    rootRow.setPath(QString());
    rootRow.setName(QStringLiteral("/"));
    rootRow.setFlag(CDBFileFlag::Directory, true);
    rootRow.setFlag(CDBFileFlag::Visible, true);
    auto permissionsOf = [](int p) {
        p &= 0x7077;
        return QFileDevice::Permissions((p & 0x7077) | ((p & 0x7000) >> 4));
    };
    if (fileSync() && !archived) {
        if (data.kind != CreateSpaceData::K_FromExistingFolder) {
            root = CSpacePhaseUtils::findNonExistingPath(root, true);
            data.path = root.hasParent() ? root.parent() : root;
            data.spaceName = root.name();
        }
        if (!CSpacePhaseUtils::createSpaceParentFolder(CPath()))
            return false;
        const bool existedBefore = CFileInfo(root, false).exists();
        if (!CSpacePhaseUtils::createSpaceFolder(root, phase, data.mode))
            return false;
        if (data.kind != CreateSpaceData::K_FromExistingFolder && !existedBefore)
            m_CreatedFolder = root;
        CFileInfo info(root, false);
        if (!info.exists() || !info.isDir()) {
            klPrintAssert("spaceRoot.exists() && spaceRoot.isDir()", __FILE__, __LINE__);
            return false;
        }
        rootRow.setCurrentVersionIDInFS(0xFFFFFFFFu);
        rootRow.setCreateTime((info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime()).toUTC());
        rootRow.setFSID(static_cast<qint64>(info.fsID()));
        rootRow.setAttributes(info.attributes());
        rootRow.setPermissions(permissionsOf(static_cast<int>(info.permissions(0x7077))));
        rootRow.setFlag(CDBFileFlag::OfflineAvailable, true);
    } else {
        rootRow.setCurrentVersionIDInFS(0);
        rootRow.setCreateTime(QDateTime::currentDateTimeUtc());
        rootRow.setFSID(0);
        rootRow.setAttributes(CFSInfo::Attributes());
        rootRow.setPermissions(permissionsOf(static_cast<int>(CFile::defaultDirPermissions())));
    }

    // 13. Time and the host record of the Space's URL.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString urlKey = data.spaceUrl.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
    CDBHost urlHost = manager->getHostInfo(urlKey);
    if (urlHost.getID() == 0) {
        urlHost.setFlags(data.serverFlags);
        urlHost.setRegistrationID(CSpaceCreatorAccount::registrationID());
        urlHost.setUrl(CTransferUrl::fromEncoded(urlKey.toUtf8()), userName);
        urlHost.setPollFrequency(newSpaceSettingInt(CSetting::PollInterval) * 1000);
        bool changed = false;
        services->updateServerVersionNumber(urlHost, changed);
    }

    // 14. The rows, in one transaction.
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI db;
    bool removedNotice = false;
    QString removedFolder;
    if (!removedSpaceNotice::takeForGlobalID(data.globalSpaceID, removedNotice, removedFolder))
        return false;
    if (!db.removeDeletedSpace(data.globalSpaceID))
        return false;
    bool hostChanged = false;
    if (haveServerHost) {
        bool changed = false;
        if (!services->setHostInfo(serverKey, serverHost, changed))
            return false;
        hostChanged = changed;
    }
    {
        bool changed = false;
        if (!services->setHostInfo(urlKey, urlHost, changed))
            return false;
        hostChanged = hostChanged || changed;
    }

    // The four web-access and retention flags reach the Space as its
    // settings (below), not as stored flags.
    const CSpace::SpaceFlags storedFlags =
        data.spaceFlags & ~CSpace::SpaceFlags(CSpace::SF_WebAccessEnabled | CSpace::SF_WebAccessDisabled |
                                              CSpace::SF_RetentionAutoTrash | CSpace::SF_RetentionDeleteGuard);
    unsigned int newID = 0;
    bool reuse = true;
    if (!db.insertSpace(newID, reuse, CSpaceCreatorAccount::registrationID(), urlHost.getID(), phase, options,
                        data.mode, storedFlags, data.originalName, encryptedUrl, data.globalSpaceID,
                        root.absolutePathAndName(), data.backupSpaceRoot.absolutePathAndName(), encryptedKey,
                        data.versionCount, data.globalServerID, data.logPageSize, data.creationTime) ||
        newID == 0)
        return false;
    spaceID = newID;
    m_RowInserted = true;

    manager->removeDeletedSpace(spaceID);
    const QSharedPointer<CSpace> space = manager->debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
    if (!space) {
        KL_CRITICAL << "failed to lock space" << spaceID;
        return false;
    }
    CSpaceHold hold(space);

    quint32 userID = 0;
    if (!services->addCreatorUser(spaceID, now, data.creatorUserName, data.creatorRegServer, userID)) {
        KL_CRITICAL << "Failed to to create Space creator user" << spaceID;
        return fail(spaceText("Failed to create Space creator user."));
    }
    const bool localUserAdded =
        archived ? services->addLocalUserInactive(spaceID, now, data.spaceRights, userID)
                 : services->addLocalUser(spaceID, now, data.spaceRights, newSpace, userID);
    if (!localUserAdded) {
        KL_CRITICAL << "Failed to to create local user" << spaceID;
        return fail(archived ? plainText("Failed to create local user.")
                             : plainText("Failed to create local user and device."));
    }

    if (!archived) {
        rootRow.setSpaceID(spaceID);
        rootRow.setCreatorID(space->getLocalDeviceID());
        if (!rootRow.commitDB())
            return false;
        if (newSpace && !autoInviteUsers(space, userIDs, data.inviteRegisteredDevices, data.inviteFutureDevices))
            return false;
        space->setSpaceRootID(rootRow.getID());
        space->unsetSpaceError(CSpace::Errors(CSpace::E_ROOT_MISSING | CSpace::E_NO_DISK_SPACE), false);
        if (removedNotice)
            carryRemovedNotice(space.data(), removedFolder);
    }

    // Space settings of a new Space, stored and recorded on its server.
    if (newSpace && !archived && data.spaceUrl.getType() == CTransferUrl::eKL2) {
        const CDBHost host = manager->getHostInfo(space->getEncodedServerString());
        auto store = [&](const CKLPv3SpaceSetting& setting, const char* log, const char* message) {
            if (space->setSpaceSetting(setting, true, COptional<quint64>()))
                return true;
            KL_CRITICAL << log << spaceID;
            return fail(spaceText(message));
        };
        if (webAccess != CSpace::WA_Default && versionAtLeast(host, 6, 2) &&
            !store(CKLPv3SpaceSetting::webAccessEnabled(webAccess), "Failed to set web access",
                   "Failed to set web access."))
            return false;
        if (newSpaceSettingText(CSetting::EnableReadConfirmation) == QLatin1String("true") &&
            versionAtLeast(host, 7, 2)) {
            const bool manual = newSpaceSettingText(CSetting::DefaultReadConfirmationMode) == QLatin1String("manual");
            if (!store(CKLPv3SpaceSetting::readConfirmationEnabled(true, host.getDefaultReadConfirmationMaxAge(),
                                                                   manual ? CSpace::RM_Manual : CSpace::RM_Automatic,
                                                                   QDateTime::currentDateTimeUtc()),
                       "Failed to enable read confirmations", "Failed to enable read confirmations."))
                return false;
        }
        bool retentionAutoTrash = false;
        if (newSpaceSettingBool(CSetting::EnableDataRetention) && data.dataRetentionPeriod != 0) {
            retentionAutoTrash = data.spaceFlags.testFlag(CSpace::SF_RetentionAutoTrash) && versionAtLeast(host, 7, 5);
            const bool deleteGuard = data.spaceFlags.testFlag(CSpace::SF_RetentionDeleteGuard);
            if (!store(CKLPv3SpaceSetting::dataRetentionEnabled(data.dataRetentionType, data.dataRetentionPeriod,
                                                                retentionAutoTrash, deleteGuard),
                       "Failed to enable data retention", "Failed to enable data retention."))
                return false;
        }
        quint32 expiry = data.trashExpiry;
        if (expiry == 0 && retentionAutoTrash)
            expiry = data.dataRetentionPeriod < 12 ? 1 : 7;
        if (expiry != 0) {
            const bool stored = versionAtLeast(host, 7, 5)
                                    ? space->setSpaceSetting(CKLPv3SpaceSetting::automaticTrashCleanupEnabled(expiry),
                                                             true, COptional<quint64>())
                                    : space->setTrashExpiry(expiry, true);
            if (!stored) {
                KL_CRITICAL << "Failed to enable automatic trash cleanup" << spaceID;
                return fail(spaceText("Failed to enable automatic trash cleanup."));
            }
        }
        if (data.defaultJoinMode != CSpace::JM_None &&
            !store(CKLPv3SpaceSetting::defaultJoinMode(static_cast<unsigned int>(data.defaultJoinMode)),
                   "Failed to set default join mode", "Failed to set default join mode."))
            return false;
    }

    if (CRegRepository* repository = CRegRepository::current())
        repository->setParcelChange(QString::fromLatin1(data.globalSpaceID), CRegRepository::PA_None,
                                    CRegRepository::PS_Unchanged, !archived && data.inviteFutureDevices);
    if (!transaction.commit())
        return false;

    // 15. After the commit.
    hold.release();
    if (!archived) {
        if (fileSync() && (phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS))
            space->setIsDecorated(true);
        space->setEnabled(true);
        manager->scheduleStatisticsPollerAsap();
        manager->schedulePhaseTaskAsap();
        if (newSpace && (!userIDs.isEmpty() || data.inviteRegisteredDevices || data.inviteFutureDevices))
            services->scheduleSendInvitationAsap();
        space->toggleTasks(false, false);
    }
    if (hostChanged) {
        if (archived) {
            manager->scheduleStatisticsPollerAsap();
            manager->schedulePhaseTaskAsap();
        }
        emit hostInfoChanged();
    }
    emit doSpaceAdded(spaceID);
    m_ErrorMsg.clear();
    m_CreatedFolder = CPath();
    return true;
}
