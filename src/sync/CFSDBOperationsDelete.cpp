// Removing folders and files from the Space folder and bringing the rows in
// line: the walk up from a path that removes the folders a move or deletion
// left empty, the single removals, where such a walk starts, discarding a
// delayed local version and dropping collected file-system events.
//
// Every local path comes from localPathOf()/isSafeLocalPath(): a removal
// never leaves the Space folder and never follows a link inside it. What the
// file-name filter keeps out of synchronisation exists only on this device,
// so a folder emptied by another member's change hands it to the Space's
// recovery folder in the data folder instead of deleting it.
#include "sync/CFSDBOperations.h"

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDir.h"
#include "fs/CFSFilter.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

QString fullPathOf(const CDBFile& folder)
{
    if (folder.getPath().isEmpty() && folder.getName() == QLatin1String("/"))
        return folder.getName();
    return folder.getPath() + folder.getName();
}

// Moves a file, folder or link to target (which must not exist), on the
// same volume by renaming, to another volume by copying; links stay links.
bool moveAside(const CPath& source, const CPath& target)
{
    const QString from = source.absolutePathAndName(false, false);
    const QString to = target.absolutePathAndName(false, false);
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        return false;
    if (QDir().rename(from, to))
        return true;
    const QFileInfo info(from);
    if (info.isDir() && !info.isSymLink())
        return CDir(CPath(QFileInfo(from).absolutePath())).moveRecursive(source, target);
    if (info.isSymLink()) {
        if (!QFile::link(info.symLinkTarget(), to))
            return false;
        return QFile::remove(from);
    }
    return CFile::rename(source, target);
}

} // namespace

CPath CFSDBOperations::recoveryFolder() const
{
    CPath folder = sSettings()->getDataPath();
    folder.append(CPath(QStringLiteral("recovered")));
    folder.append(CPath(QString::number(m_Space ? m_Space->getSpaceID() : 0)));
    return folder;
}

// ---- The walk up -----------------------------------------------------------------------------------

bool CFSDBOperations::deletePath(const CPath& path, unsigned int levels, bool trashed, DiskCleanUp disk)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (path.isEmpty() || levels == 0)
        return KL_EXIT_PROCESSING(Skip);

    const QList<QPair<QString, QString>> pairs = path.decomposed(true, true, true, false);
    const quint32 spaceID = m_Space->getSpaceID();
    const QString entriesFilter =
        CDBFileFlag().getFlagFilter(trashed ? CDBFileFlag::FF_VisibleTrashed : CDBFileFlag::FF_VisibleNotTrashed,
                                    true);
    for (int i = pairs.size() - 1; i >= 0 && levels > 0; --i, --levels) {
        if (!isRunnable())
            return KL_EXIT_PROCESSING(Abort);
        bool ok = false;
        const QList<CDBFile> dirs = CDBFile::getEntries(
            spaceID, pairs.at(i).first, pairs.at(i).second,
            trashed ? CDBFileFlag::FF_VisibleTrashedDirectories : CDBFileFlag::FF_VisibleDirectoriesNotTrashed, &ok);
        if (!(ok && (dirs.size() <= 1))) {
            klPrintAssert("(ok && (dirs.size() <= 1))", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (dirs.isEmpty())
            continue;
        CDBFile folder = dirs.first();
        // Whether anything is left, not how much: a folder emptied entry by
        // entry is asked once per entry.
        const int dirListCount = CDBAPI().getListFilesCount(spaceID, folder.getPath(), folder.getName(),
                                                            entriesFilter, QString(), Qt::CaseSensitive, 1);
        if (dirListCount < 0) {
            klPrintAssert("(dirListCount >= 0)", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (dirListCount > 0)
            return KL_EXIT_PROCESSING(Skip);

        // A folder the user moved or deleted on disk is gone from there
        // already; one standing at its place now was put there since (the
        // folder renamed back while its move was taken in) and holds what
        // the user keeps. Only the row goes.
        if (disk == DC_RemoveFromDisk && !trashed && folder.getCurrentVersionIDInFS() != 0
            && !deleteDirInFS(folder, true))
            return false;

        folder.setFlags(folder.getFlags()
                        & ~CDBFileFlag::Flags(CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::NameConflict
                                              | CDBFileFlag::InvalidPathName));
        folder.setCurrentVersionIDInFS(0);
        folder.setFSID(0);
        if (!folder.commitDB())
            return KL_EXIT_PROCESSING(Error);
        if (!trashed && !checkAndHandleNameConflict(folder, CDBLog()))
            return false;
        signalPathChanged(folder, Invalidate);
    }
    if (trashed)
        signalTrashContentChanged(CDBFile(), CDBFile());
    return KL_EXIT_PROCESSING(Success);
}

// ---- Single removals -------------------------------------------------------------------------------

bool CFSDBOperations::deleteDirInFS(CDBFile& dir, bool withFilteredContent)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!dir.isValid()) {
        klPrintAssert("dir.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dir.isDirectory()) {
        klPrintAssert("dir.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dir.isVisible()) {
        klPrintAssert("dir.isVisible()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (dir.isTrashed()) {
        klPrintAssert("!dir.isTrashed()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot();
        return KL_EXIT_PROCESSING(Abort);
    }
    CPath local;
    if (!localPathOf(dir, local, LC_LinkAllowed))
        return KL_EXIT_PROCESSING(Error);
    const CFileInfo info(local, false);
    if (!info.exists(Qt::CaseSensitive) && !QFileInfo(local.absolutePathAndName()).isSymLink())
        return KL_EXIT_PROCESSING(Skip);
    if (!info.isDir())
        return KL_EXIT_PROCESSING(Skip);
    if (withFilteredContent && !deleteFilteredDirContentInFS(dir))
        return false;
    return deleteFSDir(local, false);
}

bool CFSDBOperations::deleteFilteredDirContentInFS(CDBFile& dir)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!dir.isValid()) {
        klPrintAssert("dir.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dir.isDirectory()) {
        klPrintAssert("dir.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dir.isVisible()) {
        klPrintAssert("dir.isVisible()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (dir.isTrashed()) {
        klPrintAssert("!dir.isTrashed()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CPath local;
    if (!localPathOf(dir, local, LC_NoLink))
        return KL_EXIT_PROCESSING(Error);
    if (!CDir(local).exists(Qt::CaseSensitive))
        return KL_EXIT_PROCESSING(Skip);
    const QList<CFileInfo> entries = CDir(local).entryInfoList(QDir::Filters(0x630B), QDir::NoSort);
    if (entries.isEmpty())
        return KL_EXIT_PROCESSING(Skip);

    const CPath root = m_Space->getSpaceRoot();
    CFSFilter* filter = sFsFilter();
    int remaining = 0;
    for (const CFileInfo& entry : entries) {
        const CPath entryPath(entry.absoluteFilePath());
        const CPath inSpace = entryPath.relativeTo(root, Qt::CaseSensitive).absoluteTo(CPath(QStringLiteral("/")));
        if (!filter || !filter->isFiltered(inSpace)) {
            ++remaining;
            continue;
        }
        // Kept out of synchronisation, so it exists only here: it goes to the
        // recovery folder, at its place in the Space, and is not deleted.
        CPath target = recoveryFolder();
        target.append(CPath(inSpace.components(true)));
        if (QFileInfo::exists(target.absolutePathAndName()) || QFileInfo(target.absolutePathAndName()).isSymLink())
            target = CPath(target.absolutePathAndName()
                           + QStringLiteral(".%1").arg(QDateTime::currentMSecsSinceEpoch()));
        if (!isSafeLocalPath(entryPath, LC_LinkAllowed) || !moveAside(entryPath, target)) {
            KL_CRITICAL << "could not move filtered content aside:" << entryPath;
            ++remaining;
            continue;
        }
        KL_WARNING << "filtered content of an emptied folder moved to" << target << "from:" << entryPath;
    }
    if (remaining > 0)
        KL_WARNING << "folder keeps content:" << local;
    // A failed move is not this step's failure: the caller's removal of the
    // folder reports what is left as Delay.
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::deleteFSDir(const CPath& localPath, bool recursive)
{
    if (!isSafeLocalPath(localPath, LC_LinkAllowed))
        return KL_EXIT_PROCESSING(Error);
    const QFileInfo info(localPath.absolutePathAndName());
    if (info.isSymLink()) {
        // Removed as a link, never followed.
        return KL_EXIT_PROCESSING(QFile::remove(localPath.absolutePathAndName()) ? Success : Delay);
    }
    if (CDir(localPath).exists(Qt::CaseSensitive)) {
        CDir dir(localPath);
        if (!dir.rmdir(localPath, recursive, true))
            return KL_EXIT_PROCESSING(Delay);
    }
    forceParentOfGone(localPath);
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::deleteFSFile(const CPath& localPath)
{
    if (!isSafeLocalPath(localPath, LC_LinkAllowed))
        return KL_EXIT_PROCESSING(Error);
    const bool link = QFileInfo(localPath.absolutePathAndName()).isSymLink();
    if (!link && !CFile::exists(localPath, Qt::CaseSensitive))
        return KL_EXIT_PROCESSING(Skip);
    CFile file(localPath);
    return KL_EXIT_PROCESSING(file.remove() ? Success : Delay);
}

// ---- Where a walk starts ---------------------------------------------------------------------------

bool CFSDBOperations::calculateDeletePath(const CDBFile& target, const CDBFile& trashRoot, CPath& deletePath,
                                          unsigned int& levels)
{
    if (!target.isValid()) {
        klPrintAssert("target.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!trashRoot.isValid()) {
        klPrintAssert("trashRoot.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!trashRoot.isDirectory()) {
        klPrintAssert("trashRoot.isDirectory()", __FILE__, __LINE__);
        return false;
    }
    deletePath = target.isDirectory() ? CPath(fullPathOf(target)) : CPath(target.getPath());
    levels = 0;
    const CPath trashRootPath(fullPathOf(trashRoot));
    if (!deletePath.isSubPath(trashRootPath, Qt::CaseInsensitive)) {
        klPrintAssert("false", __FILE__, __LINE__);
        KL_CRITICAL << "delete path outside the trash root:" << deletePath << trashRootPath;
        levels = deletePath.isRootOnly() ? 0 : 1;
        return true;
    }
    if (trashRootPath.isRootOnly())
        return true;
    const int delPathComps = deletePath.components(true).size();
    const int trashRootPathComps = trashRootPath.components(true).size();
    if (!(delPathComps && trashRootPathComps && (delPathComps >= trashRootPathComps))) {
        klPrintAssert("delPathComps && trashRootPathComps && (delPathComps >= trashRootPathComps)", __FILE__,
                      __LINE__);
        return false;
    }
    levels = static_cast<unsigned int>(delPathComps - trashRootPathComps + 1);
    return true;
}

// ---- Delayed local versions and collected events ---------------------------------------------------

bool CFSDBOperations::deleteDelayedFileVersion(CDBFile& file, CDBVersion& delayedVersion, bool deleteFile,
                                               bool goneFromFS)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!file.isValid()) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!delayedVersion.isValid()) {
        klPrintAssert("delayedVersion.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    bool fileDeleted = false;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        CDBVersion versionRow = delayedVersion;
        if (!versionRow.deleteDB())
            return KL_EXIT_PROCESSING(Error);
        if (deleteFile) {
            CDBFile fileRow = file;
            if (!fileRow.deleteDB())
                return KL_EXIT_PROCESSING(Error);
            fileDeleted = true;
        } else if (file.getCurrentVersionIDInFS() == delayedVersion.getID()) {
            if (goneFromFS) {
                file.setCurrentVersionIDInFS(0);
                file.setFSID(0);
            } else {
                file.setCurrentVersionIDInFS(delayedVersion.getParentVersionID());
            }
            if (!file.commitDB())
                return KL_EXIT_PROCESSING(Error);
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }
    signalPathChanged(file, fileDeleted ? Invalidate : MaybeStore);
    signalVersionChanged(delayedVersion, Invalidate);
    if (goneFromFS)
        m_Space->deleteFileLock(file.getGlobalID(), delayedVersion.getGlobalID());
    if (fileDeleted)
        file = CDBFile();
    delayedVersion = CDBVersion();
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::cleanupFSEvents(unsigned int spaceID)
{
    if (spaceID == 0) {
        klPrintAssert("(spaceID != 0)", __FILE__, __LINE__);
        return false;
    }
    if (!CDBAPI().deleteAllEventFs(spaceID))
        return false;
    signalFileAllUndelayed(spaceID, CDelayedEventManager::FDT_Locked);
    return true;
}
