// The read-confirmation requests through the real server on a real database:
// the listing's filters, folders and pages, and that confirming a version
// checks everything before it writes.
#include "SpaceMembersApiWorld.h"

using namespace apitest;

namespace {

class ReadConfirmationsApiTest : public SpaceMembersApiTest
{
protected:
    void SetUp() override
    {
        SpaceMembersApiTest::SetUp();
        // Space 12: /a.txt, /sub/deep/b.txt, /c.txt with versions 3 and an
        // unconfirmed one, /d.txt with two versions; alice and bob make 12
        // pairs of version and member.
        ASSERT_TRUE(addFile(5, 12, kVisible, QStringLiteral("/"), QStringLiteral("a.txt"), 50));
        ASSERT_TRUE(addFile(7, 12, kVisible | kDirectory, QStringLiteral("/"), QStringLiteral("sub")));
        ASSERT_TRUE(addFile(8, 12, kVisible | kDirectory, QStringLiteral("/sub/"), QStringLiteral("deep")));
        ASSERT_TRUE(addFile(9, 12, kVisible, QStringLiteral("/sub/deep/"), QStringLiteral("b.txt"), 90));
        ASSERT_TRUE(addFile(10, 12, kVisible, QStringLiteral("/"), QStringLiteral("c.txt")));
        ASSERT_TRUE(addVersion(100, 12, 10, 3));
        ASSERT_TRUE(addVersion(101, 12, 10, 0));
        ASSERT_TRUE(addFile(11, 12, kVisible, QStringLiteral("/"), QStringLiteral("d.txt")));
        ASSERT_TRUE(addVersion(110, 12, 11, 1));
        ASSERT_TRUE(addVersion(111, 12, 11, 2));
        // A folder whose name holds LIKE wildcards must not widen the match.
        ASSERT_TRUE(addFile(12, 12, kVisible | kDirectory, QStringLiteral("/"), QStringLiteral("s%")));
        // bob confirmed a.txt and b.txt.
        ASSERT_TRUE(confirm(1, 5, 50, 50));
        ASSERT_TRUE(confirm(2, 9, 90, 50));
        invalidate();
    }

    static bool confirm(quint32 id, quint32 file, quint32 version, quint32 user)
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_readconfirmation (ID, SpaceID, FileID, VersionID, "
                                                "UserID, ConfirmationTime) VALUES (?, 12, ?, ?, ?, 1.7e12)"),
                                 {id, file, version, user});
    }
    static QList<quint32> versions(const QVariantMap& reply)
    {
        QList<quint32> result;
        for (const QVariant& row : reply.value(QStringLiteral("confirmations")).toList())
            result.append(row.toMap().value(QStringLiteral("versionId")).toUInt());
        return result;
    }
    static int versionRows() { return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_version")).toInt(); }
};

} // namespace

TEST_F(ReadConfirmationsApiTest, listingFiltersFoldersAndPages)
{
    // No filter: the confirmed rows only.
    const QVariantMap confirmed = json(call("/api/getReadConfirmations?spaceId=12"));
    EXPECT_EQ(confirmed.value(QStringLiteral("totalConfirmations")).toInt(), 2);
    EXPECT_EQ(versions(confirmed), (QList<quint32>{50, 90}));
    const QVariantMap first = confirmed.value(QStringLiteral("confirmations")).toList().value(0).toMap();
    EXPECT_TRUE(first.value(QStringLiteral("confirmed")).toBool());
    EXPECT_EQ(first.value(QStringLiteral("addressId")).toUInt(), m_World->space(12)->getUser(50)->getAddressID());
    EXPECT_EQ(first.value(QStringLiteral("totalConfirmations")).toInt(), 1);

    // Every version and member: 12 rows, the page from 5 holds the last 7.
    const QVariantMap page = json(call("/api/getReadConfirmations?spaceId=12&filter=all&onlyLatest=false&start=5&limit=10"));
    EXPECT_EQ(page.value(QStringLiteral("totalConfirmations")).toInt(), 12);
    EXPECT_EQ(page.value(QStringLiteral("confirmations")).toList().size(), 7);
    EXPECT_FALSE(page.value(QStringLiteral("confirmations")).toList().value(0).toMap().contains(
        QStringLiteral("totalConfirmations")));
    EXPECT_EQ(json(call("/api/getReadConfirmations?spaceId=12&filter=all&start=50")).value(QStringLiteral("confirmations")),
              QVariant(QVariantList()));

    // The unconfirmed version of c.txt counts after its highest number.
    const QVariantMap c = json(call("/api/getReadConfirmations?spaceId=12&filter=unconfirmed&fileId=10&addressId=" +
                                    QByteArray::number(m_World->space(12)->getUser(22)->getAddressID())));
    ASSERT_EQ(versions(c), QList<quint32>{101});
    EXPECT_EQ(c.value(QStringLiteral("confirmations")).toList().first().toMap().value(QStringLiteral("versionNo")).toInt(), 4);

    // A folder lists its files at any depth; a name with wildcards only
    // itself; an unknown id nothing.
    EXPECT_EQ(versions(json(call("/api/getReadConfirmations?spaceId=12&filter=all&fileId=7"))), (QList<quint32>{90, 90}));
    EXPECT_EQ(versions(json(call("/api/getReadConfirmations?spaceId=12&filter=all&fileId=12"))), QList<quint32>());
    EXPECT_EQ(versions(json(call("/api/getReadConfirmations?spaceId=12&filter=all&fileId=999"))), QList<quint32>());
    EXPECT_EQ(versions(json(call("/api/getReadConfirmations?spaceId=12&filter=all&fileSearch=DEEP"))),
              (QList<quint32>{90, 90}));
}

TEST_F(ReadConfirmationsApiTest, listingRefusals)
{
    struct Case
    {
        QByteArray query;
        int status;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"", 400, 20, "Missing Parameter: 'spaceId'"},
        {"spaceId=12&filter=Confirmed", 400, 21, "Filter must be one of confirmed, unconfirmed, all"},
        {"spaceId=12&addressId=9999", 404, 42, "Invalid Parameter: 'addressId' = 9999"},
        // No Space to look a member up in: the Space's own error.
        {"spaceId=999&addressId=3", 404, 40, "Unknown Space: 999"},
        {"spaceId=999", 404, 40, "Unknown Space: 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.constData());
        const Reply reply = call("/api/getReadConfirmations?" + c.query);
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
    }
}

// Nothing is written for an id that names no version or whose Space is
// gone; a version is confirmed once.
TEST_F(ReadConfirmationsApiTest, sendingChecksBeforeItWrites)
{
    ASSERT_TRUE(addFile(30, 77, kVisible, QStringLiteral("/"), QStringLiteral("orphan.txt"), 300));
    invalidate();
    const int rows = versionRows();
    struct Case
    {
        QByteArray body;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"{}", 20, "Missing Parameter: 'id'"},
        {"{\"id\":4242}", 21, "Invalid Parameter: 'id' = 4242"},
        {"{\"id\":300}", 40, "Unknown Space: 77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const Reply reply = post("/api/sendReadConfirmation", c.body);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
    }
    EXPECT_EQ(error(call("/api/sendReadConfirmation?id=50")), 2);
    EXPECT_EQ(error(get("/web/getReadConfirmations?spaceId=12")), 50);
    EXPECT_EQ(versionRows(), rows);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 300")).toDouble(), 0.0);

    EXPECT_EQ(post("/api/sendReadConfirmation", "{\"id\":50}").m_Body, QByteArray("{ \"result\" : true }"));
    EXPECT_NE(CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 50")).toDouble(), 0.0);
    const Reply again = post("/api/sendReadConfirmation", "{\"id\":50}");
    EXPECT_EQ(error(again), 21);
    EXPECT_EQ(message(again), QStringLiteral("File has already been opened."));
    EXPECT_EQ(versionRows(), rows);
}
