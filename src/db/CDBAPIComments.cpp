// Comments, publications of versions and notification e-mails waiting to be
// sent. Comments and publications are never removed when deleted: they get
// a deletion time and the deleting device, and go only with their file or
// Space.
#include "db/CDBAPI.h"

#include "db/CDBStatement.h"
#include "kernel/CGlobal.h"

using CDBStatement::exec;
using CDBStatement::numbers;
using CDBStatement::run;
using CDBStatement::time;

namespace {

const QString kActive =
    QStringLiteral("((DeleteTime = 0.0) AND ((ExpiryTime = 0.0) OR (ExpiryTime > ?)))");

} // namespace

// ---- Notification messages ------------------------------------------------------

CDBQuery CDBAPI::getAllMessagesAsc(unsigned int registrationID)
{
    return run(QStringLiteral("SELECT * FROM tbl_notificationmessage WHERE RegistrationID = ? ORDER BY ID ASC"),
               {registrationID});
}

bool CDBAPI::insertMessage(unsigned int registrationID, unsigned int notificationType, unsigned int spaceID,
                           unsigned int fileID, unsigned int versionID, unsigned int commentID, unsigned int type,
                           QString subject, QString messageText, QString receivers)
{
    return exec(QStringLiteral("INSERT INTO tbl_notificationmessage(RegistrationID, SpaceID, FileID, VersionID, "
                               "CommentID, NotificationType, Type, Subject, MessageText, Receivers) VALUES (?, ?, ?, "
                               "?, ?, ?, ?, ?, ?, ?)"),
                {registrationID, spaceID, fileID, versionID, commentID, notificationType, type, subject,
                 messageText, receivers});
}

bool CDBAPI::updateMessageReceiversByID(unsigned int id, QString receivers)
{
    return exec(QStringLiteral("UPDATE tbl_notificationmessage SET Receivers = ? WHERE ID = ?"), {receivers, id});
}

bool CDBAPI::deleteMessage(unsigned int id)
{
    return deleteRowsByID(QStringLiteral("tbl_notificationmessage"), QStringLiteral("ID"), id, QString());
}

bool CDBAPI::deleteOldEntriesInNotificationMessageTable()
{
    return CDBStatement::execPlain(
        QStringLiteral("DELETE FROM tbl_notificationmessage WHERE RegistrationID = 0 AND SpaceID = 0"));
}

// ---- Comments -------------------------------------------------------------------

bool CDBAPI::insertComment(unsigned int spaceID, unsigned int fileID, unsigned int versionID, unsigned int creatorID,
                           const QDateTime& createTime, const CDBCommentFlag::Flags& flags,
                           const QByteArray& globalID, const QString& comment, unsigned int& id)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO tbl_comment (SpaceID, FileID, VersionID, "
                                                         "CreatorID, CreateTime, Flags, GlobalID, Comment) VALUES (?, "
                                                         "?, ?, ?, ?, ?, ?, ?)"),
                                          &prepared);
    if (!prepared) {
        id = 0;
        return false;
    }
    const QVariantList values{spaceID, fileID, versionID, creatorID, time(createTime), unsigned(flags),
                              CDBStatement::orEmpty(globalID), QVariant(comment)};
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query.executeAndGetLastInsertID(id);
}

CDBQuery CDBAPI::getCommentByGlobalID(const QByteArray& globalID)
{
    return run(QStringLiteral("SELECT * FROM tbl_comment WHERE GlobalID = ?"), {CDBStatement::orEmpty(globalID)});
}

CDBQuery CDBAPI::getCommentByID(unsigned int id)
{
    return getRowsByIDAsc(QStringLiteral("tbl_comment"), QStringLiteral("ID"), id, QString(), CDBGlobal::LIMIT_None,
                          0);
}

CDBQuery CDBAPI::getCommentsByFileID(unsigned int fileID)
{
    return run(QStringLiteral("SELECT * FROM tbl_comment WHERE FileID = ? ORDER BY VersionID DESC, CreateTime DESC"),
               {fileID});
}

CDBQuery CDBAPI::getSpaceCommentsByID(unsigned int spaceID)
{
    return run(QStringLiteral("SELECT * FROM tbl_comment WHERE SpaceID = ? AND FileID = 0 AND VersionID = 0 ORDER BY "
                              "CreateTime DESC"),
               {spaceID});
}

CDBQuery CDBAPI::getCommentsBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                       unsigned int lastSeenID)
{
    return getRowsByIDsAsc(QStringLiteral("tbl_comment"), QStringLiteral("SpaceID"), spaceIDs, QString(), limit,
                           lastSeenID);
}

unsigned int CDBAPI::getNewCommentsBetweenTimestamps(unsigned int spaceID, const QDateTime& from, const QDateTime& to)
{
    const QVariant start = time(from);
    const QVariant end = time(to);
    CDBQuery query = run(QStringLiteral("SELECT * FROM tbl_comment WHERE SpaceID = ? AND FileID = 0 AND VersionID = 0 "
                                        "AND ((CreateTime BETWEEN ? AND ?) OR (DeleteTime BETWEEN ? AND ?))"),
                         {spaceID, start, end, start, end});
    if (!query.isActive()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return 0;
    }
    const auto within = [&from, &to](const QDateTime& when) { return !when.isNull() && !(when < from) && !(when > to); };
    const auto toDateTime = [](double ms) {
        return ms == 0.0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
    };
    unsigned int total = 0;
    while (query.next()) {
        if (within(toDateTime(query.valueAsDouble(QStringLiteral("CreateTime"), nullptr, true))))
            ++total;
        if (query.valueAsUInt(QStringLiteral("DeleterID"), nullptr, true) != 0 &&
            within(toDateTime(query.valueAsDouble(QStringLiteral("DeleteTime"), nullptr, true))))
            ++total;
    }
    return total;
}

CDBQuery CDBAPI::getCommentsBetweenTimestamps(const QSet<unsigned int>& spaceIDs, const QDateTime& from,
                                              const QDateTime& to)
{
    const QVariant start = time(from);
    const QVariant end = time(to);
    return run(QStringLiteral("SELECT * FROM tbl_comment WHERE SpaceID IN (%1) AND ((CreateTime BETWEEN ? AND ?) OR "
                              "(DeleteTime BETWEEN ? AND ?))")
                   .arg(numbers(spaceIDs)),
               {start, end, start, end});
}

bool CDBAPI::setCommentDeleted(unsigned int id, unsigned int deleterID, const QDateTime& deleteTime)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_comment SET DeleteTime = ?, DeleterID = ?, Comment = ? WHERE ID = ?"), &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, time(deleteTime));
    query.bindValue(1, deleterID);
    // A deleted comment keeps no text.
    query.bindValue(2, QString());
    query.bindValue(3, id);
    return query.execute() && query.checkRows(CDBQuery::ZeroOrOne);
}

bool CDBAPI::markCommentsAsRead(unsigned int spaceID)
{
    return exec(QStringLiteral("UPDATE tbl_comment SET Flags = Flags | ? WHERE SpaceID = ?"),
                {unsigned(CDBCommentFlag::Read), spaceID});
}

bool CDBAPI::markFileCommentsAsRead(unsigned int fileID)
{
    return exec(QStringLiteral("UPDATE tbl_comment SET Flags = Flags | ? WHERE FileID = ?"),
                {unsigned(CDBCommentFlag::Read), fileID});
}

bool CDBAPI::deleteCommentsByFileID(unsigned int fileID)
{
    return deleteRowsByID(QStringLiteral("tbl_comment"), QStringLiteral("FileID"), fileID, QString());
}

// ---- Publications ---------------------------------------------------------------

CDBQuery CDBAPI::getAllPublishedFiles(unsigned int registrationID)
{
    return run(QStringLiteral("SELECT p.* FROM tbl_publishedversion p, tbl_space s WHERE s.RegistrationID = ? AND s.ID "
                              "= p.SpaceID"),
               {registrationID});
}

bool CDBAPI::updatePublishedFileKeyAndURL(unsigned int id, const QByteArray& key, const QByteArray& shortUrlPath)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_publishedversion SET Key = ?, ShortUrlPath = ? WHERE ID = ?"), &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, key);
    query.bindValue(1, shortUrlPath);
    query.bindValue(2, id);
    query.markSecret(0);
    return query.execute();
}

bool CDBAPI::deletePublishByFileID(unsigned int fileID)
{
    return deleteRowsByID(QStringLiteral("tbl_publishedversion"), QStringLiteral("FileID"), fileID, QString());
}

CDBQuery CDBAPI::getPublishByVersionID(unsigned int versionID, bool activeOnly)
{
    if (!activeOnly)
        return getRowsByIDAsc(QStringLiteral("tbl_publishedversion"), QStringLiteral("VersionID"), versionID,
                              QString(), CDBGlobal::LIMIT_None, 0);
    return run(QStringLiteral("SELECT * FROM tbl_publishedversion WHERE VersionID = ? AND %1").arg(kActive),
               {versionID, now()});
}

CDBQuery CDBAPI::getPublishByFileID(unsigned int fileID, bool activeOnly)
{
    if (!activeOnly)
        return getRowsByIDAsc(QStringLiteral("tbl_publishedversion"), QStringLiteral("FileID"), fileID, QString(),
                              CDBGlobal::LIMIT_None, 0);
    return run(QStringLiteral("SELECT * FROM tbl_publishedversion WHERE FileID = ? AND %1").arg(kActive),
               {fileID, now()});
}

bool CDBAPI::isVersionPublished(unsigned int versionID)
{
    // A failed statement counts as published: nothing is removed on a guess.
    return getPublishByVersionID(versionID, true).getRows() != 0;
}

CDBQuery CDBAPI::getPublishBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                      unsigned int lastSeenID)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_publishedversion WHERE SpaceID %1 ")
                            .arg(CDBStatement::idCondition(spaceIDs));
    statement += QStringLiteral(" AND ") + kActive;
    QVariantList values;
    if (spaceIDs.size() == 1)
        values.append(spaceIDs.first());
    values.append(now());
    if (lastSeenID != 0) {
        statement += QStringLiteral(" AND ID > ?");
        values.append(lastSeenID);
    }
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY ID ASC");
    if (limit > 0) {
        statement += QStringLiteral(" LIMIT ?");
        values.append(static_cast<int>(limit));
    }
    return run(statement, values);
}

CDBQuery CDBAPI::getPublishedVersionsBetweenTimestamps(const QSet<unsigned int>& spaceIDs, const QDateTime& from,
                                                       const QDateTime& to)
{
    const QVariant start = time(from);
    const QVariant end = time(to);
    return run(QStringLiteral("SELECT * FROM tbl_publishedversion WHERE SpaceID IN (%1) AND ((PublishTime BETWEEN ? "
                              "AND ?) OR (DeleteTime BETWEEN ? AND ?) OR (ExpiryTime BETWEEN ? AND ?))")
                   .arg(numbers(spaceIDs)),
               {start, end, start, end, start, end});
}
