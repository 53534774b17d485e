// Deleting from the trash for good: versions of trashed files and trashed
// folders that may go are marked deleted, each with its activity entry and
// its event for the other members; transfers of their blobs stop and the
// files' soft locks go. The local folder is never touched: trashed entries
// have no local copy.
//
// The caller runs the clean-up again while it reports changed, so changed
// means that something was marked deleted, never merely that a batch was
// read: with files that retention protects the clean-up would otherwise
// never finish.
#include "sync/CFSDBOperations.h"

#include "core/AGuiItemCache.h"
#include "core/CMember.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "transfer/CTransferManager.h"

namespace {

CDBLog deletionLog(CSpace* space, const CMember& member, const QDateTime& time, CDBLogType::LogType type)
{
    CDBLog log;
    log.setSpaceID(space->getSpaceID());
    log.setTimestamp(time);
    log.setType(type);
    log.setUserID(member.getUserID());
    log.setDeviceID(member.getDeviceID());
    log.setAddressID(member.getAddressID());
    return log;
}

// One candidate version as the selection gives it.
struct CTrashRow
{
    bool canBeDeleted = false;
    QString path;
    QString name;
    QByteArray fileGlobalID;
    unsigned int fileID = 0;
    CDBVersion version;
};

} // namespace

bool CFSDBOperations::deleteFromTrash(const QDateTime& olderThan, const QString& path, bool& changed)
{
    changed = false;
    if (olderThan.isNull() == path.isEmpty()) {
        klPrintAssert("olderThan.isNull() != path.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!(m_Space->getLocalUserRights(true) & CRightMap::eFileDeleteFinally)) {
        klPrintAssert("(m_Space->getLocalUserRights() & CRightMap::eFileDeleteFinally)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!olderThan.isNull()) {
        bool negative = false;
        const quint32 expiry = m_Space->getTrashExpiry(&negative);
        KL_TRACE << "processing automatic trash cleanup:" << olderThan << "trashExpiry:" << expiry
                 << "isGlobal:" << negative;
    } else {
        KL_TRACE << "processing manual trash cleanup:" << path;
    }

    QSet<QString> pathsContainingNonDeletable;
    bool flag = false;
    if (!deleteVersionsOfTrashedFiles(olderThan, path, pathsContainingNonDeletable, flag))
        return false;
    KL_TRACE << "pathsContainingNonDeletable:" << pathsContainingNonDeletable;
    changed = flag;

    QSet<QString> dirPathsNonDeletable;
    for (const QString& p : pathsContainingNonDeletable) {
        const QList<QPair<QString, QString>> pairs = CPath(p).decomposed(true, true, true, false);
        for (int i = pairs.size() - 1; i >= 0; --i) {
            const QString full = pairs.at(i).first + pairs.at(i).second;
            if (dirPathsNonDeletable.contains(full))
                break;
            dirPathsNonDeletable.insert(full);
        }
    }
    KL_TRACE << "dirPathsNonDeletable:" << dirPathsNonDeletable;

    flag = false;
    if (!deleteTrashedDirs(olderThan, path, dirPathsNonDeletable, flag))
        return false;
    changed = changed || flag;
    KL_TRACE << "finished trash cleanup";
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::deleteVersionsOfTrashedFiles(const QDateTime& olderThan, const QString& path,
                                                   QSet<QString>& pathsContainingNonDeletable, bool& changed)
{
    changed = false;
    if (olderThan.isNull() == path.isEmpty()) {
        klPrintAssert("olderThan.isNull() != path.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!(m_Space->getLocalUserRights(true) & CRightMap::eFileDeleteFinally)) {
        klPrintAssert("(m_Space->getLocalUserRights() & CRightMap::eFileDeleteFinally)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const QDateTime deleteTime = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(CDBAPI::now()), Qt::UTC);
    CMember member;
    if (!m_Space->getLocalMember(member)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const quint32 retention = m_Space->getDataRetentionPeriod();
    const bool guard = m_Space->isDataRetentionDeleteGuardEnabled();
    if (retention != 0)
        KL_TRACE << "dataRetentionPeriod:" << retention << "isDataRetentionDeleteGuardEnabled:" << guard;
    // A document's period is judged by the server's clock; while that is not
    // known, no document counts as past it.
    QDate retentionDay;
    if (retention != 0) {
        QDateTime serverNow;
        retentionDay = m_Space->getAgeRuleTime(serverNow) ? serverNow.toLocalTime().date()
                                                          : CDBAPI::noDocumentExpiredDay();
    }

    const QSet<QByteArray> singlePackages =
        CGuiItemCacheService::current()->getResourceIDsForSinglePackages(m_Space->getSpaceID());
    QSet<QByteArray> toCancel;
    unsigned int lastFileID = 0;

    while (isRunnable()) {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        // The batch is read whole before its rows change: the statement reads
        // the very table that the loop writes.
        QList<CTrashRow> batch;
        {
            CDBQuery rows = CDBAPI().listExistingVersionsOfTrashedFiles(
                m_Space->getSpaceID(), olderThan, path, retention, guard, CDBGlobal::LIMIT_4000, lastFileID,
                retentionDay);
            if (!rows.isActive())
                return KL_EXIT_PROCESSING(Error);
            while (rows.next()) {
                CTrashRow row;
                row.canBeDeleted = rows.valueAsInt(QStringLiteral("CanBeDeleted"), nullptr, true) != 0;
                row.path = rows.valueAsString(QStringLiteral("Path"));
                row.name = rows.valueAsString(QStringLiteral("Name"));
                row.fileGlobalID = rows.valueAsByteArray(QStringLiteral("FileGlobalID"));
                row.fileID = rows.valueAsUInt(QStringLiteral("FileID"), nullptr, true);
                if (row.canBeDeleted && !row.version.fromQuery(rows))
                    return KL_EXIT_PROCESSING(Error);
                batch.append(row);
            }
        }
        if (batch.isEmpty())
            return KL_EXIT_PROCESSING(Success);

        QSet<QByteArray> fileGlobalIDs;
        QList<CDBVersion> versions;
        for (CTrashRow& row : batch) {
            if (!isRunnable())
                return KL_EXIT_PROCESSING(Abort);
            lastFileID = qMax(lastFileID, row.fileID);
            if (!row.canBeDeleted) {
                pathsContainingNonDeletable.insert(row.path);
                continue;
            }
            CDBVersion& version = row.version;
            CEvent event = makeDeleteFileVersionEvent(version, getEventGroupGlobalID(), deleteTime);
            version.setDeleteTime(event.m_DeleteFileVersionEvent.getVersionDeleteTime());
            version.setDeleterID(member.getDeviceID());
            version.setFlag(CDBVersionFlag::DeleteInProgress, true);

            CDBLog log = deletionLog(m_Space, member, event.getEventTimeStamp(), CDBLogType::LT_VersionDeleted);
            log.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
            log.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
            log.setDetailString(0, row.path);
            log.setDetailString(1, row.name);
            if (!log.insert()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            event.m_Header.setLogID(log.getID());
            if (!insertEventOut(event))
                return KL_EXIT_PROCESSING(Error);
            if (!version.commitDB())
                return KL_EXIT_PROCESSING(Error);
            if (singlePackages.contains(version.getResourceID()))
                toCancel.insert(version.getResourceID());
            fileGlobalIDs.insert(row.fileGlobalID);
            versions.append(version);
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
        if (versions.isEmpty())
            continue; // every candidate of the batch was kept: nothing changed
        changed = true;
        if (!toCancel.isEmpty()) {
            const QList<QByteArray> list = toCancel.values();
            CTransferManager::instance()->cancelBlobUploads(m_Space->getSpaceID(), list);
            CTransferManager::instance()->cancelDownloads(m_Space->getSpaceID(), list);
        }
        if (!fileGlobalIDs.isEmpty())
            m_Space->deleteFileLocks(fileGlobalIDs);
        signalVersionsChanged(versions, MaybeStore);
    }
    return KL_EXIT_PROCESSING(Abort);
}

bool CFSDBOperations::deleteTrashedDirs(const QDateTime& olderThan, const QString& path,
                                        const QSet<QString>& dirPathsNonDeletable, bool& changed)
{
    changed = false;
    if (olderThan.isNull() == path.isEmpty()) {
        klPrintAssert("olderThan.isNull() != path.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!(m_Space->getLocalUserRights(true) & CRightMap::eFileDeleteFinally)) {
        klPrintAssert("(m_Space->getLocalUserRights() & CRightMap::eFileDeleteFinally)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CMember member;
    if (!m_Space->getLocalMember(member)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    CDBFileList deleted;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        const int batchSize = transaction.getMaxTransactionalInsertCount();
        bool ok = false;
        const QList<CDBFile> folders = CDBFile::listTrashedDirs(m_Space->getSpaceID(), olderThan, path, &ok);
        if (!ok)
            return KL_EXIT_PROCESSING(Error);
        for (CDBFile folder : folders) {
            if (!isRunnable())
                return KL_EXIT_PROCESSING(Abort);
            if (dirPathsNonDeletable.contains(folder.getPath() + folder.getName()))
                continue;
            folder.setFlags(folder.getFlags()
                            & ~CDBFileFlag::Flags(CDBFileFlag::Visible | CDBFileFlag::Virtual
                                                  | CDBFileFlag::NameConflict | CDBFileFlag::InvalidPathName));
            folder.setCurrentVersionIDInFS(0);
            folder.setFSID(0);
            CEvent event = makeDeleteDirectoryEvent(folder, getEventGroupGlobalID());
            CDBLog log = deletionLog(m_Space, member, event.getEventTimeStamp(), CDBLogType::LT_FolderDeleted);
            log.addMeta(CDBLogMetaType::LMT_FileID, folder.getID());
            log.setDetailString(0, folder.getPath());
            log.setDetailString(1, folder.getName());
            if (!log.insert()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            event.m_Header.setLogID(log.getID());
            if (!insertEventOut(event))
                return KL_EXIT_PROCESSING(Error);
            if (!folder.commitDB())
                return KL_EXIT_PROCESSING(Error);
            deleted.append(folder);
            if (batchSize > 0 && deleted.size() % batchSize == 0 && !transaction.commitAndBegin())
                return KL_EXIT_PROCESSING(Error);
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }
    if (deleted.isEmpty())
        return KL_EXIT_PROCESSING(Success); // every candidate stays: nothing changed, nothing to announce
    changed = true;
    signalFilesChanged(deleted, Invalidate);
    signalTrashContentChanged(CDBFile(), CDBFile());
    return KL_EXIT_PROCESSING(Success);
}
