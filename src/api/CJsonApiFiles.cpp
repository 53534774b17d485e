// The requests that read the files and folders of a Space and change them.
//
// Reading requests answer at once from the GUI item cache. Changing requests
// never write the database: they describe the change as events, queue them
// to the Space as one group and answer once the synchroniser has processed
// that group (an error when it could not). Locks act directly on the
// Space's soft-lock list.
//
// Paths and names of a request end up on disk when the synchroniser applies
// the events, so they are checked here as the synchroniser checks names of
// other members: the raw text before CPath folds it ("/a/../b" is "/b"), and
// the local path below the Space root without passing through a link.
#include "api/CJsonApi.h"

#include "api/CApiReplyCache.h"
#include "api/CListingBuilds.h"
#include "api/CVariantConverter.h"
#include "core/CFileNameValidatorCore.h"
#include "core/CGuiItemCache.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBVersion.h"
#include "fs/CDir.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "platform/json/CJson.h"
#include "sync/CArchiveManager.h"
#include "sync/CFSDBOperations.h"
#include "sync/CGenerateEvent.h"

#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace {

// The components of a path text as a request gives it: one leading "/"
// aside, split at "/". False when there is none, or when one is empty, ".",
// "..", holds NUL or a backslash, or when CPath reads the text as other
// components than these (a drive or other root form).
bool jsonApiFilesIsPlainPath(const QString& text, const CPath& parsed)
{
    QString inner = text;
    if (inner.startsWith(QLatin1Char('/')))
        inner.remove(0, 1);
    if (inner.isEmpty())
        return false;
    const QStringList components = inner.split(QLatin1Char('/'));
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..") ||
            component.contains(QChar(0)) || component.contains(QLatin1Char('\\')))
            return false;
    }
    return parsed.components(true) == components;
}

// Whether the synchroniser's local path of the entry at path in the Space
// lies below the Space root and passes through no link; the same function
// decides it that the synchroniser uses when it applies the events.
bool jsonApiFilesHasSafeLocalPath(unsigned int spaceId, const CPath& path)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        return false;
    const CFSDBOperations operations(space.data(), nullptr);
    CPath local;
    return operations.localPathOf(path.dbPath(), path.dbName(), local);
}

// A regular file (no link, no folder) directly in the folder.
bool jsonApiFilesIsRegularFileIn(const CPath& folder, const QString& name)
{
    CPath path = folder;
    path.append(CPath(QStringList{name}));
    if (path.size() != folder.size() + 1 || !path.isSubPath(folder))
        return false;
    const QByteArray native = QFile::encodeName(path.absolutePathAndName(false, false));
    struct stat info;
    return ::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

CGuiItemCache* jsonApiFilesCache()
{
    return CGuiItemCache::instance();
}

// The entries of a listing as API file JSON, each already written as text.
// A folder of thousands of entries is made in slices side by side: while the
// folder changes, every request waits for a listing made afresh. An entry
// that has no JSON form stays a value (and the reply fails as before).
QVariantList jsonApiFilesEntries(const QList<CDBFile>& files, bool webApi)
{
    const int slice = 1000;
    QList<QList<CDBFile>> slices;
    for (int first = 0; first < files.size(); first += slice)
        slices.append(files.mid(first, slice));
    // Read once for the listing, not once per slice.
    const CUnsentOfListing unsent = CUnsentOfListing::read(files);
    const auto written = [webApi, unsent](const QList<CDBFile>& part) {
        QVariantList entries = filestoApiVariants(part, webApi, unsent);
        for (QVariant& entry : entries) {
            bool ok = false;
            const QByteArray text = CJson::serialize(entry, &ok);
            if (ok)
                entry = QVariant::fromValue(CJsonText{text});
        }
        return entries;
    };
    if (slices.size() < 2)
        return written(files);
    QList<QFuture<QVariantList>> others;
    for (int i = 1; i < slices.size(); ++i) {
        const QList<CDBFile> part = slices.at(i);
        others.append(QtConcurrent::run([written, part]() { return written(part); }));
    }
    QVariantList entries = written(slices.first());
    entries.reserve(files.size());
    for (QFuture<QVariantList>& other : others)
        entries.append(other.result());
    return entries;
}

} // namespace

QVariant CJsonApi::getFile()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    return getFileByID(id ? *id : 0u, [this](const CDBFile& file) { return fileToVariant(file); });
}

QVariant CJsonApi::getFiles()
{
    return withFileKey(
        [this](const CSpacePathKey& key) -> QVariant {
            CGuiItemCache* cache = jsonApiFilesCache();
            const QList<CDBFile> files = cache ? cache->getFiles(key) : QList<CDBFile>();
            return filesToVariant(files);
        },
        false);
}

QVariant CJsonApi::getFolderContent()
{
    return withFileKey(
        [](const CSpacePathKey& key) -> QVariant {
            CGuiItemCache* cache = jsonApiFilesCache();
            const QList<CDBFile> files = cache ? cache->getDirContent(key) : QList<CDBFile>();
            QVariantList list;
            list.reserve(files.size());
            for (const CDBFile& file : files)
                list.append(fileIdTovariant(file));
            return list;
        },
        false);
}

Cont<QVariant> CJsonApi::getFullFolderContent()
{
    const bool webApi = m_ApiType == WebApi;
    QPointer<CJsonApi> self(this);
    return withFileKeyCont() >>= [self, webApi](CSpacePathKey key) {
        if (!self)
            return stopCont<QVariant>();
        // A large folder's entries are read and written once and then sent
        // from memory until something in the folder changes.
        const QString folder = key.getPath().absolutePathAndName(false, false);
        const QString replyKey = QStringLiteral("getFullFolderContent\n%1\n%2\n%3\n%4")
                                     .arg(int(webApi))
                                     .arg(key.getSpaceID())
                                     .arg(int(key.isTrashed()))
                                     .arg(folder);
        CApiReplyCache* replies = CApiReplyCache::current();
        QByteArray kept;
        if (replies && replies->find(replyKey, &kept))
            return pure<Cont>(QVariant::fromValue(CJsonText{kept}));
        // Read and written on a worker thread, which keeps the reply too.
        const CListingBuilds::Build build = [key, webApi, folder, replyKey](quint64 changes) -> QVariant {
            CGuiItemCache* cache = jsonApiFilesCache();
            bool ok = false;
            const QList<CDBFile> files = cache ? cache->getDirContent(key, &ok) : QList<CDBFile>();
            const QVariantList list = jsonApiFilesEntries(files, webApi);
            CApiReplyCache* keeper = CApiReplyCache::current();
            if (!keeper || !ok)
                return list;
            return keeper->keep(replyKey, CApiReplyCache::scopeOf(files, {key.getSpaceID()}, folder, false), list,
                                changes);
        };
        return Cont<QVariant>(self.data(), [replyKey, build](const Cont<QVariant>::Callback& k) {
            CListingBuilds::forThisThread()->request(replyKey, build, k);
        });
    };
}

QVariant CJsonApi::getFolderInfo()
{
    return withFileKey(
        [this](const CSpacePathKey& key) -> QVariant {
            CGuiItemCache* cache = jsonApiFilesCache();
            const CDBFile entry = cache ? cache->getFile(key) : CDBFile();
            // Nothing at the key is no folder of size 0.
            if (!entry.isValid(true))
                return jsonError(InvalidFileKey, tr("File not found"));
            long long size = 0;
            int count = 0;
            getFolderSizeInfo(entry, &size, &count);
            QVariantMap info;
            info.insert(QStringLiteral("size"), size);
            info.insert(QStringLiteral("files"), count);
            return info;
        },
        true);
}

QVariant CJsonApi::getFilesWithUnconfirmedVersionsOrDelayedUploads()
{
    return withFileKey(
        [](const CSpacePathKey& key) -> QVariant {
            CGuiItemCache* cache = jsonApiFilesCache();
            const QList<CDBFile> files =
                cache ? cache->listFilesWithUnconfirmedVersionsOrDelayedUploads(
                            key, QString(), CDBFileFlag().getFlagFilter(CDBFileFlag::FF_VisibleNotTrashed, true), true,
                            false)
                      : QList<CDBFile>();
            QVariantList list;
            for (const CDBFile& file : files)
                list.append(fileToFileStatePathVariant(file));
            return list;
        },
        true);
}

Cont<QVariant> CJsonApi::createFolder()
{
    const COptional<QString> text = getStringParameter(QStringLiteral("filePath"));
    const QString pathText = text ? *text : QString();
    QPointer<CJsonApi> self(this);
    return withFileKeyCont() >>= [self, pathText](CSpacePathKey key) {
        if (!self)
            return stopCont<QVariant>();
        const unsigned int spaceId = key.getSpaceID();
        if (!jsonApiFilesIsPlainPath(pathText, key.getPath()))
            return self->jsonErrorCont<QVariant>(
                InvalidParameter, tr("Invalid Parameter: '%1'").arg(QStringLiteral("filePath")));
        if (!CIsAllowed::createFolder(CSpaceActionValidator(spaceId)))
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        const CFileNameValidatorCore::Error error = newFolderNameError(spaceId, key.getPath(), key.isTrashed());
        if (error != CFileNameValidatorCore::E_None)
            return self->jsonErrorCont<QVariant>(InvalidFileKey, CFileNameValidatorCore::errorToString(error));
        if (!jsonApiFilesHasSafeLocalPath(spaceId, key.getPath()))
            return self->jsonErrorCont<QVariant>(
                InvalidParameter, tr("Invalid Parameter: '%1'").arg(QStringLiteral("filePath")));
        CGenerateEvent generator;
        generator.createDirectory(spaceId, key.getPath(), key.isTrashed());
        return self->queueEventsAndWait(generator) >>= [self, key](QByteArray) {
            if (!self)
                return stopCont<QVariant>();
            return self->getFileByFileKeyCont(key) >>= [self](CDBFile folder) {
                if (!self)
                    return stopCont<QVariant>();
                QVariantMap reply = boolToVariant(true);
                reply.insert(QStringLiteral("file"), self->fileToVariant(folder));
                return pure<Cont>(QVariant(reply));
            };
        };
    };
}

Cont<QVariant> CJsonApi::moveFile()
{
    const CSpacePathKey key = getFileKeyParameter(false);
    QPointer<CJsonApi> self(this);
    if (key.getSpaceID() == 0 || key.getPath().isEmpty()) {
        return getFileByIDCont(getParameter<unsigned int>(QStringLiteral("fileId"))) >>= [self](CDBFile file) {
            return self ? self->moveFileImpl(file) : stopCont<QVariant>();
        };
    }
    return withFileKeyCont() >>= [self](CSpacePathKey checked) {
        if (!self)
            return stopCont<QVariant>();
        CGuiItemCache* cache = jsonApiFilesCache();
        const QList<CDBFile> files = cache ? cache->getFiles(checked) : QList<CDBFile>();
        if (files.isEmpty())
            return self->jsonErrorCont<QVariant>(InvalidParameter, tr("File not found"));
        if (files.size() > 1)
            return self->jsonErrorCont<QVariant>(UnknownError, tr("Name conflict"));
        return self->moveFileImpl(files.first());
    };
}

Cont<QVariant> CJsonApi::moveFileImpl(const CDBFile& file)
{
    if (!isTextParameter(QStringLiteral("newFilePath")))
        return jsonErrorCont<QVariant>(InvalidFileKey, notTextNameMessage());
    const COptional<QString> text = getStringParameter(QStringLiteral("newFilePath"));
    const QString newText = text ? *text : QString();
    const CPath newPath(newText);
    const CPath targetPath = newPath.hasParent() ? newPath.parent() : CPath();
    const QString newName = newPath.dbName();
    const unsigned int spaceId = file.getSpaceID();

    CGuiItemCache* cache = jsonApiFilesCache();
    const QList<CDBFile> targets =
        cache && !targetPath.isEmpty() ? cache->getFiles(CSpacePathKey(spaceId, targetPath, file.isTrashed()))
                                       : QList<CDBFile>();
    if (targets.isEmpty())
        return jsonErrorCont<QVariant>(InvalidFileKey, tr("No such target path"));
    if (!jsonApiFilesIsPlainPath(newText, newPath))
        return jsonErrorCont<QVariant>(InvalidParameter,
                                       tr("Invalid Parameter: '%1'").arg(QStringLiteral("newFilePath")));
    if (!CIsAllowed::fileRename(CSpaceActionValidator(spaceId)))
        return jsonErrorCont<QVariant>(InsufficientRights, QString());
    // The new name as a name entered by the user: the same rules, and no
    // entry of that name in the target folder already.
    CSpaceManager* spaces = CKernel::sSpaceManager();
    CPath targetFolder = spaces ? spaces->getSpaceRoot(spaceId) : CPath();
    targetFolder.append(targetPath);
    CFileNameValidatorCore::Error error = CFileNameValidatorCore::E_None;
    const CFileNameValidatorCore::ValidateOptions options(CFileNameValidatorCore::VO_FileName |
                                                          CFileNameValidatorCore::VO_Length |
                                                          CFileNameValidatorCore::VO_ExistsInDB);
    if (!CFileNameValidatorCore::isValid(newName, true, options, targetFolder, file.isTrashed(), spaceId, &error))
        return jsonErrorCont<QVariant>(InvalidFileKey, CFileNameValidatorCore::errorToString(error));
    if (!jsonApiFilesHasSafeLocalPath(spaceId, newPath))
        return jsonErrorCont<QVariant>(InvalidParameter,
                                       tr("Invalid Parameter: '%1'").arg(QStringLiteral("newFilePath")));

    CGenerateEvent generator;
    generator.move(file.getID(), targets.first().getID(), newName, CGenerateEvent::eKeepTrash);
    return queueEventsAndWait(generator) >> []() { return pure<Cont>(QVariant(boolToVariant(true))); };
}

Cont<QVariant> CJsonApi::setTrashed()
{
    const COptional<bool> inTrash = getBoolParameter(QStringLiteral("inTrash"));
    const CGenerateEvent::Trash trash = inTrash && *inTrash ? CGenerateEvent::eToTrash : CGenerateEvent::eFromTrash;
    QPointer<CJsonApi> self(this);
    return getFileByIDCont(getParameter<unsigned int>(QStringLiteral("fileId"))) >>= [self, trash](CDBFile file) {
        if (!self)
            return stopCont<QVariant>();
        if (!CSpaceActionValidator(file.getSpaceID()).rightFileChange())
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        CGenerateEvent generator;
        generator.move(file.getID(), 0, QString(), trash);
        return self->queueEventsAndWait(generator) >> []() { return pure<Cont>(QVariant(boolToVariant(true))); };
    };
}

Cont<QVariant> CJsonApi::deleteFileFromTrash()
{
    QPointer<CJsonApi> self(this);
    return getFileByIDCont(getParameter<unsigned int>(QStringLiteral("fileId"))) >>= [self](CDBFile file) {
        if (!self)
            return stopCont<QVariant>();
        const unsigned int spaceId = file.getSpaceID();
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const QSharedPointer<CSpace> space =
            spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        // The file's record can outlive its Space (left, deleted).
        if (!space) {
            KL_CRITICAL << "Failed to get space with SpaceID" << spaceId;
            return self->jsonErrorCont<QVariant>(UnknownSpace, QString());
        }
        if (space->isDataRetentionDeleteGuardEnabled() && !space->hasExceededDataRetentionPeriod(file))
            return self->jsonErrorCont<QVariant>(InsufficientRights,
                                                 tr("File can't be deleted due to data retention settings"));
        if (!CSpaceActionValidator(spaceId).rightFileDeleteFinally())
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        CGenerateEvent generator;
        generator.deleteFileFromTrash(spaceId, file.getID());
        return self->queueEventsAndWait(generator) >> []() { return pure<Cont>(QVariant(boolToVariant(true))); };
    };
}

Cont<QVariant> CJsonApi::lockFile()
{
    return setFileLockImpl(true);
}

Cont<QVariant> CJsonApi::unlockFile()
{
    return setFileLockImpl(false);
}

Cont<QVariant> CJsonApi::setFileLockImpl(bool lock)
{
    QPointer<CJsonApi> self(this);
    return getFileByIDCont(getParameter<unsigned int>(QStringLiteral("fileId"))) >>= [self, lock](CDBFile file) {
        if (!self)
            return stopCont<QVariant>();
        const unsigned int spaceId = file.getSpaceID();
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const CSpaceUnlockingPointer space(
            spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_Read, __FILE__, __LINE__) : QSharedPointer<CSpace>());
        if (!space) {
            KL_CRITICAL << "Failed to get space with SpaceID" << spaceId;
            return self->jsonErrorCont<QVariant>(UnknownSpace, QString());
        }
        if (!CIsAllowed::editFile(CSpaceActionValidator(spaceId)))
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        if (file.isDirectory())
            return self->jsonErrorCont<QVariant>(InvalidParameter, QString());
        // Without the v3 protocol the Space keeps no soft locks: its calls
        // succeed without setting one, which must not read as a lock.
        bool result = false;
        const CSoftLock current = space->getFileLock(file.getGlobalID());
        if (!space->isZODa3Compatible())
            result = false;
        else if (lock)
            result = current.id().isEmpty() && space->setFileLock(file.getGlobalID(), QByteArray());
        else
            result = current.fileGlobalId() == file.getGlobalID() &&
                     space->deleteFileLock(file.getGlobalID(), QByteArray());
        QVariantMap reply = boolToVariant(result);
        reply.insert(QStringLiteral("file"), self->fileToVariant(file));
        return pure<Cont>(QVariant(reply));
    };
}

Cont<QVariant> CJsonApi::importLocalFile()
{
    const CSpacePathKey key = getFileKeyParameter(false);
    const COptional<QString> pathText = getStringParameter(QStringLiteral("filePath"));
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces && key.getSpaceID() != 0 ? spaces->debug_getSpace(key.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__)
                                        : QSharedPointer<CSpace>();
    if (key.getPath().isEmpty() || !space)
        return jsonErrorCont<QVariant>(
            UnknownSpace, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("spaceId")).arg(key.getSpaceID()));
    const unsigned int spaceId = key.getSpaceID();
    if (!jsonApiFilesIsPlainPath(pathText ? *pathText : QString(), key.getPath()))
        return jsonErrorCont<QVariant>(InvalidParameter, tr("Invalid Parameter: '%1'").arg(QStringLiteral("filePath")));
    CSpace::Icon icon = CSpace::I_OK;
    CSpace::StatusCode code = CSpace::SC_Ok;
    const QString status = space->getStatusMessage(icon, code);
    if (code != CSpace::SC_Ok)
        return jsonErrorCont<QVariant>(InvalidParameter, status);
    if (INACTIVE_SPACE(space.data()))
        return jsonErrorCont<QVariant>(InvalidParameter, tr("The Space has been deactivated.", "SPACEFOLDER"));

    const COptional<QString> given = getStringParameter(QStringLiteral("importFile"));
    const QString importFile = given ? *given : QString();
    if (importFile.isEmpty())
        return jsonErrorCont<QVariant>(MissingParameter, QStringLiteral("importFile"));
    // One name, nothing that CPath would read as a folder, a root or a step
    // up or aside.
    const CPath importPath(importFile);
    if (importPath.size() != 1 || importPath.hasRoot() || importPath.name() != importFile ||
        importFile == QLatin1String(".") || importFile == QLatin1String("..") || importFile.contains(QChar(0)) ||
        importFile.contains(QLatin1Char('\\')))
        return jsonErrorCont<QVariant>(InvalidParameter, tr("Invalid Parameter: '%1'").arg(importFile));
    CArchiveManager* archive = CKernel::sArchiveManager();
    const CPath importFolder = archive ? archive->getLocalImportDataFolder(true) : CPath();
    if (importFolder.isEmpty() || !CDir(importFolder).exists())
        return jsonErrorCont<QVariant>(InternalError, QStringLiteral("ImportDataPath"));
    CPath source = importFolder;
    source.append(importPath);
    // The import deletes its source afterwards: only a plain file of the
    // import folder itself, never the target of a link placed there.
    if (!jsonApiFilesIsRegularFileIn(importFolder, importFile))
        return jsonErrorCont<QVariant>(InvalidParameter, tr("File not found"));

    bool ok = false;
    const QString dbPath = key.getPath().dbPath();
    const QString dbName = key.getPath().dbName();
    const QList<CDBFile> entries = CDBFile::getEntries(spaceId, dbPath, dbName, CDBFileFlag::FF_VisibleNotTrashed, &ok);
    if (!ok)
        return jsonErrorCont<QVariant>(InternalError, QStringLiteral("importLocalFile():getEntries()"));
    if (!jsonApiFilesHasSafeLocalPath(spaceId, key.getPath()))
        return jsonErrorCont<QVariant>(InvalidParameter, tr("Invalid Parameter: '%1'").arg(QStringLiteral("filePath")));

    CGenerateEvent generator;
    if (entries.isEmpty())
        generator.importFileVersion(spaceId, key.getPath(), source, true);
    else
        generator.importFileVersion(entries.first().getID(), source, true);
    QPointer<CJsonApi> self(this);
    return queueEventsAndWait(generator) >>= [self, spaceId, dbPath, dbName](QByteArray) {
        if (!self)
            return stopCont<QVariant>();
        bool found = false;
        const QList<CDBFile> after =
            CDBFile::getEntries(spaceId, dbPath, dbName, CDBFileFlag::FF_VisibleNotTrashed, &found);
        if (!found || after.isEmpty())
            return self->jsonErrorCont<QVariant>(InternalError, QStringLiteral("importLocalFile():getEntries()2"));
        CGuiItemCache* cache = jsonApiFilesCache();
        const CDBFile file = cache ? cache->getFile(after.first().getID(), true) : after.first();
        const CDBVersion version = cache ? cache->getRecentVersion(file, true) : CDBVersion();
        QVariantMap reply = boolToVariant(true);
        reply.insert(QStringLiteral("file"), self->fileToVariant(file));
        reply.insert(QStringLiteral("newVersionId"), version.getID());
        return pure<Cont>(QVariant(reply));
    };
}
