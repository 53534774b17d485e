// Bringing the local folder in line with rows already decided on: moving a
// file's local copy to its new place, bringing a purged file back in a given
// version (or adopting the copy already there), applying changed
// permissions, and the archiver's question about open legacy Excel files.
//
// A local copy is moved, replaced or re-stamped only after it has been
// proved to hold the recorded version (isLocalCopyUnmodified); a move never
// replaces what lies at the target.
#include "sync/CFSDBOperations.h"

#include "core/CSpace.h"
#include "fs/CDiskSync.h"
#include "fs/COleCompoundFile.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CFileRecord.h"
#include "sync/CLocalDiskOps.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

// ---- Moves -----------------------------------------------------------------------------------------

bool CFSDBOperations::moveFileInFS(CDBFile& source, CDBFile& target)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const struct {
        bool holds;
        const char* text;
    } checks[] = {
        {source.isValid(), "source.isValid()"},
        {source.getID() == target.getID(), "(source.getID() == target.getID())"},
        {!source.isDirectory(), "!source.isDirectory()"},
        {source.isVisible(), "source.isVisible()"},
        {!source.isVirtual(), "!source.isVirtual()"},
        {!source.isTrashed(), "!source.isTrashed()"},
        {target.isValid(), "target.isValid()"},
        {!target.isDirectory(), "!target.isDirectory()"},
        {target.isVisible(), "target.isVisible()"},
        {!target.isVirtual(), "!target.isVirtual()"},
        {!target.isTrashed(), "!target.isTrashed()"},
    };
    for (const auto& check : checks) {
        if (!check.holds) {
            klPrintAssert(check.text, __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }
    if (isPathTooLong(target.getPath(), target.getName(), target.isDirectory())) {
        klPrintAssert("!isPathTooLong(target.getPath(), target.getName(), target.isDirectory())", __FILE__,
                      __LINE__);
        return KL_EXIT_PROCESSING(Skip);
    }
    if (isPathOrFileNameInvalid(target.getPath(), target.getName())) {
        klPrintAssert("!isPathOrFileNameInvalid(target.getPath(), target.getName())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Skip);
    }
    CPath sourcePath;
    CPath targetPath;
    if (!localPathOf(source, sourcePath, LC_LinkAllowed) || !localPathOf(target, targetPath, LC_LinkAllowed))
        return KL_EXIT_PROCESSING(Error);
    bool ok = false;
    CDBVersion version = source.getCurrentVersionIDInFS() != 0
                             ? CDBVersion::getEntryByID(source.getCurrentVersionIDInFS(), &ok)
                             : CDBVersion::getNewestVersion(source.getID(), &ok);
    if (!ok || !version.isValid()) {
        klPrintAssert("ok && dbVersion.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    const CLocalDiskOps::EntryKind atTarget = CLocalDiskOps::entryAt(targetPath);
    const CLocalDiskOps::EntryKind atSource = CLocalDiskOps::entryAt(sourcePath);
    const bool samePlace = sourcePath.absolutePathAndName() == targetPath.absolutePathAndName();

    if (atTarget == CLocalDiskOps::EK_Folder || atTarget == CLocalDiskOps::EK_Other) {
        if (!setRescanErrorAndTriggerScan(targetPath, CRescanErrorInfo::NotAFile))
            return false;
        return KL_EXIT_PROCESSING(Rescan);
    }
    if (atTarget == CLocalDiskOps::EK_File) {
        // Only the version's own content counts as the file already moved;
        // anything else at the target belongs to someone else, even of the
        // same size and modify second.
        const CFileRecord disk(CFileInfo(targetPath, false), m_Space->getSpaceRoot(), nullptr);
        bool proved = false;
        if (!holdsVersionContent(disk, target, version, &proved) || !proved)
            return KL_EXIT_PROCESSING(Delay);
        if (samePlace)
            return KL_EXIT_PROCESSING(Skip);
        if (atSource == CLocalDiskOps::EK_Nothing) {
            // Moved already, perhaps by a try whose names could not be
            // forced: they are, before the rows record the move.
            QList<CPath> names{targetPath.parent()};
            if (CLocalDiskOps::entryAt(sourcePath.parent()) == CLocalDiskOps::EK_Folder)
                names.append(sourcePath.parent());
            forceNamesIn(names);
            if (!m_BatchNameForcing && takeNameForcingFailure())
                return KL_EXIT_PROCESSING(Delay);
            return KL_EXIT_PROCESSING(Skip);
        }
        if (atSource != CLocalDiskOps::EK_File) {
            if (!setRescanErrorAndTriggerScan(sourcePath, CRescanErrorInfo::NotAFile))
                return false;
            return KL_EXIT_PROCESSING(Rescan);
        }
        if (source.getCurrentVersionIDInFS() == 0)
            return KL_EXIT_PROCESSING(Skip); // not ours: the scan takes it in
        return deleteFileVersionInFS(source, version);
    }
    if (CLocalDiskOps::existsOnlyIgnoringCase(targetPath)) {
        if (source.getCurrentVersionIDInFS() != 0 && !purgeFile(source))
            return false;
        target.setCurrentVersionIDInFS(0);
        target.setFSID(0);
        return KL_EXIT_PROCESSING(Success);
    }
    if (atSource == CLocalDiskOps::EK_Nothing) {
        if (source.getCurrentVersionIDInFS() == 0 && target.getCurrentVersionIDInFS() == 0)
            return KL_EXIT_PROCESSING(Skip);
        if (!setRescanErrorAndTriggerScan(sourcePath, CRescanErrorInfo::FileDoesNotExist))
            return false;
        return KL_EXIT_PROCESSING(Rescan);
    }
    if (atSource != CLocalDiskOps::EK_File) {
        if (!setRescanErrorAndTriggerScan(sourcePath, CRescanErrorInfo::NotAFile))
            return false;
        return KL_EXIT_PROCESSING(Rescan);
    }
    bool proved = false;
    if (!isLocalCopyUnmodified(sourcePath, source, version, &proved) || !proved)
        return delayForLocalEdit(sourcePath);
    if (CLocalDiskOps::entryAt(targetPath.parent()) != CLocalDiskOps::EK_Folder && !forcePathInFS(target))
        return false;

    const QByteArray globalID = source.getGlobalID();
    bool own = false;
    const bool released = m_Space->isFileLocked(globalID, &own) && own;
    if (released)
        m_Space->releaseFsLock(globalID);
    if (CLocalDiskOps::renameNoReplace(sourcePath, targetPath) != CLocalDiskOps::RR_Done) {
        if (released)
            m_Space->aquireFsLock(globalID, sourcePath);
        return KL_EXIT_PROCESSING(Delay);
    }
    m_FileSystemChanged = true;
    // The new name (and the old one's going) on the disk before the rows
    // that record the move: after a power cut the disk never holds the old
    // place the rows have left, which the scan would send as a move back.
    forceNamesIn(QList<CPath>{targetPath.parent(), sourcePath.parent()});
    CFile moved(targetPath);
    if (!setPermissionsAndAttributes(moved, target, version))
        KL_WARNING << "failed to correct timestamps and/or attributes/permissions" << targetPath;
    if (released)
        m_Space->aquireFsLock(target.getGlobalID(), targetPath);
    // Unforced names keep the rows back, as every forcing that fails does:
    // the next try finds the move done and forces them again. In a batch the
    // batch's end finds out.
    if (!m_BatchNameForcing && takeNameForcingFailure())
        return KL_EXIT_PROCESSING(Delay);
    return KL_EXIT_PROCESSING(Success);
}

void CFSDBOperations::forceNamesIn(const QList<CPath>& folders)
{
    for (const CPath& folder : folders) {
        const QString key = folder.absolutePathAndName(false, false);
        if (m_NamesToForceKeys.contains(key))
            continue;
        m_NamesToForceKeys.insert(key);
        m_NamesToForce.append(folder);
    }
    if (!m_BatchNameForcing)
        batchNameForcing(false);
}

void CFSDBOperations::forceParentOfGone(const CPath& folder)
{
    // A folder a move emptied is removed before the batch forces what it
    // noted: forced by its old name, it could not even be opened, and the
    // removal, which its parent holds, would not be forced at all.
    if (m_NamesToForce.isEmpty())
        return;
    const QString gone = folder.absolutePathAndName(false, false);
    const QString below = gone + QLatin1Char('/');
    bool noted = false;
    for (int i = m_NamesToForce.size() - 1; i >= 0; --i) {
        const QString key = m_NamesToForce.at(i).absolutePathAndName(false, false);
        if (key != gone && !key.startsWith(below))
            continue;
        m_NamesToForceKeys.remove(key);
        m_NamesToForce.removeAt(i);
        noted = true;
    }
    if (noted)
        forceNamesIn(QList<CPath>{folder.parent()});
}

bool CFSDBOperations::forceFolderThatHoldsItsGoing(const CPath& folder)
{
    // A folder noted for forcing that another program renamed or removed
    // since (the person renamed it back while a move went on): what the
    // move wrote there is gone from the disk with it, and the nearest folder
    // still there holds its going, which the scan reports as a change of its
    // own. That folder is forced instead; the batch's rows need not wait.
    if (!m_Space)
        return false;
    const QString root = m_Space->getSpaceRoot().absolutePathAndName(false, false);
    CPath at = folder;
    while (!at.isRootOnly() && !QFileInfo::exists(at.absolutePathAndName(false, false))) {
        at = at.parent();
        const QString path = at.absolutePathAndName(false, false);
        if (path.size() < root.size() || !(path == root || path.startsWith(root + QLatin1Char('/'))))
            return false;
    }
    return at.absolutePathAndName(false, false) != folder.absolutePathAndName(false, false) && CDiskSync::folder(at);
}

void CFSDBOperations::batchNameForcing(bool batched)
{
    if (!batched) {
        for (const CPath& folder : m_NamesToForce) {
            if (CDiskSync::folder(folder) || forceFolderThatHoldsItsGoing(folder))
                continue;
            KL_CRITICAL << "a move on disk may not survive a power cut:" << folder;
            m_NameForcingFailed = true;
        }
        m_NamesToForce.clear();
        m_NamesToForceKeys.clear();
    }
    m_BatchNameForcing = batched;
}

// ---- Un-purging a file version ---------------------------------------------------------------------

bool CFSDBOperations::unPurgeFileVersion(CDBFile& dbFile, CDBVersion& dbVersion)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    const struct {
        bool holds;
        const char* text;
    } checks[] = {
        {m_Space != nullptr, "m_Space"},
        {dbFile.isValid(), "dbFile.isValid()"},
        {dbFile.isVisible(), "dbFile.isVisible()"},
        {dbVersion.isValid(), "dbVersion.isValid()"},
    };
    for (const auto& check : checks) {
        if (!check.holds) {
            klPrintAssert(check.text, __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }
    if (!checkPathInvalidAndUpdateDB(dbFile))
        return false;
    if (dbFile.isTrashed() || dbFile.isVirtual() || dbFile.getFlags().testFlag(CDBFileFlag::InvalidPathName)
        || dbVersion.getFlags().testFlag(CDBVersionFlag::Deleted))
        return KL_EXIT_PROCESSING(Skip);
    if (!m_Space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot();
        return KL_EXIT_PROCESSING(Abort);
    }
    CPath local;
    if (!localPathOf(dbFile, local, LC_LinkAllowed))
        return KL_EXIT_PROCESSING(Error);

    auto recordOnDisk = [&]() { return recordBackOnDisk(dbFile, dbVersion.getID(), local); };
    auto placeVersion = [&](const std::function<bool()>& clearPlace) {
        if (!restoreFileVersionInFS(dbFile, dbVersion, clearPlace))
            return false;
        if (m_Status == Skip)
            return true;
        // Waiting in the batch: placed and recorded when it is flushed.
        if (m_PlacementDeferred)
            return true;
        if (CLocalDiskOps::entryAt(local) != CLocalDiskOps::EK_File) {
            klPrintAssert("info.exists(Qt::CaseSensitive)", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        return recordOnDisk();
    };

    const CLocalDiskOps::EntryKind entry = CLocalDiskOps::entryAt(local);
    if (entry == CLocalDiskOps::EK_Folder || entry == CLocalDiskOps::EK_Other) {
        if (dbFile.getFlags().testFlag(CDBFileFlag::NameConflict))
            return KL_EXIT_PROCESSING(Skip);
        if (!setRescanErrorAndTriggerScan(local, CRescanErrorInfo::NotAFile))
            return false;
        return KL_EXIT_PROCESSING(Rescan);
    }
    if (entry == CLocalDiskOps::EK_File) {
        const CFileRecord disk(CFileInfo(local, false), m_Space->getSpaceRoot(), nullptr);
        QList<CDBFile> candidates{dbFile};
        if (dbFile.getFlags().testFlag(CDBFileFlag::NameConflict)) {
            bool ok = false;
            const QList<CDBFile> fsCandidates = CDBFile::getEntries(m_Space->getSpaceID(), dbFile.getPath(),
                                                                    dbFile.getName(), CDBFileFlag::FF_NameConflictFiles,
                                                                    &ok);
            if (!ok || fsCandidates.isEmpty()) {
                klPrintAssert("ok && !fsCandidates.isEmpty()", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            for (const CDBFile& other : fsCandidates) {
                if (other.getID() != dbFile.getID() && !other.isDirectory())
                    candidates.append(other);
            }
        }
        CDBFile owner;
        CDBVersion versionInFS;
        for (const CDBFile& candidate : candidates) {
            bool ok = false;
            const QList<CDBVersion> versions =
                CDBVersion::getEntriesDesc(candidate.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting, &ok);
            if (!ok || versions.isEmpty()) {
                klPrintAssert("ok && !dbVersions.isEmpty()", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            for (const CDBVersion& version : versions) {
                // The version the row records here is proved as usual; any
                // other only by its content: a newer version of the same
                // size made within the same second would otherwise pass for
                // the old copy, which would then stand recorded as it and be
                // read by the scan as the user's return to the old version.
                bool proved = false;
                const bool recorded = version.getID() == candidate.getCurrentVersionIDInFS();
                const bool holds = recorded ? isLocalCopyUnmodified(disk, candidate, version, &proved)
                                            : holdsVersionContent(disk, candidate, version, &proved);
                if (holds && proved) {
                    owner = candidate;
                    versionInFS = version;
                    break;
                }
            }
            if (versionInFS.isValid())
                break;
        }
        // Content of no known version: a local edit, which the scan turns
        // into a version before anything replaces it.
        if (!versionInFS.isValid())
            return delayForLocalEdit(local);
        if (versionInFS.getID() == dbVersion.getID()) {
            const CFileRecord recorded = CFileRecord::fromDB(dbFile, dbVersion, nullptr);
            // The copy found in place may be only in memory yet (one a
            // stop kept from being recorded, or the user's own just made):
            // forced before the row names it, with the batch when there is one.
            if (CFileRecord::isEqualPermissions(disk, recorded)) {
                if (m_BatchPlacements) {
                    CPendingPlacement adoption;
                    adoption.m_File = dbFile;
                    adoption.m_VersionID = dbVersion.getID();
                    adoption.m_Target = local;
                    m_Placements.append(adoption);
                    return KL_EXIT_PROCESSING(Success);
                }
                return CDiskSync::file(local) && CDiskSync::folder(local.parent()) ? recordOnDisk()
                                                                                   : KL_EXIT_PROCESSING(Delay);
            }
        }
        if (owner.getID() == dbFile.getID()) {
            // The copy is this file's: purging it takes it off the disk (into
            // the file cache) after the proof of its content.
            dbFile.setCurrentVersionIDInFS(versionInFS.getID());
            dbFile.setFSID(disk.getFSID());
        }
        // The old copy is purged only once the new version is whole beside
        // it; until then it stays the member's copy. A copy that is not
        // this file's stays where it is, as the scan decides.
        bool occupied = false;
        const auto clearPlace = [&]() {
            if (!purgeFile(dbFile))
                return false;
            occupied = CLocalDiskOps::entryAt(local) != CLocalDiskOps::EK_Nothing;
            return !occupied;
        };
        if (!placeVersion(clearPlace))
            return occupied ? KL_EXIT_PROCESSING(Success) : false;
        return true;
    }

    if (CLocalDiskOps::entryAt(local.parent()) != CLocalDiskOps::EK_Folder && !forcePathInFS(dbFile))
        return false;
    if (CLocalDiskOps::entryAt(local) != CLocalDiskOps::EK_Nothing)
        return KL_EXIT_PROCESSING(Success);
    if (CLocalDiskOps::existsOnlyIgnoringCase(local))
        return KL_EXIT_PROCESSING(Skip);
    return placeVersion(std::function<bool()>());
}

// ---- Permissions and attributes --------------------------------------------------------------------

bool CFSDBOperations::handlePermissionAndAttributeChange(CDBFile& file, QFileDevice::Permissions previousPermissions,
                                                         CFSInfo::Attributes previousAttributes)
{
    const int now = static_cast<int>(file.getPermissions()) & 0x7077;
    if (file.getCurrentVersionIDInFS() == 0
        || (now == static_cast<int>(previousPermissions) && file.getAttributes() == previousAttributes))
        return KL_EXIT_PROCESSING(Success);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CPath local;
    if (!localPathOf(file, local, LC_LinkAllowed))
        return KL_EXIT_PROCESSING(Error);
    CDBVersion versionInFS;
    if (!file.isDirectory()) {
        bool ok = false;
        versionInFS = CDBVersion::getEntryByID(file.getCurrentVersionIDInFS(), &ok);
        if (!ok || !versionInFS.isValid()) {
            klPrintAssert("ok && currentVersionInFS.isValid()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }
    const CLocalDiskOps::EntryKind entry = CLocalDiskOps::entryAt(local);
    const CLocalDiskOps::EntryKind wanted = file.isDirectory() ? CLocalDiskOps::EK_Folder : CLocalDiskOps::EK_File;
    if (entry != wanted) {
        const CRescanErrorInfo::Error error =
            entry == CLocalDiskOps::EK_Folder ? CRescanErrorInfo::NotAFile : CRescanErrorInfo::FileDoesNotExist;
        if (!setRescanErrorAndTriggerScan(local, error))
            return false;
        return KL_EXIT_PROCESSING(Rescan);
    }
    CFile diskFile(local);
    bool done = false;
    if (file.isDirectory()) {
        done = setPermissionsAndAttributes(diskFile, file);
    } else {
        // Setting the permissions also resets the modify time, which would
        // hide a local edit from the scan.
        bool proved = false;
        if (!isLocalCopyUnmodified(local, file, versionInFS, &proved) || !proved)
            return delayForLocalEdit(local);
        const QByteArray globalID = file.getGlobalID();
        bool own = false;
        const bool released = m_Space->isFileLocked(globalID, &own) && own;
        if (released)
            m_Space->releaseFsLock(globalID);
        done = setPermissionsAndAttributes(diskFile, file, versionInFS);
        if (released)
            m_Space->aquireFsLock(globalID, local);
    }
    if (done)
        return KL_EXIT_PROCESSING(Success);
    KL_WARNING << "failed to set timestamps and/or attributes/permissions" << local;
    return KL_EXIT_PROCESSING(Delay);
}

// ---- Open legacy Excel files -----------------------------------------------------------------------

bool CFSDBOperations::isModifiedOpenedLegacyMSOfficeExcelFile(const CPath& filePathAndName)
{
    if (filePathAndName.isEmpty()) {
        klPrintAssert("!filePathAndName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QFileInfo plain(filePathAndName.absolutePathAndName());
    if (plain.completeSuffix().toLower() != QLatin1String("xls"))
        return false;
    COleCompoundFile document(filePathAndName);
    if (!document.exists() || document.checkLockExclusive() || !document.load(false))
        return false;
    const QDateTime rootMT = document.getRootDirModificationTimeStamp();
    const QDateTime lastSave = document.getSummaryInformationLastSaveTimeStamp();
    if (!rootMT.isValid() || !lastSave.isValid())
        return false;
    const QDateTime mt = plain.lastModified().toTimeSpec(Qt::UTC);
    const QString format = QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz");
    KL_INFO << QStringLiteral("%1 rootMT: %2  lastSave: %3 mt: %4")
                   .arg(plain.absoluteFilePath(), rootMT.toString(format), lastSave.toString(format),
                        mt.toString(format));
    const uint saved = lastSave.toTime_t();
    return rootMT.toTime_t() > saved || mt.toTime_t() > saved;
}
