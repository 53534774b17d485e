// The context menu that the file manager's shell extension shows on a file,
// a folder, a Space folder or the Spaces folder: which items a path offers,
// and carrying one of them out.
//
// Most actions only ask the GUI to open a screen through the signal hub and
// answer at once. The few that change state run on a GET as well, since the
// extension is a local tool that sends no Origin; the request gate refuses
// every request a page of another site could make before the table is read.
// Publishing actions wait for their event group, as every changing request
// does, and answer its outcome.
//
// A public link of an encrypted publication carries its key in the query,
// which the host's page reads; the link goes back to the extension whole but
// is never logged.
#include "api/CJsonApi.h"

#include "api/CHttpApiSignals.h"
#include "api/CShellMenuItem.h"
#include "api/CVariantConverter.h"
#include "core/AGuiItemCache.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CPathValidator.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "db/CPublish.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "RegServerCom/CRegServer.h"
#include "sync/CGenerateEvent.h"
#include "sync/COfflineArchiveManager.h"
#include "transfer/CTransferManager.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace {

CPath contextMenuSpacesPath()
{
    CSettings* settings = CKernel::sSettings();
    return settings ? settings->getSpacesPath() : CPath();
}

// A link below the Spaces folder that leads out of it stands for its target.
CPath contextMenuResolvedPath(const CPath& path)
{
    const CPath spacesPath = contextMenuSpacesPath();
    if (spacesPath.isEmpty() || !path.isSubPath(spacesPath))
        return path;
    const QString canonical = QFileInfo(path.absolutePathAndName()).canonicalFilePath();
    if (canonical.isEmpty())
        return path;
    const CPath target(canonical);
    return target.isSubPath(spacesPath) ? path : target;
}

QSharedPointer<CSpace> contextMenuSpaceWithoutLock(quint32 spaceId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces && spaceId != 0 ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__)
                                  : QSharedPointer<CSpace>();
}

quint32 contextMenuSpaceIdOfPath(const CPath& path)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->getSpaceIDByFileSystemPath(path) : 0u;
}

// The entry's path inside its Space, "/" first, as the caches key it.
CPath contextMenuPathInSpace(const CPath& path, const CPath& root)
{
    return path.relativeTo(root).absoluteTo(CPath(QStringLiteral("/")));
}

CGuiVersionStatusCache* contextMenuStatusCache()
{
    return CGuiVersionStatusCache::isDestroyed() ? nullptr : CGuiVersionStatusCache::instance();
}

CDBInbox contextMenuInboxOfFolder(const CDBFile& folder)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    const CSpacePathKey key(folder.getSpaceID(), CPath(folder.getPath()), CPath(QStringList{folder.getName()}),
                            folder.isTrashed());
    return cache ? cache->getInbox(key, true) : CDBInbox();
}

bool contextMenuHasInbox(const CDBInbox& inbox)
{
    return inbox.getID() != 0;
}

// The file's soft lock; an empty one when there is none, or when the one
// there is already given up and only waits to be removed on the server.
CSoftLock contextMenuFileLock(const QSharedPointer<CSpace>& space, const CDBFile& file)
{
    if (file.getGlobalID().isEmpty())
        return CSoftLock();
    const CSoftLock lock = space->getFileLock(file.getGlobalID());
    if (lock.fileGlobalId() != file.getGlobalID() || lock.isDeleted())
        return CSoftLock();
    return lock;
}

CHttpApiSignals* contextMenuSignals()
{
    return CHttpApiSignals::isDestroyed() ? nullptr : CHttpApiSignals::instance();
}

QString contextMenuActionText(int action)
{
    const auto& items = CShellMenuItem::items();
    const auto it = items.constFind(CJsonApi::ContextMenuAction(action));
    return it == items.constEnd() ? QStringLiteral("Action out of range: %1").arg(action) : it->text();
}

} // namespace

// ---- Menu items

QList<CJsonApi::ContextMenuAction> CJsonApi::contextMenuItemsByPath(const CPath& path, bool selected)
{
    QList<ContextMenuAction> actions;
    quint32 spaceId = 0;
    const quint32 status = CPathValidator::getTargetPathStatus(path, 0, &spaceId);
    if (status == 1) {
        const CPath resolved = contextMenuResolvedPath(path);
        if (resolved != path)
            return contextMenuItemsByPath(resolved, selected);
        if (!CSpaceActionValidator(0).isCreateSpaceEnabled())
            return actions;
        // The menu only asks; nothing is probed on the disk for it.
        CPathValidator convertible(path, false);
        convertible.setDontWrite();
        CPathValidator spacesFolder(path, false);
        spacesFolder.setDontWrite();
        if (selected && convertible.checkConvertToSpace())
            actions << CMA_ConvertToSpace;
        else if (spacesFolder.checkSpacesPath({CSetting::SpacesPath}, true))
            actions << CMA_CreateSpace;
        if (path.absolutePathAndName() == contextMenuSpacesPath().absolutePathAndName())
            actions << CMA_ShowInvitations << CMA_ShowActivities;
        return actions;
    }
    if (status != 2 && status != 3)
        return actions;
    if (spaceId == 0) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return actions;
    }
    const QSharedPointer<CSpace> space = contextMenuSpaceWithoutLock(spaceId);
    if (!space)
        return actions;
    const CSpaceActionValidator validator(spaceId);
    const CPath root = space->getSpaceRoot();
    if (path.absolutePathAndName() == root.absolutePathAndName()) {
        if (validator.commitLocalChangesAllowed())
            actions << CMA_CommitLocalChanges;
        if (validator.thisSpaceInviteMembersAllowed())
            actions << CMA_InviteMember;
        actions << CMA_ShowSpaceInfo << CMA_ShowActivities << CMA_ShowSpaceActivities;
        return actions;
    }
    const CSpacePathKey key(spaceId, contextMenuPathInSpace(path, root), false);
    CGuiItemCache* cache = CGuiItemCache::instance();
    if (!checkFileKey(key) || !cache)
        return actions;
    const CDBFile file = cache->getFile(key);
    return file.isValid(true) ? contextMenuItemsforFile(space, file) : actions;
}

QList<CJsonApi::ContextMenuAction> CJsonApi::contextMenuItemsforFile(const QSharedPointer<CSpace>& space,
                                                                     const CDBFile& file)
{
    QList<ContextMenuAction> actions;
    if (!space)
        return actions;
    const CSpaceActionValidator validator(space->getSpaceID());
    if (file.isDirectory()) {
        actions << CMA_ShowInfo;
        const bool hasInbox = contextMenuHasInbox(contextMenuInboxOfFolder(file));
        if (CIsAllowed::setInbox(validator, nullptr)) {
            if (hasInbox)
                actions << CMA_UpdateInbox << CMA_CopyInboxUrl << CMA_SendInboxUrlViaEmail;
            else
                actions << CMA_CreateInbox;
        } else if (hasInbox) {
            actions << CMA_CopyInboxUrl << CMA_SendInboxUrlViaEmail;
        }
        return actions;
    }

    actions << CMA_ShowInfo << CMA_ShowFileVersions << CMA_ShowFileActivities << CMA_ShowComments;
    CGuiVersionStatusCache* status = contextMenuStatusCache();
    const bool inFsPublished =
        status && status->isVersionPublished(file.getSpaceID(), file.getID(), file.getCurrentVersionIDInFS());
    if (inFsPublished)
        actions << CMA_CopyUrl << CMA_SendUrlViaEmail;
    if (CIsAllowed::publish(validator)) {
        const int published = status ? status->getPublishedVersionCount(file.getSpaceID(), file.getID()) : 0;
        if (inFsPublished) {
            actions << CMA_UnpublishCurrentVersion;
            if (published > 1)
                actions << CMA_UnpublishAllVersions;
        } else if (!file.hasInvalidPathName()) {
            actions << CMA_Publish;
            if (published > 0)
                actions << CMA_UnpublishAllVersions;
        }
    }
    if (CIsAllowed::editFile(validator) && space->isZODa3Compatible()) {
        const CSoftLock lock = contextMenuFileLock(space, file);
        const bool locked = !lock.isEmpty();
        actions << (locked ? CMA_UnlockFile : CMA_LockFile);
    }
    if (file.getCurrentVersionID() == file.getCurrentVersionIDInFS() && space->isReadConfirmationEnabled()) {
        CGuiItemCache* cache = CGuiItemCache::instance();
        const CDBVersion version = cache ? cache->getVersion(file.getCurrentVersionIDInFS(), true) : CDBVersion();
        if (version.isValid(true) && version.getOpenTimeDouble() == 0.0)
            actions << CMA_ConfirmRead;
    }
    return actions;
}

QVariant CJsonApi::contextMenuItems()
{
    CRegServer* account = sRegServer();
    if (!account || account->isDeviceWipedOut() || account->isUserDisabled())
        return QVariant();
    const COptional<bool> selectedGiven = getBoolParameter(QStringLiteral("selected"));
    const bool selected = selectedGiven && *selectedGiven;
    const COptional<QString> path = getStringParameter(QStringLiteral("path"));
    if (path)
        return CShellMenuItem::toVariant(contextMenuItemsByPath(CPath::fromNative(*path), selected));

    const COptional<QList<QString>> selection = getListParameter<QString>(QStringLiteral("selection"));
    if (!selection || selection->isEmpty())
        return QVariant();
    if (selection->size() == 1)
        return CShellMenuItem::toVariant(contextMenuItemsByPath(CPath::fromNative(selection->first()), selected));
    // Several paths offer only what runs without the GUI and applies to
    // every one of them.
    QSet<ContextMenuAction> common = CShellMenuItem::nonInteractiveMenuItems();
    for (const QString& element : *selection) {
        const QList<ContextMenuAction> own = contextMenuItemsByPath(CPath::fromNative(element), selected);
        common.intersect(QSet<ContextMenuAction>(own.begin(), own.end()));
        if (common.isEmpty())
            break;
    }
    QList<ContextMenuAction> ordered(common.begin(), common.end());
    std::sort(ordered.begin(), ordered.end());
    return CShellMenuItem::toVariant(ordered);
}

QString CJsonApi::contextMenuMailtoUrl(const QString& subject, const QString& url)
{
    return QStringLiteral("mailto:?subject=%1&body=%2")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(subject)), QString::fromLatin1(QUrl::toPercentEncoding(url)));
}

// ---- Actions

Cont<QVariant> CJsonApi::contextMenuAction()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    const ContextMenuAction action = ContextMenuAction(id ? int(std::min(*id, unsigned(INT_MAX))) : 0);
    QStringList paths;
    if (const COptional<QString> path = getStringParameter(QStringLiteral("path")))
        paths << *path;
    else if (const COptional<QList<QString>> selection = getListParameter<QString>(QStringLiteral("selection")))
        paths = *selection;
    return contextMenuActionOnPaths(paths, action, boolToVariant(true));
}

Cont<QVariant> CJsonApi::contextMenuActionOnPaths(QStringList paths, ContextMenuAction action, QVariant reply)
{
    if (paths.isEmpty())
        return pure<Cont>(reply);
    const QString text = paths.takeFirst();
    const CPath path = contextMenuResolvedPath(CPath::fromNative(text));
    QPointer<CJsonApi> self(this);
    return contextMenuActionByPath(path, action) >>= [self, paths, action, text](QVariant result) {
        if (!self)
            return stopCont<QVariant>();
        if (!result.toMap().value(QStringLiteral("result")).toBool()) {
            KL_WARNING << "contextMenuAction() Failed:" << contextMenuActionText(action) << "Path:" << text
                       << "result:" << result;
            return pure<Cont>(result);
        }
        return self->contextMenuActionOnPaths(paths, action, result);
    };
}

Cont<QVariant> CJsonApi::contextMenuActionByPath(const CPath& path, ContextMenuAction action)
{
    switch (action) {
    case CMA_CreateSpace:
    case CMA_ConvertToSpace:
        return pure<Cont>(contextMenuNewSpaceActionByPath(path, action));
    case CMA_InviteMember:
    case CMA_ShowSpaceInfo:
    case CMA_ShowSpaceActivities:
    case CMA_ShowTrash:
    case CMA_CommitLocalChanges:
        return pure<Cont>(contextMenuSpaceActionByPath(path, action));
    case CMA_ShowActivities:
        if (CHttpApiSignals* hub = contextMenuSignals())
            emit hub->showActivities();
        return pure<Cont>(QVariant(boolToVariant(true)));
    case CMA_ShowInvitations:
        if (CHttpApiSignals* hub = contextMenuSignals())
            emit hub->showInvitations();
        return pure<Cont>(QVariant(boolToVariant(true)));
    default:
        break;
    }
    if (action >= CMA_ShowInfo && action <= CMA_ConfirmRead)
        return contextFileMenuActionByPath(path, action);
    KL_CRITICAL << "contextMenuActionByPath() Unhandled action" << int(action);
    return pure<Cont>(QVariant(jsonError(InternalError, tr("Invalid action"))));
}

QVariant CJsonApi::contextMenuNewSpaceActionByPath(const CPath& path, ContextMenuAction action)
{
    if (!CSpaceActionValidator(0).isCreateSpaceEnabled())
        return jsonError(UnknownError, QStringLiteral("Create Space disabled"));
    CHttpApiSignals* hub = contextMenuSignals();
    if (action == CMA_CreateSpace) {
        CPathValidator validator(path, false);
        if (!validator.checkSpacesPath({CSetting::SpacesPath}, true))
            return jsonError(InvalidParameter, QStringLiteral("Invalid Spaces path"));
        KL_INFO << "ImportNewSpace" << path;
        if (hub)
            emit hub->createSpace(path.absolutePathAndName(), false);
        return boolToVariant(true);
    }
    if (action == CMA_ConvertToSpace) {
        CPathValidator validator(path, false);
        if (!validator.checkConvertToSpace())
            return jsonError(InvalidParameter, QStringLiteral("Invalid Space path"));
        KL_INFO << "ConvertToSpace" << path;
        if (hub)
            emit hub->createSpace(path.absolutePathAndName(), true);
        return boolToVariant(true);
    }
    KL_CRITICAL << "contextMenuNewSpaceActionByPath() Unhandled action" << int(action);
    return jsonError(InternalError, tr("Invalid action"));
}

QVariant CJsonApi::contextMenuSpaceActionByPath(const CPath& path, ContextMenuAction action)
{
    const quint32 spaceId = contextMenuSpaceIdOfPath(path);
    if (spaceId == 0)
        return jsonError(InvalidParameter, tr("Unknown Space: %1", "SPACEFOLDER").arg(0));
    CHttpApiSignals* hub = contextMenuSignals();
    const QSharedPointer<CSpace> space = contextMenuSpaceWithoutLock(spaceId);
    switch (action) {
    case CMA_InviteMember:
        if (!CSpaceActionValidator(spaceId).thisSpaceInviteMembersAllowed())
            return jsonError(InsufficientRights, QString());
        KL_INFO << "InviteMember" << spaceId;
        if (hub)
            emit hub->inviteMember(spaceId);
        return boolToVariant(true);
    case CMA_ShowSpaceInfo:
        if (hub)
            emit hub->showSpaceInfo(spaceId, INACTIVE_SPACE(space.data()), false);
        return boolToVariant(true);
    case CMA_ShowSpaceActivities:
        if (hub && space)
            emit hub->showSpaceActivities(spaceId, space->getSpaceName(), space->getCreationTime());
        return boolToVariant(true);
    case CMA_ShowTrash:
        if (hub)
            emit hub->showSpaceTrash(spaceId, INACTIVE_SPACE(space.data()));
        return boolToVariant(true);
    case CMA_CommitLocalChanges: {
        if (!CSpaceActionValidator(spaceId).commitLocalChangesAllowed())
            return jsonError(UnknownError, QStringLiteral("Scan Space now disabled"));
        KL_INFO << "CommitLocalChanges" << spaceId;
        if (CSpaceManager* spaces = CKernel::sSpaceManager())
            spaces->commitLocalChanges(spaceId, false);
        return boolToVariant(true);
    }
    default:
        KL_CRITICAL << "contextMenuSpaceActionByPath() Unhandled action" << int(action);
        return jsonError(InternalError, tr("Invalid action"));
    }
}

QVariant CJsonApi::contextMenuUrlAction(const QSharedPointer<CSpace>& space, const CDBFile& file, const CPath& path,
                                        ContextMenuAction action)
{
    const bool email = action == CMA_SendUrlViaEmail || action == CMA_SendInboxUrlViaEmail;
    QVariantMap reply = boolToVariant(true);
    reply.insert(QStringLiteral("action"), email ? QStringLiteral("emailUrl") : QStringLiteral("copyUrl"));
    QString publicUrl;
    QString subject;
    const bool inboxAction = action == CMA_CopyInboxUrl || action == CMA_SendInboxUrlViaEmail;
    CGuiVersionStatusCache* status = contextMenuStatusCache();
    if (file.isDirectory() && inboxAction) {
        const CDBInbox inbox = contextMenuInboxOfFolder(file);
        if (!contextMenuHasInbox(inbox)) {
            KL_CRITICAL << QStringLiteral("Invalid target %1 for action %2").arg(path.toNative()).arg(int(action));
            return jsonError(InternalError, tr("Invalid target for action"));
        }
        publicUrl = inbox.getUrl().toString(QUrl::FullyEncoded);
        subject = tr("Inbox: %1").arg(file.getName());
    } else if (!file.isDirectory() && !inboxAction && status &&
               status->hasPublishedVersion(file.getSpaceID(), file.getID())) {
        CGuiItemCache* cache = CGuiItemCache::instance();
        const CDBVersion recent = cache ? cache->getRecentVersion(file, true) : CDBVersion();
        const CDBPublishedVersion published =
            status->getPublishedVersionInfo(file.getSpaceID(), file.getID(), recent.getID());
        // A publication of an older version has no link for the file as it is.
        if (recent.getID() != 0 && published.isValid(true)) {
            publicUrl = publicUrlOfVersion(*space, published, recent.getGlobalID());
            subject = tr("Published file: %1").arg(published.getPublishName());
        }
    } else {
        KL_CRITICAL << QStringLiteral("Invalid target %1 for action %2").arg(path.toNative()).arg(int(action));
        return jsonError(InternalError, tr("Invalid target for action"));
    }
    reply.insert(QStringLiteral("publicUrl"), publicUrl);
    if (email) {
        reply.insert(QStringLiteral("emailSubject"), publicUrl.isEmpty() ? QString() : subject);
        reply.insert(QStringLiteral("emailMailtoURL"),
                     publicUrl.isEmpty() ? QString() : contextMenuMailtoUrl(subject, publicUrl));
    }
    return reply;
}

Cont<QVariant> CJsonApi::contextFileMenuActionByPath(const CPath& path, ContextMenuAction action)
{
    const quint32 spaceId = contextMenuSpaceIdOfPath(path);
    if (spaceId == 0)
        return pure<Cont>(QVariant(jsonError(InvalidParameter, tr("Unknown Space: %1", "SPACEFOLDER").arg(0))));
    const QSharedPointer<CSpace> space = contextMenuSpaceWithoutLock(spaceId);
    if (!space)
        return pure<Cont>(QVariant(jsonError(InvalidParameter, tr("Unknown Space: %1", "SPACEFOLDER").arg(0))));
    const CSpacePathKey key(spaceId, contextMenuPathInSpace(path, space->getSpaceRoot()), false);
    if (!checkFileKey(key))
        return pure<Cont>(QVariant(jsonError(InvalidFileKey, QString())));
    CGuiItemCache* cache = CGuiItemCache::instance();
    const CDBFile file = cache ? cache->getFile(key) : CDBFile();
    if (!file.isValid(true))
        return pure<Cont>(QVariant(jsonError(InvalidFileKey, tr("File not found"))));

    const CPath inSpace = key.getPath();
    const QVariantList components =
        inSpace.components(true).size() <= 1
            ? CDBFile::mkTargetFileComponent(spaceId, space->getLocalSpaceRootFileID(), file.getID(), file.getName())
            : CDBFile::getPathComponents(spaceId, file.getID(), inSpace.absolutePathAndName(), false);
    const bool inactive = INACTIVE_SPACE(space.data());
    const bool trashed = file.isTrashed();
    const quint32 fileId = file.getID();
    CHttpApiSignals* hub = contextMenuSignals();
    const CSpaceActionValidator validator(spaceId);
    const auto answer = [](const QVariant& value) { return pure<Cont>(value); };
    const auto done = [](bool result) { return pure<Cont>(QVariant(boolToVariant(result))); };

    switch (action) {
    case CMA_ShowInfo:
        if (hub)
            emit hub->showFileInfo(spaceId, inactive, trashed, fileId, components);
        return done(true);
    case CMA_ShowFileVersions:
        if (hub)
            emit hub->showFileVersions(spaceId, inactive, trashed, fileId, components);
        return done(true);
    case CMA_ShowFileActivities:
        if (hub)
            emit hub->showFileActivities(spaceId, space->getSpaceName(), space->getCreationTime(), fileId,
                                         file.getPath(), file.getName());
        return done(true);
    case CMA_ShowComments:
        if (hub)
            emit hub->showFileVersionComment(spaceId, inactive, trashed, fileId, file.getCurrentVersionIDInFS(), 0,
                                             components);
        return done(true);

    case CMA_Publish:
    case CMA_UnpublishCurrentVersion:
    case CMA_UnpublishAllVersions: {
        if (!CIsAllowed::publish(validator))
            return answer(jsonError(InvalidParameter, QStringLiteral("Invalid action")));
        if (action == CMA_Publish) {
            if (hub)
                emit hub->publishRecentFileVersion(spaceId, inactive, trashed, fileId, components);
            return done(true);
        }
        CGuiVersionStatusCache* status = contextMenuStatusCache();
        CGenerateEvent generator;
        if (action == CMA_UnpublishCurrentVersion) {
            if (!status || !status->isVersionPublished(spaceId, fileId, file.getCurrentVersionIDInFS()))
                return done(true);
            generator.unpublish(file.getCurrentVersionIDInFS());
        } else {
            if (!status || status->getPublishedVersionCount(spaceId, fileId) < 1)
                return done(true);
            generator.unpublishAllVersions(fileId);
        }
        // A group the synchroniser refused ends the chain with error 1.
        return queueEventsAndWait(generator) >>= [](QByteArray) { return pure<Cont>(QVariant(boolToVariant(true))); };
    }

    case CMA_CopyUrl:
    case CMA_SendUrlViaEmail:
    case CMA_CopyInboxUrl:
    case CMA_SendInboxUrlViaEmail:
        return answer(contextMenuUrlAction(space, file, path, action));

    case CMA_LockFile:
    case CMA_UnlockFile: {
        if (file.isDirectory()) {
            KL_CRITICAL << "Lock/Unlock menu action called for a directory:" << path;
            return answer(jsonError(InternalError, tr("Invalid action")));
        }
        if (!CIsAllowed::editFile(validator)) {
            KL_CRITICAL << "Lock/Unlock menu action called for an invalid file:" << path;
            return answer(jsonError(InvalidParameter, QStringLiteral("Invalid action")));
        }
        const QByteArray globalId = file.getGlobalID();
        const CSoftLock lock = contextMenuFileLock(space, file);
        if (action == CMA_LockFile) {
            // A Space without soft locks only pretends to set one; another
            // member's lock is not ours to report as set.
            if (!space->isZODa3Compatible())
                return done(false);
            if (!lock.isEmpty())
                return done(lock.isOwn());
            return done(space->setFileLock(globalId, QByteArray()));
        }
        return done(lock.isEmpty() ? true : space->deleteFileLock(globalId, QByteArray()));
    }

    case CMA_DownloadCurrentVersion: {
        CTransferManager* transfers = CTransferManager::isInitialized() ? CTransferManager::instance() : nullptr;
        const auto queueCurrent = [&file, cache, transfers]() {
            CDBVersion current = cache ? cache->getVersion(file.getCurrentVersionID(), true) : CDBVersion();
            if (transfers && current.isValid(true))
                transfers->downloadVersion(current);
        };
        if (file.isOfflineAvailable()) {
            if (file.getCurrentVersionID() != file.getCurrentVersionIDInFS())
                queueCurrent();
            return done(true);
        }
        COfflineArchiveManager* archive = CKernel::sOfflineArchiveManager();
        const bool result = archive && archive->setOfflineFileAccess(fileId, true, false, true);
        if (result)
            emit menuAction(spaceId, fileId, QStringLiteral("Download"));
        CSettings* settings = CKernel::sSettings();
        if (settings && settings->getSettingAsInt(CSetting::DownloadNetworkConnection) == 0)
            queueCurrent();
        return done(result);
    }
    case CMA_RemoveLocally: {
        if (!file.isOfflineAvailable())
            return done(true);
        COfflineArchiveManager* archive = CKernel::sOfflineArchiveManager();
        const bool result = archive && archive->setOfflineFileAccess(fileId, false, false, true);
        emit menuAction(spaceId, fileId, QStringLiteral("RemoveLocal"));
        return done(result);
    }

    case CMA_CreateInbox:
    case CMA_UpdateInbox: {
        if (!file.isDirectory()) {
            KL_CRITICAL << "CreateInbox/UpdateInbox menu action called for a file:" << path;
            return answer(jsonError(InternalError, tr("Invalid action")));
        }
        if (!CIsAllowed::setInbox(validator, nullptr)) {
            KL_CRITICAL << "CreateInbox/UpdateInboxmenu action called for an invalid directory:" << path;
            return answer(jsonError(InvalidParameter, QStringLiteral("Invalid action")));
        }
        const bool hasInbox = contextMenuHasInbox(contextMenuInboxOfFolder(file));
        if (hub && (action == CMA_CreateInbox) != hasInbox)
            emit hub->showFolderInboxInformation(spaceId, inactive, fileId, components);
        return done(true);
    }

    case CMA_ConfirmRead: {
        if (file.isDirectory()) {
            KL_CRITICAL << "ConfirmRead menu action called for a directory:" << path;
            return answer(jsonError(InternalError, tr("Invalid action")));
        }
        CDBVersion version = cache->getVersion(file.getCurrentVersionIDInFS(), true);
        if (!space->isReadConfirmationEnabled() || !version.isValid(true) ||
            version.getID() != file.getCurrentVersionIDInFS() || version.getOpenTimeDouble() != 0.0)
            return done(false);
        version.setOpenTime(QDateTime::currentDateTimeUtc());
        if (!version.commitDB(CDBVersion::CM_Auto))
            return done(false);
        if (const std::shared_ptr<AGuiItemCache> items = CGuiItemCacheService::current())
            items->maybeStoreVersion(version);
        if (CSwitchBoard* board = CSwitchBoard::instance())
            emit board->versionEntryChanged(version);
        space->scheduleReadConfirmationTaskAsap();
        return done(true);
    }

    default:
        KL_CRITICAL << "contextFileMenuActionByPath() Unhandled action" << int(action);
        return answer(jsonError(InternalError, tr("Invalid action")));
    }
}
