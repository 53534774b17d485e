// Files and folders that resist deletion: deleted when possible, moved
// aside into the version-cache folder otherwise, renamed in place after
// three failed attempts and given up on after six. The clean-up task
// removes what was moved aside.
#include "sync/CArchiveManager.h"

#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QDir>
#include <QFileInfo>

bool CArchiveManager::isProtectedPath(const CPath& path)
{
    if (path.isEmpty() || path.isRootOnly() || !path.hasRoot())
        return true;
    QList<CPath> guarded;
    if (CSettings* settings = CSettings::instance()) {
        guarded.append(settings->getDataPath());
        guarded.append(settings->getKLHome());
    }
    guarded.append(CPath(QDir::homePath()));
    for (const CPath& folder : guarded) {
        // The folder itself or any folder above it.
        if (!folder.isEmpty() && folder.isSubPath(path))
            return true;
    }
    return false;
}

CPath CArchiveManager::getLocalToDeleteFolder(bool create) const
{
    CPath folder = getVersionCacheFolder();
    if (folder.isEmpty())
        return CPath();
    folder.append(CPath(QStringLiteral("toDelete")));
    if (create && !CDir(folder).exists() && !CDir().mkpath(folder))
        return CPath();
    return folder;
}

CPath CArchiveManager::getUniqueJunkDirectory() const
{
    CArchiveManager* manager = CArchiveManager::instance();
    const CPath toDelete = manager ? manager->getLocalToDeleteFolder(true) : CPath();
    // Junk lands in the version-cache folder or nowhere.
    if (toDelete.isEmpty())
        return CPath();
    for (int n = 1;; ++n) {
        CPath candidate = toDelete;
        candidate.appendToLast(QStringLiteral("Junk_%1").arg(n));
        // Any entry of that name makes it taken, so that a move never lands
        // on something already there.
        if (!QFileInfo::exists(candidate.absolutePathAndName()) && !QFileInfo(candidate.absolutePathAndName()).isSymLink())
            return candidate;
    }
}

bool CArchiveManager::getRidOfFile(const CPath& path)
{
    if (isProtectedPath(path)) {
        KL_CRITICAL << "refusing to dispose of" << path;
        return false;
    }
    if (!CFile::exists(path)) {
        KL_WARNING << "File does not exist:" << path;
        return true;
    }
    if (QFile::remove(path.absolutePathAndName()))
        return true;
    const CPath junk = getUniqueJunkDirectory();
    if (junk.isEmpty()) {
        KL_CRITICAL << "Failed to move file" << path << "to" << junk << "no version-cache folder";
        return false;
    }
    KL_WARNING << "Failed to delete file, moving" << path << "to" << junk;
    QFile file(path.absolutePathAndName());
    if (file.rename(junk.absolutePathAndName()))
        return true;
    KL_CRITICAL << "Failed to move file" << path << "to" << junk << file.errorString();
    return false;
}

CPath CArchiveManager::uniqueRemovedName(const CPath& folder)
{
    CPath candidate = folder;
    candidate.setLast(folder.name() + QStringLiteral("_removed"));
    for (int n = 2; QFileInfo::exists(candidate.absolutePathAndName()); ++n)
        candidate.setLast(QStringLiteral("%1_%2_%3").arg(folder.name(), QStringLiteral("removed")).arg(n));
    return candidate;
}

bool CArchiveManager::getRidOfDirectory(const CPath& path, int attempts, bool recursive)
{
    if (isProtectedPath(path)) {
        KL_CRITICAL << "refusing to dispose of" << path;
        return false;
    }
    const QFileInfo info(path.absolutePathAndName());
    if (!info.exists() && !info.isSymLink()) {
        KL_WARNING << "Directory does not exist:" << path;
        return true;
    }
    if (CDir().rmdir(path, recursive, false))
        return true;

    if (recursive) {
        const CPath junk = getUniqueJunkDirectory();
        if (!junk.isEmpty()) {
            KL_WARNING << "Cannot remove directory, moving..." << path << "-->" << junk;
            if (QDir().rename(path.absolutePathAndName(), junk.absolutePathAndName()))
                return true;
        }
    } else {
        KL_WARNING << "Removing directory failed:" << path;
    }

    if (attempts > 2) {
        const CPath renamed = uniqueRemovedName(path);
        KL_WARNING << "Failed to move/remove directory, renaming..." << path << "-->" << renamed;
        if (QDir().rename(path.absolutePathAndName(), renamed.absolutePathAndName()))
            return true;
        KL_WARNING << "Failed to rename" << path << "-->" << renamed;
        if (attempts > 5) {
            KL_WARNING << "Failed to delete/move/rename directory, IGNORING!..." << path;
            return true;
        }
    }
    return false;
}
