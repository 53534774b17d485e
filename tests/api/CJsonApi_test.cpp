// The JSON API's dispatch through the real server: which requests exist
// where, what each attribute refuses and how, and the reply's exact form.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CJsonApi.h"
#include "api/CWebSessions.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <gtest/gtest.h>

using namespace apitest;

namespace {

// One request of each attribute combination: P PostOnly, L LoginRequired,
// W NotForWeb, I InboxUserOnly, O LocalOnly. Each one, reached without
// parameters, answers at once without changing anything.
struct SEntry {
    const char* name;
    const char* attributes;
};
const SEntry s_AttributeSamples[] = {
    {"requestActivationEmail", ""}, {"requestResetPassword", "P"}, {"getServerIds", "L"},
    {"setProfileInfo", "PL"},       {"getServerInfo", "LW"},       {"removeLocallyFile", "PLW"},
    {"getInboxInfo", "I"},          {"loginToInbox", "PI"},        {"showInFileSystem", "PO"},
};

QByteArray errorBody(int error, const char* message, int status)
{
    return "{ \"error\" : " + QByteArray::number(error) + ", \"error_message\" : \"" + message +
           "\", \"result\" : false, \"status_code\" : " + QByteArray::number(status) + " }";
}

// What "requestActivationEmail", a request without attributes, answers in
// this world: there is no account, so its handler fails at once without a
// server. The tests of reading a request use it to see that a request
// reached its handler.
// A test program's settings name no registration server's authorization
// code, so the request never leaves the program.
QByteArray activationWithoutAccount()
{
    return errorBody(3,
                     "Login or registration not permitted with this client. Please download the latest software "
                     "from your Distributor's website.",
                     400);
}

class JsonApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        api()->setRoutes(CHttpApi::defaultRoutes());
    }
    void TearDown() override
    {
        logOut();
        ApiServerTest::TearDown();
    }

    static void logIn()
    {
        CRegServer* account = CRegServer::instance();
        account->setRegUserName(QStringLiteral("alice"));
        account->setRegServerDeviceID(42);
        account->setAccountActive(true);
    }
    static void logOut()
    {
        CRegServer* account = CRegServer::instance();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
    }
    // The Cookie header of a new browser session of that level.
    static QByteArray sessionCookie(const char* level)
    {
        const QString setCookie = CWebSessions::instance()->createSession(
            QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, QString::fromLatin1(level),
            CWebSessions::kSessionCookie);
        return "Cookie: " + setCookie.section(QLatin1Char(';'), 0, 0).toLatin1();
    }
    Reply post(const QByteArray& path, const QList<QByteArray>& headers, const QByteArray& body = "{}") const
    {
        return request("POST", path, headers + QList<QByteArray>{"Content-Type: application/json"}, body);
    }
};

} // namespace

TEST_F(JsonApiTest, unknownNamesAnswerTheUnknownFunctionError)
{
    const QByteArray expected = errorBody(3, "Unknown function", 400);
    for (const char* path : {"/api/noSuchRequest", "/api/getSpaces/", "/login/", "/web/noSuchRequest"}) {
        SCOPED_TRACE(path);
        const Reply reply = get(path);
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(reply.m_Body, expected);
        EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(reply.header("cache-control"), "no-cache, no-store, must-revalidate");
        EXPECT_EQ(reply.header("content-length"), QByteArray::number(expected.size()));
    }
    const ProcessResult viaCurl = curl({QStringLiteral("-s"), url(QStringLiteral("/api/noSuchRequest"))});
    EXPECT_EQ(viaCurl.m_Output, expected);
}

// Each attribute refuses with its own answer; requests hidden from a caller
// (not for the web, inbox users only, loopback only) answer as if they did
// not exist, before the method or the login could tell them apart.
TEST_F(JsonApiTest, everyEntryChecksItsAttributes)
{
    const QByteArray unknown = errorBody(3, "Unknown function", 400);
    const QByteArray wrongMethod = errorBody(2, "HTTP method not allowed", 405);
    const QByteArray noSession = errorBody(50, "Missing session", 500);
    for (const bool loggedIn : {false, true}) {
        if (loggedIn)
            logIn();
        const QByteArray cookie = sessionCookie("api");
        for (const SEntry& entry : s_AttributeSamples) {
            const QByteArray attributes(entry.attributes);
            const bool post = attributes.contains('P');
            const bool login = attributes.contains('L') || attributes.contains('O');
            const bool notForWeb = attributes.contains('W') || attributes.contains('O');
            const bool inbox = attributes.contains('I');
            for (const char* root : {"/api/", "/web/"}) {
                const bool web = QByteArray(root) == "/web/";
                const QByteArray path = root + QByteArray(entry.name);
                SCOPED_TRACE(path.toStdString() + (loggedIn ? " logged in" : ""));
                // Empty: the request passes its checks and its handler answers.
                QByteArray refusal;
                if ((notForWeb && web) || inbox)
                    refusal = unknown;
                else if (login && !loggedIn)
                    refusal = noSession;
                // A GET of a POST-only request is refused before the login.
                const QByteArray viaGet = get(path, {cookie}).m_Body;
                const QByteArray viaItsMethod = post ? this->post(path, {cookie}).m_Body : viaGet;
                if (post)
                    EXPECT_EQ(viaGet, refusal == unknown ? unknown : wrongMethod);
                if (!refusal.isEmpty()) {
                    EXPECT_EQ(viaItsMethod, refusal);
                } else {
                    for (const QByteArray& refused : {unknown, wrongMethod, noSession})
                        EXPECT_NE(viaItsMethod, refused);
                }
            }
        }
    }
}

TEST_F(JsonApiTest, aLoginNeedsTheApiSessionOrBasicAuthorization)
{
    logIn();
    CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
    const QByteArray basic = "Authorization: Basic " + QByteArray("alice:pw").toBase64();
    const QByteArray wrongBasic = "Authorization: Basic " + QByteArray("alice:no").toBase64();
    struct SCase {
        QList<QByteArray> headers;
        int error;
    };
    const SCase cases[] = {
        {{}, 50},
        {{sessionCookie("none")}, 50},
        {{wrongBasic}, 50},
        // Through the checks, the request names no Space.
        {{sessionCookie("api")}, 40},
        {{basic}, 40},
    };
    for (const SCase& c : cases) {
        const Reply reply = post("/api/kickMember", c.headers);
        EXPECT_EQ(CJson::parse(reply.m_Body).toMap().value(QStringLiteral("error")).toInt(), c.error)
            << c.headers.value(0).toStdString();
    }
    EXPECT_EQ(get("/api/kickMember", {basic}).m_Status, 405);
    EXPECT_EQ(get("/web/setProxySettings", {basic}).m_Body, errorBody(3, "Unknown function", 400));
}

// Pages of other sites get nothing from the API: a foreign Origin is refused
// before any entry is looked up; the own page and clients without Origin
// (shell extension, mount process, curl) are served.
TEST_F(JsonApiTest, foreignPagesAreRefused)
{
    const QByteArray own = "Origin: http://127.0.0.1:" + QByteArray::number(m_Port);
    const QByteArray refused = errorBody(3, "Unknown function", 403);
    EXPECT_EQ(post("/api/requestActivationEmail", {"Origin: https://evil.example"}).m_Status, 403);
    for (const QByteArray& header : {QByteArray("Origin: https://evil.example"), QByteArray("Origin: null"),
                                     QByteArray("Sec-Fetch-Site: cross-site")}) {
        const Reply foreign = get("/api/importLocalFile", {header});
        EXPECT_EQ(foreign.m_Status, 403) << header.toStdString();
        EXPECT_EQ(foreign.m_Body, refused) << header.toStdString();
        EXPECT_FALSE(foreign.hasHeader("access-control-allow-origin")) << header.toStdString();
    }

    const Reply fromOwn = post("/api/requestActivationEmail", {own});
    EXPECT_EQ(fromOwn.m_Body, activationWithoutAccount());
    EXPECT_EQ(fromOwn.header("access-control-allow-origin"), own.mid(8));
    EXPECT_EQ(post("/api/requestActivationEmail", {}).m_Body, activationWithoutAccount());

    const Reply preflight = request("OPTIONS", "/api/kickMember", {own});
    EXPECT_EQ(preflight.m_Status, 200);
    EXPECT_EQ(preflight.header("content-length"), "0");
    EXPECT_TRUE(preflight.m_Body.isEmpty());
    EXPECT_EQ(preflight.header("access-control-allow-methods"), "POST, GET, OPTIONS, PUT, DELETE");
    EXPECT_EQ(preflight.header("access-control-allow-headers"), "Content-Type, Cache-Control, Origin, X-PINGOTHER");
    EXPECT_EQ(request("OPTIONS", "/api/kickMember", {"Origin: https://evil.example"}).m_Status, 403);
    // Without Origin an OPTIONS request is looked up as a GET would be.
    EXPECT_EQ(request("OPTIONS", "/api/noSuchRequest", {}).m_Body, errorBody(3, "Unknown function", 400));
}

TEST_F(JsonApiTest, aBodyThatIsNoJsonIsLoggedAndReadAsNothing)
{
    CLogCapture log;
    const Reply reply = post("/api/requestActivationEmail", {}, "{bad");
    EXPECT_EQ(reply.m_Body, activationWithoutAccount());
    EXPECT_EQ(log.count(QStringLiteral("got invalid json")), 1);
}

TEST_F(JsonApiTest, anOversizedBodyIsRefusedUnread)
{
    const QByteArray big(CJsonApi::c_MaxBodySize + 1, 'a');
    const Reply reply = request("POST", "/api/requestActivationEmail", {"Content-Type: application/json"}, big);
    EXPECT_EQ(reply.m_Status, 413);
    EXPECT_EQ(reply.m_Body, errorBody(21, "Request body too large", 413));
    const QByteArray limit(CJsonApi::c_MaxBodySize, 'a');
    EXPECT_EQ(request("POST", "/api/requestActivationEmail", {"Content-Type: application/json"}, limit).m_Body,
              activationWithoutAccount());
}

TEST(JsonApiSpaces, inactiveSpacesAreSwitchedOffLeftOrArchived)
{
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    struct SCase {
        quint32 id;
        int phase;
        int transferEnabled;
        bool inactive;
    };
    const SCase cases[] = {
        {3, CSpace::P_ACTIVE, 1, false},
        {4, CSpace::P_ACTIVE, 0, true},
        {5, CSpace::P_ARCHIVED, 1, true},
        {6, CSpace::P_USER_LEFT_ARCHIVE, 1, true},
        {7, CSpace::P_USER_LEFT_ARCHIVE_DELINFS, 1, true},
        {8, CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS, 1, true},
    };
    for (const SCase& c : cases)
        ASSERT_TRUE(world.addSpace(c.id, {{QStringLiteral("Phase"), c.phase},
                                          {QStringLiteral("TransferEnabled"), c.transferEnabled}}));
    world.reload();
    for (const SCase& c : cases) {
        const QSharedPointer<CSpace> space = world.space(c.id);
        ASSERT_TRUE(space) << c.id;
        EXPECT_EQ(INACTIVE_SPACE(space.data()), c.inactive) << c.id;
    }
    EXPECT_FALSE(INACTIVE_SPACE(nullptr));
}

namespace {

// Stands in for the API object: counts the calls of its handlers.
class CWrapProbe
{
public:
    QVariant value()
    {
        ++m_Calls;
        return QVariant(m_Calls);
    }
    Cont<QVariant> chain()
    {
        ++m_Calls;
        return pure<Cont>(QVariant(QStringLiteral("chained")));
    }
    QByteArray bytes()
    {
        ++m_Calls;
        return QByteArrayLiteral("raw");
    }
    int m_Calls = 0;
};

} // namespace

// Building the table calls no handler; every run of an entry calls its
// handler once, whatever kind of result it has.
TEST(JsonApiWrap, handlersRunOnlyWithTheirEntry)
{
    CWrapProbe probe;
    const Cont<QVariant> value = wrap(&probe, &CWrapProbe::value);
    const Cont<QVariant> chain = wrap(&probe, &CWrapProbe::chain);
    const Cont<QByteArray> bytes = wrap(&probe, &CWrapProbe::bytes);
    EXPECT_EQ(probe.m_Calls, 0);

    QVariantList seen;
    value.runCont1([&seen](QVariant v) { seen.append(v); });
    value.runCont1([&seen](QVariant v) { seen.append(v); });
    chain.runCont1([&seen](QVariant v) { seen.append(v); });
    bytes.runCont1([&seen](QByteArray v) { seen.append(v); });
    EXPECT_EQ(seen, (QVariantList{1, 2, QStringLiteral("chained"), QByteArrayLiteral("raw")}));
    EXPECT_EQ(probe.m_Calls, 4);
}
