// Taking local copies off the disk while their rows stay: purging files and
// folders, and the proof, made right before any local copy is destroyed,
// that the copy holds nothing the archiver has not taken in yet.
//
// A local edit that has not been scanned yet exists nowhere else, so a copy
// that cannot be proved unmodified is left alone: the step ends with Delay
// and the folder is queued for a scan, which makes the edit a version of its
// own; the event is retried after that.
#include "sync/CFSDBOperations.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CSpace.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CFileRecord.h"
#include "sync/CSpaceFileCache.h"

namespace {

// A version global ID names a file in a cache folder only in the form the
// generator makes: 32 ASCII letters or digits.

} // namespace

// ---- The proof of an unmodified copy ---------------------------------------------------------------

bool CFSDBOperations::isLocalCopyUnmodified(const CFileRecord& disk, const CDBFile& file, const CDBVersion& version,
                                            bool* ok) const
{
    CSettings* settings = sSettings();
    const bool alwaysHash = settings && settings->getSettingAsBool(CSetting::HashCompareFiles);
    const CFileRecord db = CFileRecord::fromDB(file, version, nullptr);
    return CFileRecord::isUnmodifiedCopy(disk, db, alwaysHash, ok);
}

bool CFSDBOperations::holdsVersionContent(const CFileRecord& disk, const CDBFile& file, const CDBVersion& version,
                                          bool* ok) const
{
    if (ok)
        *ok = true;
    if (disk.isDirectory() || disk.getSize() != version.getSize())
        return false;
    const CFileRecord db = CFileRecord::fromDB(file, version, nullptr);
    return CFileRecord::isUnmodifiedCopy(disk, db, true, ok);
}

bool CFSDBOperations::isLocalCopyUnmodified(const CPath& localPath, const CDBFile& file, const CDBVersion& version,
                                            bool* ok) const
{
    if (ok)
        *ok = true;
    const CFileInfo info(localPath, false);
    if (!info.exists(Qt::CaseSensitive))
        return true; // nothing there that could be lost
    if (info.isDir() || info.isSymLink())
        return false;
    const CPath root = m_Space ? m_Space->getSpaceRoot() : CPath();
    const CFileRecord disk(info, root, nullptr);
    return isLocalCopyUnmodified(disk, file, version, ok);
}

bool CFSDBOperations::delayForLocalEdit(const CPath& localPath)
{
    KL_WARNING << "local file changed and not yet taken in, leaving it alone:" << localPath;
    if (m_Space) {
        const CPath inSpace =
            localPath.relativeTo(m_Space->getSpaceRoot(), Qt::CaseSensitive).absoluteTo(CPath(QStringLiteral("/")));
        m_Space->setFSNotifications(QList<CPath>{inSpace.parent()});
    }
    return KL_EXIT_PROCESSING(Delay);
}

// ---- Files -----------------------------------------------------------------------------------------

bool CFSDBOperations::deleteFileVersionInFS(CDBFile& dbFile, CDBVersion& version)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    const struct {
        bool holds;
        const char* text;
    } checks[] = {
        {m_Space != nullptr, "m_Space"},
        {dbFile.isValid(), "dbFile.isValid()"},
        {!dbFile.isDirectory(), "!dbFile.isDirectory()"},
        {dbFile.isVisible(), "dbFile.isVisible()"},
        {!dbFile.isTrashed(), "!dbFile.isTrashed()"},
        {dbFile.getCurrentVersionIDInFS() != 0, "dbFile.getCurrentVersionIDInFS() != 0"},
        {version.isValid(), "version.isValid()"},
        {version.getFileID() == dbFile.getID(), "(version.getFileID() == dbFile.getID())"},
        {version.getID() == dbFile.getCurrentVersionIDInFS(), "(version.getID() == dbFile.getCurrentVersionIDInFS())"},
        {!version.getFlags().testFlag(CDBVersionFlag::Deleted), "!version.isDeleted()"},
    };
    for (const auto& check : checks) {
        if (!check.holds) {
            klPrintAssert(check.text, __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }
    if (!m_Space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot();
        return KL_EXIT_PROCESSING(Abort);
    }
    CPath local;
    if (!localPathOf(dbFile, local))
        return KL_EXIT_PROCESSING(Error);
    const CFileInfo info(local, false);
    if (!info.exists(Qt::CaseSensitive) || info.isDir())
        return KL_EXIT_PROCESSING(Success);

    bool ok = false;
    const CFileRecord disk(info, m_Space->getSpaceRoot(), nullptr);
    if (!isLocalCopyUnmodified(disk, dbFile, version, &ok) || !ok)
        return delayForLocalEdit(local);

    const QByteArray globalID = dbFile.getGlobalID();
    bool own = false;
    bool released = false;
    if (m_Space->isFileLocked(globalID, &own) && own) {
        m_Space->releaseFsLock(globalID);
        released = true;
    }
    const QByteArray versionID = version.getGlobalID();
    if (!CGlobalIDGenerator::isNameForm(versionID)) {
        klPrintAssert("CGlobalIDGenerator::isNameForm(version.getGlobalID())", __FILE__, __LINE__);
    } else if (CSpaceFileCacheManager::instance()->moveIn(version.getSpaceID(), local, versionID, true)) {
        return KL_EXIT_PROCESSING(Success);
    }
    if (deleteFSFile(local)) {
        m_FileSystemChanged = true;
        return true;
    }
    if (released)
        m_Space->aquireFsLock(globalID, local);
    return false;
}

bool CFSDBOperations::purgeFile(CDBFile& dbFile)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dbFile.isValid()) {
        klPrintAssert("dbFile.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dbFile.isVisible()) {
        klPrintAssert("dbFile.isVisible()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (dbFile.isDirectory()) {
        klPrintAssert("!dbFile.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    checkAndCorrectPathInvalid(dbFile);

    const unsigned int versionIDInFS = dbFile.getCurrentVersionIDInFS();
    const qint64 fsID = dbFile.getFSID();
    const bool onDisk =
        !dbFile.isTrashed() && !dbFile.getFlags().testFlag(CDBFileFlag::InvalidPathName) && versionIDInFS != 0;
    CDBVersion version;
    if (onDisk) {
        bool ok = false;
        version = CDBVersion::getEntryByID(versionIDInFS, &ok);
        if (!ok || !version.isValid()) {
            klPrintAssert("ok && dbVersion.isValid()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }
    // The row says the copy is gone before it goes: a row that cannot be
    // written (a full database) leaves the copy where it is. A row naming a
    // copy that is no longer there would be read by the scan as the user's
    // deletion. Until the copy is gone the row keeps its file-system ID:
    // a stop in between, or a write-back that fails, leaves a copy the
    // program itself took off, which is recorded on disk again when it is
    // found (by that ID and its content) and never sent as a change.
    dbFile.setCurrentVersionIDInFS(0);
    dbFile.setFSID(onDisk ? fsID : 0);
    if (!dbFile.commitDB()) {
        dbFile.setCurrentVersionIDInFS(versionIDInFS);
        dbFile.setFSID(fsID);
        return KL_EXIT_PROCESSING(Error);
    }
    crashPoint("purgeFile:afterCommit");
    if (onDisk) {
        CDBFile named = dbFile;
        named.setCurrentVersionIDInFS(versionIDInFS);
        named.setFSID(fsID);
        if (!deleteFileVersionInFS(named, version)) {
            // The copy stays, and the row names it again.
            const Status diskStatus = m_Status;
            dbFile.setCurrentVersionIDInFS(versionIDInFS);
            dbFile.setFSID(fsID);
            if (!dbFile.commitDB())
                KL_WARNING << "a local copy that stays is not recorded again, the scan records it:"
                           << dbFile.getPath() << dbFile.getName();
            signalPathChanged(dbFile, MaybeStore);
            m_Status = diskStatus;
            return false;
        }
        if (fsID != 0) {
            dbFile.setFSID(0);
            if (!dbFile.commitDB())
                KL_WARNING << "a local copy taken off is still named by its file-system ID:" << dbFile.getPath()
                           << dbFile.getName();
        }
    }
    signalPathChanged(dbFile, MaybeStore);
    signalFilePurged(dbFile);
    return KL_EXIT_PROCESSING(Success);
}

// ---- Folders ---------------------------------------------------------------------------------------

bool CFSDBOperations::purgeDirectory(CDBFile& dbDir)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dbDir.isValid()) {
        klPrintAssert("dbDir.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dbDir.isVisible()) {
        klPrintAssert("dbDir.isVisible()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!dbDir.isDirectory()) {
        klPrintAssert("dbDir.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    checkAndCorrectPathInvalid(dbDir);
    if (!dbDir.isTrashed() && !dbDir.getFlags().testFlag(CDBFileFlag::InvalidPathName)
        && !deleteDirInFS(dbDir, true)) {
        const Status diskStatus = m_Status;
        if (!dbDir.commitDB())
            return KL_EXIT_PROCESSING(Error);
        signalPathChanged(dbDir, MaybeStore);
        m_Status = diskStatus;
        return false;
    }
    dbDir.setCurrentVersionIDInFS(0);
    dbDir.setFSID(0);
    if (!dbDir.commitDB())
        return KL_EXIT_PROCESSING(Error);
    signalPathChanged(dbDir, MaybeStore);
    signalFilePurged(dbDir);
    return KL_EXIT_PROCESSING(Success);
}
