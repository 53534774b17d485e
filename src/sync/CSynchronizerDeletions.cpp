// Final deletions: one version of a file, and folders that are in the trash.
// Moving into the trash is a move.
//
// A deletion asked for here is first only marked (DeleteInProgress) and sent;
// the version goes for good when the own event comes back from the log.
// Only that mark tells that this device asked: the header of a log event
// can name any device, so the steps that one device alone must take (the
// blob and the published copy on the server) run only for a version this
// device marked itself.
#include "sync/CSynchronizer.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CFileRecord.h"
#include "sync/CSpaceFileCache.h"
#include "transfer/CTransferManager.h"

#include <QCoreApplication>

namespace {

CDBLogFlags::LogFlags deletionFlagsOf(const CEvent& event)
{
    return event.m_Header.isLogEvent() ? CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized)
                                       : CDBLogFlags::LogFlags();
}

} // namespace

bool CSynchronizer::insertFileEntry(CDBLog& entry, CDBLogType::LogType type, const CDBFile& file)
{
    CMember member;
    if (!m_Space->getMemberByGlobalDeviceID(membership::creatorGlobalID(m_CurrentEvent), member)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    entry.setTimestamp(m_CurrentEvent.getEventTimeStamp());
    entry.setType(type);
    if (entry.getFlags() == CDBLogFlags::LogFlags())
        entry.setFlags(deletionFlagsOf(m_CurrentEvent));
    entry.setSpaceID(m_Space->getSpaceID());
    entry.setUserID(member.getUserID());
    entry.setDeviceID(member.getDeviceID());
    entry.setAddressID(member.getAddressID());
    entry.setDetailString(0, file.getPath());
    entry.setDetailString(1, file.getName());
    if (!entry.insert()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (m_CurrentEvent.m_Header.isGuiOrApiEvent())
        m_CurrentEvent.m_Header.setLogID(entry.getID());
    return true;
}

// ---- Versions ----------------------------------------------------------------------------------

bool CSynchronizer::processDeleteFileVersion()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CDeleteFileVersionEvent& ev = m_CurrentEvent.m_DeleteFileVersionEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    // Version limits and the trash clean-up send deletions from any member
    // who may change files.
    if (!checkSender(CRightMap::eFileChange)) {
        // Refused alike by every member; this device keeps its own change
        // to send it again once it may.
        if (!keepRefusedOwnEvent())
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    const quint32 spaceID = m_Space->getSpaceID();
    const CEventHeader& header = m_CurrentEvent.m_Header;
    CDBVersion version;
    CDBFile file;
    bool result = false;
    if (!loadNamedVersion(ev.getVersionGlobalID(), version, file, result))
        return result;
    // Under data retention only versions of trashed files may go.
    if (m_Space->isDataRetentionEnabled() && !file.isTrashed())
        return refuseEventContent("!m_Space->isDataRetentionEnabled() || targetFile.isTrashed()", __FILE__,
                                  __LINE__);

    const bool wasDeleted = version.getFlags().testFlag(CDBVersionFlag::Deleted);
    const bool wasDeleteInProgress = version.getFlags().testFlag(CDBVersionFlag::DeleteInProgress);
    const bool claimsOwn = header.isOwnReadBackEvent(spaceID);
    const bool isOwnReadBack = claimsOwn && wasDeleteInProgress;
    if (claimsOwn && !isOwnReadBack && !wasDeleted)
        KL_WARNING << "deletion of version" << version.getGlobalID()
                   << "was not asked for here; applied as another member's";

    CDBVersion target = version;
    if (header.isLogEvent())
        target.setFlag(CDBVersionFlag::Deleted, true);
    else
        target.setFlag(CDBVersionFlag::DeleteInProgress, true);
    QByteArray deleter = ev.getVersionDeleterID();
    if (deleter.isEmpty()) {
        klPrintAssert("false", __FILE__, __LINE__);
        deleter = membership::creatorGlobalID(m_CurrentEvent).toLatin1();
    }
    target.setDeleteTime(ev.getVersionDeleteTime());
    target.setDeleterID(
        m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(deleter), m_CurrentEvent.getUserName()));

    if (version.getID() == file.getCurrentVersionIDInFS() && !purgeFile(file)) {
        // The local file cannot go now (in use, or edited and not yet
        // taken in): the event waits.
        signalPathChanged(file, MaybeStore);
        m_ScheduleOfflineAvailableTask = true;
        return m_Status == Abort ? false : KL_EXIT_PROCESSING(Delay);
    }

    if (!wasDeleted) {
        CDBTransactionGuard transaction;
        if (!transaction.begin() || !target.commitDB())
            return KL_EXIT_PROCESSING(Error);
        if (!wasDeleteInProgress) {
            CDBLog entry;
            entry.addMeta(CDBLogMetaType::LMT_FileID, file.getID());
            entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
            if (!insertFileEntry(entry, CDBLogType::LT_VersionDeleted, file))
                return false;
            if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType())) {
                if (!insertEventOut(m_CurrentEvent))
                    return false;
                // Transfers of a blob no live version needs any more stop.
                const QByteArray resourceID = version.getResourceID();
                if (!resourceID.isEmpty() && !CDBAPI().hasNonDeletedVersionsInPackage(resourceID)) {
                    CTransferManager::instance()->cancelBlobUploads(spaceID, {resourceID});
                    CTransferManager::instance()->cancelDownloads(spaceID, {resourceID});
                }
            }
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
        signalPathChanged(file, MaybeStore);
        signalVersionChanged(target, MaybeStore);
        if (!wasDeleteInProgress)
            m_Space->deleteFileLock(file.getGlobalID(), version.getGlobalID());
    }

    if (!header.isLogEvent())
        return KL_EXIT_PROCESSING(Success);
    return deleteVersionFinally(file, target, isOwnReadBack);
}

void CSynchronizer::takeOffCopyDeletedMeanwhile(const CDBFile& file)
{
    // Only a restore reads the log while the folder's files are not yet
    // known; in any other phase a copy on disk is recorded in the row.
    const CSpace::Phase phase = m_Space->getPhase();
    if ((phase != CSpace::P_RECOVERING && phase != CSpace::P_RECOVERING_FROM_SNAPSHOT) || file.isDirectory() ||
        file.getCurrentVersionIDInFS() != 0)
        return;
    CPath local;
    if (!localPathOf(file.getPath(), file.getName(), local))
        return;
    const CFileInfo info(local, false);
    if (!info.exists(Qt::CaseSensitive) || info.isDir())
        return;
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_All, &ok);
    if (!ok)
        return;
    const CFileRecord disk(info, m_Space->getSpaceRoot(), nullptr);
    for (const CDBVersion& version : versions) {
        bool proved = false;
        if (!holdsVersionContent(disk, file, version, &proved) || !proved)
            continue;
        const QByteArray versionID = version.getGlobalID();
        if (CGlobalIDGenerator::isNameForm(versionID) &&
            CSpaceFileCacheManager::instance()->moveIn(version.getSpaceID(), local, versionID, true)) {
            m_FileSystemChanged = true;
        } else if (deleteFSFile(local)) {
            m_FileSystemChanged = true;
        }
        KL_INFO << "deleted by another member while this one was away, taken off:" << local;
        return;
    }
    KL_WARNING << "deleted by another member while this one was away, kept as changed here:" << local;
    // The person is told in words: the file stays and goes out as this
    // member's change, where the others had deleted it.
    const QString shown = CPath(file.getPath()).append(CPath(QStringList{file.getName()})).absolutePathAndName(false, false);
    if (!m_Space->addLocalTemporaryError(
            QCoreApplication::translate("CSynchronizer", "%1 was deleted by another member while this Space was "
                                                         "restored; it changed here since, so it is kept and sent as "
                                                         "your change.")
                .arg(shown),
            QCoreApplication::translate("CSynchronizer", "Delete it if it is no longer needed.")))
        KL_WARNING << "the kept copy could not be named in the activities:" << local;
}

bool CSynchronizer::deleteVersionFinally(CDBFile& file, CDBVersion& target, bool isOwnReadBack)
{
    if (!deletePublishedVersion(isOwnReadBack, target))
        return false;
    if (isOwnReadBack && !checkAndHandleDeleteBlobOnServer(target))
        return false;

    bool ok = false;
    const QList<CDBVersion> remaining = CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_NotDeleted, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!remaining.isEmpty()) {
        m_ScheduleOfflineAvailableTask = true;
        signalPathChanged(file, MaybeStore);
        signalVersionChanged(target, MaybeStore);
        return KL_EXIT_PROCESSING(Success);
    }

    takeOffCopyDeletedMeanwhile(file);

    // The last version went: the file goes with everything hanging on it.
    // The listeners are told about the row as it was.
    const CDBFile gone = file;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        CDBLog entry;
        entry.setFlags(CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized));
        entry.addMeta(CDBLogMetaType::LMT_FileID, file.getID());
        if (!insertFileEntry(entry, CDBLogType::LT_FileDeleted, file))
            return false;
        // The row forgets its ID when it is deleted.
        const unsigned int fileID = file.getID();
        CDBAPI api;
        if (!api.deleteAllFileVersions(fileID) || !api.deleteCommentsByFileID(fileID) ||
            !api.deletePublishByFileID(fileID) || !file.deleteDB())
            return KL_EXIT_PROCESSING(Error);
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }
    m_Space->deleteFileLock(gone.getGlobalID(), target.getGlobalID());
    signalPathChanged(gone, Invalidate);
    signalVersionChanged(target, Invalidate);
    signalTrashContentChanged(CDBFile(), CDBFile());
    emit fileCommentsDeleted(target.getSpaceID(), target.getFileID());
    return KL_EXIT_PROCESSING(Success);
}

// ---- Folders -----------------------------------------------------------------------------------

bool CSynchronizer::processDeleteDirectory()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CDeleteDirectoryEvent& ev = m_CurrentEvent.m_DeleteDirectoryEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    if (!checkSender(CRightMap::eFileChange)) {
        // Refused alike by every member; this device keeps its own change
        // to send it again once it may.
        if (!keepRefusedOwnEvent())
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    const quint32 spaceID = m_Space->getSpaceID();
    const CEventHeader& header = m_CurrentEvent.m_Header;
    const QString name = ev.getName();
    // A path as sent that cannot exist names no folder here: nothing is
    // deleted in the name of the folder its normalised form would name.
    const QString path = sentPath(CEvent::AK_FilePath, ev.getPath(), name);
    const bool isRoot = (path.isEmpty() || path == QLatin1String("/")) && (name == QLatin1String("/") || name.isEmpty());

    if (header.isGuiOrApiEvent() && ev.isRecursive()) {
        const QString full = isRoot ? QStringLiteral("/") : CPath(path).append(CPath(name)).dbPathAndName();
        bool changed = false;
        if (!deleteFromTrash(QDateTime(), full, changed))
            return false;
        if (isRoot)
            return m_Status <= Skip;
    }

    bool ok = false;
    const QList<CDBFile> dirs =
        CDBFile::getEntries(spaceID, path, name, CDBFileFlag::FF_VisibleTrashedDirectories, &ok);
    if (!(ok && dirs.size() <= 1)) {
        klPrintAssert("(ok && dirs.size() <= 1)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // Only a folder in the trash can be deleted for good.
    if (dirs.isEmpty() || !dirs.first().isValid(true))
        return KL_EXIT_PROCESSING(Skip);
    const CDBFile folder = dirs.first();

    CPath deletePath;
    unsigned int count = 0;
    if (!calculateDeletePath(folder, folder, deletePath, count))
        return KL_EXIT_PROCESSING(Error);
    if (!this->deletePath(deletePath, count, folder.isTrashed()))
        return false;
    if (m_Status == Skip)
        return true;

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);
    if (!header.isOwnReadBackEvent(spaceID)) {
        CDBLog entry;
        entry.addMeta(CDBLogMetaType::LMT_FileID, folder.getID());
        if (!insertFileEntry(entry, CDBLogType::LT_FolderDeleted, folder))
            return false;
    }
    if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) &&
        !insertEventOut(m_CurrentEvent))
        return false;
    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);
    return KL_EXIT_PROCESSING(Success);
}
