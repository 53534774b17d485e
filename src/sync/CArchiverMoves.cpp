// A local entry that moved or was renamed: the event is checked against the
// disk and the database, the row (a folder with every row below it) moves
// with its activity entries and outgoing move events, and for a file what
// now lies at the new place is taken in as a version of its own. The same
// single-entry move puts entries into the trash for local deletions.
#include "sync/CArchiver.h"

#include "core/CSpace.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSLock.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CFileRecord.h"

#include <QElapsedTimer>

bool CArchiver::moveFileOrDir(CDBFile& source, CDBFile& target, CDBFile& moveRoot)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!source.isValid()) {
        klPrintAssert("source.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!target.isValid()) {
        klPrintAssert("target.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (source.isDirectory() != target.isDirectory()) {
        klPrintAssert("source.isDirectory() == target.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const bool noRoot = moveRoot == CDBFile::s_Empty;
    if (!(noRoot || moveRoot.isDirectory())) {
        klPrintAssert("(moveRoot.isEmpty() || moveRoot.isDirectory())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (target.getPath() == source.getPath() && target.getName() == source.getName()
        && target.isTrashed() == source.isTrashed())
        return KL_EXIT_PROCESSING(Skip);

    // The folders the move may leave without visible entries, from the
    // source's folder up to the top of the move.
    CPath deletePath;
    unsigned int deleteCount = 0;
    if (!noRoot && moveRoot.isValid() && !calculateDeletePath(source, moveRoot, deletePath, deleteCount))
        return KL_EXIT_PROCESSING(Error);
    const QString dbDeletePath = deletePath.isEmpty() ? QString() : deletePath.dbPathAndName();
    return CFSDBOperations::moveFileOrDir(source, target, dbDeletePath, deleteCount, source.isTrashed(), true);
}

bool CArchiver::processMove()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const CFSFileMovedEvent& ev = m_CurrentEvent.m_FSFileMovedEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    const bool isDirectory = ev.isDirectory();
    const bool forced = ev.isForced();
    const QString oldPath = ev.getPath();
    const QString oldName = ev.getName();
    const QString newPath = ev.getNewPath();
    const QString newName = ev.getNewName();

    if (oldPath == newPath && oldName == newName)
        return KL_EXIT_PROCESSING(Skip);

    // A place that cannot be reached inside the Space folder holds
    // nothing of the Space.
    CPath oldFullPath;
    CPath newFullPath;
    const bool oldReachable = eventPath(oldPath, oldName, oldFullPath);
    const bool newReachable = eventPath(newPath, newName, newFullPath);
    if (!oldReachable)
        oldFullPath = CPath(m_Space->getSpaceRoot()).append(CPath(oldPath)).append(CPath(oldName));
    if (!newReachable)
        newFullPath = CPath(m_Space->getSpaceRoot()).append(CPath(newPath)).append(CPath(newName));
    const CFileInfo oldInfo(oldFullPath, false);
    CFileInfo newInfo(newFullPath, false);
    const bool oldExists = oldReachable && oldInfo.exists(Qt::CaseSensitive);
    const bool newExists = newReachable && newInfo.exists(Qt::CaseSensitive);

    // Something stands at the old place again.
    if (oldExists) {
        KL_CRITICAL << "source exists: " << oldFullPath;
        CRescanErrorInfo::Error error;
        if (oldInfo.isDir() == isDirectory)
            error = isDirectory ? CRescanErrorInfo::DirectoryExists : CRescanErrorInfo::FileExists;
        else
            error = isDirectory ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile;
        return rescan(oldFullPath, error);
    }
    // Nothing at the new place.
    if (!newExists) {
        KL_CRITICAL << "target does not exists: " << newFullPath;
        return rescan(newFullPath,
                      isDirectory ? CRescanErrorInfo::DirectoryDoesNotExist : CRescanErrorInfo::FileDoesNotExist);
    }
    // The other kind at the new place.
    if (newInfo.isDir() != isDirectory)
        return rescan(newFullPath, isDirectory ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);
    if (newInfo.isSymLink()) {
        KL_WARNING << "skipping symbolic link" << newFullPath;
        return KL_EXIT_PROCESSING(Skip);
    }

    // What the database knows at both places.
    const quint32 spaceID = m_Space->getSpaceID();
    const CDBFileFlag::Filter filter = lookupFilter(isDirectory);
    bool ok = false;
    const QList<CDBFile> sourcePaths = CDBFile::getEntries(spaceID, oldPath, oldName, filter, &ok);
    if (!(ok && sourcePaths.size() <= 1)) {
        klPrintAssert("(ok && sourcePaths.size() <= 1)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CDBFile source = sourcePaths.isEmpty() ? CDBFile::s_Empty : sourcePaths.first();
    CDBFile moveRoot = source.isValid() && source.isDirectory() ? source : CDBFile::s_Empty;
    const QList<CDBFile> targetPaths = CDBFile::getEntries(spaceID, newPath, newName, filter, &ok);
    if (!(ok && targetPaths.size() <= 1)) {
        klPrintAssert("(ok && targetPaths.size() <= 1)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const CDBFile existingTarget = targetPaths.isEmpty() ? CDBFile::s_Empty : targetPaths.first();
    const bool hasSource = !sourcePaths.isEmpty();

    // Neither place known: what stands at the new place is new to us.
    if (sourcePaths.isEmpty() && targetPaths.isEmpty())
        return rescan(newFullPath, newInfo.isDir() ? CRescanErrorInfo::DirectoryExists : CRescanErrorInfo::FileExists);

    // The known entry against the disk at the new place.
    const CDBFile& known = hasSource ? source : existingTarget;
    CDBVersion versionInFS;
    if (!readVersionInFS(known, versionInFS))
        return false;
    const bool identic = isIdenticToDisk(newInfo, known, versionInFS, ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // The new place is already recorded as it is.
    if (identic && !hasSource)
        return KL_EXIT_PROCESSING(Skip);
    if (isDirectory && existingTarget.isDirectory() && !targetPaths.isEmpty() && !hasSource)
        return KL_EXIT_PROCESSING(Skip);
    // The database does not know what moved.
    if (!hasSource)
        return rescan(oldFullPath,
                      isDirectory ? CRescanErrorInfo::DirectoryDoesNotExist : CRescanErrorInfo::FileDoesNotExist);

    // The new entry, from the disk.
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    const CFileRecord disk(newInfo, m_Space->getSpaceRoot(), &volume);
    CDBFile newEntry = existingTarget;
    CDBVersion newVersion;
    const bool filled = disk.isDirectory() ? dirFromFS(disk, newEntry) : fileFromFS(disk, newEntry, newVersion);
    if (!filled) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    newEntry.setID(source.getID());
    if (!newEntry.isDirectory()) {
        // A moved file stays the same file for the other members (the record
        // from the disk carries a fresh global ID).
        newEntry.setGlobalID(source.getGlobalID());
        newEntry.setCurrentVersionID(source.getCurrentVersionID());
        newEntry.setCurrentVersionIDInFS(source.getCurrentVersionIDInFS());
    }
    if (!source.isValid()) {
        klPrintAssert("source.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!newEntry.isValid()) {
        klPrintAssert("target.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!forcePath(newEntry, true, false))
        return false;
    const CDBFile oldPlace = source;
    if (!moveFileOrDir(source, newEntry, moveRoot))
        return false;
    // A folder takes its contents along.
    if (isDirectory && !takeInFolderContents(oldPlace, newEntry, oldFullPath, newInfo.fsID()))
        return false;

    signalPathChanged(source, Invalidate);
    signalPathChanged(newEntry, MaybeStore);

    // What lies at the new place now.
    newInfo.refresh();
    if (!newInfo.exists(Qt::CaseSensitive))
        return KL_EXIT_PROCESSING(Success);
    if (newInfo.isDir()) {
        correctTimeStampsInFS(newEntry);
        return KL_EXIT_PROCESSING(Success);
    }
    const CFSLock lock(newFullPath);
    bool delay = isUnfinishedWrite(m_CurrentEvent, newInfo) || (!forced && !lock.checkLockExclusive());
    const CFileRecord now(newInfo, m_Space->getSpaceRoot(), &volume);
    newVersion.setCreateTimeDouble(now.getModifyTimeDouble());
    newVersion.setSize(now.getSize());
    CDBInbox noInbox;
    if (!createFileVersion(newEntry, newVersion, noInbox, delay, QString(), QString()))
        return false;
    if (delay) {
        if (!handleAutoLock(newEntry, newVersion))
            return false;
        return KL_EXIT_PROCESSING(Delay);
    }
    if (!correctTimeStampsInFS(newEntry, newVersion))
        return false;
    return KL_EXIT_PROCESSING(Success);
}

bool CArchiver::takeInFolderContents(const CDBFile& oldPlace, CDBFile& folder, const CPath& oldFullPath,
                                     quint64 folderFSID)
{
    bool movedBack = false;
    if (!moveFolderContents(oldPlace, folder, oldFullPath, folderFSID, movedBack))
        return false;
    if (!movedBack)
        return true;
    // The user renamed the folder back: what was taken in goes back with
    // it (and the other members are told), the rest never left.
    KL_INFO << "folder renamed back while its move was taken in:" << oldFullPath;
    const CDBFile abandoned = folder;
    CDBFile moveRoot = folder;
    CDBFile back = oldPlace;
    if (!moveFileOrDir(folder, back, moveRoot))
        return false;
    bool again = false;
    if (!moveFolderContents(abandoned, back, oldFullPath, 0, again))
        return false;
    folder = back;
    return true;
}

bool CArchiver::moveFolderContents(const CDBFile& oldPlace, const CDBFile& folder, const CPath& oldFullPath,
                                   quint64 folderFSID, bool& movedBack)
{
    movedBack = false;
    bool ok = false;
    // Parents before their contents.
    const QList<CDBFile> children =
        CDBFile::listEntriesAsc(oldPlace.getSpaceID(), oldPlace.getPath(), oldPlace.getName(),
                                CDBFileFlag::FF_VisibleNotTrashed, true, CDBFile::FC_None, QString(),
                                CDBGlobal::LOC_Exact, Qt::CaseSensitive, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (children.isEmpty())
        return true;
    CDBFile plain = folder;
    plain.setFlag(CDBFileFlag::NameConflict, false);
    plain.setFlag(CDBFileFlag::Virtual, false);
    if (!CDBFileFlag().isValid(plain.getFlags())) {
        klPrintAssert("CDBFileFlag().isValid(target.getFlags())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const QString oldPrefix = CPath(oldPlace.getPath()).append(CPath(oldPlace.getName())).dbPathAndName();
    const QString newPrefix = CPath(folder.getPath()).append(CPath(folder.getName())).dbPathAndName();
    CDBFile moveRoot = oldPlace;
    // Thousands of entries are taken in in batches of one transaction each,
    // not one transaction (and one wait for the disk) per entry; a batch is
    // short, as it holds the database for other threads meanwhile.
    CDBTransactionGuard batch;
    QElapsedTimer age;
    int inBatch = 0;
    for (int i = 0; i < children.size(); ++i) {
        if (inBatch == 0) {
            if (!batch.begin())
                return KL_EXIT_PROCESSING(Error);
            age.start();
        }
        const CDBFile& child = children.at(i);
        CDBFile childSource = child;
        CDBFile childTarget = child;
        QString childPath = child.getPath();
        if (!childPath.startsWith(oldPrefix, Qt::CaseSensitive)) {
            klPrintAssert("childPath.startsWith(oldPrefix)", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        childPath.replace(0, oldPrefix.size(), newPrefix);
        childTarget.setPath(childPath);
        if (!moveFileOrDir(childSource, childTarget, moveRoot)) {
            // What the batch took in before stays (a commit refused after a
            // failed entry keeps nothing); the event is taken again and
            // goes on with the rest.
            const Status status = m_Status;
            batch.commit();
            m_Status = status;
            return false;
        }
        ++inBatch;
        const bool full = inBatch >= m_FolderMoveBatchEntries || age.elapsed() >= CSynchronizerMoveBatch::kMaxAgeMs;
        if (!full && i + 1 < children.size())
            continue;
        if (!batch.commit())
            return KL_EXIT_PROCESSING(Error);
        // The next batch follows at once: whoever waited for the database
        // meanwhile has it first.
        CDBConnection::letWaitersIn();
        inBatch = 0;
        if (folderFSID != 0) {
            const CFileInfo there(oldFullPath, false);
            if (there.exists(Qt::CaseSensitive) && there.isDir() && !there.isSymLink() && there.fsID() == folderFSID) {
                movedBack = true;
                return true;
            }
        }
    }
    return true;
}
