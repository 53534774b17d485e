// A local entry that is gone from disk: it goes into the Space's trash, a
// folder with every entry below it, all with one trash time and this device
// as trasher. Nothing is erased, except a file that only ever existed as a
// delayed version: that version goes and leaves no trace. An entry that is
// back on disk is never trashed: unchanged it makes the event stale, changed
// it is a reason to scan again.
#include "sync/CArchiver.h"

#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CLocalDiskOps.h"

bool CArchiver::processDelete()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const CFSFileDeletedEvent& ev = m_CurrentEvent.m_FSFileDeletedEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    const bool isDirectory = ev.isDirectory();
    const QString path = ev.getPath();
    const QString name = ev.getName();

    // Whether an entry of that kind stands at the place again; a place
    // that cannot be reached inside the Space folder holds nothing.
    CPath fullPath;
    const bool reachable = eventPath(path, name, fullPath);
    if (!reachable)
        fullPath = CPath(m_Space->getSpaceRoot()).append(CPath(path)).append(CPath(name));
    CFileInfo fileInfo(fullPath, false);
    const bool present = reachable && fileInfo.exists(Qt::CaseSensitive) && fileInfo.isDir() == isDirectory;
    if (!present && CLocalDiskOps::isLookUpDenied(fullPath)) {
        // Not seen is not gone: a folder above it may not be looked into.
        // That folder is named; the entry stays as it is for everyone.
        const CPath root = m_Space->getSpaceRoot();
        CPath denying = fullPath.parent();
        while (denying != root && denying.isSubPath(root) && CLocalDiskOps::isLookUpDenied(denying))
            denying = denying.parent();
        return skipUnreadable(denying, true);
    }

    bool ok = false;
    const QList<CDBFile> sourcePaths = CDBFile::getEntries(m_Space->getSpaceID(), path, name,
                                                           lookupFilter(isDirectory), &ok);
    if (!(ok && sourcePaths.size() <= 1)) {
        klPrintAssert("(ok && sourcePaths.size() <= 1)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CDBFile existingPath = sourcePaths.isEmpty() ? CDBFile::s_Empty : sourcePaths.first();
    bool known = !sourcePaths.isEmpty();
    // A file that has just lost a name conflict to a newcomer of its name
    // in other letter case (a rename in letter case made by a copy and a
    // deletion) is virtual but still recorded on disk: its absence is the
    // user's deletion, not the conflict's doing.
    if (!present && !known && !isDirectory) {
        const QList<CDBFile> virtualPaths = CDBFile::getEntries(
            m_Space->getSpaceID(), path, name, CDBFileFlag::FF_VisibleVirtualFilesNotTrashed, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        for (const CDBFile& row : virtualPaths) {
            if (row.hasNameConflict() && row.getCurrentVersionIDInFS() != 0 && !known) {
                existingPath = row;
                known = true;
            }
        }
    }

    if (!present && !known)
        return KL_EXIT_PROCESSING(Skip);

    // Back on disk.
    if (present) {
        if (!known)
            return rescan(fullPath, fileInfo.isDir() ? CRescanErrorInfo::DirectoryExists : CRescanErrorInfo::FileExists);
        const bool wasDirectory = fileInfo.isDir();
        fileInfo.refresh();
        if (fileInfo.isDir() != wasDirectory || fileInfo.isDir() != isDirectory)
            return rescan(fullPath, isDirectory ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);
        if (existingPath.isDirectory() != fileInfo.isDir())
            return rescan(fullPath,
                          existingPath.isDirectory() ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);
        if (fileInfo.isSymLink()) {
            KL_WARNING << "skipping symbolic link" << fullPath;
            return KL_EXIT_PROCESSING(Skip);
        }
        CDBVersion versionInFS;
        if (!readVersionInFS(existingPath, versionInFS))
            return false;
        // The version on disk was never taken in: the file's own events
        // take it in.
        if (versionInFS.getID() != 0 && versionInFS.getResourceID().isEmpty())
            return KL_EXIT_PROCESSING(Skip);
        bool compared = false;
        const bool identic = isIdenticToDisk(fileInfo, existingPath, versionInFS, compared);
        if (compared && identic)
            return KL_EXIT_PROCESSING(Skip);
        return rescan(fullPath, fileInfo.isDir() ? CRescanErrorInfo::NotIdenticDir : CRescanErrorInfo::NotIdenticFile);
    }

    // A file whose newest version was never taken in: that version goes.
    if (!existingPath.isDirectory()) {
        const QList<CDBVersion> versions =
            CDBVersion::getEntriesDesc(existingPath.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting, &ok);
        if (!(ok && versions.size() >= 1)) {
            klPrintAssert("(ok && versions.size() >= 1)", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        for (const CDBVersion& version : versions) {
            if (!version.getResourceID().isEmpty())
                continue;
            if (version.getID() != existingPath.getCurrentVersionIDInFS())
                klPrintAssert("i->getID() == existingPath.getCurrentVersionIDInFS()", __FILE__, __LINE__);
            CDBVersion delayed = version;
            const bool onlyVersion = versions.size() == 1;
            if (!deleteDelayedFileVersion(existingPath, delayed, onlyVersion, true))
                return false;
            if (onlyVersion)
                return KL_EXIT_PROCESSING(Skip);
            // The row as it is now, without the delayed version.
            existingPath = CDBFile::getEntryByID(existingPath.getID(), &ok);
            if (!ok || !existingPath.isValid()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            break;
        }
    }

    // Into the trash.
    CDBFile source = existingPath;
    CDBFile moveRoot = source.isValid() && source.isDirectory() ? source : CDBFile::s_Empty;
    // Another member's trash expiry judges this time: the server's clock
    // as known here dates it, not this computer's alone.
    bool serverKnown = false;
    const QDateTime serverTime = CServerClock::stampTime(m_Space->getEncodedServerString(), &serverKnown);
    const double trashTime = serverKnown ? double(serverTime.toMSecsSinceEpoch()) : CDBAPI::now();
    const quint32 trasherID = m_Space->getLocalDeviceID();
    CDBFile target;
    if (!trashedCopy(source, trashTime, trasherID, target)) {
        klPrintAssert("CDBFileFlag().isValid(target.getFlags())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!forcePath(target, true, false))
        return false;
    if (!moveFileOrDir(source, target, moveRoot))
        return false;

    if (source.isDirectory()) {
        const QList<CDBFile> below =
            CDBFile::listEntriesAsc(target.getSpaceID(), target.getPath(), target.getName(),
                                    CDBFileFlag::FF_VisibleNotTrashed, true, CDBFile::FC_None, QString(),
                                    CDBGlobal::LOC_Exact, Qt::CaseSensitive, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        for (const CDBFile& entry : below) {
            CDBFile entrySource = entry;
            CDBFile targetEntry;
            if (!trashedCopy(entry, trashTime, trasherID, targetEntry)) {
                klPrintAssert("CDBFileFlag().isValid(targetEntry.getFlags())", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            if (!moveFileOrDir(entrySource, targetEntry, moveRoot))
                return false;
        }
    }
    return KL_EXIT_PROCESSING(Success);
}
