// Putting local copies back: a file version written into its place, folders
// created again from the top down, and the permissions and times of the
// disk entries brought in line with their rows.
//
// A version is written to a temporary file of the filtered form
// "~<random>.~kl.tmp" that this operation created itself, given its
// permissions and time there, and only then moved into place by a rename
// that never replaces: whatever a user or another program put at the target
// meanwhile stays, and the step is retried later (Delay). No failure removes
// anything but the temporary file; one left by a program stopped half-way
// goes at the Space's next scan. A temporary that holds a user's file moved
// out of the backup folder is never removed: a failure, the next try of the
// same version and the scanner give it back to its place there.
//
// A power cut loses what the kernel had not yet written, in any order, while
// the database keeps its commits. So the temporary's bytes are forced onto
// the disk before the rename that names them, and the folder (the new name)
// before the caller's row says the version is on disk: after a cut the row
// names only what the disk holds whole, and a copy the row does not name yet
// is taken in again by the scan, never sent as a deletion or an old state.
#include "sync/CFSDBOperations.h"

#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CSpace.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDiskSync.h"
#include "fs/CFSInfo.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/CFileRecord.h"
#include "sync/CLocalDiskOps.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CSpaceFileCache.h"

#include <QDir>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>

namespace {

std::atomic<CFSDBOperations::CrashPoint> s_RestoreCrashPoint{nullptr};

bool setModifyTime(const CPath& path, const QDateTime& time)
{
    CFSInfo info(path);
    return info.setTimeStamps(QDateTime(), time, QDateTime());
}

// A version that could not be written into the folder because its volume
// has no room for it: the free-space check runs at once, so that the Space
// shows the error and the activity list says why the file does not come,
// instead of the user waiting for the next regular check.
void reportWantOfRoom(const CPath& folder, qint64 size)
{
    CPath inside = folder;
    inside.append(CPath(QStringLiteral("_temp")));
    const CFSVolumeInfo volume = CFSVolumeInfo::getVolumeInfoByPath(inside, false);
    if (!volume.isValid() || volume.freeSize() < 0 || volume.freeSize() >= size)
        return;
    KL_WARNING << "no room for a version of" << size << "bytes in" << folder << ":" << volume.freeSize() << "free";
    if (CDiskFreeSpaceCheck* check = CKernel::sDiskFreeSpaceCheck())
        check->checkSoon();
}

} // namespace

void CFSDBOperations::setCrashPointHook(CrashPoint hook) { s_RestoreCrashPoint.store(hook); }

void CFSDBOperations::crashPoint(const char* name)
{
    if (CrashPoint hook = s_RestoreCrashPoint.load())
        hook(name);
}

// ---- File versions ---------------------------------------------------------------------------------

void CFSDBOperations::giveBackLeftoversFromBackup(const CPath& folder, const QByteArray& versionGlobalID,
                                                  const CPath& backupPlace)
{
    const QString pattern = QStringLiteral("~%1+*.~kl.tmp").arg(QString::fromLatin1(versionGlobalID));
    const QStringList names = QDir(folder.absolutePathAndName(false, false))
                                  .entryList(QStringList{pattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (CLocalDiskOps::movedFromOf(name) != CLocalDiskOps::MF_BackupFolder
            || CLocalDiskOps::movedVersionOf(name) != versionGlobalID)
            continue;
        CPath leftover = folder;
        leftover.append(CPath(QStringList{name}));
        giveBackToBackup(leftover, backupPlace);
    }
}

void CFSDBOperations::giveBackToBackup(const CPath& leftover, const CPath& backupPlace)
{
    switch (CLocalDiskOps::giveBack(leftover, backupPlace)) {
    case CLocalDiskOps::GB_Returned:
        KL_LOG << "gave a temporary file left over back to the backup folder:" << leftover << backupPlace;
        break;
    case CLocalDiskOps::GB_Copy:
        KL_LOG << "removed a temporary copy of a file in the backup folder:" << leftover;
        break;
    case CLocalDiskOps::GB_Kept:
        KL_WARNING << "cannot give a temporary file left over back to the backup folder, kept:" << leftover
                   << backupPlace;
        break;
    }
}

bool CFSDBOperations::restoreFileVersionInFS(CDBFile& file, CDBVersion& version,
                                             const std::function<bool()>& clearPlace)
{
    m_PlacementDeferred = false;
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    const struct {
        bool holds;
        const char* text;
    } checks[] = {
        {m_Space != nullptr, "m_Space"},
        {file.isValid(), "file.isValid()"},
        {!file.isDirectory(), "!file.isDirectory()"},
        {file.isVisible(), "file.isVisible()"},
        {!file.isVirtual(), "!file.isVirtual()"},
        {!file.isTrashed(), "!file.isTrashed()"},
    };
    for (const auto& check : checks) {
        if (!check.holds) {
            klPrintAssert(check.text, __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }
    if (isPathTooLong(file.getPath(), file.getName(), false)
        || isPathOrFileNameInvalid(file.getPath(), file.getName()))
        return KL_EXIT_PROCESSING(Skip);
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (version.getFileID() != file.getID()) {
        klPrintAssert("(version.getFileID() == file.getID())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (version.getFlags().testFlag(CDBVersionFlag::Deleted)) {
        klPrintAssert("!version.isDeleted()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CPath target;
    if (!localPathOf(file, target))
        return KL_EXIT_PROCESSING(Error);
    const CPath folder = target.parent();
    if (CLocalDiskOps::entryAt(folder) != CLocalDiskOps::EK_Folder) {
        KL_WARNING << "folder of a restored file is missing:" << folder;
        return KL_EXIT_PROCESSING(Delay);
    }
    const unsigned int spaceID = version.getSpaceID();
    const QByteArray globalID = version.getGlobalID();
    CSpaceFileCacheManager* cache = CSpaceFileCacheManager::instance();
    const bool cacheName = CGlobalIDGenerator::isNameForm(globalID);
    if (!cacheName)
        klPrintAssert("CGlobalIDGenerator::isNameForm(version.getGlobalID())", __FILE__, __LINE__);
    // Content taken out of the Space file cache may exist nowhere else
    // (a version not yet uploaded): it goes back there, not away. Its
    // temporary carries the version's ID, so that one a stopped program
    // left behind goes back there too (see the scanner).
    const bool fromCache = cacheName && cache->exists(spaceID, globalID);

    // Where the content comes from otherwise, decided before the temporary
    // is made: a file moved out of the backup folder is the user's only
    // copy, and its temporary says so in its name.
    CDBVersionFlag::Flags flags = version.getFlags();
    if (!fromCache && !version.getResourceID().isEmpty()) {
        checkVersionArchived(version);
        flags = version.getFlags();
    }
    const bool fromBackup = !fromCache && !flags.testFlag(CDBVersionFlag::OfflineArchived)
                            && !flags.testFlag(CDBVersionFlag::Archived)
                            && m_Space->getPhase() == CSpace::P_UNPURGING_SPACE_FROM_BACKUP
                            && !m_Space->getBackupSpaceRoot().isEmpty();
    // Only a temporary that can carry the version's ID may receive the file
    // by a move; otherwise it gets a copy. An empty file is copied too: an
    // empty temporary then never holds the only copy of anything, and one
    // left over is removed rather than given back.
    const bool moveFromBackup = fromBackup && cacheName && version.getSize() > 0
                                && m_Space->getPhaseOptions().testFlag(CSpace::PF_MoveFilesFromBackupInFS);
    // A file missing from its place there may be in a temporary that a
    // program stopped half-way left beside the target: it goes back first.
    CPath backupPlace;
    if (moveFromBackup && backupPlaceOf(m_Space->getBackupSpaceRoot(), file, backupPlace)
        && CLocalDiskOps::entryAt(backupPlace) == CLocalDiskOps::EK_Nothing)
        giveBackLeftoversFromBackup(folder, globalID, backupPlace);

    const CLocalDiskOps::MovedFrom movedFrom = fromCache         ? CLocalDiskOps::MF_SpaceFileCache
                                               : moveFromBackup ? CLocalDiskOps::MF_BackupFolder
                                                                 : CLocalDiskOps::MF_Nowhere;
    CPath temporary;
    if (!CLocalDiskOps::createUniqueTemporary(folder, temporary,
                                              movedFrom == CLocalDiskOps::MF_Nowhere ? QByteArray() : globalID,
                                              movedFrom))
        return KL_EXIT_PROCESSING(Delay);
    bool holdsBackup = false;
    auto dropTemporary = [&]() {
        if (!CFile::remove(temporary))
            KL_WARNING << "failed to remove temporary file" << temporary;
    };
    auto giveBack = [&]() {
        if (fromCache && cache->moveIn(spaceID, temporary, globalID, false))
            return;
        if (holdsBackup) {
            // Left where it is when its place was taken meanwhile: its name
            // brings it back at the next try or scan.
            giveBackToBackup(temporary, backupPlace);
            return;
        }
        dropTemporary();
    };

    if (fromCache) {
        if (!cache->moveOut(spaceID, globalID, temporary, true)) {
            dropTemporary();
            return KL_EXIT_PROCESSING(Delay);
        }
    } else {
        bool tried = true;
        bool obtained = false;
        if (flags.testFlag(CDBVersionFlag::OfflineArchived)) {
            obtained = sOfflineArchiveManager()->copyFromOfflineArchive(version, file.getName(), temporary);
        } else if (flags.testFlag(CDBVersionFlag::Archived)) {
            QByteArray hash;
            qint64 size = 0;
            // The temporary is this call's own: the bytes go straight into
            // it, forced below with the rest of its state.
            obtained = sArchiveManager()->copyFromArchiveInto(isRunnableCallback(), spaceID,
                                                              version.getResourceID(), QString::fromLatin1(globalID),
                                                              temporary, hash, size);
            if (obtained && (!hash.isEmpty() || size != 0)) {
                version.setSize(size);
                version.setFingerprint(hash);
            }
        } else if (fromBackup) {
            obtained = copyBlobFromBackup(file, version, temporary, moveFromBackup);
            holdsBackup = obtained && moveFromBackup && !backupPlace.isEmpty();
            crashPoint("restoreFileVersionInFS:afterBackup");
        } else {
            tried = false;
        }
        if (!tried) {
            dropTemporary();
            if (scheduleDownloadBlob(version, false, false))
                return KL_EXIT_PROCESSING(WaitForDownload);
            return false;
        }
        if (!obtained) {
            dropTemporary();
            reportWantOfRoom(folder, version.getSize());
            return KL_EXIT_PROCESSING(Skip);
        }
        if (!version.commitDB()) {
            giveBack();
            return KL_EXIT_PROCESSING(Error);
        }
    }

    // Permissions and time go onto the temporary file, so that the file
    // appears at its place complete or not at all.
    const QFileDevice::Permissions permissions(static_cast<int>(file.getPermissions()) & CFile::kPermissionMask);
    if (!CLocalDiskOps::setPermissionsNoFollow(temporary, permissions)
        || !setModifyTime(temporary, version.getCreateTime())) {
        KL_WARNING << "failed to set permissions or time of" << temporary;
        giveBack();
        return KL_EXIT_PROCESSING(Delay);
    }
    if (m_BatchPlacements && !clearPlace) {
        CPendingPlacement placement;
        placement.m_File = file;
        placement.m_VersionID = version.getID();
        placement.m_Temporary = temporary;
        placement.m_Target = target;
        placement.m_VersionGlobalID = globalID;
        placement.m_FromCache = fromCache;
        placement.m_HoldsBackup = holdsBackup;
        placement.m_BackupPlace = backupPlace;
        m_Placements.append(placement);
        m_PlacementDeferred = true;
        return KL_EXIT_PROCESSING(Success);
    }
    // The bytes on the disk before any name shows them, and before the copy
    // they replace goes.
    if (!CDiskSync::file(temporary)) {
        giveBack();
        return KL_EXIT_PROCESSING(Delay);
    }
    // The copy this version replaces goes only now that the version is
    // whole beside it: a disk that is full, or a download still to come,
    // leaves the member with its old copy, never with none.
    if (clearPlace && !clearPlace()) {
        giveBack();
        return false;
    }
    crashPoint("restoreFileVersionInFS:beforeRename");
    const CLocalDiskOps::RenameResult moved = CLocalDiskOps::renameNoReplace(temporary, target);
    if (moved != CLocalDiskOps::RR_Done) {
        if (moved == CLocalDiskOps::RR_TargetExists)
            KL_WARNING << "place of a restored file was taken meanwhile:" << target;
        giveBack();
        return KL_EXIT_PROCESSING(Delay);
    }
    m_FileSystemChanged = true;
    // The name on the disk before the caller's row says the version is
    // there. Failing, the version is whole at its place but the row waits:
    // the next try finds it there, forces it and records it.
    if (!CDiskSync::folder(folder))
        return KL_EXIT_PROCESSING(Delay);
    if (CSpace::isFsLockingEnabled())
        m_Space->aquireFsLock(file.getGlobalID(), target);
    return KL_EXIT_PROCESSING(Success);
}

void CFSDBOperations::giveBackPlacement(const CPendingPlacement& placement)
{
    if (placement.m_Temporary.isEmpty())
        return; // a copy found in place stays there
    if (placement.m_FromCache && m_Space
        && CSpaceFileCacheManager::instance()->moveIn(m_Space->getSpaceID(), placement.m_Temporary,
                                                      placement.m_VersionGlobalID, false))
        return;
    if (placement.m_HoldsBackup) {
        giveBackToBackup(placement.m_Temporary, placement.m_BackupPlace);
        return;
    }
    if (!CFile::remove(placement.m_Temporary))
        KL_WARNING << "failed to remove temporary file" << placement.m_Temporary;
}

bool CFSDBOperations::flushPlacements()
{
    if (m_Placements.isEmpty())
        return true;
    QList<CPendingPlacement> pending;
    pending.swap(m_Placements);
    if (!isRunnable()) {
        for (const CPendingPlacement& placement : pending)
            giveBackPlacement(placement);
        return KL_EXIT_PROCESSING(Abort);
    }

    // 1. The bytes of all of them on the disk before any of their names.
    QList<CPath> temporaries;
    temporaries.reserve(pending.size());
    for (const CPendingPlacement& placement : pending)
        temporaries.append(placement.m_Temporary.isEmpty() ? placement.m_Target : placement.m_Temporary);
    QList<bool> synced;
    CDiskSync::files(temporaries, &synced);

    // 2. Each under its name, never over what appeared there meanwhile.
    bool all = true;
    QList<int> placed;
    QList<CPath> folders;
    QSet<QString> folderNames;
    for (int i = 0; i < pending.size(); ++i) {
        const CPendingPlacement& placement = pending.at(i);
        if (!synced.value(i)) {
            giveBackPlacement(placement);
            all = false;
            continue;
        }
        const bool found = placement.m_Temporary.isEmpty();
        if (!found)
            crashPoint("restoreFileVersionInFS:beforeRename");
        const CLocalDiskOps::RenameResult moved =
            found ? CLocalDiskOps::RR_Done : CLocalDiskOps::renameNoReplace(placement.m_Temporary, placement.m_Target);
        if (moved != CLocalDiskOps::RR_Done) {
            if (moved == CLocalDiskOps::RR_TargetExists)
                KL_WARNING << "place of a restored file was taken meanwhile:" << placement.m_Target;
            giveBackPlacement(placement);
            all = false;
            continue;
        }
        if (!found) {
            m_FileSystemChanged = true;
            if (CSpace::isFsLockingEnabled())
                m_Space->aquireFsLock(placement.m_File.getGlobalID(), placement.m_Target);
        }
        placed.append(i);
        const CPath folder = placement.m_Target.parent();
        const QString folderName = folder.absolutePathAndName(false, false);
        if (!folderNames.contains(folderName)) {
            folderNames.insert(folderName);
            folders.append(folder);
        }
    }

    // 3. Their names on the disk before their rows. A version in a folder
    // that could not be forced stays at its place unrecorded: the next run
    // finds it there, forces it and records it.
    QSet<QString> unforced;
    for (const CPath& folder : folders) {
        if (!CDiskSync::folder(folder))
            unforced.insert(folder.absolutePathAndName(false, false));
    }

    // 4. Their rows, in one transaction.
    QList<int> recorded;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        for (int i : placed) {
            CPendingPlacement& placement = pending[i];
            if (unforced.contains(placement.m_Target.parent().absolutePathAndName(false, false))) {
                all = false;
                continue;
            }
            const CFileInfo info(placement.m_Target, false);
            placement.m_File.setCurrentVersionIDInFS(placement.m_VersionID);
            placement.m_File.setFSID(static_cast<qint64>(info.fsID()));
            if (!placement.m_File.commitDB())
                return KL_EXIT_PROCESSING(Error);
            recorded.append(i);
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }
    for (int i : recorded) {
        signalPathChanged(pending.at(i).m_File, MaybeStore);
        signalFileUnpurged(pending.at(i).m_File);
    }
    return all ? KL_EXIT_PROCESSING(Success) : KL_EXIT_PROCESSING(Delay);
}

// ---- Folders ---------------------------------------------------------------------------------------

bool CFSDBOperations::restoreDirInFS(CDBFile& dir)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    const struct {
        bool holds;
        const char* text;
    } checks[] = {
        {m_Space != nullptr, "m_Space"},
        {dir.isValid(), "dir.isValid()"},
        {dir.isDirectory(), "dir.isDirectory()"},
        {dir.isVisible(), "dir.isVisible()"},
        {!dir.isVirtual(), "!dir.isVirtual()"},
        {!dir.isTrashed(), "!dir.isTrashed()"},
    };
    for (const auto& check : checks) {
        if (!check.holds) {
            klPrintAssert(check.text, __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }
    if (isPathTooLong(dir.getPath(), dir.getName(), true) || isPathOrFileNameInvalid(dir.getPath(), dir.getName()))
        return KL_EXIT_PROCESSING(Skip);
    CPath local;
    if (!localPathOf(dir, local))
        return KL_EXIT_PROCESSING(Error);
    const QByteArray native = QFile::encodeName(local.absolutePathAndName(false, false));
    // mkdir never follows a link that is already there.
    if (::mkdir(native.constData(), 0700) != 0) {
        KL_WARNING << "failed to create folder" << local << errno;
        return KL_EXIT_PROCESSING(Delay);
    }
    CFile folder(local);
    if (!setPermissionsAndAttributes(folder, dir)) {
        deleteFSDir(local, false);
        return KL_EXIT_PROCESSING(Delay);
    }
    // Its name on the disk before the caller's row says it is there.
    if (!CDiskSync::folder(local.parent())) {
        deleteFSDir(local, false);
        return KL_EXIT_PROCESSING(Delay);
    }
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::unPurgeDirectory(CDBFile& dbDir)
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
    if (!checkPathInvalidAndUpdateDB(dbDir))
        return false;
    if (dbDir.isTrashed() || dbDir.isVirtual() || dbDir.getFlags().testFlag(CDBFileFlag::InvalidPathName))
        return KL_EXIT_PROCESSING(Skip);
    if (!m_Space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot();
        return KL_EXIT_PROCESSING(Abort);
    }
    CPath local;
    if (!localPathOf(dbDir, local, LC_LinkAllowed))
        return KL_EXIT_PROCESSING(Error);
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();

    auto recordPresent = [&]() { return recordBackOnDisk(dbDir, 0xFFFFFFFF, local); };

    const CLocalDiskOps::EntryKind entry = CLocalDiskOps::entryAt(local);
    if (entry == CLocalDiskOps::EK_File || entry == CLocalDiskOps::EK_Other) {
        if (dbDir.getFlags().testFlag(CDBFileFlag::NameConflict))
            return KL_EXIT_PROCESSING(Skip);
        if (!setRescanErrorAndTriggerScan(local, CRescanErrorInfo::NotADirectory))
            return false;
        return KL_EXIT_PROCESSING(Rescan);
    }
    if (entry == CLocalDiskOps::EK_Folder) {
        const CFileInfo info(local, false);
        bool ok = false;
        const bool equal = CFileRecord::isEqual(CFileRecord(info, m_Space->getSpaceRoot(), &volume),
                                                CFileRecord::fromDB(dbDir, &volume), false, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        // A folder found in place may be only in memory yet (made by a
        // run whose row a stop kept back): forced before its row names it.
        if (equal)
            return CDiskSync::folder(local.parent()) ? recordPresent() : KL_EXIT_PROCESSING(Delay);
        CFile folder(local);
        if (!setPermissionsAndAttributes(folder, dbDir))
            KL_WARNING << "failed to correct timestamps and/or attributes/permissions" << local;
        return KL_EXIT_PROCESSING(Success);
    }

    if (CLocalDiskOps::entryAt(local.parent()) != CLocalDiskOps::EK_Folder && !forcePathInFS(dbDir))
        return false;
    if (CLocalDiskOps::entryAt(local) != CLocalDiskOps::EK_Nothing)
        return KL_EXIT_PROCESSING(Success);
    if (CLocalDiskOps::existsOnlyIgnoringCase(local)) {
        klPrintAssert("!info.exists(Qt::CaseInsensitive)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!restoreDirInFS(dbDir))
        return false;
    if (CLocalDiskOps::entryAt(local) != CLocalDiskOps::EK_Folder) {
        klPrintAssert("false", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    return recordPresent();
}

bool CFSDBOperations::forcePathInFS(const CDBFile& file)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const QList<QPair<QString, QString>> ancestors = CPath(file.getPath()).decomposed(true, true);
    QList<CDBFile> toRestore;
    for (int i = ancestors.size() - 1; i >= 0; --i) {
        if (!isRunnable())
            return KL_EXIT_PROCESSING(Abort);
        bool ok = false;
        const QList<CDBFile> paths =
            CDBFile::getEntries(m_Space->getSpaceID(), ancestors.at(i).first, ancestors.at(i).second,
                                CDBFileFlag::FF_VisibleNonVirtualDirectoriesNotTrashed, &ok);
        if (!ok || paths.size() > 1) {
            klPrintAssert("(ok && (paths.size() <= 1))", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (paths.isEmpty()) {
            klPrintAssert("!dirToForce.isEmpty()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Skip);
        }
        const CDBFile& dir = paths.first();
        if (dir.getCurrentVersionIDInFS() == 0xFFFFFFFF) {
            CPath local;
            if (!localPathOf(dir, local, LC_LinkAllowed))
                return KL_EXIT_PROCESSING(Error);
            const CLocalDiskOps::EntryKind entry = CLocalDiskOps::entryAt(local);
            if (entry == CLocalDiskOps::EK_Folder)
                break;
            const bool missing = entry == CLocalDiskOps::EK_Nothing;
            KL_CRITICAL << (missing ? "dir is currentInFs but does not exist in fs"
                                    : "dir is currentInFs but not a directory")
                        << dir.toString();
            if (!setRescanErrorAndTriggerScan(local, missing ? CRescanErrorInfo::DirectoryDoesNotExist
                                                             : CRescanErrorInfo::NotADirectory))
                return false;
            return KL_EXIT_PROCESSING(Rescan);
        }
        toRestore.prepend(dir);
    }
    for (CDBFile& dir : toRestore) {
        if (!unPurgeDirectory(dir))
            return false;
    }
    return KL_EXIT_PROCESSING(Success);
}

// ---- Permissions and times -------------------------------------------------------------------------

bool CFSDBOperations::setPermissionsAndAttributes(CFile& diskFile, CDBFile& dbFile, CDBVersion& version)
{
    const CPath path = diskFile.path();
    if (!isSafeLocalPath(path))
        return false;
    const int wanted = static_cast<int>(dbFile.getPermissions()) & CFile::kPermissionMask;
    bool ok = false;
    const int onDisk = static_cast<int>(CLocalDiskOps::permissionsNoFollow(path, &ok)) & CFile::kPermissionMask;
    if (!ok)
        return false;
    if (wanted == onDisk)
        return true;
    if (!CLocalDiskOps::setPermissionsNoFollow(path, QFileDevice::Permissions(wanted)))
        return false;
    if (!version.isValid(false) || version.getFileID() == 0)
        return correctTimeStampsInFS(dbFile);
    return correctTimeStampsInFS(dbFile, version);
}

bool CFSDBOperations::setPermissionsAndAttributes(CFile& diskFile, CDBFile& dbFile)
{
    CDBVersion none;
    return setPermissionsAndAttributes(diskFile, dbFile, none);
}

bool CFSDBOperations::correctTimeStampsInFS(CDBFile& file, CDBVersion& version)
{
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CPath local;
    if (!localPathOf(file, local))
        return KL_EXIT_PROCESSING(Error);
    if (CLocalDiskOps::entryAt(local) != CLocalDiskOps::EK_File)
        return KL_EXIT_PROCESSING(Success);
    const CFileRecord disk(CFileInfo(local, false), m_Space->getSpaceRoot(), nullptr);
    const CFileRecord recorded = CFileRecord::fromDB(file, version, nullptr);
    bool ok = false;
    if (!CFileRecord::isEqualTimeStamp(disk, recorded, false, &ok)
        && !setModifyTime(local, recorded.getModifyTime()))
        KL_WARNING << "failed to correct timestamps in fs" << local;
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::recordBackOnDisk(CDBFile& entry, unsigned int versionIDInFS, const CPath& local)
{
    const CFileInfo info(local, false);
    entry.setCurrentVersionIDInFS(versionIDInFS);
    entry.setFSID(static_cast<qint64>(info.fsID()));
    if (!entry.commitDB())
        return KL_EXIT_PROCESSING(Error);
    signalPathChanged(entry, MaybeStore);
    signalFileUnpurged(entry);
    return KL_EXIT_PROCESSING(Success);
}
