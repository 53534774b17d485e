// The overlay icon and hover texts that the file manager's shell extension
// draws on every entry of a Space folder, and the file-state object that it,
// the mounted file system and the event stream read.
//
// The shell extension asks for every entry a file-manager window shows, so
// every record is read through the item and version-status caches, never
// with queries of our own, and no Space lock is taken.
#include "api/CJsonApi.h"

#include "api/CVariantConverter.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "fs/CFSFilter.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "transfer/CTransferManager.h"

namespace {

QSharedPointer<CSpace> overlaySpaceWithoutLock(quint32 spaceId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

// The Space's soft lock of the file, when there is one: only Spaces on a
// server that keeps soft locks have any. An entry without a global id never
// counts as locked, since a missing lock carries an empty id too.
bool overlayFileLock(const QSharedPointer<CSpace>& space, const CDBFile& file, CSoftLock& lock)
{
    if (!space || !space->isZODa3Compatible() || file.getGlobalID().isEmpty())
        return false;
    lock = space->getFileLock(file.getGlobalID());
    return lock.fileGlobalId() == file.getGlobalID();
}

// The Space phases in which entries have a state to show.
bool overlayStateSpaceActive(const QSharedPointer<CSpace>& space)
{
    if (!space)
        return false;
    switch (space->getPhase()) {
    case CSpace::P_ACTIVE:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case CSpace::P_PIT_RECOVERED:
        return true;
    default:
        return false;
    }
}

void logOverlayInvalidVersion(const CDBFile& file)
{
    // A file deleted for good (or not yet numbered) has no version to show:
    // an ordinary state the overlay shows as synchronised.
    KL_INFO << "no valid version for the overlay of file ID" << file.getID() << "Name:" << file.getName();
}

KLOverlay overlayOfFile(const CDBFile& file, CGuiItemCache* cache)
{
    const CDBVersion recent = cache->getRecentVersion(file, true);
    if (!recent.isValid(true)) {
        logOverlayInvalidVersion(file);
        return KL_OVERLAY_SYNCED;
    }
    // Not yet numbered: whatever else holds, the change is still on its way.
    if (recent.getVersionNo() == 0)
        return KL_OVERLAY_UNSYNCED;
    const QSharedPointer<CSpace> space = overlaySpaceWithoutLock(file.getSpaceID());
    CSoftLock lock;
    const bool locked = overlayFileLock(space, file, lock);
    if (file.getCurrentVersionID() != file.getCurrentVersionIDInFS())
        return isDownloading(file) ? KL_OVERLAY_DOWNLOAD : KL_OVERLAY_OLD;
    if (locked)
        return KL_OVERLAY_LOCKED;
    if (space && space->isReadConfirmationEnabled() && recent.getOpenTimeDouble() == 0.0)
        return KL_OVERLAY_READCONF;
    CGuiVersionStatusCache* status = CGuiVersionStatusCache::instance();
    if (status && status->isVersionPublished(file.getSpaceID(), file.getID(), file.getCurrentVersionIDInFS()))
        return KL_OVERLAY_PUBLISHED;
    return KL_OVERLAY_SYNCED;
}

KLOverlay overlayOfFolder(const CDBFile& folder, CGuiItemCache* cache)
{
    const CSpacePathKey key(folder.getSpaceID(), CPath(folder.getPath()), CPath(QStringList{folder.getName()}),
                            false);
    if (cache->getInbox(key, true).getID() != 0)
        return KL_OVERLAY_PUBLISHED;
    if (folder.getPath().isEmpty())
        return getSpaceOverlay(folder.getSpaceID());
    return folder.isOfflineAvailable() ? KL_OVERLAY_SYNCED : KL_OVERLAY_OLD;
}

} // namespace

QVariantMap getFileOverlayFromFile(CDBFile file)
{
    if (file == CDBFile::emptyRecord())
        return QVariantMap();
    if (!file.isValid(true)) {
        klPrintAssert("fileEntry.isValid()", __FILE__, __LINE__);
        return QVariantMap();
    }
    CGuiItemCache* cache = CGuiItemCache::instance();
    // The caller's copy may be older than what the synchroniser stored since.
    const CDBFile cached = cache ? cache->getFile(file.getID(), true) : CDBFile();
    if (!cached.isValid(true))
        return QVariantMap();
    QVariantMap map;
    map.insert(QStringLiteral("name"), cached.getName());
    map.insert(QStringLiteral("path"), cached.getPath());
    map.insert(QStringLiteral("spaceId"), cached.getSpaceID());
    map.insert(QStringLiteral("fileId"), cached.getID());
    map.insert(QStringLiteral("isDir"), cached.isDirectory());
    KLOverlay overlay = KL_OVERLAY_SYNCED;
    if (cached.isTrashed())
        overlay = KL_OVERLAY_TRASHED;
    else if (cached.hasVersionConflict() || cached.hasNameConflict())
        overlay = KL_OVERLAY_WARNNING;
    else if (cached.isDirectory())
        overlay = overlayOfFolder(cached, cache);
    else
        overlay = overlayOfFile(cached, cache);
    map.insert(QStringLiteral("overlay"), int(overlay));
    return map;
}

KLOverlay getSpaceOverlay(quint32 spaceId)
{
    if (!CKernel::isSpaceManagerInitialized())
        return KL_OVERLAY_NONE;
    const QSharedPointer<CSpace> space = overlaySpaceWithoutLock(spaceId);
    if (!space)
        return KL_OVERLAY_NONE;
    CSpace::Icon icon = CSpace::I_OK;
    CSpace::StatusCode code = CSpace::SC_Ok;
    space->getStatusMessage(icon, code);
    if (CVariantConverter::spaceStatusToString(space, code) == QLatin1String("error"))
        return KL_OVERLAY_WARNNING;
    return (uint(space->getSpaceFlags()) & 0x1u) ? KL_OVERLAY_SYNCED : KL_OVERLAY_OLD;
}

bool isDownloading(CDBFile file)
{
    if (!file.isOfflineAvailable() || file.getCurrentVersionID() == 0)
        return false;
    CGuiItemCache* cache = CGuiItemCache::instance();
    if (!cache)
        return false;
    const CDBVersion version = cache->getVersion(file.getCurrentVersionID(), true);
    if (version == CDBVersion::emptyRecord() || !CTransferManager::isInitialized())
        return false;
    return CTransferManager::instance()->isDownloading(version.getSpaceID(), version.getResourceID());
}

QVariantMap fileToFileStateVariantM(const CDBFile& file)
{
    if (!file.isValid(true)) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return QVariantMap();
    }
    const QSharedPointer<CSpace> space = overlaySpaceWithoutLock(file.getSpaceID());
    if (!overlayStateSpaceActive(space))
        return QVariantMap();
    QVariantMap map;
    map.insert(QStringLiteral("name"), file.getName());
    map.insert(QStringLiteral("isDir"), file.isDirectory());
    map.insert(QStringLiteral("fileId"), file.getID());
    // A number, not a boolean: the shell extension reads it as one.
    map.insert(QStringLiteral("hasConflict"), (file.hasVersionConflict() || file.hasNameConflict()) ? 1 : 0);
    map.insert(QStringLiteral("isTrashed"), file.isTrashed());
    if (file.isDirectory()) {
        map.insert(QStringLiteral("synced"), true);
        return map;
    }
    CGuiVersionStatusCache* status = CGuiVersionStatusCache::instance();
    map.insert(QStringLiteral("isPublished"),
               status ? status->hasPublishedVersion(file.getSpaceID(), file.getID()) : false);
    CSoftLock lock;
    const bool locked = overlayFileLock(space, file, lock);
    map.insert(QStringLiteral("isLockedByMe"), locked && lock.isOwn());
    map.insert(QStringLiteral("isLockedByOther"), locked && !lock.isOwn());
    CGuiItemCache* cache = CGuiItemCache::instance();
    const CDBVersion recent = cache ? cache->getRecentVersion(file, true) : CDBVersion();
    bool synced = false;
    if (recent.isValid(true))
        // A version whose blob the server refuses for its size is not
        // synchronised though the log took it.
        synced = recent.getVersionNo() != 0 &&
                 !(CTransferManager::isInitialized() &&
                   CTransferManager::instance()->isHeldBackForSize(file.getSpaceID(), recent.getResourceID()));
    else
        logOverlayInvalidVersion(file);
    map.insert(QStringLiteral("synced"), synced);
    return map;
}

QVariant fileToFileStateVariant(const CDBFile& file)
{
    return fileToFileStateVariantM(file);
}

QVariant fileToFileStatePathVariant(const CDBFile& file)
{
    QVariantMap map = fileToFileStateVariantM(file);
    map.insert(QStringLiteral("path"), CPath(file.getPath()).toNative(false));
    return map;
}

QVariant CJsonApi::getFileOverlay()
{
    return withFileKey(
        [](const CSpacePathKey& key) -> QVariant {
            // Entries the synchroniser never looks at get no icon, even when
            // a record of that name exists.
            if (CFSFilter::instance()->isFiltered(key.getPath())) {
                QVariantMap none;
                none.insert(QStringLiteral("name"), QString());
                none.insert(QStringLiteral("path"), QString());
                none.insert(QStringLiteral("spaceId"), 0);
                none.insert(QStringLiteral("fileId"), 0);
                none.insert(QStringLiteral("isDir"), false);
                none.insert(QStringLiteral("overlay"), int(KL_OVERLAY_NONE));
                return none;
            }
            CGuiItemCache* cache = CGuiItemCache::instance();
            return getFileOverlayFromFile(cache ? cache->getFile(key) : CDBFile());
        },
        true);
}

QVariant CJsonApi::getFolderContentState()
{
    return withFileKey(
        [](const CSpacePathKey& key) -> QVariant {
            CGuiItemCache* cache = CGuiItemCache::instance();
            QVariantList list;
            if (!cache)
                return list;
            for (const CDBFile& entry : cache->getDirContent(key))
                list.append(fileToFileStateVariant(entry));
            return list;
        },
        true);
}

QVariant CJsonApi::getOverlayHoverText()
{
    QVariantMap map;
    map.insert(QStringLiteral("unsynced"), tr("Syncing File(s)"));
    map.insert(QStringLiteral("warning"), tr("User Action Required"));
    map.insert(QStringLiteral("synced"), tr("All Synced"));
    map.insert(QStringLiteral("published"), tr("File is Published"));
    map.insert(QStringLiteral("locked"), tr("File is Locked"));
    map.insert(QStringLiteral("old"), tr("File is Not Current Version"));
    return map;
}
