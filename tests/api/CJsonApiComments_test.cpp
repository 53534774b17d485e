// The comment requests through the real server on a real database: what the
// lists show of deleted comments and hidden creators, the order of the
// checks, and that adding and removing answer after their event group.
#include "SpaceMembersApiWorld.h"

#include "events/CEventWrapper.h"

#include <QDateTime>

using namespace apitest;

namespace {

class CommentsApiTest : public SpaceMembersApiTest
{
protected:
    void SetUp() override
    {
        SpaceMembersApiTest::SetUp();
        ASSERT_TRUE(addFile(5, 12, kVisible, QStringLiteral("/"), QStringLiteral("a.txt"), 50));
        ASSERT_TRUE(addFile(6, 12, kVisible, QStringLiteral("/"), QStringLiteral("quiet.txt"), 60));
        ASSERT_TRUE(addFile(20, 14, kVisible, QStringLiteral("/"), QStringLiteral("c.txt"), 200));
        // On a.txt: bob's comment, then alice's that was deleted. On c.txt
        // in Space 14, where alice sees no members: bob's. On Space 12
        // itself: alice's.
        ASSERT_TRUE(addComment(1, 12, 5, 50, 60, 0, QStringLiteral("from bob")));
        ASSERT_TRUE(addComment(2, 12, 5, 50, 32, 32, QStringLiteral("gone")));
        ASSERT_TRUE(addComment(3, 14, 20, 200, 62, 0, QStringLiteral("hidden")));
        ASSERT_TRUE(addComment(4, 12, 0, 0, 32, 0, QStringLiteral("about the Space")));
        invalidate();
    }

    static bool addComment(quint32 id, quint32 space, quint32 file, quint32 version, quint32 creator,
                           quint32 deleter, const QString& text)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_comment (ID, SpaceID, FileID, VersionID, CreatorID, DeleterID, CreateTime, "
                           "GlobalID, Comment) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, space, file, version, creator, deleter, 1.5e12 + id, QByteArray::number(id).rightJustified(32, 'C'),
             text});
    }
};

} // namespace

TEST_F(CommentsApiTest, listsShowDeletedCommentsWithoutTextAndHiddenCreatorsWithoutAddress)
{
    const QVariantList comments = parsed(call("/api/getComments?fileId=5")).toList();
    ASSERT_EQ(comments.size(), 2);
    QMap<quint32, QVariantMap> byId;
    for (const QVariant& comment : comments)
        byId.insert(comment.toMap().value(QStringLiteral("commentId")).toUInt(), comment.toMap());
    const QVariantMap bobs = byId.value(1);
    EXPECT_EQ(bobs.value(QStringLiteral("text")).toString(), QStringLiteral("from bob"));
    EXPECT_FALSE(bobs.contains(QStringLiteral("deleted")));
    EXPECT_NE(bobs.value(QStringLiteral("creator")).toString(), QStringLiteral("Anonymous"));
    EXPECT_NE(bobs.value(QStringLiteral("creatorAddressId")).toUInt(), 0u);
    EXPECT_EQ(QDateTime::fromString(bobs.value(QStringLiteral("created")).toString(), Qt::ISODate).toMSecsSinceEpoch(),
              qint64(1.5e12) + 1);
    const QVariantMap gone = byId.value(2);
    EXPECT_TRUE(gone.value(QStringLiteral("deleted")).toBool());
    EXPECT_FALSE(gone.contains(QStringLiteral("text")));

    const QVariantList hidden = parsed(call("/api/getComments?fileId=20")).toList();
    ASSERT_EQ(hidden.size(), 1);
    const QVariantMap anonymous = hidden.first().toMap();
    EXPECT_EQ(anonymous.value(QStringLiteral("creator")).toString(), QStringLiteral("Anonymous"));
    EXPECT_FALSE(anonymous.contains(QStringLiteral("creatorAddressId")));
    // The badge keeps initials, of the name the Space shows for him.
    EXPECT_FALSE(anonymous.value(QStringLiteral("initials")).toString().isEmpty());

    EXPECT_EQ(call("/api/getComments?fileId=6").m_Body, "[  ]");
    const Reply unknown = call("/api/getComments?fileId=999");
    EXPECT_EQ(unknown.m_Status, 404);
    EXPECT_EQ(error(unknown), 43);

    const QVariantList space = parsed(call("/api/getSpaceComments?spaceId=12")).toList();
    ASSERT_EQ(space.size(), 1);
    EXPECT_EQ(space.first().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("about the Space"));
    EXPECT_EQ(call("/api/getSpaceComments?spaceId=777").m_Body, "[  ]");
    EXPECT_EQ(message(call("/api/getSpaceComments")), QStringLiteral("Missing Parameter: 'spaceId'"));
}

// Each refusal comes from its own check, in order, and none queues an event.
TEST_F(CommentsApiTest, checksRunInOrderAndRefusalsQueueNothing)
{
    struct Case
    {
        const char* request;
        QByteArray body;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"addSpaceComment", "{\"comment\":\"x\"}", 20, "Missing Parameter: 'spaceId'"},
        // The rights come before the text: an unknown Space with no text.
        {"addSpaceComment", "{\"spaceId\":999,\"comment\":\"\"}", 30, "Insufficient rights"},
        {"addSpaceComment", "{\"spaceId\":12}", 20, "Missing Parameter: 'comment'"},
        {"addComment", "{\"fileId\":999,\"comment\":\"x\"}", 43, "File not found"},
        {"removeComment", "{}", 20, "Missing Parameter: 'commentId'"},
        {"removeComment", "{\"commentId\":77}", 21, "Invalid Parameter: 'commentId' = 77"},
        {"setLastViewTime", "{}", 20, "Missing Parameter: 'spaceId'"},
        {"setLastViewTime", "{\"spaceId\":999}", 40, "Unknown Space: 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const Reply reply = post("/api/" + QByteArray(c.request), c.body);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
    }
    EXPECT_EQ(error(call("/api/addComment?fileId=5&comment=x")), 2);
    EXPECT_FALSE(events(12)->hasNext(CGuiEventManager::PS_All));
}

// The comment answers with its stored row once the group is processed; the
// members to notify never include the commenter; a refused group is error 1.
TEST_F(CommentsApiTest, addingAndRemovingAnswerAfterTheirGroup)
{
    {
        const std::unique_ptr<OpenRequest> open =
            postOpen("/api/addComment", "{\"fileId\":5,\"comment\":\"new one\",\"notifyMembers\":true}");
        const CEvent event = takeEvent();
        EXPECT_EQ(event.m_SetCommentDataEvent.getComment(), QStringLiteral("new one"));
        EXPECT_EQ(event.m_SetCommentDataEvent.getEmailUsers(), QStringList{QStringLiteral("bob")});
        EXPECT_FALSE(waitUntil([&]() { return open->m_Closed; }, 200));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_comment (ID, SpaceID, FileID, VersionID, CreatorID, CreateTime, GlobalID, "
                           "Comment) VALUES (10, 12, 5, 50, 32, 1.6e12, ?, 'new one')"),
            {event.m_SetCommentDataEvent.getCommentGlobalID()}));
        events()->complete(event, true);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 200);
        EXPECT_TRUE(open->json().value(QStringLiteral("result")).toBool());
        EXPECT_EQ(open->json().value(QStringLiteral("comment")).toMap().value(QStringLiteral("commentId")).toUInt(), 10u);
    }
    {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/addSpaceComment", "{\"spaceId\":12,\"comment\":\"x\"}");
        const CEvent event = takeEvent();
        EXPECT_TRUE(event.m_SetCommentDataEvent.getEmailUsers().isEmpty());
        events()->complete(event, false);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 500);
        EXPECT_EQ(open->json().value(QStringLiteral("error")).toInt(), 1);
    }
    {
        // Any comment of the Space, not only the user's own.
        const std::unique_ptr<OpenRequest> open = postOpen("/api/removeComment", "{\"commentId\":1}");
        events()->complete(takeEvent(), true);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->body(), QByteArray("{ \"result\" : true }"));
    }
}

TEST_F(CommentsApiTest, lastViewTimeNeverMovesBack)
{
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(2);
    ASSERT_TRUE(m_World->space(12)->setLastViewTime(later, false));
    EXPECT_TRUE(json(post("/api/setLastViewTime", "{\"spaceId\":12}")).value(QStringLiteral("result")).toBool());
    EXPECT_EQ(m_World->space(12)->getLastViewTime().toMSecsSinceEpoch(), later.toMSecsSinceEpoch());

    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(json(post("/api/setLastViewTime", "{\"spaceId\":14}")).value(QStringLiteral("result")).toBool());
    EXPECT_GE(m_World->space(14)->getLastViewTime().toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
}
