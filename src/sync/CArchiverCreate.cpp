// A local entry that is new or changed: a new folder becomes a folder row
// with its activity entry and a CreateDirectory event for the other members,
// a new or changed file a new version. A file another process still writes
// or holds open becomes a delayed version under this device's soft lock;
// the task takes it in later.
#include "sync/CArchiver.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "db/CDBLog.h"
#include "db/CDBNameVariants.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSLock.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CFileRecord.h"

namespace {

// A device global ID as events carry it: Latin-1 up to its first zero.
QString archiveDeviceIDText(const QByteArray& id)
{
    const int end = id.indexOf('\0');
    return QString::fromLatin1(end < 0 ? id : id.left(end));
}

} // namespace

bool CArchiver::processCreateOrModify()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    // The event through its view.
    const bool modified = m_CurrentEvent.getEventType() == CEventType::ET_FS_FileModified;
    bool isDirectory = false;
    bool forced = false;
    QString name;
    QString path;
    if (modified) {
        const CFSFileModifiedEvent& ev = m_CurrentEvent.m_FSFileModifiedEvent;
        if (!ev.isValid(&m_CurrentEvent))
            return KL_EXIT_PROCESSING(Skip);
        isDirectory = ev.isDirectory();
        forced = ev.isForced();
        name = ev.getName();
        path = ev.getPath();
    } else {
        const CFSFileCreatedEvent& ev = m_CurrentEvent.m_FSFileCreatedEvent;
        if (!ev.isValid(&m_CurrentEvent))
            return KL_EXIT_PROCESSING(Skip);
        isDirectory = ev.isDirectory();
        forced = ev.isForced();
        name = ev.getName();
        path = ev.getPath();
    }

    // The entry on disk must still be there, and of the kind the event
    // says; otherwise a later event describes what became of it.
    CPath fullPath;
    if (!eventPath(path, name, fullPath)) {
        KL_WARNING << "skipping, file/dir does not exist" << path << name;
        return KL_EXIT_PROCESSING(Skip);
    }
    CFileInfo fileInfo(fullPath, false);
    if (!fileInfo.exists(Qt::CaseSensitive) || fileInfo.isDir() != isDirectory) {
        KL_WARNING << "skipping, file/dir does not exist" << fullPath;
        return KL_EXIT_PROCESSING(Skip);
    }
    if (fileInfo.isSymLink()) {
        KL_WARNING << "skipping symbolic link" << fullPath;
        return KL_EXIT_PROCESSING(Skip);
    }
    // The kind once more: an entry that flipped while it was looked at.
    const bool wasDirectory = fileInfo.isDir();
    fileInfo.refresh();
    if (fileInfo.isDir() != wasDirectory)
        return rescan(fullPath, wasDirectory ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);
    // Neither its content nor its state as a folder without readable
    // entries is something to hand the other members.
    if (!mayRead(fullPath, isDirectory)) {
        if (!skipUnreadable(fullPath, isDirectory))
            return false;
        // A delayed version waits for its content as long as the file
        // cannot be read, and is completed once it can.
        bool delayed = false;
        if (!isDirectory && !hasDelayedVersionAt(path, name, delayed))
            return false;
        return delayed ? KL_EXIT_PROCESSING(Delay) : KL_EXIT_PROCESSING(Skip);
    }

    // A new file or folder beside another of the same name but for letter
    // case. A folder renamed so is read again whole by a scan, its content
    // under its new path; the events that name its old one are dropped.
    if (!modified) {
        bool renamed = false;
        if (!keepCaseTwinApart(path, name, isDirectory, fullPath, renamed))
            return false;
        if (renamed && isDirectory)
            return rescan(fullPath, CRescanErrorInfo::DirectoryExists);
        if (renamed) {
            fileInfo = CFileInfo(fullPath, false);
            if (!fileInfo.exists(Qt::CaseSensitive) || fileInfo.isDir() || fileInfo.isSymLink())
                return rescan(fullPath, CRescanErrorInfo::FileDoesNotExist);
        }
    }

    // Delay decision. A created file is never delayed for being open, a
    // forced modified one neither; an unfinished write always is.
    bool delay = false;
    if (!isDirectory) {
        const CFSLock lock(fullPath);
        delay = isUnfinishedWrite(m_CurrentEvent, fileInfo) || (modified && !forced && !lock.checkLockExclusive());
    }

    // The record of the disk entry; its content is read when the version
    // is made, not here.
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    CFileRecord record(fileInfo, m_Space->getSpaceRoot(), &volume);
    if (!isDirectory)
        record.setFingerprint(QByteArray());

    if (!isDirectory && modified && isModifiedOpenedLegacyMSOfficeExcelFile(fullPath)) {
        KL_INFO << "found modified open legacy MS Excel file, skipping...";
        return KL_EXIT_PROCESSING(Skip);
    }

    CDBFile file;
    CDBVersion version;
    const bool filled = isDirectory ? dirFromFS(record, file) : fileFromFS(record, file, version);
    if (!filled) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    // The parent folders, from the disk.
    if (!forcePath(file, true, false))
        return false;

    // A folder.
    if (file.isDirectory()) {
        CEvent event = makeCreateDirectoryEvent(file, m_Space, getEventGroupGlobalID());
        const CCreateDirectoryEvent& created = event.m_CreateDirectoryEvent;
        const QByteArray acting = file.isTrashed() ? created.getFileTrasherID() : created.getFileCreatorID();
        CMember member;
        if (!m_Space->getMemberByGlobalDeviceID(archiveDeviceIDText(acting), member)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        CDBLog log;
        log.setTimestamp(event.getEventTimeStamp());
        log.setType(CDBLogType::LT_FolderAdded);
        log.setSpaceID(m_Space->getSpaceID());
        log.setUserID(member.getUserID());
        log.setDeviceID(member.getDeviceID());
        log.setAddressID(member.getAddressID());
        log.setDetailString(0, file.getPath());
        log.setDetailString(1, file.getName());
        {
            CDBTransactionGuard transaction;
            if (!transaction.begin())
                return KL_EXIT_PROCESSING(Error);
            if (!createDirectory(file, log, true))
                return false;
            event.m_Header.setLogID(log.getID());
            if (!insertEventOut(event))
                return false;
            if (!transaction.commit())
                return KL_EXIT_PROCESSING(Error);
        }
        correctTimeStampsInFS(file);
        return KL_EXIT_PROCESSING(Success);
    }

    // A file.
    CDBInbox noInbox;
    if (!createFileVersion(file, version, noInbox, delay, QString(), QString()))
        return false;
    if (!delay) {
        correctTimeStampsInFS(file, version);
        return KL_EXIT_PROCESSING(Success);
    }
    if (!handleAutoLock(file, version))
        return false;
    return KL_EXIT_PROCESSING(Delay);
}

// ---- Names that differ only in letter case -----------------------------------------------------

namespace {

// The folder of a database path as its own path and name.
void folderOf(const QString& dbPath, QString& folderPath, QString& folderName)
{
    const CPath folder(dbPath);
    folderPath = folder.isRootOnly() ? QString() : folder.dbPath();
    folderName = folder.isRootOnly() ? QStringLiteral("/") : folder.dbName();
}

} // namespace

bool CArchiver::keepCaseTwinApart(const QString& path, QString& name, bool isDirectory, CPath& fullPath,
                                  bool& renamed)
{
    renamed = false;
    const unsigned int spaceID = m_Space->getSpaceID();
    QString folderPath;
    QString folderName;
    folderOf(path, folderPath, folderName);
    bool ok = false;
    const QList<CDBFile> sameName =
        CDBNameVariants::listEntries(spaceID, folderPath, folderName, CDBFileFlag::FF_VisibleNotTrashed, name,
                                     CDBNameVariants::NF_AsciiLetters, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // Only a twin that stands beside the file on this disk: one that is gone
    // from it (renamed in letter case by copy and deletion, say) is the
    // file's own former name, which its deletion's event takes care of.
    const quint64 self = CFileInfo(fullPath, false).fsID();
    QString twinName;
    for (const CDBFile& entry : sameName) {
        if (entry.getName() == name)
            return true;
        CPath twinPath;
        if (!localPathOf(entry, twinPath, LC_LinkAllowed))
            continue;
        const CFileInfo twin(twinPath, false);
        if (twin.exists(Qt::CaseSensitive) && twin.fsID() != self && twinName.isEmpty())
            twinName = entry.getName();
    }
    if (twinName.isEmpty())
        return true;

    // Members whose disks do not tell letter case apart could hold only one
    // of the two: the newcomer is taken in under a name of its own in the
    // same folder, on this disk too, so that every member holds both alike.
    switch (renameCaseTwinOnDisk(path, name, isDirectory, fullPath, twinName)) {
    case CT_Renamed:
        renamed = true;
        return true;
    case CT_CannotRename:
        // Taken in by the next scan's event once the folder lets it be
        // renamed; until then nothing of it goes out.
        return rescan(fullPath, CRescanErrorInfo::FileExists);
    case CT_NoFreeName:
        return KL_EXIT_PROCESSING(Skip);
    case CT_Failed:
        break;
    }
    return false;
}
