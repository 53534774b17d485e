// The events with which the operations tell the other members what the local
// user changed, their queueing, and the activity entries, comments and
// notification mails that go with them.
#include "sync/CFSDBOperations.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "sync/CFSDBOperationsSources.h"

#include <QCoreApplication>

bool AFSDBOperationsSources::sendEmail(int type, quint32 spaceID, quint32 fileID, quint32 versionID,
                                       quint32 commentID, const QString& subject, const QString& text,
                                       const QStringList& receivers, bool scheduleNow)
{
    Q_UNUSED(type)
    Q_UNUSED(fileID)
    Q_UNUSED(versionID)
    Q_UNUSED(commentID)
    Q_UNUSED(subject)
    Q_UNUSED(text)
    Q_UNUSED(scheduleNow)
    KL_INFO << "notification mails cannot be queued yet; Space" << spaceID << "receivers" << receivers.size();
    return false;
}

namespace {

// A device's global ID in the Space as the bytes an event carries.
QByteArray deviceGlobalID(CSpace* space, quint32 deviceID)
{
    if (!space)
        return QByteArray();
    return space->getDeviceGlobalIDByDeviceID(deviceID).toLatin1();
}

} // namespace

// ---- Builders --------------------------------------------------------------------------------------

CEvent CFSDBOperations::makeCreateDirectoryEvent(const CDBFile& file, CSpace* space,
                                                 const QByteArray& eventGroupGlobalID)
{
    if (eventGroupGlobalID.isEmpty()) {
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    CEvent event(CEventType::ET_CreateDirectory);
    event.m_Header.initHeader(file.getSpaceID());
    event.m_Header.setEventGroupGlobalID(eventGroupGlobalID);
    CCreateDirectoryEvent& e = event.m_CreateDirectoryEvent;
    e.setPath(file.getPath());
    e.setName(file.getName());
    e.setAttributes(file.getAttributes());
    e.setPermissions(CFilePermissions(static_cast<int>(file.getPermissions()) & 0x7077));
    e.setFileCreateTime(file.getCreateTime());
    e.setFileCreatorID(deviceGlobalID(space, file.getCreatorID()));
    e.setTrashed(file.isTrashed());
    e.setFileTrashTime(file.isTrashed() ? file.getTrashTime() : QDateTime());
    if (file.isTrashed())
        e.setFileTrasherID(deviceGlobalID(space, file.getTrasherID()));
    return event;
}

CEvent CFSDBOperations::makeCreateFileVersionEvent(bool isNewFile, const CDBFile& file, const CDBVersion& version,
                                                   const CDBVersion& parentVersion, CSpace* space,
                                                   const QByteArray& eventGroupGlobalID)
{
    if (eventGroupGlobalID.isEmpty()) {
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    CEvent event(isNewFile ? CEventType::ET_CreateFileVersion : CEventType::ET_NewFileVersion);
    event.m_Header.initHeader(file.getSpaceID());
    event.m_Header.setEventGroupGlobalID(eventGroupGlobalID);
    CCreateFileVersionEvent& e = event.m_CreateFileVersionEvent;
    e.setPath(file.getPath());
    e.setName(file.getName());
    e.setFileGlobalID(file.getGlobalID());
    e.setVersionGlobalID(version.getGlobalID());
    e.setParentVersionGlobalID(parentVersion.getGlobalID());
    e.setSize(version.getSize());
    e.setFingerPrint(version.getFingerprint());
    e.setFileCreateTime(file.getCreateTime());
    e.setVersionCreateTime(version.getCreateTime());
    e.setFileTrashTime(file.getTrashTime());
    e.setFileCreatorID(deviceGlobalID(space, file.getCreatorID()));
    if (file.isTrashed())
        e.setFileTrasherID(deviceGlobalID(space, file.getTrasherID()));
    e.setVersionCreatorID(deviceGlobalID(space, version.getCreatorID()));
    e.setAttributes(file.getAttributes());
    e.setPermissions(CFilePermissions(static_cast<int>(file.getPermissions()) & 0x7077));
    e.setCompressed(version.getFlags().testFlag(CDBVersionFlag::Compressed));
    e.setTrashed(file.isTrashed());
    e.setResourceGlobalID(version.getResourceID());
    return event;
}

CEvent CFSDBOperations::makeSetCurrentFileVersionEvent(const CDBVersion& version,
                                                       const QByteArray& eventGroupGlobalID,
                                                       const QList<CDBVersion>& conflictedVersions)
{
    if (eventGroupGlobalID.isEmpty()) {
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    CEvent event(CEventType::ET_SetCurrentFileVersion);
    event.m_Header.initHeader(version.getSpaceID());
    event.m_Header.setEventGroupGlobalID(eventGroupGlobalID);
    CSetCurrentFileVersionEvent& e = event.m_SetCurrentFileVersionEvent;
    e.setVersionGlobalID(version.getGlobalID());
    e.setChangeTime(QDateTime::currentDateTimeUtc());
    if (!conflictedVersions.isEmpty()) {
        QList<QByteArray> ids;
        for (const CDBVersion& conflicted : conflictedVersions)
            ids.append(conflicted.getGlobalID());
        e.setConflictedVersionGlobalIDs(ids);
    }
    return event;
}

CEvent CFSDBOperations::makeMoveFileOrDirEvent(const CDBFile& source, const CDBFile& target, const CPath& deletePath,
                                               unsigned int deletePathCount, CSpace* space,
                                               const QByteArray& eventGroupGlobalID)
{
    if (eventGroupGlobalID.isEmpty()) {
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    if (!(source.isValid() && target.isValid())) {
        klPrintAssert("source.isValid() && target.isValid()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    const QString deletePathText = deletePath.isEmpty() ? QString() : deletePath.absolutePathAndName(false, false);
    if (!target.isDirectory()) {
        CEvent event(CEventType::ET_MoveFile);
        event.m_Header.initHeader(target.getSpaceID());
        event.m_Header.setEventGroupGlobalID(eventGroupGlobalID);
        CMoveFileEvent& e = event.m_MoveFileEvent;
        e.setPath(source.getPath());
        e.setName(source.getName());
        e.setFileGlobalID(source.getGlobalID());
        e.setSourceTrashed(source.isTrashed());
        e.setTargetTrashed(target.isTrashed());
        if (source.getName() != target.getName())
            e.setNewName(target.getName());
        if (source.getPath() != target.getPath())
            e.setNewPath(target.getPath());
        if (target.isTrashed()) {
            e.setFileTrashTime(target.getTrashTime());
            e.setFileTrasherID(deviceGlobalID(space, target.getTrasherID()));
        }
        e.setDeletePath(deletePathText);
        e.setDeletePathCount(deletePathCount);
        return event;
    }
    CEvent event(CEventType::ET_MoveDirectory);
    event.m_Header.initHeader(target.getSpaceID());
    event.m_Header.setEventGroupGlobalID(eventGroupGlobalID);
    CMoveDirectoryEvent& e = event.m_MoveDirectoryEvent;
    e.setPath(source.getPath());
    e.setName(source.getName());
    e.setSourceTrashed(source.isTrashed());
    e.setTargetTrashed(target.isTrashed());
    e.setFileCreateTime(target.getCreateTime());
    e.setFileCreatorID(deviceGlobalID(space, target.getCreatorID()));
    e.setAttributes(target.getAttributes());
    e.setPermissions(CFilePermissions(static_cast<int>(target.getPermissions()) & 0x7077));
    if (source.getName() != target.getName())
        e.setNewName(target.getName());
    if (source.getPath() != target.getPath())
        e.setNewPath(target.getPath());
    if (target.isTrashed()) {
        e.setFileTrashTime(target.getTrashTime());
        e.setFileTrasherID(deviceGlobalID(space, target.getTrasherID()));
    }
    e.setDeletePath(deletePathText);
    e.setDeletePathCount(deletePathCount);
    return event;
}

CEvent CFSDBOperations::makeDeleteFileVersionEvent(const CDBVersion& version, const QByteArray& eventGroupGlobalID,
                                                   const QDateTime& deleteTime)
{
    if (eventGroupGlobalID.isEmpty()) {
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    if (!deleteTime.isValid()) {
        klPrintAssert("deleteTime.isValid()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    CEvent event(CEventType::ET_DeleteFileVersion);
    event.m_Header.initHeader(version.getSpaceID());
    event.m_Header.setEventGroupGlobalID(eventGroupGlobalID);
    CDeleteFileVersionEvent& e = event.m_DeleteFileVersionEvent;
    e.setVersionGlobalID(version.getGlobalID());
    e.setVersionDeleteTime(deleteTime);
    e.setVersionDeleterID(event.getUserGlobalID());
    return event;
}

CEvent CFSDBOperations::makeDeleteDirectoryEvent(const CDBFile& file, const QByteArray& eventGroupGlobalID)
{
    if (eventGroupGlobalID.isEmpty()) {
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    if (!file.isValid()) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    if (!file.isDirectory()) {
        klPrintAssert("file.isDirectory()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    CEvent event(CEventType::ET_DeleteDirectory);
    event.m_Header.initHeader(file.getSpaceID());
    event.m_Header.setEventGroupGlobalID(eventGroupGlobalID);
    event.m_DeleteDirectoryEvent.setPath(file.getPath());
    event.m_DeleteDirectoryEvent.setName(file.getName());
    return event;
}

CEvent CFSDBOperations::makeCreateCommentEvent(const CDBVersion& version, const QByteArray& eventGroupGlobalID,
                                               const QDateTime& createTime, const QString& comment,
                                               const QStringList& emailUsers)
{
    if (eventGroupGlobalID.isEmpty()) {
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    if (!createTime.isValid()) {
        klPrintAssert("createTime.isValid()", __FILE__, __LINE__);
        return CEvent(CEventType::ET_EndOfStream);
    }
    CEvent event(CEventType::ET_SetCommentData);
    event.m_Header.initHeader(version.getSpaceID());
    event.m_Header.setEventGroupGlobalID(eventGroupGlobalID);
    CSetCommentDataEvent& e = event.m_SetCommentDataEvent;
    e.setComment(comment);
    e.setCommenterID(event.getUserGlobalID());
    e.setCommentTime(createTime);
    e.setCommentGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
    if (!version.getGlobalID().isEmpty())
        e.setVersionGlobalID(version.getGlobalID());
    e.setEmailUsers(emailUsers);
    e.setCommented(true);
    return event;
}

// ---- Sending ---------------------------------------------------------------------------------------

bool CFSDBOperations::insertEventOut(CEvent& event)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!sSpaceManager()->insertEventOut(m_Space, event))
        return KL_EXIT_PROCESSING(Error);
    m_ScheduleMessageBuilder = true;
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::sendCreateFileVersionEvent(bool isNewFile, CDBFile& file, CDBVersion& version,
                                                 const CDBVersion& parentVersion, const CDBLog& parentLog,
                                                 const QString& comment, const QStringList& emailUsers)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CEvent event = makeCreateFileVersionEvent(isNewFile, file, version, parentVersion, m_Space,
                                              getEventGroupGlobalID());
    const QDateTime stamp = event.getEventTimeStamp();
    version.setAddedToSpaceTime(stamp);
    version.setOpenTime(stamp);

    const CCreateFileVersionEvent& e = event.m_CreateFileVersionEvent;
    const QByteArray acting = file.isTrashed() ? e.getFileTrasherID()
                              : isNewFile      ? e.getFileCreatorID()
                                               : e.getVersionCreatorID();
    CMember member;
    if (!m_Space->getMemberByGlobalDeviceID(QString::fromLatin1(acting), member)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    bool documentDateSet = false;
    if (m_Space->isDataRetentionEnabled()) {
        const QDate date = stamp.date();
        if (date.isValid()) {
            file.setDocumentMonth(static_cast<unsigned int>(date.month()));
            file.setDocumentYear(static_cast<unsigned int>(date.year()));
            documentDateSet = true;
        }
    }

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);
    if (documentDateSet && !file.commitDB())
        return KL_EXIT_PROCESSING(Error);
    if (!version.commitDB())
        return KL_EXIT_PROCESSING(Error);

    CDBLog log;
    log.setSpaceID(m_Space->getSpaceID());
    log.setTimestamp(stamp);
    log.setType(isNewFile ? CDBLogType::LT_FileAdded : CDBLogType::LT_VersionAdded);
    log.setUserID(member.getUserID());
    log.setDeviceID(member.getDeviceID());
    log.setAddressID(member.getAddressID());
    log.setParentLogID(parentLog.getID());
    log.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
    log.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
    if (file.getCurrentVersionID() != 0)
        log.addMeta(CDBLogMetaType::LMT_CurrentVersionID, file.getCurrentVersionID());
    log.setDetailString(0, file.getPath());
    log.setDetailString(1, file.getName());
    if (!log.insert()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    event.m_Header.setLogID(log.getID());
    if (!insertEventOut(event))
        return false;
    if (!comment.isEmpty() && !createAndSendComment(file, version, parentLog, stamp, comment, emailUsers))
        return KL_EXIT_PROCESSING(Error);
    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);
    if (m_Space->isReadConfirmationEnabled())
        m_ScheduleReadConfirmation = true;
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::createAndSendComment(const CDBFile& file, const CDBVersion& version, const CDBLog& parentLog,
                                           const QDateTime& createTime, const QString& comment,
                                           const QStringList& emailUsers)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CEvent event = makeCreateCommentEvent(version, getEventGroupGlobalID(), createTime, comment, emailUsers);
    if (!event.isValid())
        return KL_EXIT_PROCESSING(Error);
    const CSetCommentDataEvent& e = event.m_SetCommentDataEvent;
    CMember member;
    if (!m_Space->getMemberByGlobalDeviceID(QString::fromLatin1(e.getCommenterID()), member)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);
    unsigned int commentID = 0;
    if (!CDBAPI().insertComment(m_Space->getSpaceID(), version.getFileID(), version.getID(), member.getDeviceID(),
                                e.getCommentTime(), CDBCommentFlag::Flags(), e.getCommentGlobalID(),
                                e.getComment(), commentID))
        return KL_EXIT_PROCESSING(Error);

    CDBLog log;
    log.setSpaceID(m_Space->getSpaceID());
    log.setTimestamp(event.getEventTimeStamp());
    log.setType(CDBLogType::LT_CommentCreated);
    log.setUserID(member.getUserID());
    log.setDeviceID(member.getDeviceID());
    log.setAddressID(member.getAddressID());
    log.setParentLogID(parentLog.getID());
    log.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
    log.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
    log.addMeta(CDBLogMetaType::LMT_CommentID, commentID);
    log.setDetailString(0, file.getPath());
    log.setDetailString(1, file.getName());
    log.setDetailString(2, comment);
    if (!log.insert()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    event.m_Header.setLogID(log.getID());
    if (!insertEventOut(event))
        return false;
    if (!emailUsers.isEmpty() && !sendCommentAsEmail(file, version, commentID, comment, emailUsers))
        return KL_EXIT_PROCESSING(Error);
    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::sendCommentAsEmail(const CDBFile& file, const CDBVersion& targetVersion, quint32 commentID,
                                         const QString& comment, const QStringList& users)
{
    // A comment on the whole Space is a version record holding only its
    // Space ID.
    const bool spaceComment = targetVersion.getID() == 0;
    if (spaceComment ? targetVersion.getSpaceID() == 0 : !targetVersion.isValid()) {
        klPrintAssert("targetVersion.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!commentID) {
        klPrintAssert("commentID", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (comment.isEmpty()) {
        klPrintAssert("!comment.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (users.isEmpty()) {
        klPrintAssert("!users.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    bool found = false;
    const QString spaceName = sSpaceManager()->getSpaceNameForSpace(targetVersion.getSpaceID(), &found);
    if (!found) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    QString subject;
    QString body;
    if (targetVersion.getID() != 0) {
        CDBFile target = file;
        if (target.getID() == 0) {
            bool ok = false;
            target = CDBFile::getEntryByID(targetVersion.getFileID(), &ok);
            if (!ok || !target.isValid()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
        }
        QString place = target.getName();
        if (target.getPath() != QLatin1String("/")) {
            CPath full(target.getPath());
            full.append(CPath(QStringList{target.getName()}));
            place = full.absolutePathAndName();
        }
        subject = tr("Keldarine notification for file %1 in Space %2").arg(target.getName(), spaceName);
        body = tr("Space:\t%1\nFile:\t%2\n\n").arg(spaceName, place) + comment;
    } else {
        subject = tr("Keldarine notification in Space %2").arg(spaceName);
        body = tr("Space:\t%1\n\n").arg(spaceName) + comment;
    }
    if (!CFSDBOperationsSourcesService::current()->sendEmail(1, targetVersion.getSpaceID(), targetVersion.getFileID(),
                                                             targetVersion.getID(), commentID, subject, body, users,
                                                             true))
        return KL_EXIT_PROCESSING(Error);
    return KL_EXIT_PROCESSING(Success);
}
