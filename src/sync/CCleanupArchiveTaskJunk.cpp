// Measuring the version-cache folder and removing from it what belongs to
// no package: stray files, folders that disposal moved aside, and the
// folders of Spaces that no longer exist.
#include "sync/CCleanupArchiveTask.h"

#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"
#include "sync/CArchiveManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString c_PackageLog = QStringLiteral("package-log");

// Files and folders directly in the folder, hidden ones too; symbolic links
// are left alone, they point at nothing of ours.
QFileInfoList folderEntries(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot |
                                      QDir::NoSymLinks, QDir::NoSort);
}

} // namespace

bool CCleanupArchiveTask::isGlobalIDName(const QString& name)
{
    if (name.isEmpty()) {
        klPrintAssert("!name.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]{32}$"));
    return name.size() == 32 && pattern.match(name).hasMatch();
}

long long CCleanupArchiveTask::accumulateSizeInFs(const CPath& folder)
{
    const QString root = QDir::cleanPath(folder.absolutePathAndName());
    long long sum = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (!mayRun())
            return -1;
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        // A Space's journal is not part of its packages.
        if (info.fileName() == c_PackageLog) {
            const QFileInfo parent(info.path());
            if (isGlobalIDName(parent.fileName()) && QDir::cleanPath(parent.path()) == root)
                continue;
        }
        sum += info.size();
    }
    return mayRun() ? sum : -1;
}

bool CCleanupArchiveTask::cleanupJunk()
{
    if (!mayRun())
        return false;
    CArchiveManager* manager = CArchiveManager::instance();
    if (!manager)
        return false;
    // Nothing unaccounted lies in the folder unless it takes more than the
    // packages the database knows.
    const long long packages = manager->getCurrentArchiveSize(false);
    if (packages < 0 || manager->getActualCacheSize() <= packages)
        return true;

    // The folders of the Spaces held now are not touched: their caches work
    // in them and remove their own temporaries.
    QSet<QString> heldSpaces;
    {
        const QHash<QByteArray, quint32> spaces = CSpaceManager::instance()->getAllSpaceGlobalIDsAndIDs();
        for (auto it = spaces.constBegin(); it != spaces.constEnd(); ++it)
            heldSpaces.insert(QString::fromLatin1(it.key()).toUpper());
    }

    const CPath root = manager->getVersionCacheFolder();
    if (root.isEmpty())
        return false;
    bool result = true;
    for (const QFileInfo& entry : folderEntries(root.absolutePathAndName())) {
        if (!mayRun())
            return false;
        const QString path = entry.absoluteFilePath();
        if (!entry.isDir()) {
            if (!removeJunk(path))
                result = false;
            continue;
        }
        const QString name = entry.fileName();
        if (!isGlobalIDName(name)) {
            // The to-delete folder, folders moved aside by disposal, and
            // anything else that belongs to no Space.
            if (!CDir().rmdir(CPath(path), true, true))
                result = false;
            continue;
        }
        if (heldSpaces.contains(name))
            continue;
        bool ok = false;
        CDBAPI api;
        const bool exists = api.nonDeletedSpaceGlobalIDExists(name.toLatin1(), &ok);
        if (!ok)
            return false;
        if (exists)
            continue;
        if (!removeJunkInDir(0, path))
            result = false;
    }
    return result;
}

bool CCleanupArchiveTask::removeJunkInDir(unsigned int spaceID, const QString& folder)
{
    if (folder.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    bool result = true;
    int staying = 0;
    for (const QFileInfo& entry : folderEntries(folder)) {
        if (!mayRun())
            return false;
        const QString path = entry.absoluteFilePath();
        if (entry.isDir()) {
            // Emptied folders go in a later pass, one level each.
            if (!removeJunkInDir(spaceID, path))
                result = false;
            ++staying;
            continue;
        }
        if (spaceID != 0 && !isJunk(spaceID, entry.fileName())) {
            ++staying;
            continue;
        }
        if (!removeJunk(path))
            result = false;
    }
    if (staying == 0 && !CDir().rmdir(CPath(folder), false, false))
        result = false;
    return result;
}

bool CCleanupArchiveTask::isJunk(unsigned int spaceID, const QString& fileName)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return true;
    }
    if (fileName.isEmpty()) {
        klPrintAssert("!fileName.isEmpty()", __FILE__, __LINE__);
        return true;
    }
    const QByteArray name = fileName.toLatin1();
    if (name == "package-log" || name.endsWith(".~kl.~crypt") || name.endsWith(".~kl.~bckup"))
        return false;
    if (isGlobalIDName(fileName)) {
        CArchiveManager* manager = CArchiveManager::instance();
        return !manager || !manager->packageExists(spaceID, name);
    }
    return true;
}

bool CCleanupArchiveTask::removeJunk(const QString& path)
{
    const long long size = removeFile(path);
    if (size == -1)
        return false;
    if (CArchiveManager* manager = CArchiveManager::instance())
        manager->setJunkRemoved(size);
    return true;
}

long long CCleanupArchiveTask::removeFile(const QString& path)
{
    if (path.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return -1;
    }
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return 0;
    const long long size = info.isSymLink() ? 0 : info.size();
    if (!CFile::remove(CPath(path)))
        return -1;
    KL_INFO << "removed:" << path << size;
    return size;
}

bool CCleanupArchiveTask::cleanupPackageLog()
{
    if (!mayRun())
        return false;
    CSpaceIterator spaces = CSpaceManager::instance()->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!mayRun())
            return false;
        if (space && space->getArchiveCache())
            space->getArchiveCache()->checkAndRemovePackageLog();
    }
    return true;
}
