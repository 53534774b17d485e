// What the synchroniser removes by rule: the trash past its expiry, files
// past their retention period (into the trash), versions beyond the Space's
// server version count, blobs no live version uses, publications of deleted
// versions. And the check after a change whether the offline cache or the
// folder needs a version's blob.
//
// A local copy is removed only through purgeFile, which first proves that
// the file on disk is still the version the row names; an edit not yet
// taken in ends the step with Delay and has its folder scanned, so the edit
// becomes a version of its own instead of being lost.
#include "sync/CSynchronizer.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "sync/COfflineArchiveManager.h"
#include "transfer/CTransferManager.h"

// ---- Trash clean-up ----------------------------------------------------------------------------

bool CSynchronizer::processAutomaticTrashCleanup(bool& changed)
{
    changed = false;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space->getLocalUserRights(true).testFlag(CRightMap::eFileDeleteFinally))
        return KL_EXIT_PROCESSING(Success);
    KL_TRACE << "checking ...";
    m_Status = Success;
    m_EventGroupGlobalID.clear();
    // The deletion goes to every member: the trash time is judged by the
    // server's clock, and nothing is deleted while it is not known.
    QDateTime serverNow;
    if (!m_Space->getAgeRuleTime(serverNow))
        return KL_EXIT_PROCESSING(Success);
    const QDateTime ts = serverNow.toUTC().addDays(-qint64(m_Space->getTrashExpiry()));
    if (!ts.isValid()) {
        klPrintAssert("ts.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    return deleteFromTrash(ts, QString(), changed);
}

// ---- Retention trashing ------------------------------------------------------------------------

bool CSynchronizer::processAutomaticFileTrashing(bool& more)
{
    more = false;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space->getLocalUserRights(true).testFlag(CRightMap::eFileChange))
        return KL_EXIT_PROCESSING(Success);
    KL_TRACE << "checking ...";
    m_Status = Success;
    m_EventGroupGlobalID.clear();
    // The trashing goes to every member: the document dates are judged by
    // the server's clock, and nothing is trashed while it is not known.
    QDateTime serverNow;
    if (!m_Space->getAgeRuleTime(serverNow))
        return KL_EXIT_PROCESSING(Success);
    const QDateTime now = CDBAPI::nowDateTime().toUTC();

    bool ok = false;
    const QList<CDBFile> expired = CDBFile::getList(
        CDBAPI().listFilesWithExpiredDataRetention(m_Space->getSpaceID(), m_Space->getDataRetentionPeriod(),
                                                   serverNow.toLocalTime().date(), CDBGlobal::LIMIT_1000),
        &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    bool delayed = false;
    for (const CDBFile& row : expired) {
        if (!isRunnable())
            return KL_EXIT_PROCESSING(Abort);
        CDBFile source = CDBFile::getEntryByID(row.getID(), &ok);
        if (!ok || !source.isValid(true)) {
            klPrintAssert("ok && source.isValid()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        m_Status = Success;
        if (trashExpiredFile(source, now)) {
            more = true;
            continue;
        }
        // A local edit not yet taken in keeps its file out of the trash for
        // now: once scanned it is a new version with a new document date.
        // The other files need not wait for it.
        if (m_Status != Delay)
            return false;
        delayed = true;
    }
    return KL_EXIT_PROCESSING(delayed ? Delay : Success);
}

bool CSynchronizer::trashExpiredFile(CDBFile& source, const QDateTime& now)
{
    CDBFile target = source;
    target.setFlag(CDBFileFlag::Trashed, true);
    target.setFlag(CDBFileFlag::InvalidPathName, false);
    target.setFlag(CDBFileFlag::Virtual, false);
    target.setFlag(CDBFileFlag::NameConflict, false);
    target.setTrasherID(m_Space->getLocalDeviceID());
    target.setTrashTime(now);
    if (!CDBFileFlag().isValid(target.getFlags())) {
        klPrintAssert("CDBFileFlag().isValid(target.getFlags())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!forcePath(target, false, false))
        return false;
    if (!purgeFile(source))
        return false;
    target.setCurrentVersionIDInFS(0);
    target.setFSID(0);
    return moveFileOrDir(source, target, QString(), 0, source.isTrashed(), true);
}

// ---- Version limits ----------------------------------------------------------------------------

bool CSynchronizer::checkAndHandleDeleteVersionsByVersionLimit(CDBFile& file)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!file.isValid(true)) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Skip);
    }
    const quint32 count = m_Space->getServerVersionCount();
    if (count == 0xFFFFFFFFu || count >= file.getVersionNo())
        return KL_EXIT_PROCESSING(Skip);
    if (count == 0) {
        klPrintAssert("(m_Space->getServerVersionCount() >= 1)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (m_Space->isDataRetentionEnabled()) {
        klPrintAssert("!m_Space->isDataRetentionEnabled()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    bool ok = false;
    const QList<CDBVersion> surplus = CDBVersion::getList(
        CDBAPI().getRemainingVersionsByVersionLimit(
            file.getID(), count, CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_NotDeletedNorDeleting, true)),
        &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    QList<CDBVersion> handled;
    const auto announce = [&]() {
        if (handled.isEmpty())
            return;
        signalPathChanged(file, MaybeStore);
        signalVersionsChanged(handled, MaybeStore);
    };
    for (CDBVersion version : surplus) {
        if (!isRunnable()) {
            announce();
            return KL_EXIT_PROCESSING(Abort);
        }
        // The local folder may still hold this older version; it goes (or
        // the step waits for a local edit) before the version is deleted.
        if (file.getCurrentVersionIDInFS() == version.getID() && !purgeFile(file)) {
            announce();
            return false;
        }
        const QDateTime deleteTime = CDBAPI::nowDateTime().toUTC();
        version.setDeleteTime(deleteTime);
        version.setDeleterID(m_Space->getLocalDeviceID());
        version.setFlag(CDBVersionFlag::DeleteInProgress, true);

        CDBTransactionGuard transaction;
        if (!transaction.begin() || !version.commitDB()) {
            announce();
            return KL_EXIT_PROCESSING(Error);
        }
        CEvent event = makeDeleteFileVersionEvent(version, getEventGroupGlobalID(), version.getDeleteTime());
        CMember member;
        if (!m_Space->getMemberByGlobalDeviceID(QString::fromLatin1(event.getUserGlobalID()), member)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            announce();
            return KL_EXIT_PROCESSING(Error);
        }
        CDBLog log;
        log.setTimestamp(event.getEventTimeStamp());
        log.setType(CDBLogType::LT_VersionDeleted);
        log.setSpaceID(m_Space->getSpaceID());
        log.setUserID(member.getUserID());
        log.setDeviceID(member.getDeviceID());
        log.setAddressID(member.getAddressID());
        log.addMeta(CDBLogMetaType::LMT_FileID, file.getID());
        log.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
        log.setDetailString(0, file.getPath());
        log.setDetailString(1, file.getName());
        if (!log.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            announce();
            return KL_EXIT_PROCESSING(Error);
        }
        event.m_Header.setLogID(log.getID());
        if (!insertEventOut(event)) {
            announce();
            return false;
        }
        const QByteArray resourceID = version.getResourceID();
        if (!resourceID.isEmpty() && !CDBAPI().hasNonDeletedVersionsInPackage(resourceID)) {
            CTransferManager::instance()->cancelBlobUploads(m_Space->getSpaceID(), {resourceID});
            CTransferManager::instance()->cancelDownloads(m_Space->getSpaceID(), {resourceID});
        }
        if (!transaction.commit()) {
            announce();
            return KL_EXIT_PROCESSING(Error);
        }
        handled.append(version);
    }
    announce();
    return KL_EXIT_PROCESSING(Success);
}

bool CSynchronizer::checkAndHandleDeleteVersionsByVersionLimit()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const quint32 count = m_Space->getServerVersionCount();
    if (count == 0xFFFFFFFFu)
        return KL_EXIT_PROCESSING(Skip);
    if (m_Space->isDataRetentionEnabled()) {
        klPrintAssert("!m_Space->isDataRetentionEnabled()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    bool ok = false;
    QList<CDBFile> files = CDBFile::getList(
        CDBAPI().getFileEntriesByMinimumVersionNo(m_Space->getSpaceID(), count,
                                                  CDBFileFlag().getFlagFilter(CDBFileFlag::FF_Files, true)),
        &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    bool failed = false;
    for (CDBFile& file : files) {
        if (!isRunnable())
            return KL_EXIT_PROCESSING(Abort);
        // One file that cannot be handled now does not hold up the others.
        if (!checkAndHandleDeleteVersionsByVersionLimit(file))
            failed = true;
    }
    return KL_EXIT_PROCESSING(failed ? Error : Success);
}

// ---- Blobs and publications of deleted versions ------------------------------------------------

bool CSynchronizer::checkAndHandleDeleteBlobOnServer(CDBVersion& version)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!version.getFlags().testFlag(CDBVersionFlag::Deleted)) {
        klPrintAssert("version.isDeleted()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const QByteArray resourceID = version.getResourceID();
    if (resourceID.isEmpty()) {
        // A delayed version never reached the server: no blob to delete.
        KL_INFO << "a deleted version without a blob on the server:" << version.getID();
        return KL_EXIT_PROCESSING(Skip);
    }
    CDBQuery query = CDBAPI().getFileVersionsByResourceIDAsc(
        resourceID, CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_NotDeleted, true));
    if (!query.isActive()) {
        klPrintAssert("query.checkRows(CDBQuery::NoneOrMore)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!query.next() && !insertTransferDelete(CTransferTypes::DB_TRANSFERDEL_BLOB, resourceID, QByteArray()))
        return false;
    return KL_EXIT_PROCESSING(Success);
}

bool CSynchronizer::deletePublishedVersion(bool sendUnpublish, const CDBVersion& version)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const CDeleteFileVersionEvent& ev = m_CurrentEvent.m_DeleteFileVersionEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Error);
    QByteArray deleter = ev.getVersionDeleterID();
    if (deleter.isEmpty()) {
        klPrintAssert("false", __FILE__, __LINE__);
        deleter = m_CurrentEvent.getUserGlobalID();
    }
    bool ok = false;
    CDBPublishedVersion published = CDBPublishedVersion::getEntryByVersionID(version.getID(), false, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (published.getID() == 0)
        return true;
    published.setDeleterID(
        m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(deleter), m_CurrentEvent.getUserName()));
    published.setDeleteTime(ev.getVersionDeleteTime());
    if (!published.commitDB())
        return KL_EXIT_PROCESSING(Error);
    if (!sendUnpublish)
        return true;

    CEvent unpublish(CEventType::ET_SetPublishData);
    unpublish.m_Header.initHeader(version.getSpaceID());
    CSetPublishDataEvent& e = unpublish.m_SetPublishDataEvent;
    e.setVersionGlobalID(version.getGlobalID());
    e.setPublishName(published.getPublishName());
    e.setPublishTime(ev.getVersionDeleteTime());
    e.setPublisherID(deleter);
    e.setUnPublished(true);
    return insertTransferDelete(CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB, version.getGlobalID(),
                                unpublish.storeForDB());
}

// ---- Offline downloads -------------------------------------------------------------------------

bool CSynchronizer::checkAndHandleDownloadOfflineAvailableVersion(CDBFile& file, CDBVersion& version)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!file.isValid(true)) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!version.isValid(true)) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const CSpace::Phase phase = m_Space->getPhase();
    const CDBVersionFlag::Flags flags = version.getFlags();
    if (!file.isDirectory() && (phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) &&
        !flags.testFlag(CDBVersionFlag::Archived) && !flags.testFlag(CDBVersionFlag::OfflineArchived) &&
        COfflineArchiveManager::checkPackageRequired(static_cast<unsigned int>(m_Space->getSpaceFlags()),
                                                     version.getID(), file.getCurrentVersionID(),
                                                     file.getCurrentVersionIDInFS(), file.getFlags(), flags) &&
        !scheduleDownloadBlob(version, false, false))
        return false;
    return KL_EXIT_PROCESSING(Success);
}

// ---- Re-encryption -----------------------------------------------------------------------------

QByteArray CSynchronizer::recrypt(const QByteArray& data)
{
    if (data.isEmpty())
        return data;
    CLocalCrypter crypter;
    const auto running = []() { return CTask::isApplicationRunning(); };
    QByteArray plain;
    if (!crypter.decrypt(running, data, plain))
        return data;
    QByteArray encrypted;
    if (!crypter.encrypt(running, plain, encrypted))
        return data;
    return encrypted;
}
