// The login of a web page against the registration stand-in through the
// real server: the session cookie a login gives, its refusals, the lock-out
// after a run of failures, the cap on sessions without login, and the login
// information.
#include "RegStandInApiWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CJsonApi.h"
#include "api/CLoginThrottle.h"
#include "api/CWebSessions.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CRegStandIn.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

class LoginApiTest : public RegStandInApiTest
{
protected:
    void TearDown() override
    {
        CWebSessions::instance()->setClock([]() { return QDateTime::currentDateTimeUtc(); });
        RegStandInApiTest::TearDown();
    }
    // "SessionID=<value>" of the reply's Set-Cookie, as the session list
    // knows it.
    static QByteArray rawSessionCookie(const Reply& reply)
    {
        const QByteArray header = reply.header("set-cookie");
        return header.startsWith("SessionID=") ? header.left(header.indexOf(';')) : QByteArray();
    }
};

} // namespace

// Requests the login refuses before it asks the server; each still gives a
// client without cookie its session cookie.
TEST_F(LoginApiTest, badLoginRequestsAreRefusedBeforeTheServer)
{
    struct SCase {
        QByteArray path;
        QByteArray body;
        QByteArray reply;
    };
    const SCase cases[] = {
        {"/login", "username=carl&password=x&tempPassword=abcd",
         "{ \"error\" : 20, \"error_message\" : \"Invalid Parameter: 'tempPassword'\", \"result\" : false, "
         "\"status_code\" : 400 }"},
        {"/api/login", "username=&password=x",
         "{ \"error\" : 21, \"error_message\" : \"Invalid parameter\", \"result\" : false, \"status_code\" : 400 }"},
        {"/login", "username=carl",
         "{ \"error\" : 21, \"error_message\" : \"Invalid parameter\", \"result\" : false, \"status_code\" : 400 }"},
        {"/tempPasswordLogin", "username=carl&password=long-enough&verifyPassword=long-enough",
         "{ \"error\" : 21, \"error_message\" : \"Please enter the temporary password you received via email.\", "
         "\"result\" : false, \"status_code\" : 400 }"},
        {"/tempPasswordLogin", "username=carl&password=long-enough&verifyPassword=other-one&tempPassword=abcd",
         "{ \"error\" : 21, \"error_message\" : \"The verification password does not match the new password.\", "
         "\"result\" : false, \"status_code\" : 400 }"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const Reply reply = form(c.path, c.body);
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(reply.m_Body, c.reply);
    }
    EXPECT_FALSE(rawSessionCookie(form("/login", "username=carl&password=x&tempPassword=abcd")).isEmpty());
    EXPECT_EQ(commands(QStringLiteral("connect")), 0);
}

// A good login opens the session that the other requests accept, and
// logging out ends it.
TEST_F(LoginApiTest, aLoginOpensTheApiSession)
{
    makeAccount(QStringLiteral("carl"), QStringLiteral("password-C"));
    EXPECT_EQ(get("/api/getSpaceIds").m_Status, 500);

    const Reply reply = form("/login", "username=carl&password=password-C");
    ASSERT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
    const QVariantMap info = json(reply);
    EXPECT_FALSE(info.value(QStringLiteral("isLoginRequired")).toBool());
    EXPECT_EQ(info.value(QStringLiteral("username")).toString(), QStringLiteral("carl"));
    EXPECT_TRUE(info.contains(QStringLiteral("address")));
    EXPECT_EQ(info.value(QStringLiteral("accessProtectionSettings")), QVariant(true));
    const QByteArray cookie = rawSessionCookie(reply);
    ASSERT_FALSE(cookie.isEmpty());
    EXPECT_EQ(get("/api/getSpaceIds", {"Cookie: " + cookie}).m_Status, 200);

    // The session's own information, and its end.
    const QVariantMap again = json(get("/getLoginInformation", {"Cookie: " + cookie}));
    EXPECT_FALSE(again.value(QStringLiteral("isLoginRequired")).toBool());
    EXPECT_TRUE(json(get("/getLoginInformation")).value(QStringLiteral("isLoginRequired")).toBool());
    EXPECT_EQ(form("/api/logout", QByteArray(), {"Cookie: " + cookie}).m_Body, "{ \"result\" : true }");
    EXPECT_EQ(get("/api/getSpaceIds", {"Cookie: " + cookie}).m_Status, 500);

    // Basic authorization alone has no session to end.
    CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
    const QByteArray basic = "Authorization: Basic " + QByteArray("carl:pw").toBase64();
    EXPECT_FALSE(json(get("/getLoginInformation", {basic})).value(QStringLiteral("isLoginRequired")).toBool());
    EXPECT_EQ(form("/api/logout", QByteArray(), {basic}).m_Body, "{ \"result\" : false }");

    // Someone else's wrong password is refused and leaves the session alone.
    const QByteArray live = rawSessionCookie(form("/login", "username=carl&password=password-C"));
    ASSERT_FALSE(live.isEmpty());
    const Reply guess = form("/login", "username=carl&password=wrong-guess");
    EXPECT_EQ(guess.m_Status, 400) << guess.m_Body.constData();
    EXPECT_EQ(get("/api/getSpaceIds", {"Cookie: " + live}).m_Status, 200);
    EXPECT_FALSE(CRegServer::instance()->isPasswordWrong());

    // A server that knows the device answers -7: a login all the same.
    standIn().control("POST", QStringLiteral("set"), {{QStringLiteral("device_exists"), true}});
    const Reply known = form("/login", "username=carl&password=password-C");
    EXPECT_EQ(known.m_Status, 200) << known.m_Body.constData();
    QJsonObject connect;
    for (const QJsonObject& line : standIn().requestLog()) {
        if (line.value(QStringLiteral("command")).toString() == QLatin1String("connect"))
            connect = line;
    }
    EXPECT_EQ(connect.value(QStringLiteral("result")).toObject().value(QStringLiteral("status")).toInt(), -7);
    EXPECT_FALSE(rawSessionCookie(known).isEmpty());
}

// The temporary password mailed to the user logs in and sets the new
// password; a logged-in session changes its password the same way.
// The web page's two log-outs: "Log out" ends its session and leaves the
// account logged in to the program; "Log out of the account" (the way the
// refusal of another account's login asks for) forgets the stored login,
// ends every session and stops the program once it has answered.
TEST_F(LoginApiTest, theWebPageLogsTheAccountOutAndTheProgramStops)
{
    makeAccount(QStringLiteral("carl"), QStringLiteral("password-C"));
    int stops = 0;
    CJsonApi::s_QuitProgram = [&stops]() { ++stops; };
    const auto logIn = [this]() {
        const QByteArray cookie = rawSessionCookie(form("/login", "username=carl&password=password-C"));
        EXPECT_FALSE(cookie.isEmpty());
        return "Cookie: " + cookie;
    };

    const QByteArray page = logIn();
    const QByteArray other = logIn();
    EXPECT_EQ(form("/web/logout", QByteArray(), {page}).m_Body, "{ \"result\" : true }");
    EXPECT_EQ(get("/web/getSpaceIds", {page}).m_Status, 500);
    EXPECT_EQ(get("/web/getSpaceIds", {other}).m_Status, 200) << "the account stays logged in";
    EXPECT_FALSE(CRegServer::instance()->isPasswordWrong());

    const QByteArray again = logIn();
    EXPECT_EQ(form("/web/logout", "account=true", {again}).m_Body, "{ \"result\" : true }");
    EXPECT_TRUE(waitUntil([&stops]() { return stops == 1; })) << "the program did not stop";
    EXPECT_EQ(get("/web/getSpaceIds", {again}).m_Status, 500);
    EXPECT_EQ(get("/web/getSpaceIds", {other}).m_Status, 500) << "a session of the account outlived its logout";
    EXPECT_TRUE(CRegServer::instance()->isPasswordWrong());
    EXPECT_TRUE(json(get("/getLoginInformation")).value(QStringLiteral("isLoginRequired")).toBool());
    CJsonApi::s_QuitProgram = nullptr;
    EXPECT_EQ(stops, 1);
}

TEST_F(LoginApiTest, aTemporaryPasswordSetsTheNewOne)
{
    makeAccount(QStringLiteral("gus"), QStringLiteral("password-G"));
    CRegServer* client = CRegServer::instance();
    const auto temporary = [client]() {
        CPhrase phrase;
        QString url;
        EXPECT_EQ(client->requestTemporarPassword(QStringLiteral("gus"), url, phrase, nullptr), CRegResult::eRegOK);
        return standIn().control("GET", QStringLiteral("secrets/gus")).value(QStringLiteral("tmppassword")).toString();
    };
    const auto storedHash = []() {
        return standIn().control("GET", QStringLiteral("secrets/gus")).value(QStringLiteral("md5password")).toString();
    };
    const Reply login = form("/tempPasswordLogin", "username=gus&password=password-new&verifyPassword=password-new&"
                                                   "tempPassword=" + temporary().toUtf8());
    ASSERT_EQ(login.m_Status, 200) << login.m_Body.constData();
    EXPECT_FALSE(json(login).value(QStringLiteral("isLoginRequired")).toBool());
    EXPECT_EQ(storedHash(), client->getMD6Hash(QStringLiteral("password-new")));

    const QByteArray cookie = rawSessionCookie(login);
    ASSERT_FALSE(cookie.isEmpty());
    const Reply change = form("/tempPasswordLogin",
                              "password=password-newer&verifyPassword=password-newer&tempPassword=password-new",
                              {"Cookie: " + cookie});
    EXPECT_EQ(change.m_Status, 200) << change.m_Body.constData();
    EXPECT_EQ(storedHash(), client->getMD6Hash(QStringLiteral("password-newer")));
}

// The service's login page hands over a token and secrets; with them the
// external authentication logs in and opens the session.
TEST_F(LoginApiTest, anExternalAuthenticationOpensTheApiSession)
{
    standIn().control("POST", QStringLiteral("accounts"),
                      {{QStringLiteral("username"), QStringLiteral("wendy")},
                       {QStringLiteral("password"), QStringLiteral("web password")},
                       {QStringLiteral("md5password"), CRegServer::instance()->getMD6Hash(QStringLiteral("web password"))},
                       {QStringLiteral("email"), QStringLiteral("wendy@example.org")}});
    QUrl pageUrl = standIn().url(QStringLiteral("/redirector.php"));
    pageUrl.setQuery(QStringLiteral("lang=en&distr=LEER&platf=linux&page=login"));
    const ProcessResult page =
        runProcess(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("30"),
                                            QStringLiteral("--data"), QStringLiteral("page=login&username=wendy&password=web%20password"),
                                            pageUrl.toString()});
    QMap<QString, QString> fields;
    static const QRegularExpression input(
        QStringLiteral("<input type=\"hidden\" id=\"([^\"]+)\" name=\"[^\"]+\" value=\"([^\"]*)\">"));
    for (auto it = input.globalMatch(QString::fromUtf8(page.m_Output)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        fields.insert(m.captured(1), m.captured(2));
    }
    ASSERT_FALSE(fields.value(QStringLiteral("kl_authentication_token")).isEmpty()) << page.m_Output.constData();
    const auto body = [&fields](const QString& secret) {
        const auto pair = [](const char* key, const QString& value) {
            return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
        };
        return pair("regServer", standIn().name()) + '&' + pair("distCode", QStringLiteral("LEER")) + '&' +
               pair("authCookie", fields.value(QStringLiteral("kl_authentication_cookie"))) + '&' +
               pair("authToken", fields.value(QStringLiteral("kl_authentication_token"))) + '&' +
               pair("userSecret", secret) + '&' +
               pair("altUserSecret", fields.value(QStringLiteral("kl_alt_user_secret"))) + '&' +
               pair("loginUrl", QStringLiteral("https://login.example.org/")) + '&' +
               pair("fullName", QStringLiteral("Wendy Web"));
    };
    // Secrets that are no secrets are refused before the server is asked.
    const Reply refused = form("/performExternalAuthentication", body(QStringLiteral("c2hvcnQ")));
    EXPECT_EQ(refused.m_Status, 400) << refused.m_Body.constData();
    EXPECT_TRUE(rawSessionCookie(refused).isEmpty());

    const Reply reply = form("/performExternalAuthentication", body(fields.value(QStringLiteral("kl_user_secret"))));
    ASSERT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
    const QVariantMap info = json(reply);
    EXPECT_FALSE(info.value(QStringLiteral("isLoginRequired")).toBool());
    EXPECT_EQ(info.value(QStringLiteral("loginUrl")).toString(), QStringLiteral("https://login.example.org/"));
    EXPECT_EQ(info.value(QStringLiteral("accessProtectionSettings")), QVariant(true));
    EXPECT_EQ(CRegServer::instance()->getRegUserName(), QStringLiteral("wendy"));
    EXPECT_EQ(get("/api/getSpaceIds", {"Cookie: " + rawSessionCookie(reply)}).m_Status, 200);
}

// Five failures in a row lock the address out for a minute before any
// server call; a success clears the count.
TEST_F(LoginApiTest, failedLoginsLockTheAddressOut)
{
    makeAccount(QStringLiteral("dora"), QStringLiteral("password-D"));
    const auto attempt = [this](const char* password) {
        return form("/login", "username=dora&password=" + QByteArray(password));
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(json(attempt("wrong")).value(QStringLiteral("error")).toInt(), 21);
    EXPECT_EQ(attempt("password-D").m_Status, 200);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(json(attempt("wrong")).value(QStringLiteral("error")).toInt(), 21) << i;
    const int asked = commands(QStringLiteral("connect"));
    EXPECT_GE(asked, 10);
    const int requests = standIn().requestLog().size();

    const Reply locked = attempt("password-D");
    EXPECT_EQ(locked.m_Status, 400);
    EXPECT_EQ(json(locked).value(QStringLiteral("error")).toInt(), 51);
    EXPECT_EQ(json(form("/tempPasswordLogin", "username=dora&password=password-E&verifyPassword=password-E&"
                                               "tempPassword=abcdef"))
                  .value(QStringLiteral("error"))
                  .toInt(),
              51);
    EXPECT_EQ(json(form("/performExternalAuthentication", "authToken=x")).value(QStringLiteral("error")).toInt(), 51);
    EXPECT_EQ(standIn().requestLog().size(), requests) << "no request while locked out";

    m_Now += CLoginThrottle::c_LockOutMs;
    EXPECT_EQ(attempt("password-D").m_Status, 200);
}

// A client without cookie gets a new session at each attempt; one address
// keeps only its newest sixteen.
TEST_F(LoginApiTest, sessionsWithoutLoginAreCappedPerAddress)
{
    QDateTime clock = QDateTime::currentDateTimeUtc();
    CWebSessions::instance()->setClock([&clock]() { return clock; });
    QList<QByteArray> cookies;
    for (int i = 0; i < CJsonApi::c_MaxAnonymousSessions + 4; ++i) {
        clock = clock.addSecs(1);
        cookies.append(rawSessionCookie(form("/login", "username=&password=")));
        ASSERT_FALSE(cookies.last().isEmpty());
    }
    for (int i = 0; i < cookies.size(); ++i) {
        const bool kept = !CWebSessions::instance()->currentSession(QString::fromLatin1(cookies.at(i))).isNull();
        EXPECT_EQ(kept, i >= 4) << i;
    }
}

TEST_F(LoginApiTest, theLoginInformation)
{
    // A fresh installation: exactly these keys (the test world gives the
    // event server a port of its own).
    EXPECT_EQ(get("/getLoginInformation").m_Body,
              "{ \"apiUrl\" : \"/\", \"canMountFileSystem\" : false, \"isLocal\" : true, \"isLoginRequired\" : true, "
              "\"isWebApi\" : false, \"websocketUrl\" : \":" + QByteArray::number(m_WebSocketPort) + "\" }");
    CSettings* settings = CSettings::instance();
    const struct {
        const char* apiPort;
        int websocketPort;
        const char* url;
    } ports[] = {{"", 0, ":45456"}, {"127.0.0.1:8080", 0, ":8081"}, {"45455", 0, ":45456"}, {"127.0.0.1:8080", 9000, ":9000"}};
    for (const auto& p : ports) {
        settings->setSetting(CSetting::HttpApiPort, QString::fromLatin1(p.apiPort));
        settings->setSetting(CSetting::HttpWebsocketPort, p.websocketPort);
        EXPECT_EQ(json(get("/web/getLoginInformation")).value(QStringLiteral("websocketUrl")).toString(),
                  QString::fromLatin1(p.url));
    }
    settings->setSetting(CSetting::HttpWebsocketPort, 0);
    const QVariantMap web = json(get("/web/getLoginInformation"));
    EXPECT_TRUE(web.value(QStringLiteral("isWebApi")).toBool());
    EXPECT_EQ(web.value(QStringLiteral("apiUrl")).toString(), QStringLiteral("/"));

    // The footer falls back to the banner only when it is empty.
    settings->setSetting(CSetting::WebguiBannerUrl, QStringLiteral("banner"));
    EXPECT_EQ(json(get("/getLoginInformation")).value(QStringLiteral("footer")).toString(), QStringLiteral("banner"));
    settings->setSetting(CSetting::WebguiFooter, QStringLiteral("footer"));
    EXPECT_EQ(json(get("/getLoginInformation")).value(QStringLiteral("footer")).toString(), QStringLiteral("footer"));

    // A wrong password, whatever the session.
    makeAccount(QStringLiteral("erik"), QStringLiteral("password-E"));
    const QByteArray cookie = rawSessionCookie(form("/login", "username=erik&password=password-E"));
    ASSERT_FALSE(cookie.isEmpty());
    CRegServer::instance()->setLoginExpired(true);
    const QVariantMap wrong = json(get("/getLoginInformation", {"Cookie: " + cookie}));
    EXPECT_TRUE(wrong.value(QStringLiteral("isLoginRequired")).toBool());
    EXPECT_EQ(wrong.value(QStringLiteral("reason")).toString(), QStringLiteral("wrongPassword"));
    EXPECT_FALSE(wrong.contains(QStringLiteral("username")));

    // A removed device, and an installation that found itself copied, say
    // which they are and what to do.
    CRegServer::instance()->setLoginExpired(false);
    const struct {
        bool copied;
        const char* reason;
        const char* message;
    } stops[] = {
        {false, "deviceRemoved", "Your device has been removed."},
        {true, "installationCopied",
         "This program's data was copied from another computer or folder. Log in to make this copy a device of its "
         "own; the other one goes on as it was. Until then its Spaces send nothing; after the login each of them is "
         "joined again as this device, its folder set aside first, and the files that match the Space come back from "
         "there."},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.reason);
        CRegServer::instance()->setInstallationCopied(stop.copied);
        CRegServer::instance()->setDeviceRemoved(true);
        const QVariantMap stopped = json(get("/web/getLoginInformation", {"Cookie: " + cookie}));
        EXPECT_TRUE(stopped.value(QStringLiteral("isLoginRequired")).toBool());
        EXPECT_EQ(stopped.value(QStringLiteral("reason")).toString(), QString::fromLatin1(stop.reason));
        EXPECT_EQ(stopped.value(QStringLiteral("message")).toString(), QString::fromLatin1(stop.message));
    }
    CRegServer::instance()->setInstallationCopied(false);
    CRegServer::instance()->setDeviceRemoved(false);
}

// While the account waits for activation the information asks the server,
// at most once in thirty seconds however often the page polls.
TEST_F(LoginApiTest, aPendingActivationIsAskedAtMostTwiceAMinute)
{
    CPhrase phrase;
    QString url;
    ASSERT_EQ(CRegServer::instance()->registerUser(QStringLiteral("fay"), QStringLiteral("password-F"),
                                                   QStringLiteral("fay@example.org"), QString(), url, phrase),
              CRegResult::eRegOK);
    const int before = commands(QStringLiteral("isActivated"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(json(get("/getLoginInformation")).value(QStringLiteral("reason")).toString(),
                  QStringLiteral("notActivated"));
    EXPECT_EQ(commands(QStringLiteral("isActivated")), before + 1);
    m_Now += CLoginThrottle::c_ActivationCheckMs;
    standIn().control("POST", QStringLiteral("activate"), {{QStringLiteral("username"), QStringLiteral("fay")}});
    EXPECT_FALSE(json(get("/getLoginInformation")).contains(QStringLiteral("reason")));
    EXPECT_EQ(commands(QStringLiteral("isActivated")), before + 2);
}
