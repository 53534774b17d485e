// The requests of the mounted file system's process: its start notice, its
// settings, liveness, the file operations it turns into Space events, and the
// entries of a folder or of one path as stat objects.
//
// The mount process names entries by native paths. Before a path is used, its
// raw text is checked (CPath would quietly resolve "..", so a path could name
// an entry it does not spell out), and its place on disk must lie below the
// Space folder without passing a symbolic link: the existence tests of
// "remove" and "rename" look at the disk, and nothing outside the Space may
// answer them. A file id given beside the path counts only inside the Space
// the request names, so the rights of one Space never act on another's file.
#include "api/CJsonApi.h"

#include "core/CFileNameValidatorCore.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "fs/CFile.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "RegServerCom/ALoginAccount.h"
#include "sync/CFSDBOperations.h"
#include "sync/CGenerateEvent.h"
#include "sync/COfflineArchiveManager.h"

#include <QDir>

namespace {

// A path as the mount process sent it: what it names below the Space root,
// and where that lies on disk.
struct CFusePath
{
    CPath m_Path;      // inside the Space, "/" for the root
    CPath m_LocalPath; // below (or at) the Space folder
    bool m_IsRoot = false;
};

// Splits the native path text into its components; false when it does not
// start at the Space root, or a component is empty, ".", ".." or holds a
// NUL. Only the root itself may be "/".
bool fusePathComponents(const QString& text, QStringList& components)
{
    components.clear();
    if (text.contains(QChar(0)))
        return false;
    QString inner = QDir::fromNativeSeparators(text);
    if (inner == QLatin1String("/"))
        return true;
    if (!inner.startsWith(QLatin1Char('/')))
        return false;
    inner.remove(0, 1);
    if (inner.isEmpty())
        return false;
    components = inner.split(QLatin1Char('/'));
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

// The path inside the Space and its local place, which the synchroniser's own
// check must accept: below the Space folder, no component a symbolic link.
bool fuseResolvePath(const QSharedPointer<CSpace>& space, const QString& text, CFusePath& result)
{
    QStringList components;
    if (!fusePathComponents(text, components))
        return false;
    result.m_Path = CPath::fromNative(text);
    // The entry the records are looked up by must be the one whose place on
    // disk is checked: CPath drops marks and resolves what these components
    // do not show.
    if (result.m_Path.components(true) != components)
        return false;
    result.m_IsRoot = components.isEmpty();
    CFSDBOperations operations(space.data(), nullptr);
    if (result.m_IsRoot)
        return operations.localPathOf(QString(), QStringLiteral("/"), result.m_LocalPath);
    const QString name = components.takeLast();
    const QString dbPath = components.isEmpty()
                               ? QStringLiteral("/")
                               : QLatin1Char('/') + components.join(QLatin1Char('/')) + QLatin1Char('/');
    return operations.localPathOf(dbPath, name, result.m_LocalPath, CFSDBOperations::LC_NoLink);
}

QSharedPointer<CSpace> fuseSpaceWithoutLock(quint32 spaceId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        KL_CRITICAL << "Failed to get space with SpaceID" << spaceId;
    return space;
}

QVariantMap fuseSettingsReply()
{
    CSettings* settings = CSettings::instance();
    QVariantMap map;
    map.insert(QStringLiteral("result"), true);
    map.insert(QStringLiteral("loggingLevel"),
               qlonglong(settings ? settings->getSettingAsInt(CSetting::FuseFilesystemLoggingLevel) : 0));
    map.insert(QStringLiteral("downloadTimeout"),
               qlonglong(settings ? settings->getSettingAsInt(CSetting::FuseFilesystemDownlodTimeout) : 4));
    const bool autoDelete = settings && settings->getSettingAsBool(CSetting::FuseFilesystemAutoDeleteEnabled);
    map.insert(QStringLiteral("autoDelete"),
               autoDelete ? QVariant(uint(settings->getSettingAsInt(CSetting::FuseFilesystemAutoDelete)))
                          : QVariant(0));
    return map;
}

// Whether every visible file below the path (or at it) lies in the file
// system: no file that is not offline-available.
bool fuseIsInFileSystem(quint32 spaceId, const CPath& path)
{
    CDatabaseLock database;
    CDBQuery query = CDBAPI().listFilesNotOfflineAvailable(spaceId, path.dbPathAndName(), true, false, false, true,
                                                           CDBGlobal::LIMIT_One);
    if (!query.isActive() || !query.isSelect()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return !query.next();
}

} // namespace

QVariant CJsonApi::fuseFileSystemAction()
{
    if (ALoginAccount::currentDeviceWipedOut() || ALoginAccount::currentUserDisabled())
        return errnoReply(1, QString());
    const COptional<QString> action = getStringParameter(QStringLiteral("action"));
    if (!action)
        return errnoReply(-1, tr("Missing action identifier"));
    if (*action == QLatin1String("fuseStarted")) {
        emit fuseStarted();
        return boolToVariant(true);
    }
    if (*action == QLatin1String("getSettings"))
        return fuseSettingsReply();

    const COptional<unsigned int> spaceParameter = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const quint32 spaceId = spaceParameter ? *spaceParameter : 0u;
    if (spaceId == 0)
        return errnoReply(-1, tr("Missing Space id", "SPACEFOLDER"));
    const QSharedPointer<CSpace> space = fuseSpaceWithoutLock(spaceId);
    if (!space)
        return errnoReply(-1, tr("Unknown Space: %1", "SPACEFOLDER").arg(spaceId));

    const COptional<QString> pathText = getStringParameter(QStringLiteral("filePath"));
    if (!pathText || CPath::fromNative(*pathText).isEmpty())
        return errnoReply(-1, tr("Missing filePath"));
    CFusePath target;
    if (!fuseResolvePath(space, *pathText, target))
        return errnoReply(-1, tr("Invalid Parameter: '%1'").arg(QStringLiteral("filePath")));
    const QString localText = target.m_LocalPath.absolutePathAndName(false, false);

    CGuiItemCache* cache = CGuiItemCache::instance();
    if (!cache)
        return errnoReply(-1, QString());
    unsigned int fileId = 0;
    const COptional<unsigned int> givenId = getParameter<unsigned int>(QStringLiteral("fileId"));
    if (givenId && *givenId != 0) {
        const CDBFile byId = cache->getFile(*givenId, true);
        if (!byId.isValid(true) || byId.getSpaceID() != spaceId)
            return errnoReply(-1, tr("Unknown file"));
        fileId = *givenId;
    } else {
        const CDBFile atPath = cache->getFile(CSpacePathKey(spaceId, target.m_Path, false));
        fileId = atPath.isValid(true) ? atPath.getID() : 0u;
    }

    if (*action == QLatin1String("ping"))
        return boolToVariant(true);

    if (*action == QLatin1String("isInFileSystem")) {
        QVariantMap map = boolToVariant(true);
        map.insert(QStringLiteral("isInFileSystem"), fuseIsInFileSystem(spaceId, target.m_Path));
        return map;
    }

    if (*action == QLatin1String("remove")) {
        // The mount removes only what it shows without a local copy; a real
        // file there is the synchroniser's to handle.
        if (CFile::exists(target.m_LocalPath)) {
            KL_CRITICAL << "FUSE remove action for non virtual file: " << localText;
            return errnoReply(-1, tr("File exists in file systyem: %1").arg(localText));
        }
        if (fileId == 0)
            return boolToVariant(true);
        if (!CIsAllowed::fileDeleteOrRecoverFromTrash(CSpaceActionValidator(spaceId)))
            return errnoReply(13, QString());
        CGenerateEvent generator;
        generator.move(fileId, 0, QString(), CGenerateEvent::eToTrash);
        if (!generator.queueEvents().isEmpty())
            return boolToVariant(true);
        KL_WARNING << "Remove files/folders failed ID: ." << fileId << " Path: " << localText;
        return jsonError(TemporarilyUnavailable, QString());
    }

    if (*action == QLatin1String("rename")) {
        const COptional<QString> newText = getStringParameter(QStringLiteral("newfilePath"));
        if (!newText || CPath::fromNative(*newText).isEmpty())
            return errnoReply(-1, tr("Missing new filePath"));
        const COptional<unsigned int> newSpaceParameter = getParameter<unsigned int>(QStringLiteral("newSpaceId"));
        const quint32 newSpaceId = newSpaceParameter ? *newSpaceParameter : 0u;
        if (newSpaceId == 0)
            return errnoReply(-1, tr("Missing New Space id", "SPACEFOLDER"));
        if (newSpaceId != spaceId) {
            KL_CRITICAL << "Moving files/folders between Spaces is not supported yet." << newSpaceId;
            return errnoReply(-1, tr("Moving files/folders between Spaces is not supported yet.", "SPACEFOLDER"));
        }
        CFusePath destination;
        if (!fuseResolvePath(space, *newText, destination) || destination.m_IsRoot)
            return errnoReply(-1, tr("Invalid Parameter: '%1'").arg(QStringLiteral("newfilePath")));
        if (fileId == 0) {
            KL_CRITICAL << "Move target not found : " << localText;
            return errnoReply(-1, tr("Rename failed: missing file id"));
        }
        if (CFile::exists(target.m_LocalPath)) {
            KL_CRITICAL << "FUSE rename action for non virtual file: " << localText;
            return errnoReply(-1, tr("File exists in file systyem: %1").arg(localText));
        }
        if (!CIsAllowed::fileRename(CSpaceActionValidator(spaceId)))
            return errnoReply(13, QString());
        const CPath folder = destination.m_Path.parent();
        const QList<CDBFile> folders = cache->getFiles(CSpacePathKey(spaceId, folder, false));
        const QString newName = destination.m_Path.dbName();
        if (folders.isEmpty())
            return errnoReply(-1, tr("No such target path"));
        // The name the entry gets must be one the Space can hold, and not
        // one an entry of that folder already has.
        CFileNameValidatorCore::Error nameError = CFileNameValidatorCore::E_None;
        if (!CFileNameValidatorCore::isValid(newName, false,
                                             CFileNameValidatorCore::VO_FileName | CFileNameValidatorCore::VO_Length |
                                                 CFileNameValidatorCore::VO_ExistsInDB,
                                             folder, false, spaceId, &nameError))
            return errnoReply(-1, CFileNameValidatorCore::errorToString(nameError));
        CGenerateEvent generator;
        generator.move(fileId, folders.first().getID(), newName, CGenerateEvent::eKeepTrash);
        return boolToVariant(!generator.queueEvents().isEmpty());
    }

    if (*action == QLatin1String("download")) {
        if (!CIsAllowed::purgeUnpurge(CSpaceActionValidator(spaceId)))
            return errnoReply(13, QString());
        COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
        // Nothing at the path: nothing to fetch.
        const bool made = offline && fileId != 0 && offline->setOfflineFileAccess(fileId, true, false, true);
        if (made)
            emit menuAction(spaceId, fileId, QStringLiteral("Download"));
        return boolToVariant(made);
    }

    return errnoReply(-1, tr("Unknown fuseFileSystem action: ") + *action);
}

QVariant CJsonApi::fuseFileSystemLoad()
{
    return withFileKey(
        [](const CSpacePathKey& key) -> QVariant {
            CGuiItemCache* cache = CGuiItemCache::instance();
            // Set by the cache only when it answers; while the program stops
            // (and for a key without a path) it returns without a word, which
            // counts as a failure here.
            bool ok = false;
            const QList<CDBFile> entries = cache ? cache->getDirContent(key, &ok) : QList<CDBFile>();
            if (!ok) {
                KL_CRITICAL << "fuseFileSystemLoad failed:" << key.getPath().absolutePathAndName(false, false);
                QVariantMap failed;
                failed.insert(QStringLiteral("ok"), false);
                return failed;
            }
            QVariantList list;
            for (const CDBFile& entry : entries)
                list.append(fileToFileSysytemStatVariant(entry));
            return list;
        },
        true);
}

QVariant CJsonApi::fuseFileSystemStat()
{
    return withFileKey(
        [](const CSpacePathKey& key) -> QVariant {
            CGuiItemCache* cache = CGuiItemCache::instance();
            const CDBFile file = cache ? cache->getFile(key) : CDBFile();
            // No entry at the path is no fault: an empty object.
            if (file == CDBFile::emptyRecord())
                return QVariantMap();
            return fileToFileSysytemStatVariant(file);
        },
        true);
}

unsigned int permissionsToMode(QFlags<QFileDevice::Permission> permissions)
{
    struct SBit
    {
        QFileDevice::Permission flag;
        unsigned int mode;
    };
    static const SBit bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadUser, 0400},  {QFileDevice::WriteUser, 0200},  {QFileDevice::ExeUser, 0100},
        {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01},
    };
    unsigned int mode = 0;
    for (const SBit& bit : bits) {
        if (permissions.testFlag(bit.flag))
            mode |= bit.mode;
    }
    return mode;
}

QVariantMap fileToFileSysytemStatVariantM(const CDBFile& file)
{
    if (!file.isValid(true)) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return QVariantMap();
    }
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space = spaces ? spaces->debug_getSpace(file.getSpaceID(), CSpace::LK_None,
                                                                         __FILE__, __LINE__)
                                                : QSharedPointer<CSpace>();
    if (!space)
        return QVariantMap();
    switch (space->getPhase()) {
    case CSpace::P_ACTIVE:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case CSpace::P_PIT_RECOVERED:
        break;
    default:
        return QVariantMap();
    }
    QVariantMap map;
    map.insert(QStringLiteral("spaceId"), file.getSpaceID());
    map.insert(QStringLiteral("fileId"), file.getID());
    map.insert(QStringLiteral("isDir"), file.isDirectory());
    map.insert(QStringLiteral("isTrashed"), file.isTrashed());
    map.insert(QStringLiteral("isVisible"), file.isVisible());
    map.insert(QStringLiteral("isVirtual"), file.isVirtual());
    map.insert(QStringLiteral("name"), file.getName());
    map.insert(QStringLiteral("path"), file.getPath());
    // The "user" flags are left out: the mount shows owner, group and others.
    map.insert(QStringLiteral("permissions"),
               permissionsToMode(file.getPermissions() & QFileDevice::Permissions(0x7077)));
    if (file.isDirectory()) {
        map.insert(QStringLiteral("isCached"), false);
        map.insert(QStringLiteral("size"), 0);
        map.insert(QStringLiteral("creationDate"), double(file.getCreateTime().toMSecsSinceEpoch()));
        return map;
    }
    CGuiItemCache* cache = CGuiItemCache::instance();
    const CDBVersion recent = cache ? cache->getRecentVersion(file, true) : CDBVersion();
    if (recent.isValid(true)) {
        map.insert(QStringLiteral("size"), qlonglong(recent.getSize()));
        map.insert(QStringLiteral("creationDate"), double(recent.getCreateTime().toMSecsSinceEpoch()));
    } else {
        // A file deleted for good has no version to show: an ordinary state.
        KL_INFO << "no valid version for file ID" << file.getID() << "Name:" << file.getName();
    }
    map.insert(QStringLiteral("isCached"), file.isOfflineAvailable());
    return map;
}

QVariant fileToFileSysytemStatVariant(const CDBFile& file)
{
    return fileToFileSysytemStatVariantM(file);
}
