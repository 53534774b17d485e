// The session operations of the response base, driven through real requests
// on a 127.0.0.1 port: logins, their values, logouts, inbox visitors, and a
// web-GUI client that keeps a browser's login across a restart.
#include "ApiTestWorld.h"

#include "RegServerCom/ALoginAccount.h"
#include "api/CHttpResponse.h"
#include "api/CWebSessions.h"
#include "db/CDBAPI.h"
#include "db/CDBInbox.h"
#include "kernel/CSettings.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"
#include "platform/json/CJson.h"
#include "support/CLoopbackResponder.h"
#include "support/CTestDatabase.h"
#include "support/CTestSpaces.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace apitest;

namespace {

// Answers "/files/<what>" with what the session operations made of the
// request, as JSON: login, none, check, logout, inbox (?pw=<hash>), quit.
class SessionProbe : public CHttpResponse
{
public:
    SessionProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
        : CHttpResponse(request, response, api)
    {
        const QString what = request->url().path().section(QLatin1Char('/'), 2, 2);
        QVariantMap answer;
        if (what == QLatin1String("login")) {
            const bool created = createSession(QStringLiteral("api"), CWebSessions::kSessionCookie);
            if (created)
                setSessionValue(CWebSessions::AccessProtectionSettings, true);
            answer.insert(QStringLiteral("created"), created);
            answer.insert(QStringLiteral("access"), getSessionValue(CWebSessions::AccessProtectionSettings));
        } else if (what == QLatin1String("none")) {
            answer.insert(QStringLiteral("created"), createSession(QStringLiteral("none"), CWebSessions::kSessionCookie));
        } else if (what == QLatin1String("check")) {
            answer.insert(QStringLiteral("valid"), validateSession(QStringLiteral("api"), true));
        } else if (what == QLatin1String("logout")) {
            answer.insert(QStringLiteral("result"), invalidateCurrentSession());
        } else if (what == QLatin1String("inbox")) {
            CDBInbox inbox;
            inbox.setGlobalID("INBOX-1");
            inbox.setPasswordHash(QUrlQuery(request->url()).queryItemValue(QStringLiteral("pw")).toLatin1());
            answer.insert(QStringLiteral("valid"), validateInboxSession(inbox));
        } else if (what == QLatin1String("quit")) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        const QByteArray body = CJson::serialize(answer);
        setContentLength(body);
        m_Response->write(body);
    }
};

CHttpApi::Routes probeRoutes()
{
    CHttpApi::Routes routes = CHttpApi::defaultRoutes();
    routes.m_Files = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
        new SessionProbe(request, response, server);
    };
    return routes;
}

QVariantMap answerOf(const Reply& reply)
{
    return CJson::parse(reply.m_Body).toMap();
}

// The cookie header a browser sends back for a Set-Cookie header.
QByteArray browserCookieOf(const Reply& reply)
{
    return "Cookie: " + reply.header("set-cookie").split(';').first();
}

const QByteArray kClearingHeader = "SessionID=; HttpOnly; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/; SameSite=Strict";

class HttpResponseSessionsTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_DB.createSchemaFromCopy());
        ALoginAccount::install(m_Account);
        ApiServerTest::SetUp();
        m_FilesHandler = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
            new SessionProbe(request, response, server);
        };
    }
    void TearDown() override
    {
        ApiServerTest::TearDown();
        ALoginAccount::install(nullptr);
    }

    CTestDatabase m_DB;
    std::shared_ptr<CTestLoginAccount> m_Account = std::make_shared<CTestLoginAccount>();
};

} // namespace

TEST_F(HttpResponseSessionsTest, loginIsFoundInTheSameAnswerAndEndsWithALogout)
{
    const Reply login = get("/files/login", {"User-Agent: Firefox"});
    ASSERT_EQ(login.m_Status, 200);
    EXPECT_EQ(answerOf(login).value(QStringLiteral("created")), QVariant(true));
    EXPECT_EQ(answerOf(login).value(QStringLiteral("access")), QVariant(true));
    const QByteArray setCookie = login.header("set-cookie");
    EXPECT_TRUE(setCookie.startsWith("SessionID=")) << setCookie.constData();
    EXPECT_TRUE(setCookie.endsWith("; HttpOnly; path=/; SameSite=Strict")) << setCookie.constData();
    const QByteArray cookie = browserCookieOf(login);

    const Reply check = get("/files/check", {cookie});
    EXPECT_EQ(answerOf(check).value(QStringLiteral("valid")), QVariant(true));
    EXPECT_FALSE(check.hasHeader("set-cookie"));

    const Reply logout = get("/files/logout", {cookie});
    EXPECT_EQ(answerOf(logout).value(QStringLiteral("result")), QVariant(true));
    EXPECT_EQ(logout.header("set-cookie"), kClearingHeader);

    const Reply after = get("/files/check", {cookie});
    EXPECT_EQ(answerOf(after).value(QStringLiteral("valid")), QVariant(false));
    EXPECT_EQ(after.header("set-cookie"), kClearingHeader);

    const Reply stranger = get("/files/logout", {"Cookie: SessionID=nobody"});
    EXPECT_EQ(answerOf(stranger).value(QStringLiteral("result")), QVariant(false));
    EXPECT_FALSE(stranger.hasHeader("set-cookie"));
}

TEST_F(HttpResponseSessionsTest, preLoginSessionOpensNoApiAccess)
{
    const Reply none = get("/files/none");
    EXPECT_EQ(answerOf(none).value(QStringLiteral("created")), QVariant(true));
    const Reply check = get("/files/check", {browserCookieOf(none)});
    EXPECT_EQ(answerOf(check).value(QStringLiteral("valid")), QVariant(false));
    EXPECT_FALSE(check.hasHeader("set-cookie"));
}

TEST_F(HttpResponseSessionsTest, inboxAdmitsVisitorsByItsPassword)
{
    // Not an inbox user: no inbox sessions at all.
    const Reply refused = get("/files/inbox");
    EXPECT_EQ(answerOf(refused).value(QStringLiteral("valid")), QVariant(false));
    EXPECT_FALSE(refused.hasHeader("set-cookie"));

    m_Account->m_InboxUser = true;
    const Reply visitor = get("/files/inbox");
    EXPECT_EQ(answerOf(visitor).value(QStringLiteral("valid")), QVariant(true));
    EXPECT_TRUE(visitor.header("set-cookie").startsWith("InboxSessionID=")) << visitor.header("set-cookie").constData();
    const Reply again = get("/files/inbox", {browserCookieOf(visitor)});
    EXPECT_EQ(answerOf(again).value(QStringLiteral("valid")), QVariant(true));
    EXPECT_FALSE(again.hasHeader("set-cookie"));

    // The visitor's session is no login of the web GUI, nor of the inbox
    // once it has a password.
    const QByteArray asApi = "Cookie: SessionID=" + browserCookieOf(visitor).mid(int(strlen("Cookie: InboxSessionID=")));
    EXPECT_EQ(answerOf(get("/files/check", {asApi})).value(QStringLiteral("valid")), QVariant(false));
    const Reply locked = get("/files/inbox?pw=0123abcd", {browserCookieOf(visitor)});
    EXPECT_EQ(answerOf(locked).value(QStringLiteral("valid")), QVariant(false));
    EXPECT_FALSE(locked.hasHeader("set-cookie"));
}

// A program in web-GUI client mode on the database in argv[1], serving the
// session probe on 127.0.0.1 at the port in argv[2] until "/files/quit".
KL_TEST_HELPER(webGuiSessionServer)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    CSettings::instance()->setIsWebGuiClient();
    CTestDatabase database(QString::fromLocal8Bit(argv[1]));
    if (!database.isValid())
        return 3;
    auto account = std::make_shared<CTestLoginAccount>();
    account->m_RegistrationID = 7;
    ALoginAccount::install(account);
    CHttpApi::instance()->setRoutes(probeRoutes());
    CSettings::instance()->setSetting(CSetting::HttpApiPort, QStringLiteral("127.0.0.1:%1").arg(argv[2]));
    if (!CHttpApi::instance()->listen(false))
        return 4;
    std::cout << "listening" << std::endl;
    const int result = app.exec();
    CHttpApi::instance()->shutdown();
    // The server leaves its cut-off connections to the event loop, which
    // has stopped: they go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ALoginAccount::install(nullptr);
    return result;
}

namespace {

// One run of the program in web-GUI client mode on the test's database.
class WebGuiClientRun
{
public:
    // The program's WebSocket server takes the port after the API's. Another
    // program may take one of the two before the run binds it: the run then
    // ends with 4 and starts again on another pair.
    WebGuiClientRun(const QString& databaseFolder)
    {
        for (int attempt = 0; attempt < 3 && !m_Listening; ++attempt) {
            m_Port = CLoopbackResponder::freePortPair();
            startTestHelper(m_Process, QStringLiteral("webGuiSessionServer"),
                            {databaseFolder, QString::number(m_Port)});
            while (m_Process.state() != QProcess::NotRunning && !m_Process.canReadLine())
                m_Process.waitForReadyRead(10000);
            m_Listening = m_Process.readLine().trimmed() == "listening";
            if (!m_Listening && (!m_Process.waitForFinished(10000) || m_Process.exitCode() != 4))
                break;
        }
    }
    ~WebGuiClientRun()
    {
        if (m_Listening)
            get("/files/quit");
        if (!m_Process.waitForFinished(10000))
            m_Process.kill();
        // A sanitizer finding in the run shows as its exit code.
        EXPECT_EQ(m_Process.exitCode(), 0) << m_Process.readAllStandardError().right(4000).constData();
    }
    bool isListening() const { return m_Listening; }
    Reply get(const QByteArray& path, const QByteArray& headerLine = QByteArray()) const
    {
        QByteArray text = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_Port) +
                          "\r\nConnection: close\r\nUser-Agent: Chromium\r\n";
        if (!headerLine.isEmpty())
            text += headerLine + "\r\n";
        return rawRequest(m_Port, text + "\r\n");
    }

private:
    quint16 m_Port = 0;
    QProcess m_Process;
    bool m_Listening = false;
};

} // namespace

TEST(HttpResponseWebGuiClient, browserStaysLoggedInAcrossARestartUntilItLogsOut)
{
    CTestDatabase database;
    ASSERT_TRUE(database.createSchemaFromCopy());
    QByteArray cookie;
    {
        WebGuiClientRun first(database.folder());
        ASSERT_TRUE(first.isListening());
        const Reply login = first.get("/files/login");
        EXPECT_EQ(answerOf(login).value(QStringLiteral("created")), QVariant(true));
        EXPECT_TRUE(login.header("set-cookie").contains("; expires=")) << login.header("set-cookie").constData();
        cookie = browserCookieOf(login);
    }
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_cookie WHERE RegistrationID = 7")).toInt(),
              1);
    {
        WebGuiClientRun second(database.folder());
        ASSERT_TRUE(second.isListening());
        EXPECT_EQ(answerOf(second.get("/files/check", cookie)).value(QStringLiteral("valid")), QVariant(true));
        const Reply logout = second.get("/files/logout", cookie);
        EXPECT_EQ(answerOf(logout).value(QStringLiteral("result")), QVariant(true));
        EXPECT_EQ(logout.header("set-cookie"), kClearingHeader);
        EXPECT_EQ(answerOf(second.get("/files/check", cookie)).value(QStringLiteral("valid")), QVariant(false));
        EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_cookie")).toInt(), 0);

        // A login whose row cannot be written is no login.
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON tbl_cookie BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
        const Reply failed = second.get("/files/login");
        EXPECT_EQ(answerOf(failed).value(QStringLiteral("created")), QVariant(false));
        EXPECT_FALSE(failed.hasHeader("set-cookie"));
    }
}
