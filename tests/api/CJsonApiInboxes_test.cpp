// Upload inboxes through the real server on a real database: the members'
// requests refuse before any event and answer after their group; the inbox
// page's requests keep the password in a POST body, stop checking after a
// run of wrong passwords and hold only a bounded number of comments.
//
// The test plays the synchroniser: it takes the generated event, writes the
// inbox row the synchroniser would write, and completes the event.
#include "JsonApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CJsonApi.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CHashMd5.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

const QByteArray kInboxGlobalId = QByteArray(32, 'I');

class JsonInboxApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
        settings->setSetting(CSetting::InboxUrl, QStringLiteral("https://inbox.example.invalid"));
        CJsonApi::resetInboxLoginFailures();

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        // 12: alice may do everything; 14: she may only look.
        for (const auto& s : {std::make_pair(12u, 0x7FFu), std::make_pair(14u, 0x001u)}) {
            const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(s.first));
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(m_World->addSpace(s.first, {{QStringLiteral("LocalUser"), 10 + s.first},
                                                    {QStringLiteral("LocalDevice"), 20 + s.first},
                                                    {QStringLiteral("SpaceRoot"), root}}));
            ASSERT_TRUE(m_World->addMember(s.first, 10 + s.first, QStringLiteral("alice"), s.second, 20 + s.first,
                                          QStringLiteral("DEVALICE%1").arg(s.first)));
        }
        m_World->reload();
        ASSERT_TRUE(addFile(1, 12, 5, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(5, 12, 4, QStringLiteral("/"), QStringLiteral("a.txt")));
        ASSERT_TRUE(addFile(7, 12, 5, QStringLiteral("/"), QStringLiteral("drop")));
        ASSERT_TRUE(addFile(2, 14, 5, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(8, 14, 5, QStringLiteral("/"), QStringLiteral("look")));
        CGuiItemCache::instance()->invalidateSpace(12);
        CGuiItemCache::instance()->invalidateSpace(14);
        bool found = false;
        m_SpaceGlobalId = QString::fromLatin1(CSpaceManager::instance()->getGlobalIDForSpace(12, &found));
        ASSERT_TRUE(found);
    }
    void TearDown() override
    {
        CJsonApi::s_InboxLoginClock = nullptr;
        CJsonApi::resetInboxLoginFailures();
        m_World->account()->m_InboxUser = false;
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    // flags: 1 folder, 4 visible.
    static bool addFile(quint32 id, quint32 space, quint32 flags, const QString& path, const QString& name)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                           "VALUES (?, ?, 22, ?, 1.0e12, ?, ?, ?, 0, 0, 0, 0)"),
            {id, space, flags, QByteArray::number(id).rightJustified(32, 'F'), path, name});
    }
    // An inbox on /drop of Space 12 as the synchroniser stores it.
    static bool addInbox(quint32 id, const QByteArray& globalId, const QString& password = QString(),
                         quint32 deleter = 0, double expiry = 0.0)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_inbox (ID, SpaceID, Flags, CreatorID, DeleterID, MaxFileCount, "
                           "MaxFileCountInterval, UploadCount, LastResetDate, MaxFileSize, MaxSize, UploadSize, "
                           "CreateTime, DeleteTime, ExpiryTime, PasswordHash, GlobalID, Path, Description) "
                           "VALUES (?, 12, 0, 22, ?, 4294967295, 2, 3, 2460000, 1000, 5000, 70, 1.7e12, ?, ?, ?, ?, "
                           "'/drop', 'for reports')"),
            {id, deleter, deleter ? 1.7e12 : 0.0, expiry,
             password.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(CHashMd5::hash(password)), globalId});
    }

    // The program runs as the inbox user: the account whose name the
    // "inbox-user" setting holds.
    void becomeInboxUser()
    {
        CSettings::instance()->setSetting(CSetting::InboxUser, m_World->account()->getRegUserName());
        m_World->account()->m_InboxUser = true;
    }
    QList<QByteArray> auth() const { return {"Authorization: Basic " + QByteArray("alice:pw").toBase64()}; }
    Reply post(const QByteArray& path, const QByteArray& json, QList<QByteArray> headers = {}) const
    {
        headers.append("Content-Type: application/json");
        return request("POST", path, headers, json);
    }
    // The "Cookie:" line that sends back the inbox session a reply set.
    static QByteArray sessionOf(const Reply& reply)
    {
        const QByteArray set = reply.header("set-cookie");
        return set.startsWith("InboxSessionID=") ? "Cookie: " + set.left(set.indexOf(';')) : QByteArray();
    }
    QByteArray page(const char* request, const QByteArray& query = QByteArray()) const
    {
        return "/web/" + QByteArray(request) + "?id=" + kInboxGlobalId + query;
    }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
    QString m_SpaceGlobalId;
};

} // namespace

TEST_F(JsonInboxApiTest, createInboxRefusesBeforeAnyEventAndAnswersAfterItsGroup)
{
    struct Case
    {
        QByteArray body;
        int status;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"{}", 404, 43, "Invalid file key"},
        {"{\"folderId\":999}", 404, 43, "Invalid file key"},
        {"{\"folderId\":8}", 400, 3, "Insufficient rights"},
        {"{\"folderId\":7,\"maxFileCountInterval\":\"week\"}", 400, 21, "Unknown interval: 'week'"},
        {"{\"folderId\":7,\"maxFileCountInterval\":\"\"}", 400, 21, "Unknown interval: ''"},
        {"{\"folderId\":7,\"maxFileCountInterval\":\"2\"}", 400, 21, "Unknown interval: '2'"},
        // A file is no folder: no event, and the answer says so.
        {"{\"folderId\":5}", 500, 1, "Failed to queue events"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const Reply reply = post("/api/createInbox", c.body, auth());
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
    }
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
    EXPECT_EQ(error(request("GET", "/api/createInbox?folderId=7", auth())), 2);

    {
        const std::unique_ptr<OpenRequest> open = postOpen(
            "/api/createInbox",
            "{\"folderId\":7,\"maxFileCountInterval\":\"Week\",\"maxFileCount\":20,\"password\":\"pw1\"}");
        const CEvent event = takeEvent();
        ASSERT_EQ(event.getEventType(), CEventType::ET_SetInboxData);
        EXPECT_EQ(event.m_SetInboxDataEvent.getMaxFileCountInterval(), 2u);
        EXPECT_EQ(event.m_SetInboxDataEvent.getPasswordHash(), CHashMd5::hash(QStringLiteral("pw1")));
        ASSERT_TRUE(addInbox(3, event.m_SetInboxDataEvent.getGlobalID(), QStringLiteral("pw1")));
        events()->complete(event, true);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        ASSERT_EQ(open->status(), 200);
        const QVariantMap inbox = open->json().value(QStringLiteral("inbox")).toMap();
        EXPECT_EQ(inbox.value(QStringLiteral("id")).toUInt(), 3u);
        EXPECT_EQ(inbox.value(QStringLiteral("path")).toString(), QStringLiteral("/drop"));
        EXPECT_TRUE(inbox.value(QStringLiteral("hasPassword")).toBool());
    }
    {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/createInbox", "{\"folderId\":7}");
        events()->complete(takeEvent(), false);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 500);
        EXPECT_EQ(open->json().value(QStringLiteral("error")).toInt(), 1);
    }
}

TEST_F(JsonInboxApiTest, membersReadChangeAndDeleteAnInboxById)
{
    ASSERT_TRUE(addInbox(4, kInboxGlobalId, QStringLiteral("secret")));
    const Reply unknown = request("GET", "/api/getInbox?id=999", auth());
    EXPECT_EQ(unknown.m_Status, 400);
    EXPECT_EQ(error(unknown), 3);
    EXPECT_EQ(message(unknown), QStringLiteral("Inbox not found"));
    for (const char* name : {"updateInbox", "deleteInbox"}) {
        const Reply reply = post("/api/" + QByteArray(name), "{\"id\":999}", auth());
        EXPECT_EQ(reply.m_Status, 404);
        EXPECT_EQ(error(reply), 44);
        EXPECT_EQ(message(reply), QStringLiteral("Unknown inbox ID"));
    }
    EXPECT_EQ(message(post("/api/updateInbox", "{\"id\":4,\"maxFileCountInterval\":\"year\"}", auth())),
              QStringLiteral("Unknown interval: 'year'"));
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));

    const QVariantMap inbox = json(request("GET", "/api/getInbox?id=4", auth()));
    EXPECT_EQ(inbox.value(QStringLiteral("maxFileCount")).toInt(), -1);
    EXPECT_EQ(inbox.value(QStringLiteral("maxFileCountInterval")).toString(), QStringLiteral("Week"));
    EXPECT_EQ(inbox.value(QStringLiteral("uploadCount")).toInt(), 3);
    EXPECT_EQ(inbox.value(QStringLiteral("maxSize")).toLongLong(), 5000);
    EXPECT_EQ(inbox.value(QStringLiteral("description")).toString(), QStringLiteral("for reports"));
    EXPECT_EQ(inbox.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://inbox.example.invalid/inbox/%1/%2").arg(m_SpaceGlobalId, QString::fromLatin1(kInboxGlobalId)));
    EXPECT_TRUE(inbox.value(QStringLiteral("hasPassword")).toBool());
    EXPECT_EQ(inbox.value(QStringLiteral("space")).toString(), m_World->space(12)->getSpaceName());

    for (const char* name : {"updateInbox", "deleteInbox"}) {
        SCOPED_TRACE(name);
        const std::unique_ptr<OpenRequest> open =
            postOpen("/api/" + QByteArray(name), "{\"id\":4,\"description\":\"new\"}");
        const CEvent event = takeEvent();
        EXPECT_EQ(event.m_SetInboxDataEvent.getGlobalID(), kInboxGlobalId);
        events()->complete(event, true);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 200);
        EXPECT_TRUE(open->json().value(QStringLiteral("result")).toBool());
    }
}

// The page's requests exist only for the inbox user; the login only by POST.
TEST_F(JsonInboxApiTest, pageLoginOpensASessionThatShowsThePublicInbox)
{
    ASSERT_TRUE(addInbox(4, kInboxGlobalId, QStringLiteral("secret")));
    EXPECT_EQ(message(post("/web/loginToInbox", "{\"id\":\"" + kInboxGlobalId + "\",\"password\":\"secret\"}")),
              QStringLiteral("Unknown function"));
    becomeInboxUser();
    const Reply byGet = get(page("loginToInbox", "&password=secret"));
    EXPECT_EQ(error(byGet), 2);
    EXPECT_TRUE(sessionOf(byGet).isEmpty());

    // Before the inbox reaches the database: the page learns why.
    EXPECT_EQ(json(get("/web/getInboxInfo?id=XYZ&spaceId=NOSUCHSPACE")).value(QStringLiteral("status")),
              QStringLiteral("waitingForSpace"));
    const Reply notFound = get("/web/getInboxInfo?id=XYZ&spaceId=" + m_SpaceGlobalId.toLatin1());
    EXPECT_EQ(message(notFound), QStringLiteral("Inbox not found"));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (12, ?, X'00')"), {QByteArray(16, 'e')}));
    EXPECT_EQ(json(get("/web/getInboxInfo?id=XYZ&spaceId=" + m_SpaceGlobalId.toLatin1())).value(QStringLiteral("status")),
              QStringLiteral("synchronizing"));
    EXPECT_EQ(message(post("/web/loginToInbox", "{\"id\":\"XYZ\"}")), QStringLiteral("Unknown inbox"));
    // A password in the URL of a POST is not read.
    EXPECT_EQ(message(post(page("loginToInbox", "&password=secret"), "{\"id\":\"" + kInboxGlobalId + "\"}")),
              QStringLiteral("Wrong password"));

    const Reply wrong = post("/web/loginToInbox", "{\"id\":\"" + kInboxGlobalId + "\",\"password\":\"guess\"}");
    EXPECT_EQ(wrong.m_Status, 400);
    EXPECT_EQ(error(wrong), 51);
    EXPECT_EQ(message(wrong), QStringLiteral("Wrong password"));
    EXPECT_EQ(error(get(page("getInboxInfo"))), 50);

    const Reply login = post("/web/loginToInbox", "{\"id\":\"" + kInboxGlobalId + "\",\"password\":\"secret\"}");
    EXPECT_EQ(login.m_Body, "{ \"result\" : true }");
    const QByteArray session = sessionOf(login);
    ASSERT_FALSE(session.isEmpty());
    const QVariantMap info = json(get(page("getInboxInfo"), {session}));
    EXPECT_EQ(info.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(info.value(QStringLiteral("uploadedFiles")), QVariant(QVariantList()));
    EXPECT_EQ(info.value(QStringLiteral("maxFileCount")).toInt(), -1);
    for (const char* hidden : {"id", "path", "hasPassword", "space"})
        EXPECT_FALSE(info.contains(QString::fromLatin1(hidden))) << hidden;

    // Comments are numbered per session; an empty one gets none.
    EXPECT_EQ(get(page("setInboxComment", "&comment="), {session}).m_Body, "-1");
    for (const char* expected : {"1", "2", "3"})
        EXPECT_EQ(get(page("setInboxComment", "&comment=hello"), {session}).m_Body, expected);
    EXPECT_EQ(error(get(page("setInboxComment", "&comment=hello"))), 50);
}

// Deleted and expired inboxes still open a session (the page then tells
// why), and an inbox without password admits any.
TEST_F(JsonInboxApiTest, pageLoginReportsDeletedAndExpiredInboxes)
{
    becomeInboxUser();
    ASSERT_TRUE(addInbox(4, "DELETED", QString(), 22));
    ASSERT_TRUE(addInbox(5, "EXPIRED", QString(), 0, 1.0e12));
    ASSERT_TRUE(addInbox(6, "OPEN"));
    struct Case
    {
        const char* id;
        const char* message;
    };
    for (const Case& c : {Case{"DELETED", "Inbox has been deleted"}, Case{"EXPIRED", "Inbox expired"}}) {
        SCOPED_TRACE(c.id);
        const Reply login = post("/web/loginToInbox", "{\"id\":\"" + QByteArray(c.id) + "\",\"password\":\"x\"}");
        EXPECT_EQ(error(login), 3);
        EXPECT_EQ(message(login), QString::fromLatin1(c.message));
        EXPECT_FALSE(sessionOf(login).isEmpty());
        EXPECT_EQ(message(get("/web/getInboxInfo?id=" + QByteArray(c.id))), QString::fromLatin1(c.message));
    }
    EXPECT_EQ(post("/web/loginToInbox", "{\"id\":\"OPEN\",\"password\":\"any\"}").m_Body, "{ \"result\" : true }");
}

// Ten wrong passwords from one address within ten minutes stop the checking
// for that inbox, the right password included; other inboxes are not
// affected, and the count ends with its window.
TEST_F(JsonInboxApiTest, pageLoginStopsCheckingAfterARunOfFailures)
{
    becomeInboxUser();
    qint64 now = 1000000;
    CJsonApi::s_InboxLoginClock = [&now]() { return now; };
    ASSERT_TRUE(addInbox(4, kInboxGlobalId, QStringLiteral("secret")));
    ASSERT_TRUE(addInbox(5, "OTHER", QStringLiteral("secret")));
    const QByteArray right = "{\"id\":\"" + kInboxGlobalId + "\",\"password\":\"secret\"}";
    for (int i = 0; i < CJsonApi::c_MaxInboxLoginFailures; ++i) {
        now += 1000;
        EXPECT_EQ(message(post("/web/loginToInbox", "{\"id\":\"" + kInboxGlobalId + "\",\"password\":\"p" +
                                                        QByteArray::number(i) + "\"}")),
                  QStringLiteral("Wrong password"));
    }
    const Reply locked = post("/web/loginToInbox", right);
    EXPECT_EQ(locked.m_Status, 400);
    EXPECT_EQ(error(locked), 51);
    EXPECT_NE(message(locked), QStringLiteral("Wrong password"));
    EXPECT_TRUE(sessionOf(locked).isEmpty());
    EXPECT_EQ(post("/web/loginToInbox", "{\"id\":\"OTHER\",\"password\":\"secret\"}").m_Body, "{ \"result\" : true }");

    // The first failure leaves the window: one attempt is open again.
    now += CJsonApi::c_InboxLoginWindowMs - 9000;
    EXPECT_EQ(post("/web/loginToInbox", right).m_Body, "{ \"result\" : true }");
}

TEST_F(JsonInboxApiTest, aSessionHoldsABoundedNumberOfComments)
{
    becomeInboxUser();
    ASSERT_TRUE(addInbox(6, kInboxGlobalId));
    const QByteArray session = sessionOf(post("/web/loginToInbox", "{\"id\":\"" + kInboxGlobalId + "\"}"));
    ASSERT_FALSE(session.isEmpty());
    for (int i = 1; i <= CJsonApi::c_MaxInboxComments; ++i)
        ASSERT_EQ(get(page("setInboxComment", "&comment=c"), {session}).m_Body, QByteArray::number(i));
    const Reply full = get(page("setInboxComment", "&comment=c"), {session});
    EXPECT_EQ(full.m_Status, 400);
    EXPECT_EQ(error(full), 21);
}
