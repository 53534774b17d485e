// The requests that change which Spaces the user has: create a Space, join
// an invitation or restore a Space that was left, leave, remove or delete a
// Space or refuse an invitation, and move a Space's folder. The kernel does
// the work in the background; a reply means the change has started, except
// for a "joinSpace" with "sync", which waits until the Space has settled.
#include "api/CJsonApi.h"

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "api/CVariantConverter.h"
#include "core/CCreateNewSpace.h"
#include "core/CPathValidator.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "transfer/CNetworkSettings.h"

#include <QPointer>
#include <QTimer>

#include <memory>

int CJsonApi::s_JoinSpaceWaitLimitMs = 120 * 1000;

namespace {

// The invitation type whose Space URL, key and rights are sealed with a
// password the inviter gave out separately.
constexpr int c_PasswordInvitationType = 101;

COptional<bool> jsonApiFileSystemEnabled(const COptional<bool>& disableFileSystem)
{
    return disableFileSystem ? COptional<bool>(!*disableFileSystem) : COptional<bool>();
}

// How a Space stands for a waiting "joinSpace".
enum class JoinWaitState { Waiting, Settled, Gone, TimedOut, MonitorFailed };

JoinWaitState jsonApiJoinWaitState(unsigned int spaceId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        return JoinWaitState::Gone;
    CSpace::Icon icon = CSpace::I_OK;
    CSpace::StatusCode code = CSpace::SC_Ok;
    space->getStatusMessage(icon, code);
    switch (code) {
    case CSpace::SC_Joining:
    case CSpace::SC_Recovering:
    case CSpace::SC_Restoring:
        return JoinWaitState::Waiting;
    default:
        return JoinWaitState::Settled;
    }
}

} // namespace

QVariant CJsonApi::createSpace()
{
    if (!CSpaceActionValidator(0u).isCreateSpaceEnabled())
        return jsonError(UnknownError, tr("Create Space disabled", "SPACEFOLDER"));

    const COptional<QString> nameGiven = getStringParameter(QStringLiteral("spaceName"));
    const COptional<unsigned int> serverGiven = getParameter<unsigned int>(QStringLiteral("serverId"));
    const COptional<unsigned int> periodGiven = getParameter<unsigned int>(QStringLiteral("dataRetentionPeriod"));
    const COptional<bool> autoTrashGiven = getBoolParameter(QStringLiteral("dataRetentionAutoTrash"));
    const COptional<bool> deleteGuardGiven = getBoolParameter(QStringLiteral("dataRetentionDeleteGuard"));
    const QString name = nameGiven ? *nameGiven : QString();
    const unsigned int serverId = serverGiven ? *serverGiven : 0u;
    const unsigned int retentionPeriod = periodGiven ? *periodGiven : 0u;
    const bool autoTrash = autoTrashGiven && *autoTrashGiven;
    const bool deleteGuard = deleteGuardGiven && *deleteGuardGiven;

    CSettings* settings = CKernel::sSettings();
    CSpace::WebAccess webAccess =
        settings ? static_cast<CSpace::WebAccess>(settings->getSettingAsInt(CSetting::DefaultSpaceWebaccess))
                 : CSpace::WA_Default;

    CSpace::DefaultJoinMode joinMode = CSpace::JM_None;
    const COptional<QString> joinModeGiven = getStringParameter(QStringLiteral("defaultJoinMode"));
    if (joinModeGiven && !joinModeGiven->isEmpty()) {
        const QStringList allowed =
            settings ? settings->getSettingEnumValues(CSetting::DefaultJoinMode) : QStringList();
        const int index = allowed.indexOf(*joinModeGiven);
        if (index < 0)
            return jsonError(InvalidParameter, tr("Invalid Parameter: '%1' = %2")
                                                   .arg(QStringLiteral("defaultJoinMode"), *joinModeGiven));
        joinMode = static_cast<CSpace::DefaultJoinMode>(index);
    }

    // The web GUI never places a Space on this machine's disk, and what it
    // creates it can always reach.
    bool importExisting = false;
    bool inviteOwnDevices = true;
    unsigned int versionCount = 0;
    CPath path;
    COptional<bool> fileSystemEnabled;
    COptional<bool> mountInVirtualFS;
    if (m_ApiType == WebApi) {
        webAccess = CSpace::WA_Enabled;
    } else {
        const COptional<bool> inviteGiven = getBoolParameter(QStringLiteral("inviteOwnDevices"));
        const COptional<bool> importGiven = getBoolParameter(QStringLiteral("importExisting"));
        const COptional<QString> pathGiven = getStringParameter(QStringLiteral("spacePath"));
        const COptional<unsigned int> versionsGiven = getParameter<unsigned int>(QStringLiteral("versionCount"));
        inviteOwnDevices = inviteGiven && *inviteGiven;
        importExisting = importGiven && *importGiven;
        if (pathGiven)
            path = CPath(*pathGiven);
        versionCount = versionsGiven ? *versionsGiven : 0u;
        // A folder named relative to wherever this process happens to run
        // is no place the user chose.
        if (!path.isEmpty() && !path.hasRoot())
            return jsonError(MissingParameter, tr("Invalid parameters"));

        const COptional<bool> virtualGiven = getBoolParameter(QStringLiteral("mountInVirtualFS"));
        if (virtualGiven && *virtualGiven) {
            if (!settings || !settings->canMountFileSystem())
                return jsonError(InvalidParameter, tr("Virtual filesystem not supported"));
            if (importExisting || !path.isEmpty())
                return jsonError(InvalidParameter, tr("Invalid parameters"));
            mountInVirtualFS = COptional<bool>(true);
        } else if (virtualGiven) {
            mountInVirtualFS = COptional<bool>(false);
        }
        fileSystemEnabled = jsonApiFileSystemEnabled(getBoolParameter(QStringLiteral("disableFileSystem")));

        const COptional<QString> webAccessGiven = getStringParameter(QStringLiteral("webAccess"));
        if (webAccessGiven && !webAccessGiven->isEmpty()) {
            if (*webAccessGiven == QLatin1String("true"))
                webAccess = CSpace::WA_Enabled;
            else if (*webAccessGiven == QLatin1String("false"))
                webAccess = CSpace::WA_Disabled;
            else if (*webAccessGiven == QLatin1String("default"))
                webAccess = CSpace::WA_Default;
            else
                return jsonError(InvalidParameter, tr("Invalid Parameter: '%1' = %2")
                                                       .arg(QStringLiteral("webAccess"), *webAccessGiven));
        }
    }

    CCreateNewSpace creator;
    quint32 newId = 0;
    bool networkError = false;
    const bool created = creator.createSpace(name, path, serverId, importExisting, inviteOwnDevices, versionCount,
                                             webAccess, joinMode, retentionPeriod, autoTrash, deleteGuard,
                                             fileSystemEnabled, mountInVirtualFS, newId, &networkError);
    if (!created) {
        CNetworkSettings* network = CNetworkSettings::instance();
        if (networkError && network && network->isAuthRequired())
            return jsonError(ProxyAuthenticationRequired, QString());
        // The answer goes to pages, which are never shown local paths.
        if (!creator.getErrorMsg().isEmpty())
            return jsonError(UnknownError, creator.getErrorReason());
    }
    QVariantMap reply = boolToVariant(created);
    reply.insert(QStringLiteral("spaceId"), newId);
    reply.insert(QStringLiteral("space"), spaceToVariant(newId));
    return reply;
}

Cont<QVariant> CJsonApi::joinSpace()
{
    const COptional<unsigned int> idGiven = getParameter<unsigned int>(QStringLiteral("id"));
    const COptional<bool> syncGiven = getBoolParameter(QStringLiteral("sync"));
    const unsigned int id = idGiven ? *idGiven : 0u;
    const bool sync = syncGiven && *syncGiven;

    QString name;
    CPath path;
    CPath backupPath;
    COptional<bool> fileSystemEnabled;
    COptional<bool> mountInVirtualFS;
    if (m_ApiType == WebApi) {
        fileSystemEnabled = COptional<bool>(false);
        mountInVirtualFS = COptional<bool>(false);
    } else {
        const COptional<QString> pathGiven = getStringParameter(QStringLiteral("spacePath"));
        const COptional<QString> backupGiven = getStringParameter(QStringLiteral("backupPath"));
        const CPath spacePath = pathGiven ? CPath(*pathGiven) : CPath();
        backupPath = backupGiven ? CPath(*backupGiven) : CPath();
        if ((!spacePath.isEmpty() && !spacePath.hasRoot()) || (!backupPath.isEmpty() && !backupPath.hasRoot()))
            return jsonErrorCont<QVariant>(MissingParameter, tr("Invalid parameters"));
        if (spacePath.hasRoot()) {
            name = spacePath.name();
            path = CPath(spacePath.absolutePath(false, false));
        }
        const COptional<bool> virtualGiven = getBoolParameter(QStringLiteral("mountInVirtualFS"));
        if (virtualGiven && *virtualGiven) {
            CSettings* settings = CKernel::sSettings();
            if (!settings || !settings->canMountFileSystem())
                return jsonErrorCont<QVariant>(InvalidParameter, tr("Virtual filesystem not supported"));
        }
        mountInVirtualFS = virtualGiven;
        fileSystemEnabled = jsonApiFileSystemEnabled(getBoolParameter(QStringLiteral("disableFileSystem")));
    }

    QPointer<CJsonApi> self(this);
    return pure<Cont>(true) >> [self, id, sync, name, path, backupPath, fileSystemEnabled,
                                mountInVirtualFS]() -> Cont<QVariant> {
        if (!self)
            return stopCont<QVariant>();
        QVariant reply;
        unsigned int awaited = 0;
        if (id & c_InvitationIdBit) {
            const COptional<QString> password = self->getStringParameter(QStringLiteral("password"));
            reply = self->acceptInvitation(id & ~c_InvitationIdBit, name, path, backupPath, fileSystemEnabled,
                                           mountInVirtualFS, password);
            awaited = reply.toMap().value(QStringLiteral("spaceId")).toUInt();
        } else {
            const COptional<unsigned long long> snapshotGiven =
                self->getParameter<unsigned long long>(QStringLiteral("snapshotId"));
            const COptional<bool> fullGiven = self->getBoolParameter(QStringLiteral("fullRestore"));
            reply = self->restoreSpace(id, name, path, backupPath, fileSystemEnabled, mountInVirtualFS,
                                       fullGiven && *fullGiven, snapshotGiven ? *snapshotGiven : 0ull);
            awaited = id;
        }
        // A join or restore that failed started nothing to wait for: its
        // error is the answer.
        if (!sync || awaited == 0 || self->hasError())
            return pure<Cont>(reply);
        return self->waitForSettledSpace(awaited);
    };
}

Cont<QVariant> CJsonApi::waitForSettledSpace(unsigned int spaceId)
{
    QPointer<CJsonApi> self(this);
    const int limitMs = s_JoinSpaceWaitLimitMs;
    const Cont<JoinWaitState> settled(this, [self, spaceId, limitMs](const Cont<JoinWaitState>::Callback& done) {
        QObject* context = new QObject();
        auto finished = std::make_shared<bool>(false);
        auto finish = [context, done, finished](JoinWaitState state) {
            if (*finished)
                return;
            *finished = true;
            context->disconnect();
            context->deleteLater();
            done(state);
        };
        CSwitchBoard* board = CSwitchBoard::instance();
        const auto onSpaceModified = [spaceId, finish](quint32 changed) {
            if (changed != spaceId)
                return;
            const JoinWaitState state = jsonApiJoinWaitState(spaceId);
            if (state != JoinWaitState::Waiting)
                finish(state);
        };
        const bool connected =
            board && QObject::connect(board, &CSwitchBoard::doSpaceModified, context, onSpaceModified);
        if (!connected) {
            finish(JoinWaitState::MonitorFailed);
            return;
        }
        if (self)
            QObject::connect(self.data(), &QObject::destroyed, context, [context]() { context->deleteLater(); });
        // A Space that settled before the wait began sends nothing more; and
        // no client waits longer than the limit for one that never settles.
        QTimer::singleShot(0, context, [spaceId, finish]() {
            const JoinWaitState state = jsonApiJoinWaitState(spaceId);
            if (state != JoinWaitState::Waiting)
                finish(state);
        });
        QTimer::singleShot(limitMs, context, [finish]() { finish(JoinWaitState::TimedOut); });
    });
    return settled >>= [self, spaceId](JoinWaitState state) -> Cont<QVariant> {
        if (!self)
            return stopCont<QVariant>();
        switch (state) {
        case JoinWaitState::Settled:
            return pure<Cont>(self->spaceToVariant(spaceId));
        case JoinWaitState::Gone:
            return self->jsonErrorCont<QVariant>(UnknownSpace, tr("Unknown Space: %1", "SPACEFOLDER").arg(spaceId));
        case JoinWaitState::TimedOut:
            return self->jsonErrorCont<QVariant>(TemporarilyUnavailable, QString());
        case JoinWaitState::MonitorFailed:
        case JoinWaitState::Waiting:
            break;
        }
        return self->jsonErrorCont<QVariant>(InternalError,
                                             tr("Failed to monitor Space activation status", "SPACEFOLDER"));
    };
}

QVariant CJsonApi::acceptInvitation(unsigned int invitationId, const QString& name, const CPath& path,
                                    const CPath& backupPath, const COptional<bool>& fileSystemEnabled,
                                    const COptional<bool>& mountInVirtualFS, const COptional<QString>& password)
{
    CRegServer* account = CKernel::sRegServer();
    const QSharedPointer<CInvitation> invitation =
        account ? account->getInvitationByID(invitationId) : QSharedPointer<CInvitation>();
    if (!invitation)
        return jsonError(InvalidParameter, tr("Unknown invitation"));
    if (invitation->getType() == c_PasswordInvitationType) {
        if (!password)
            return jsonError(MissingParameter, tr("Invitation is password protected"));
        if (!invitation->decryptMessage(*password))
            return jsonError(InvalidParameter, tr("Failed to decrypt invitation"));
    }
    const uint flags = uint(invitation->getFlags());
    const CSpace::WebAccess access = (flags & CInvitation::s_WebAccessEnabled)    ? CSpace::WA_Enabled
                                     : (flags & CInvitation::s_WebAccessDisabled) ? CSpace::WA_Disabled
                                                                                 : CSpace::WA_Default;
    if (!checkSpaceAccess(access))
        return jsonError(UnknownError, tr("This Space can't be accessed from the WebPortal", "SPACEFOLDER"));

    const bool noLocalFolder = (fileSystemEnabled && !*fileSystemEnabled) || (mountInVirtualFS && *mountInVirtualFS);
    unsigned int newSpaceId = 0;
    QString errorText;
    if (!account->acceptInvitation(invitation, name, noLocalFolder ? CPath() : path,
                                   noLocalFolder ? CPath() : backupPath, fileSystemEnabled, mountInVirtualFS,
                                   newSpaceId, errorText))
        return jsonError(UnknownError, errorText);
    QVariantMap reply = boolToVariant(true);
    if (newSpaceId != 0) {
        reply.insert(QStringLiteral("spaceId"), newSpaceId);
        reply.insert(QStringLiteral("space"), spaceToVariant(newSpaceId));
    }
    return reply;
}

QVariant CJsonApi::restoreSpace(unsigned int spaceId, const QString& name, const CPath& path, const CPath& backupPath,
                                const COptional<bool>& fileSystemEnabled, const COptional<bool>& mountInVirtualFS,
                                bool fullRestore, unsigned long long snapshotId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces && spaceId != 0 ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__)
                               : QSharedPointer<CSpace>();
    if (!space)
        return jsonError(InvalidParameter, tr("Space not found", "SPACEFOLDER"));
    if (!checkSpaceAccess(space->getWebAccess()))
        return jsonError(UnknownError, tr("This Space can't be accessed from the WebPortal", "SPACEFOLDER"));
    if (snapshotId != 0) {
        const QString refused = checkSnapshotAction(space, SnapshotRestore);
        if (!refused.isEmpty())
            return jsonError(UnknownError, refused);
        // The Space takes a snapshot the server does not list for a fault
        // of its own; the client only named one that is not there.
        if (!space->refreshPointInTimeRecoverySnapshots())
            return jsonError(InternalError, tr("Failed to refresh Snapshot list"));
        if (!space->getPITRecoverySnapshots().contains(snapshotId))
            return jsonError(InvalidParameter,
                             tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("snapshotId")).arg(snapshotId));
    }
    const bool fileSystemOff = fileSystemEnabled ? !*fileSystemEnabled
                                                 : !space->hasSpaceFlag(CSpace::SF_OfflineAvailable);
    const bool virtualSpace = mountInVirtualFS ? *mountInVirtualFS : space->isVirtualSpace();
    const bool noLocalFolder = fileSystemOff || virtualSpace;
    QString errorText;
    if (!spaces->restoreSpace(spaceId, name, noLocalFolder ? CPath() : path, noLocalFolder ? CPath() : backupPath,
                              fileSystemEnabled, mountInVirtualFS, fullRestore, snapshotId, false, errorText))
        return jsonError(InvalidParameter, errorText);
    QVariantMap reply = boolToVariant(true);
    reply.insert(QStringLiteral("space"), spaceToVariant(spaceId));
    return reply;
}

QVariant CJsonApi::deleteSpace()
{
    const COptional<unsigned int> idGiven = getParameter<unsigned int>(QStringLiteral("id"));
    const COptional<bool> onServerGiven = getBoolParameter(QStringLiteral("delOnServer"));
    bool delInFs = true;
    bool delInDB = true;
    if (m_ApiType != WebApi) {
        const COptional<bool> inFsGiven = getBoolParameter(QStringLiteral("delInFs"));
        const COptional<bool> inDBGiven = getBoolParameter(QStringLiteral("delInDB"));
        delInFs = inFsGiven && *inFsGiven;
        delInDB = inDBGiven && *inDBGiven;
    }
    return deleteSpaceOrRejectInv(idGiven ? *idGiven : 0u, delInFs, onServerGiven && *onServerGiven, delInDB);
}

QVariant CJsonApi::deleteSpaceOrRejectInv(unsigned int id, bool delInFs, bool delOnServer, bool delInDB)
{
    if (id & c_InvitationIdBit) {
        CRegServer* account = CKernel::sRegServer();
        return boolToVariant(account && account->rejectInvitation(id & ~c_InvitationIdBit));
    }
    CSpaceManager* spaces = CKernel::sSpaceManager();
    // The entry of a Space this member was removed from goes from the list;
    // the folder its files were kept in stays as it is.
    if (spaces && spaces->getRemovedSpaceIDs().contains(id))
        return boolToVariant(spaces->dismissRemovedSpace(id));
    if (delOnServer && !CSpaceActionValidator(id).rightSpaceDeleteFinally())
        return missingRightsError();
    CUserManager* users = CUserManager::instance();
    if (delOnServer && delInDB)
        return boolToVariant(spaces && spaces->deleteSpaceOnServer(id, delInFs));
    if (!delOnServer && delInDB)
        return boolToVariant(spaces && spaces->deleteSpaceWithoutLeaving(id, delInFs));
    return boolToVariant(users && users->leaveSpace(id, true, delInFs));
}

QVariant CJsonApi::setSpacePath()
{
    const COptional<unsigned int> idGiven = getParameter<unsigned int>(QStringLiteral("id"));
    const COptional<QString> pathGiven = getStringParameter(QStringLiteral("path"));
    const CPath path = pathGiven ? CPath(*pathGiven) : CPath();
    return getSpaceNoLockByID(idGiven ? *idGiven : 0u, [this, path](const QSharedPointer<CSpace>& space) -> QVariant {
        const unsigned int spaceId = space->getSpaceID();
        if (space->hasSpaceError(CSpace::E_ROOT_MISSING)) {
            CPathValidator validator(path, false);
            if (!validator.checkRelinkSpace(spaceId))
                return jsonError(InvalidParameter, tr("Invalid path: %1").arg(validator.getErrorMsg()));
            return boolToVariant(space->setSpaceRootInDB(path, false));
        }
        QString parentFolder;
        if (path.isRootOnly())
            parentFolder = path.root(true, false);
        else if (path.hasParent())
            parentFolder = path.parent().absolutePathAndName(false, false);
        return restoreSpace(spaceId, path.name(), CPath(parentFolder), space->getSpaceRoot(), COptional<bool>(),
                            COptional<bool>(), false, 0);
    });
}
