#include "RecordTestSupport.h"
#include "db/CDBAPI.h"
#include "support/CTestStatementTrace.h"

namespace {

class CDBAPICommentsTest : public CRecordTest
{
protected:
    static unsigned int addComment(unsigned int spaceID, unsigned int fileID, const QByteArray& globalID,
                                   qint64 createMs)
    {
        unsigned int id = 0;
        EXPECT_TRUE(CDBAPI().insertComment(spaceID, fileID, 0, 1, QDateTime::fromMSecsSinceEpoch(createMs, Qt::UTC),
                                           CDBCommentFlag::None, globalID, QStringLiteral("text"), id));
        return id;
    }
    // A publication row; times in milliseconds (0 for none).
    static void addPublication(unsigned int id, unsigned int spaceID, unsigned int versionID, double expiry,
                               double deleted)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, "
                                        "PublisherID, PublishTime, ExpiryTime, DeleteTime, PublishName) VALUES (%1, "
                                        "%2, %3, %3, 1, 1.0, %4, %5, 'p')")
                             .arg(id)
                             .arg(spaceID)
                             .arg(versionID)
                             .arg(expiry, 0, 'f', 1)
                             .arg(deleted, 0, 'f', 1)));
    }
    static QList<unsigned int> ids(CDBQuery query)
    {
        QList<unsigned int> result;
        while (query.next())
            result.append(query.valueAsUInt(QStringLiteral("ID")));
        return result;
    }
};

} // namespace

TEST_F(CDBAPICommentsTest, aNullGlobalIDIsStoredEmptyAndOnlyOnce)
{
    CDBAPI api;
    unsigned int id = 0;
    ASSERT_TRUE(api.insertComment(1, 0, 0, 1, QDateTime::currentDateTimeUtc(), CDBCommentFlag::None, QByteArray(),
                                  QStringLiteral("hi"), id));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_comment WHERE GlobalID IS NOT NULL AND length(GlobalID) = 0")).toInt(), 1);

    unsigned int second = 7;
    EXPECT_FALSE(api.insertComment(1, 0, 0, 1, QDateTime::currentDateTimeUtc(), CDBCommentFlag::None, QByteArray(),
                                   QStringLiteral("again"), second));
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(ids(api.getCommentByGlobalID(QByteArray())), QList<unsigned int>{id});
}

TEST_F(CDBAPICommentsTest, newCommentsCountCreationsAndDeletionsInTheWindow)
{
    CDBAPI api;
    const unsigned int created = addComment(1, 0, "a", 1500);
    const unsigned int createdAndDeleted = addComment(1, 0, "b", 1200);
    const unsigned int olderDeleted = addComment(1, 0, "c", 500);
    addComment(1, 0, "d", 2500);   // after the window
    addComment(1, 9, "e", 1500);   // a file comment
    ASSERT_TRUE(api.setCommentDeleted(createdAndDeleted, 2, QDateTime::fromMSecsSinceEpoch(1800, Qt::UTC)));
    Q_UNUSED(created)
    Q_UNUSED(olderDeleted)

    const QDateTime from = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC);
    EXPECT_EQ(api.getNewCommentsBetweenTimestamps(1, from, to), 3u);

    // One created before the window and deleted within it counts once.
    ASSERT_TRUE(api.setCommentDeleted(olderDeleted, 2, QDateTime::fromMSecsSinceEpoch(1100, Qt::UTC)));
    EXPECT_EQ(api.getNewCommentsBetweenTimestamps(1, from, to), 4u);
}

TEST_F(CDBAPICommentsTest, aDeletedCommentKeepsNoText)
{
    CDBAPI api;
    const unsigned int id = addComment(1, 0, "a", 1000);
    ASSERT_TRUE(api.setCommentDeleted(id, 4, QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC)));
    CDBQuery query = api.getCommentByID(id);
    ASSERT_TRUE(query.next());
    EXPECT_TRUE(query.isNull(QStringLiteral("Comment")));
    EXPECT_EQ(query.valueAsUInt(QStringLiteral("DeleterID")), 4u);
    EXPECT_EQ(query.valueAsDouble(QStringLiteral("DeleteTime")), 2000.0);
    EXPECT_TRUE(api.setCommentDeleted(999, 4, QDateTime::currentDateTimeUtc()));
}

TEST_F(CDBAPICommentsTest, readMarksKeepOtherBits)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, CreateTime, "
                                    "Flags, GlobalID) VALUES (1, 3, 0, 1, 0.0, 4, 'x'), (2, 0, 0, 1, 0.0, 0, 'y')")));
    ASSERT_TRUE(CDBAPI().markCommentsAsRead(1));
    ASSERT_TRUE(CDBAPI().markCommentsAsRead(1));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_comment WHERE GlobalID = 'x'")).toUInt(), 5u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_comment WHERE GlobalID = 'y'")).toUInt(), 0u);
    ASSERT_TRUE(CDBAPI().markFileCommentsAsRead(0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_comment WHERE GlobalID = 'y'")).toUInt(), 1u);
}

TEST_F(CDBAPICommentsTest, fileCommentsComeByVersionThenNewestFirst)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_comment (ID, SpaceID, FileID, VersionID, CreatorID, CreateTime, "
                                    "GlobalID) VALUES (1, 1, 3, 5, 1, 10.0, 'a'), (2, 1, 3, 6, 1, 5.0, 'b'), (3, 1, 3, "
                                    "5, 1, 20.0, 'c'), (4, 1, 4, 5, 1, 1.0, 'd')")));
    EXPECT_EQ(ids(CDBAPI().getCommentsByFileID(3)), (QList<unsigned int>{2, 3, 1}));
    ASSERT_TRUE(CDBAPI().deleteCommentsByFileID(3));
    EXPECT_EQ(count(QStringLiteral("tbl_comment")), 1);
}

TEST_F(CDBAPICommentsTest, activePublicationsAreNeitherDeletedNorExpired)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    addPublication(1, 4, 10, now + 3600000.0, 0.0);   // expires in an hour
    addPublication(2, 4, 11, now - 3600000.0, 0.0);   // expired
    addPublication(3, 4, 12, 0.0, now - 1000.0);      // deleted
    addPublication(4, 9, 13, 0.0, 0.0);               // never expires, other Space

    CDBAPI api;
    EXPECT_EQ(ids(api.getPublishBySpaceIDs({4}, CDBGlobal::LIMIT_1000, 0)), QList<unsigned int>{1});
    EXPECT_EQ(ids(api.getPublishBySpaceIDs({4, 9}, CDBGlobal::LIMIT_None, 0)), (QList<unsigned int>{1, 4}));
    EXPECT_EQ(ids(api.getPublishBySpaceIDs({4, 9}, CDBGlobal::LIMIT_1000, 1)), QList<unsigned int>{4});
    EXPECT_TRUE(api.isVersionPublished(10));
    EXPECT_FALSE(api.isVersionPublished(11));
    EXPECT_FALSE(api.isVersionPublished(12));
    EXPECT_FALSE(api.isVersionPublished(99));
    EXPECT_EQ(ids(api.getPublishByVersionID(11, false)), QList<unsigned int>{2});
    EXPECT_EQ(ids(api.getPublishByFileID(12, true)), QList<unsigned int>{});
    EXPECT_EQ(ids(api.getPublishByFileID(12, false)), QList<unsigned int>{3});
}

TEST_F(CDBAPICommentsTest, publicationPagesWriteOneSpaceAsAPlaceholder)
{
    CTestStatementTrace trace;
    CDBAPI api;
    api.getPublishBySpaceIDs({4}, CDBGlobal::LIMIT_1000, 0);
    api.getPublishBySpaceIDs({4, 9}, CDBGlobal::LIMIT_1000, 17);
    api.getPublishBySpaceIDs({4}, CDBGlobal::LIMIT_One, 0);
    const QString active = QStringLiteral("((DeleteTime = 0.0) AND ((ExpiryTime = 0.0) OR (ExpiryTime > ?)))");
    EXPECT_EQ(trace.statements(),
              (QStringList{QStringLiteral("SELECT * FROM tbl_publishedversion WHERE SpaceID = ?  AND %1 ORDER BY ID "
                                          "ASC LIMIT ?")
                               .arg(active),
                           QStringLiteral("SELECT * FROM tbl_publishedversion WHERE SpaceID IN (4, 9)  AND %1 AND ID "
                                          "> ? ORDER BY ID ASC LIMIT ?")
                               .arg(active),
                           QStringLiteral("SELECT * FROM tbl_publishedversion WHERE SpaceID = ?  AND %1 LIMIT ?")
                               .arg(active)}));
}

TEST_F(CDBAPICommentsTest, notificationMessagesKeepTheirColumnsApart)
{
    CDBAPI api;
    ASSERT_TRUE(api.insertMessage(7, 3, 10, 20, 30, 40, 1, QStringLiteral("s"), QStringLiteral("m"),
                                  QStringLiteral("r")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT RegistrationID || ',' || SpaceID || ',' || FileID || ',' || VersionID || "
                                    "',' || CommentID || ',' || NotificationType || ',' || Type || ',' || Subject "
                                    "|| MessageText || Receivers FROM tbl_notificationmessage"))
                  .toString(),
              QStringLiteral("7,10,20,30,40,3,1,smr"));

    ASSERT_TRUE(api.insertMessage(0, 1, 0, 0, 0, 0, 1, QStringLiteral("s"), QString(), QStringLiteral("r")));
    ASSERT_TRUE(api.insertMessage(0, 1, 5, 0, 0, 0, 1, QStringLiteral("s"), QString(), QStringLiteral("r")));
    ASSERT_TRUE(api.insertMessage(2, 1, 0, 0, 0, 0, 1, QStringLiteral("s"), QString(), QStringLiteral("r")));
    ASSERT_TRUE(api.deleteOldEntriesInNotificationMessageTable());
    EXPECT_EQ(count(QStringLiteral("tbl_notificationmessage")), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_notificationmessage WHERE RegistrationID = 0 AND SpaceID "
                                    "= 0"))
                  .toInt(),
              0);
}
