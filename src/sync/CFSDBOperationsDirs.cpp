// Folder rows, name conflicts and the path checks that decide which entries
// the local disk can hold. NameConflict, InvalidPathName and Virtual are
// local state of this device: nothing here writes an outgoing event.
#include "sync/CFSDBOperations.h"

#include "core/CSpace.h"
#include "db/CDBLog.h"
#include "db/CDBNameVariants.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"

namespace {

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
    CDBFileList changed;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        for (CDBFile& entry : entries) {
            const CDBFile before = entry;
            const bool isFile = entry.getID() == file.getID();
            if (!setNameConflict(entry, !isFile))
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
