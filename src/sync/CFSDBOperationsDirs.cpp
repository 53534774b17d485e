// Folder rows, name conflicts and the path checks that decide which entries
// the local disk can hold. NameConflict, InvalidPathName and Virtual are
// local state of this device: nothing here writes an outgoing event. A file
// of this device's own renamed on disk because of a twin goes out as the
// user's rename would, through the next scan.
#include "sync/CFSDBOperations.h"

#include "core/CSpace.h"
#include "db/CDBLog.h"
#include "db/CDBNameVariants.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CLocalDiskOps.h"

#include <QCoreApplication>

namespace {

// "name (n).suffix", as the importer names a copy beside a taken name; a
// folder's "name (n)".
QString numberedName(const QString& name, int n, bool isDirectory)
{
    const int dot = isDirectory ? -1 : name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)").arg(base).arg(n) + suffix;
}

// An activity entry derived from the one of the event being handled.
CDBLog childLogOf(const CDBLog& parent, CDBLogType::LogType type)
{
    CDBLog entry;
    entry.setSpaceID(parent.getSpaceID());
    entry.setTimestampDouble(parent.getTimestampDouble());
    entry.setType(type);
    entry.setFlags(parent.getFlags() & CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized));
    entry.setUserID(parent.getUserID());
    entry.setDeviceID(parent.getDeviceID());
    entry.setAddressID(parent.getAddressID());
    entry.setParentLogID(parent.getID());
    return entry;
}

} // namespace

bool CFSDBOperations::createOrUpdateOrReuseDirectory(CDBFile& target, bool updateFileSystemState, CDBFile* existing)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!target.isDirectory()) {
        klPrintAssert("target.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    bool ok = false;
    const QList<CDBFile> dirs = CDBFile::getEntries(
        target.getSpaceID(), target.getPath(), target.getName(),
        target.isTrashed() ? CDBFileFlag::FF_TrashedDirectories : CDBFileFlag::FF_DirectoriesNotTrashed, &ok);
    if (!(ok && dirs.size() <= 1)) {
        klPrintAssert("(ok && dirs.size() <= 1)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (dirs.isEmpty()) {
        if (existing)
            *existing = CDBFile();
        target.setID(0);
    } else {
        CDBFile row = dirs.first();
        if (existing)
            *existing = row;
        if (!row.isVisible()) {
            if (target.isTrashed()) {
                row.setTrasherID(target.getTrasherID());
                row.setTrashTimeDouble(target.getTrashTimeDouble());
            } else {
                row.setCreatorID(target.getCreatorID());
                row.setCreateTimeDouble(target.getCreateTimeDouble());
            }
        }
        if (row.isOfflineAvailable())
            target.setFlag(CDBFileFlag::OfflineAvailable, true);
        if (row.isVirtual())
            target.setFlag(CDBFileFlag::Virtual, true);
        row.setFlags(target.getFlags());
        row.setPermissions(mirrorOwnerPermissions(target.getPermissions()));
        row.setAttributes(target.getAttributes());
        if (updateFileSystemState) {
            row.setCurrentVersionIDInFS(target.getCurrentVersionIDInFS());
            row.setFSID(target.getFSID());
        }
        target = row;
    }
    if (!target.commitDB())
        return KL_EXIT_PROCESSING(Error);
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::setNameConflict(CDBFile& path, bool virtualize)
{
    if (!path.isValid()) {
        klPrintAssert("path.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!path.hasNameConflict()) {
        path.setFlag(CDBFileFlag::NameConflict, true);
        if (!CDBFileFlag().isValid(path.getFlags())) {
            klPrintAssert("CDBFileFlag().isValid(path.getFlags())", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (!path.commitDB())
            return KL_EXIT_PROCESSING(Error);
    }
    if (virtualize && !path.isVirtual())
        return virtualizeOrDevirtualize(path, true);
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::clearNameConflict(CDBFile& path, bool devirtualize, const CDBLog& log)
{
    if (!path.isValid()) {
        klPrintAssert("path.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (path.hasNameConflict()) {
        path.setFlag(CDBFileFlag::NameConflict, false);
        if (!CDBFileFlag().isValid(path.getFlags())) {
            klPrintAssert("CDBFileFlag().isValid(path.getFlags())", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (!path.commitDB())
            return KL_EXIT_PROCESSING(Error);
        if (log.isValid(true) && m_CurrentEvent.m_Header.isLogEvent()) {
            CDBLog entry = childLogOf(log, CDBLogType::LT_FileNameConflictResolved);
            entry.addMeta(CDBLogMetaType::LMT_FileID, path.getID());
            entry.setDetailString(0, path.getPath());
            entry.setDetailString(1, path.getName());
            if (!entry.insert()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
        }
        signalPathChanged(path, MaybeStore);
    }
    if (devirtualize)
        return virtualizeOrDevirtualize(path, false);
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::checkAndHandleNameConflict(CDBFile& file, const CDBLog& log)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!file.isValid()) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // The folder of the entry, as its own path and name.
    const CPath folder(file.getPath());
    const QString folderPath = folder.isRootOnly() ? QString() : folder.dbPath();
    const QString folderName = folder.isRootOnly() ? QStringLiteral("/") : folder.dbName();
    // The same name in other letter case of the ASCII letters (as the
    // database's LIKE compares), sought in the index: this runs once per
    // entry moved into a folder, which must not be read whole each time.
    bool ok = false;
    CDBFileList entries =
        CDBNameVariants::listEntries(file.getSpaceID(), folderPath, folderName, CDBFileFlag::FF_VisibleNotTrashed,
                                     file.getName(), CDBNameVariants::NF_AsciiLetters, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (entries.isEmpty())
        return KL_EXIT_PROCESSING(Skip);

    if (entries.size() == 1) {
        CDBFile alone = entries.first();
        if (!clearNameConflict(alone, true, log))
            return false;
        if (alone.getID() == file.getID())
            file = alone;
        return KL_EXIT_PROCESSING(Success);
    }

    KL_WARNING << "name conflict detected:" << file;
    if (entries.size() == 2)
        return handleIncomingTwinOfAFileOnDisk(file, entries, log);
    return handleNameConflictGroup(file, entries, log);
}

bool CFSDBOperations::handleIncomingTwinOfAFileOnDisk(CDBFile& file, CDBFileList& entries, const CDBLog& log)
{
    // A new file of another member from the log beside a file on this disk
    // whose name it has but for letter case: made at about the same time on
    // two devices, each before it had the other's. The file on this disk
    // stays where the person has it; the newcomer waits off the disk. Of the
    // two, the one with the greater global ID is renamed to a name of its
    // own by the device that made it, which every member's program decides
    // alike: this one, when that file is its own. Its rename goes out as the
    // user's would, and on every member the two names then stand apart,
    // each file at its place.
    const int at = entries.first().getID() == file.getID() ? 1 : 0;
    CDBFile& onDisk = entries[at];
    CPath onDiskPath;
    const bool applies = m_CurrentEvent.m_Header.isLogEvent() &&
                         !m_CurrentEvent.m_Header.isOwnReadBackEvent(m_Space->getSpaceID()) &&
                         m_CurrentEvent.getEventType() == CEventType::ET_CreateFileVersion &&
                         m_CurrentEvent.m_CreateFileVersionEvent.getParentVersionGlobalID().isEmpty() &&
                         entries[1 - at].getID() == file.getID() && !file.isDirectory() && !file.isVirtual() &&
                         file.getCurrentVersionIDInFS() == 0 && !onDisk.isDirectory() && !onDisk.isVirtual() &&
                         onDisk.getCurrentVersionIDInFS() != 0 && localPathOf(onDisk, onDiskPath) &&
                         CFileInfo(onDiskPath, false).exists(Qt::CaseSensitive);
    if (!applies)
        return handleNameConflictGroup(file, entries, log);

    if (!markNameConflicts(file, entries, log, false))
        return false;

    if (onDisk.getCreatorID() != m_Space->getLocalDeviceID() || onDisk.getGlobalID() <= file.getGlobalID())
        return KL_EXIT_PROCESSING(Success);
    QString name = onDisk.getName();
    CPath renamedPath = onDiskPath;
    if (renameCaseTwinOnDisk(onDisk.getPath(), name, false, renamedPath, file.getName()) == CT_Failed)
        return false;
    // What could not be renamed stays at its place, the newcomer off the
    // disk: nothing is lost, and the person can rename either.
    return KL_EXIT_PROCESSING(Success);
}

CFSDBOperations::CaseTwinRename CFSDBOperations::renameCaseTwinOnDisk(const QString& path, QString& name,
                                                                      bool isDirectory, CPath& fullPath,
                                                                      const QString& twinName)
{
    const unsigned int spaceID = m_Space->getSpaceID();
    const CPath folder(path);
    const QString folderPath = folder.isRootOnly() ? QString() : folder.dbPath();
    const QString folderName = folder.isRootOnly() ? QStringLiteral("/") : folder.dbName();
    for (int n = 2; n < 1000; ++n) {
        if (!isRunnable()) {
            KL_EXIT_PROCESSING(Abort);
            return CT_Failed;
        }
        const QString candidate = numberedName(name, n, isDirectory);
        CPath candidatePath;
        if (!localPathOf(path, candidate, candidatePath))
            return CT_NoFreeName;
        if (CLocalDiskOps::entryAt(candidatePath) != CLocalDiskOps::EK_Nothing
            || CLocalDiskOps::existsOnlyIgnoringCase(candidatePath))
            continue;
        bool ok = false;
        const QList<CDBFile> taken =
            CDBNameVariants::listEntries(spaceID, folderPath, folderName, CDBFileFlag::FF_VisibleNotTrashed,
                                         candidate, CDBNameVariants::NF_AsciiLetters, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            KL_EXIT_PROCESSING(Error);
            return CT_Failed;
        }
        if (!taken.isEmpty())
            continue;
        const CLocalDiskOps::RenameResult moved = CLocalDiskOps::renameNoReplace(fullPath, candidatePath);
        if (moved == CLocalDiskOps::RR_TargetExists)
            continue;
        if (moved != CLocalDiskOps::RR_Done) {
            KL_WARNING << "cannot rename an entry whose name differs from another's only in letter case:" << fullPath;
            return CT_CannotRename;
        }
        KL_WARNING << "taking in" << fullPath << "as" << candidate << "beside" << twinName
                   << "(the same name but for letter case)";
        const auto shown = [&path](const QString& entryName) {
            return CPath(path).append(CPath(QStringList{entryName})).absolutePathAndName(false, false);
        };
        const QString cause =
            (isDirectory ? QCoreApplication::translate("CArchiver", "Folder %1 is synced as %2: %3 has the same name "
                                                                    "but for letter case.")
                         : QCoreApplication::translate("CArchiver", "File %1 is synced as %2: %3 has the same name "
                                                                    "but for letter case."))
                .arg(shown(name), shown(candidate), shown(twinName));
        if (!m_Space->addLocalTemporaryError(
                cause, QCoreApplication::translate("CArchiver", "Members whose disks do not tell letter case apart "
                                                                "could not hold both.")))
            KL_WARNING << "the renamed file could not be named in the activities:" << candidatePath;
        name = candidate;
        fullPath = candidatePath;
        return CT_Renamed;
    }
    KL_WARNING << "no free name for an entry whose name differs from another's only in letter case:" << fullPath;
    return CT_NoFreeName;
}

bool CFSDBOperations::markNameConflicts(CDBFile& file, CDBFileList& entries, const CDBLog& log,
                                        bool virtualizeOthers)
{
    CDBFileList changed;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        for (CDBFile& entry : entries) {
            const CDBFile before = entry;
            const bool isFile = entry.getID() == file.getID();
            if (!setNameConflict(entry, isFile != virtualizeOthers))
                return false; // rolled back; the failure's status stands
            if (isFile)
                file = entry;
            if (!(entry == before)) {
                changed.append(entry);
                if (log.isValid(true) && m_CurrentEvent.m_Header.isLogEvent()) {
                    CDBLog conflict = childLogOf(log, CDBLogType::LT_FileNameConflict);
                    conflict.addMeta(CDBLogMetaType::LMT_FileID, file.getID());
                    conflict.addMeta(CDBLogMetaType::LMT_ConflictedFileID, entry.getID());
                    conflict.setDetailString(0, entry.getPath());
                    conflict.setDetailString(1, entry.getName());
                    if (!conflict.insert()) {
                        klPrintAssert("ok", __FILE__, __LINE__);
                        return KL_EXIT_PROCESSING(Error);
                    }
                }
            }
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }
    signalFilesChanged(changed, MaybeStore);
    return true;
}

bool CFSDBOperations::handleNameConflictGroup(CDBFile& file, CDBFileList& entries, const CDBLog& log)
{
    if (!markNameConflicts(file, entries, log, true))
        return false;

    CDBFile choice = getDevirtualizeCandidate(entries);
    if (!choice.isValid()) {
        klPrintAssert("toDevirtualize.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!virtualizeOrDevirtualize(choice, false))
        return false;
    if (choice.getID() == file.getID())
        file = choice;
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::checkPathInvalidAndUpdateDB(CDBFile& file)
{
    if (!file.isValid(false)) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    checkAndCorrectPathInvalid(file);
    if (file.getID() != 0) {
        if (file.hasInvalidPathName())
            file.setCurrentVersionIDInFS(0);
        if (!file.commitDB())
            return KL_EXIT_PROCESSING(Error);
        signalPathChanged(file, MaybeStore);
    }
    return KL_EXIT_PROCESSING(Success);
}

CDBFile CFSDBOperations::mkDefaultDirToForce(const CDBFile& file, const QString& path, const QString& name) const
{
    CDBFile dir;
    dir.setID(0);
    dir.setSpaceID(file.getSpaceID());
    CDBFileFlag::Flags flags = CDBFileFlag::Directory | CDBFileFlag::Visible;
    if (file.isOfflineAvailable())
        flags |= CDBFileFlag::OfflineAvailable;
    if (file.isTrashed())
        flags |= CDBFileFlag::Trashed;
    dir.setFlags(flags);
    dir.setPath(path);
    dir.setName(name);
    dir.setCreateTimeDouble(file.getCreateTimeDouble());
    dir.setCreatorID(file.getCreatorID());
    dir.setAttributes(CFSInfo::Attributes());
    dir.setPermissions(mirrorOwnerPermissions(CFile::defaultDirPermissions()));
    if (file.isTrashed()) {
        dir.setTrasherID(file.getTrasherID());
        dir.setTrashTimeDouble(file.getTrashTimeDouble());
    } else {
        dir.setTrasherID(0);
        dir.setTrashTimeDouble(0);
    }
    checkAndCorrectPathInvalid(dir);
    return dir;
}

bool CFSDBOperations::setRescanErrorAndTriggerScan(const CPath& path, CRescanErrorInfo::Error error)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Task) {
        klPrintAssert("m_Task", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const QByteArray hash = m_CurrentEvent.isValid() ? m_CurrentEvent.hashEvent() : QByteArray();
    m_Space->setRescanError(CRescanErrorInfo(path, hash, error, m_Task));
    return KL_EXIT_PROCESSING(Success);
}
