// Comments on versions and on the Space, and publications of versions.
//
// Comments are added once (a comment read back finds its row) and only
// marked deleted. A publication keeps its row after unpublishing; its
// DeleteTime and DeleterID say that it ended. The published copy on the
// host server is removed only by the device that unpublished: its own
// publication row, already marked here when the user unpublished, is the
// proof, not the device ID in the event header, which any member can write.
#include "sync/CSynchronizer.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "db/CDBTransactionGuard.h"
#include "db/CPublish.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"
#include "sync/CRefusedOwnVersions.h"
#include "transfer/CTransferManager.h"

namespace {

QByteArray orCreator(const QByteArray& attribute, const CEvent& event, bool assertWhenEmpty)
{
    if (!attribute.isEmpty())
        return attribute;
    if (assertWhenEmpty)
        klPrintAssert("false", __FILE__, __LINE__);
    return membership::creatorGlobalID(event).toLatin1();
}

CDBLogFlags::LogFlags entryFlags(const CEvent& event)
{
    return event.m_Header.isLogEvent() ? CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized)
                                       : CDBLogFlags::LogFlags();
}

} // namespace

bool CSynchronizer::fillMemberEntry(CDBLog& entry, const QByteArray& deviceGlobalID, CDBLogType::LogType type,
                                    const CDBFile& file)
{
    CMember member;
    if (!m_Space->getMemberByGlobalDeviceID(QString::fromLatin1(deviceGlobalID), member))
        return refuseEventContent("ok", __FILE__, __LINE__);
    entry.setTimestamp(m_CurrentEvent.getEventTimeStamp());
    entry.setType(type);
    entry.setFlags(entryFlags(m_CurrentEvent));
    entry.setSpaceID(m_Space->getSpaceID());
    entry.setUserID(member.getUserID());
    entry.setDeviceID(member.getDeviceID());
    entry.setAddressID(member.getAddressID());
    entry.setDetailString(0, file.getPath());
    entry.setDetailString(1, file.getName());
    return true;
}

bool CSynchronizer::insertMemberEntry(CDBLog& entry)
{
    if (!entry.insert()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (m_CurrentEvent.m_Header.isGuiOrApiEvent())
        m_CurrentEvent.m_Header.setLogID(entry.getID());
    return true;
}

// ---- Comments ------------------------------------------------------------------------------------

bool CSynchronizer::processSetCommentData()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CSetCommentDataEvent& ev = m_CurrentEvent.m_SetCommentDataEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    if (!checkSender(CRightMap::eFileChange)) {
        // Refused alike by every member; this device keeps its own comment
        // (or its deletion) to send it again once it may.
        if (!keepRefusedOwnEvent())
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    const quint32 spaceID = m_Space->getSpaceID();
    const CEventHeader& header = m_CurrentEvent.m_Header;
    bool ok = false;
    CDBVersion version;
    CDBFile file;
    if (!ev.getVersionGlobalID().isEmpty()) {
        version = CDBVersion::getEntryByGlobalID(ev.getVersionGlobalID(), &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (version == CDBVersion::s_Empty)
            return KL_EXIT_PROCESSING(Skip);
        if (!version.isValid()) {
            klPrintAssert("targetVersion.isValid()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (version.getSpaceID() != spaceID)
            return refuseEventContent("targetVersion.getSpaceID() == spaceID", __FILE__, __LINE__);
        file = CDBFile::getEntryByID(version.getFileID(), &ok);
        if (!ok || !file.isValid()) {
            klPrintAssert("ok && targetFile.isValid()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    } else {
        // A comment on the whole Space: rows that hold only the Space.
        version.setSpaceID(spaceID);
        file.setSpaceID(spaceID);
    }
    const bool spaceComment = version.getID() == 0;

    CDBAPI api;
    CDBQuery comment = api.getCommentByGlobalID(ev.getCommentGlobalID());
    if (!comment.isActive()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const bool exists = comment.next();
    const quint32 commentID = exists ? comment.valueAsUInt(QStringLiteral("ID")) : 0;
    const quint32 commentSpaceID = exists ? comment.valueAsUInt(QStringLiteral("SpaceID")) : 0;
    const bool alreadyDeleted = exists && comment.valueAsDouble(QStringLiteral("DeleteTime")) != 0.0;
    comment.clear();

    if (ev.isCommented()) {
        // Read back after it was applied here, or sent twice.
        if (exists)
            return KL_EXIT_PROCESSING(Success);
        const QByteArray commenter = orCreator(ev.getCommenterID(), m_CurrentEvent, true);

        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        const quint32 commenterDevice =
            m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(commenter), m_CurrentEvent.getUserName());
        unsigned int newID = 0;
        if (!api.insertComment(version.getSpaceID(), version.getFileID(), version.getID(), commenterDevice,
                               ev.getCommentTime(), CDBCommentFlag::Flags(), ev.getCommentGlobalID(),
                               ev.getComment(), newID))
            return KL_EXIT_PROCESSING(Error);

        // A comment new here is news here, whatever device the header names.
        CDBLog entry;
        if (!fillMemberEntry(entry, commenter,
                             spaceComment ? CDBLogType::LT_SpaceCommentCreated : CDBLogType::LT_CommentCreated, file))
            return false;
        entry.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
        entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
        entry.addMeta(CDBLogMetaType::LMT_CommentID, newID);
        entry.setDetailString(2, ev.getComment());
        if (!insertMemberEntry(entry))
            return false;

        if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType())) {
            if (!insertEventOut(m_CurrentEvent))
                return false;
            const QStringList users = ev.getEmailUsers();
            if (!users.isEmpty() && !sendCommentAsEmail(file, version, newID, ev.getComment(), users))
                return m_Status > Skip ? false : KL_EXIT_PROCESSING(Error);
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
        if (spaceComment) {
            emit spaceCommented(spaceID, newID);
        } else {
            emit fileVersionCommented(version.getSpaceID(), version.getFileID(), version.getID(), newID);
            signalVersionChanged(version, MaybeStore);
        }
        return KL_EXIT_PROCESSING(Success);
    }

    if (ev.isUnCommented() && exists) {
        // A comment of another Space is not this event's to delete; one
        // deleted already (this device's own deletion read back) stays as
        // it was marked.
        if (commentSpaceID != spaceID)
            return refuseEventContent("comment.getSpaceID() == spaceID", __FILE__, __LINE__);
        if (alreadyDeleted)
            return KL_EXIT_PROCESSING(Success);
        const QByteArray deleter = membership::creatorGlobalID(m_CurrentEvent).toLatin1();

        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        const quint32 deleterDevice =
            m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(deleter), m_CurrentEvent.getUserName());
        if (!api.setCommentDeleted(commentID, deleterDevice, m_CurrentEvent.getEventTimeStamp()))
            return KL_EXIT_PROCESSING(Error);

        CDBLog entry;
        if (!fillMemberEntry(entry, deleter,
                             spaceComment ? CDBLogType::LT_SpaceCommentDeleted : CDBLogType::LT_CommentDeleted, file))
            return false;
        entry.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
        entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
        entry.addMeta(CDBLogMetaType::LMT_CommentID, commentID);
        if (!insertMemberEntry(entry))
            return false;

        if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) &&
            !insertEventOut(m_CurrentEvent))
            return false;
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
        if (spaceComment) {
            emit spaceUncommented(spaceID, commentID);
        } else {
            emit fileVersionUncommented(version.getSpaceID(), version.getFileID(), version.getID(), commentID);
            signalVersionChanged(version, MaybeStore);
        }
        return KL_EXIT_PROCESSING(Success);
    }

    // Neither, or the deletion of a comment never seen here.
    return KL_EXIT_PROCESSING(Success);
}

// ---- Publishing ----------------------------------------------------------------------------------

bool CSynchronizer::processSetPublishData()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CSetPublishDataEvent& ev = m_CurrentEvent.m_SetPublishDataEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    const bool publish = ev.isPublished();
    const bool unpublish = !publish && ev.isUnPublished();
    const bool metaChange = !publish && !unpublish && (ev.hasPublishExpiryTime() || ev.hasPublishFlags());
    // Unpublishing is also for those who may delete versions for good.
    const bool senderAllowed =
        unpublish ? checkSender(CRightMap::ERightFlags(),
                                CRightMap::ERightFlags(CRightMap::eFilePublishVersion | CRightMap::eFileDeleteFinally))
                  : checkSender(CRightMap::eFilePublishVersion);
    if (!senderAllowed) {
        // Refused alike by every member; this device keeps its own
        // publication, change or unpublish to send it again once it may.
        if (!keepRefusedOwnPublication())
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    const quint32 spaceID = m_Space->getSpaceID();
    const quint32 localDevice = m_Space->getLocalDeviceID();
    const CEventHeader& header = m_CurrentEvent.m_Header;
    const bool fromInterface = header.isGuiOrApiEvent();
    const bool claimsOwn = header.isOwnReadBackEvent(spaceID);
    CDBTransactionGuard transaction;

    bool ok = false;
    CDBVersion version = CDBVersion::getEntryByGlobalID(ev.getVersionGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (version == CDBVersion::s_Empty) {
        klPrintAssert("!targetVersion.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Skip);
    }
    if (version.getSpaceID() != spaceID)
        return refuseEventContent("targetVersion.getSpaceID() == spaceID", __FILE__, __LINE__);
    bool fileOk = false;
    const CDBFile file = CDBFile::getEntryByID(version.getFileID(), &fileOk);

    QByteArray publisher = ev.getPublisherID();
    if (publisher.isEmpty()) {
        if (publish || ev.isUnPublished())
            klPrintAssert("!ev.isPublished() && !ev.isUnPublished()", __FILE__, __LINE__);
        publisher = membership::creatorGlobalID(m_CurrentEvent).toLatin1();
    }

    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);
    CDBPublishedVersion row = CDBPublishedVersion::getEntryByVersionID(version.getID(), false, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const bool rowEmpty = row == CDBPublishedVersion::s_Empty;

    if (publish) {
        // This device's publication read back: the row it made stands here.
        const bool isOwnReadBack = claimsOwn && !rowEmpty && row.getPublisherID() == localDevice &&
                                   row.getDeleteTimeDouble() == 0.0;
        row.setSpaceID(version.getSpaceID());
        row.setFileID(version.getFileID());
        row.setVersionID(version.getID());
        row.setPublisherID(
            m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(publisher), m_CurrentEvent.getUserName()));
        row.setPublishFlags(ev.getPublishFlags());
        row.setDeleterID(0);
        row.setPublishTime(ev.getPublishTime());
        row.setExpiryTime(ev.getPublishExpiryTime());
        row.setDeleteTime(QDateTime());
        row.setKey(recrypt(ev.getPublishEncryptionKey()));
        row.setShortUrlPath(recrypt(ev.getPublishShortUrlPath()));
        row.setPublishName(ev.getPublishName());
        if (!row.commitDB())
            return KL_EXIT_PROCESSING(Error);

        if (!isOwnReadBack && !publishEntryStands()) {
            CDBLog entry;
            if (!fillMemberEntry(entry, publisher, CDBLogType::LT_VersionPublished, file))
                return false;
            entry.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
            entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
            if (ev.hasPublishExpiryTime())
                entry.addMeta(CDBLogMetaType::LMT_PublishExpiryTime,
                              static_cast<quint64>(CQDateTimeConverter::convertQDateTimeToInt64(row.getExpiryTime())));
            if (ev.hasPublishFlags())
                entry.addMeta(CDBLogMetaType::LMT_PublishFlags, static_cast<quint64>(row.getPublishFlags()));
            if (!insertMemberEntry(entry))
                return false;
        }

        if (fromInterface) {
            if (!fileOk || !file.isValid()) {
                klPrintAssert("ok && targetFile.isValid()", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            const bool atHand = version.getID() == file.getCurrentVersionIDInFS() ||
                                version.getFlags().testFlag(CDBVersionFlag::OfflineArchived) ||
                                checkVersionArchived(version);
            if (!atHand) {
                // The publication waits for its blob; the event is offered
                // again, with this entry's ID in its header, once it is here.
                if (!scheduleDownloadBlob(version, true, true))
                    return m_Status > Skip ? false : KL_EXIT_PROCESSING(Error);
                if (!transaction.commit())
                    return KL_EXIT_PROCESSING(Error);
                m_ScheduleDownloader = true;
                return KL_EXIT_PROCESSING(WaitForDownload);
            }
            if (CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) && !insertEventOut(m_CurrentEvent))
                return false;
        }
    } else if (unpublish) {
        if (rowEmpty) {
            klPrintAssert("!publishedVersion.isEmpty()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Skip);
        }
        // Only the device whose user unpublished removes the public copy;
        // its row was marked when the user did so.
        const bool unpublishedHere = row.getDeleteTimeDouble() != 0.0 && row.getDeleterID() == localDevice;
        const bool isOwnReadBack = claimsOwn && unpublishedHere;
        if (claimsOwn && !unpublishedHere)
            KL_WARNING << "publication of version" << version.getGlobalID()
                       << "was not ended here; its public copy is left to the device that ended it";
        row.setDeleterID(
            m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(publisher), m_CurrentEvent.getUserName()));
        row.setDeleteTime(ev.getPublishTime());
        if (!row.commitDB())
            return KL_EXIT_PROCESSING(Error);

        if (!isOwnReadBack) {
            CDBLog entry;
            if (!fillMemberEntry(entry, publisher, CDBLogType::LT_VersionUnpublished, file))
                return false;
            entry.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
            entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
            if (!insertMemberEntry(entry))
                return false;
        }
        if (fromInterface) {
            if (CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) && !insertEventOut(m_CurrentEvent))
                return false;
            const QList<QByteArray> blob{version.getGlobalID()};
            CTransferManager::instance()->cancelBlobUploads(version.getSpaceID(), blob);
            CTransferManager::instance()->cancelDownloads(version.getSpaceID(), blob);
        }
        if (isOwnReadBack &&
            !insertTransferDelete(CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB, version.getGlobalID(),
                                  m_CurrentEvent.storeForDB()))
            return m_Status > Skip ? false : KL_EXIT_PROCESSING(Error);
    } else if (metaChange) {
        if (rowEmpty) {
            klPrintAssert("!publishedVersion.isEmpty()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Skip);
        }
        if (ev.hasPublishFlags())
            row.setPublishFlags(ev.getPublishFlags());
        if (ev.hasPublishExpiryTime())
            row.setExpiryTime(ev.getPublishExpiryTime());
        if (!row.commitDB())
            return KL_EXIT_PROCESSING(Error);

        if (!claimsOwn) {
            CDBLog entry;
            if (!fillMemberEntry(entry, membership::creatorGlobalID(m_CurrentEvent).toLatin1(),
                                 CDBLogType::LT_VersionPublishMetaChanged, file))
                return false;
            entry.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
            entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
            if (ev.hasPublishExpiryTime())
                entry.addMeta(CDBLogMetaType::LMT_PublishExpiryTime,
                              static_cast<quint64>(CQDateTimeConverter::convertQDateTimeToInt64(row.getExpiryTime())));
            if (ev.hasPublishFlags())
                entry.addMeta(CDBLogMetaType::LMT_PublishFlags, static_cast<quint64>(row.getPublishFlags()));
            if (!insertMemberEntry(entry))
                return false;
        }
        if (fromInterface && CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) &&
            !insertEventOut(m_CurrentEvent))
            return false;
    }

    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);
    if (publish)
        emit fileVersionPublished(row);
    else if (unpublish)
        emit fileVersionUnpublished(version.getSpaceID(), version.getFileID(), version.getID());
    else if (metaChange)
        emit fileVersionPublishMetaChanged(row);
    signalVersionChanged(version, MaybeStore);
    return KL_EXIT_PROCESSING(Success);
}

bool CSynchronizer::publishEntryStands() const
{
    // A publication that waited for its blob comes again with the ID of the
    // entry written on its first pass; that entry is reused, not doubled.
    const CEventHeader& header = m_CurrentEvent.m_Header;
    if (!header.isGuiOrApiEvent() || header.getLogID() == 0)
        return false;
    bool ok = false;
    const CDBLog entry = CDBLog::getEntryByID(header.getLogID(), false, &ok);
    return ok && entry.getID() == header.getLogID() && entry.getType() == CDBLogType::LT_VersionPublished &&
           entry.getSpaceID() == m_Space->getSpaceID() && entry.getDeviceID() == m_Space->getLocalDeviceID();
}

// ---- Own publications the log refused for want of rights ------------------------------------------

bool CSynchronizer::keepRefusedOwnPublication()
{
    if (!m_SenderLackedRights || !isOwnEventAppliedHere(0))
        return true;
    CSetPublishDataEvent& ev = m_CurrentEvent.m_SetPublishDataEvent;
    if (ev.isPublished() || !ev.isUnPublished()) {
        // A link password stays on the device that set it and never reaches
        // the log: the event read back has none, and sent again it would put
        // the public copy up without the password asked for, or leave the
        // link's password as it was while the others read it changed.
        if (ev.hasPublishFlags() &&
            (!ev.isPublished() || ev.getPublishFlags().testFlag(CPublish::P_PasswordProtected))) {
            KL_WARNING << "own publication change of version" << ev.getVersionGlobalID()
                       << "refused by the log for want of rights; not kept: its link password cannot be sent again";
            return true;
        }
        return keepRefusedOwnEvent();
    }

    // An unpublish: the others keep the publication, and its public copy
    // stays on the server, since only a taken-in unpublish removes it. So
    // this device shows the publication as they do, with words that its
    // unpublish waits, until that goes out again and is taken in.
    const quint32 spaceID = m_Space->getSpaceID();
    const quint32 localDevice = m_Space->getLocalDeviceID();
    bool ok = false;
    const CDBVersion version = CDBVersion::getEntryByGlobalID(ev.getVersionGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (version == CDBVersion::s_Empty || version.getSpaceID() != spaceID ||
        version.getFlags().testFlag(CDBVersionFlag::Deleted) ||
        version.getFlags().testFlag(CDBVersionFlag::DeleteInProgress))
        return true;
    CDBPublishedVersion row = CDBPublishedVersion::getEntryByVersionID(version.getID(), false, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    // The person's unpublish is what stands here: the row this device ended
    // at the event's time.
    if (row == CDBPublishedVersion::s_Empty || row.getDeleteTimeDouble() == 0.0 ||
        row.getDeleterID() != localDevice ||
        row.getDeleteTime().toMSecsSinceEpoch() != ev.getPublishTime().toMSecsSinceEpoch())
        return true;
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (!refusedOwnVersions::keepEvent(spaceID, m_CurrentEvent.hashEvent(), m_CurrentEvent.storeForDB()))
        return false;
    row.setDeleterID(0);
    row.setDeleteTime(QDateTime());
    if (!row.commitDB() || !transaction.commit())
        return false;
    KL_WARNING << "own unpublish of version" << version.getGlobalID()
               << "refused by the log for want of rights; the version stays published until it is sent again";
    emit fileVersionPublished(row);
    signalVersionChanged(version, MaybeStore);
    return true;
}

bool CSynchronizer::refusedOwnPublicationWaits(CEvent& event, bool& hold)
{
    hold = false;
    CSetPublishDataEvent& ev = event.m_SetPublishDataEvent;
    if (!ev.isPublished())
        return true;
    bool ok = false;
    CDBVersion version = CDBVersion::getEntryByGlobalID(ev.getVersionGlobalID(), &ok);
    const CDBFile file = ok ? CDBFile::getEntryByID(version.getFileID(), &ok) : CDBFile();
    if (!ok || !version.isValid(true) || !file.isValid(true)) {
        klPrintAssert("ok && targetVersion.isValid() && targetFile.isValid()", __FILE__, __LINE__);
        return false;
    }
    // The message builder copies the blob out for the public copy: the
    // publication waits until the blob is at hand, as the person's did.
    const bool atHand = version.getID() == file.getCurrentVersionIDInFS() ||
                        version.getFlags().testFlag(CDBVersionFlag::OfflineArchived) ||
                        checkVersionArchived(version);
    if (atHand)
        return true;
    hold = true;
    if (!CTransferManager::instance()->downloadBlob(m_Space->getSpaceID(), version.getResourceID(), version.getSize(),
                                                    CTransferTypes::DB_TRANSFEROUT_BLOB, CDBTransferLoadFlag::Flags(),
                                                    false))
        KL_CRITICAL << "failed to schedule download blob" << version;
    m_ScheduleDownloader = true;
    return true;
}

bool CSynchronizer::endRefusedOwnPublicationAgain(CEvent& event, CDBVersion& version)
{
    // Ended here again as the person ended it, so that the unpublish read
    // back, taken in, removes the public copy, once.
    CSetPublishDataEvent& ev = event.m_SetPublishDataEvent;
    bool ok = false;
    version = CDBVersion::getEntryByGlobalID(ev.getVersionGlobalID(), &ok);
    CDBPublishedVersion row =
        ok ? CDBPublishedVersion::getEntryByVersionID(version.getID(), false, &ok) : CDBPublishedVersion();
    if (!ok || row == CDBPublishedVersion::s_Empty) {
        klPrintAssert("ok && !publishedVersion.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    row.setDeleterID(m_Space->getLocalDeviceID());
    row.setDeleteTime(ev.getPublishTime());
    return row.commitDB();
}

void CSynchronizer::signalPublicationEnded(const CDBVersion& version)
{
    const QList<QByteArray> blob{version.getGlobalID()};
    CTransferManager::instance()->cancelBlobUploads(version.getSpaceID(), blob);
    CTransferManager::instance()->cancelDownloads(version.getSpaceID(), blob);
    emit fileVersionUnpublished(version.getSpaceID(), version.getFileID(), version.getID());
    signalVersionChanged(version, MaybeStore);
}
