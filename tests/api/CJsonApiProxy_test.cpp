// The program's HTTP proxy through the real local server: what is reported
// (never the stored password), what a new choice is tested against (a
// scripted ping server, reached through squid with Basic authentication or
// a proxy that never answers), and who may change it: a logged-in caller, or
// before any login only a program on this machine.
#include "JsonApiTestWorld.h"

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CScriptedResponder.h"
#include "support/CSquidProxy.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "support/TestHelperProcess.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CProxyCredentials.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>

#include <cstdio>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

// The account whose ping URL the proxy test fetches.
class CProxyApiAccount : public CTestLoginAccount
{
public:
    QString getPingUrl() const override { return m_PingUrl; }
    QString m_PingUrl;
};

class ProxyApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_NE(m_Settings.load(), nullptr);
        ASSERT_TRUE(m_Ping.isListening());
        CScriptedResponder::CResponse response;
        response.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ping>ok</ping>";
        m_Ping.setResponse("/ping.xml", response);
        // First: the registration client installs itself as the account
        // when it is made.
        logInAsAlice();
        m_Account = std::make_shared<CProxyApiAccount>();
        m_Account->m_PingUrl = m_Ping.url(QStringLiteral("/ping.xml")).toString();
        ALoginAccount::install(m_Account);
    }
    void TearDown() override
    {
        // A stored choice becomes the process's proxy, which would take
        // every later test's sockets with it.
        CSettings::instance()->saved()->writeProxySettings(CIniFileSettings::proxyConfig(), false);
        CNetworkSettings::instance()->reinit();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        CNetworkSettings::instance()->resetAuthentication();
        CNetworkSettings::instance()->askAgainForMissingCredentials();
        CRegServer::instance()->setAccountActive(false);
        ALoginAccount::install(nullptr);
        ApiServerTest::TearDown();
    }

    static void logOut() { CRegServer::instance()->setAccountActive(false); }
    Reply postAnonymous(const QByteArray& path, const QByteArray& json, const QList<QByteArray>& more = {}) const
    {
        QList<QByteArray> headers{"Content-Type: application/json"};
        headers += more;
        return request("POST", path, headers, json);
    }
    // A POST that waits for a proxy test of up to 30 seconds.
    Reply postTested(const QByteArray& path, const QVariantMap& parameters) const
    {
        const QByteArray body = CJson::serialize(parameters);
        return rawRequest(m_Port,
                          "POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + authorization() +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                          QHostAddress(QHostAddress::LocalHost), 90000);
    }
    QVariantMap stored() const { return json(call("/api/getProxySettings")); }
    static CProxyCredentials::Credentials credentials(const QString& host, quint16 port)
    {
        return CProxyCredentials().read().value(CProxyCredentials::Key(host, port));
    }

    CTestSettings m_Settings;
    CScriptedResponder m_Ping;
    std::shared_ptr<CProxyApiAccount> m_Account;
};

} // namespace

TEST_F(ProxyApiTest, nothingStoredReportsTheSystemProxyOnPort8080)
{
    const Reply reply = call("/api/getProxySettings");
    ASSERT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
    EXPECT_EQ(json(reply), (QVariantMap{{QStringLiteral("type"), QStringLiteral("system")},
                                        {QStringLiteral("host"), QString()},
                                        {QStringLiteral("port"), 8080},
                                        {QStringLiteral("username"), QString()},
                                        {QStringLiteral("password"), QString()},
                                        {QStringLiteral("hasPassword"), false},
                                        {QStringLiteral("pacFile"), QString()}}));
    // None of the four is part of the web GUI.
    for (const char* name :
         {"getProxySettings", "setProxySettings", "setProxyCredentials", "cancelProxyAuthentication"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(message(post("/web/" + QByteArray(name), "{}")), QStringLiteral("Unknown function"));
    }
}

TEST_F(ProxyApiTest, theStoredPasswordIsNeverSentAndKeptWhenLeftOut)
{
    const QByteArray host = "\"host\":\"proxy.example\",\"port\":3128";
    // "Manual" is no type name: the choice becomes no proxy, which needs no test.
    Reply reply = post("/api/setProxySettings",
                       "{\"type\":\"Manual\"," + host + ",\"username\":\"u\",\"password\":\"s3cret\"}");
    ASSERT_EQ(reply.m_Body, "{ \"result\" : true }");
    QVariantMap settings = stored();
    EXPECT_EQ(settings.value(QStringLiteral("type")).toString(), QStringLiteral("none"));
    EXPECT_EQ(settings.value(QStringLiteral("host")).toString(), QStringLiteral("proxy.example"));
    EXPECT_EQ(settings.value(QStringLiteral("port")).toInt(), 3128);
    EXPECT_EQ(settings.value(QStringLiteral("username")).toString(), QStringLiteral("u"));
    EXPECT_EQ(settings.value(QStringLiteral("password")).toString(), QString());
    EXPECT_TRUE(settings.value(QStringLiteral("hasPassword")).toBool());
    EXPECT_FALSE(call("/api/getProxySettings").m_Body.contains("s3cret"));

    struct SCase
    {
        QByteArray fields;
        QString user;
        QString password;
    };
    const SCase cases[] = {
        {",\"username\":\"u2\"", QStringLiteral("u2"), QStringLiteral("s3cret")},
        {"", QStringLiteral("u2"), QStringLiteral("s3cret")},
        {",\"username\":\"u3\",\"password\":\"new\"", QStringLiteral("u3"), QStringLiteral("new")},
        {",\"username\":\"u3\",\"password\":\"\"", QStringLiteral("u3"), QString()},
    };
    for (const SCase& step : cases) {
        SCOPED_TRACE(step.fields.constData());
        reply = post("/api/setProxySettings", "{\"type\":\"none\"," + host + step.fields + "}");
        ASSERT_EQ(reply.m_Body, "{ \"result\" : true }");
        EXPECT_EQ(credentials(QStringLiteral("proxy.example"), 3128),
                  CProxyCredentials::Credentials(step.user, step.password));
        EXPECT_EQ(stored().value(QStringLiteral("hasPassword")).toBool(), !step.password.isEmpty());
    }
    const Reply badPort = post("/api/setProxySettings", "{\"type\":\"none\",\"host\":\"h\",\"port\":70000}");
    EXPECT_EQ(error(badPort), 21);
    EXPECT_EQ(stored().value(QStringLiteral("port")).toInt(), 3128);
}

TEST_F(ProxyApiTest, settersAnswerALoginOrBeforeAnyLoginOnlyThisMachine)
{
    const QByteArray none = "{\"type\":\"none\"}";
    // Logged in: Basic or a session, as every request of the login.
    for (const char* name : {"setProxySettings", "setProxyCredentials", "cancelProxyAuthentication"}) {
        SCOPED_TRACE(name);
        const QByteArray path = "/api/" + QByteArray(name);
        EXPECT_EQ(error(postAnonymous(path, none)), 50);
        EXPECT_EQ(post(path, none).m_Body, "{ \"result\" : true }");
        EXPECT_EQ(get(path, {authorization()}).m_Status, 405);
    }
    EXPECT_EQ(error(get("/api/getProxySettings")), 50);

    // Nobody logged in: a local program without Origin may set the proxy up,
    // a page of another site may not, and reading needs the login.
    logOut();
    EXPECT_EQ(postAnonymous("/api/setProxySettings", none).m_Body, "{ \"result\" : true }");
    const Reply foreign = postAnonymous("/api/setProxySettings", "{\"type\":\"none\",\"host\":\"evil.example\"}",
                                        {"Origin: http://attacker.example"});
    EXPECT_EQ(foreign.m_Status, 403);
    EXPECT_TRUE(CSettings::instance()->saved()->readIncompleteProxySettings().proxy.hostName().isEmpty());
    EXPECT_EQ(error(get("/api/getProxySettings")), 50);

    // From another machine: refused while nobody is logged in.
    QHostAddress own;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            own = address;
    if (own.isNull())
        GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
    ASSERT_TRUE(listenOnAllAddresses());
    const QByteArray remote = "POST /api/setProxySettings HTTP/1.1\r\nHost: " + own.toString().toLatin1() + ':' +
                              QByteArray::number(m_Port) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(none.size()) + "\r\nConnection: close\r\n\r\n" + none;
    const Reply refused = rawRequest(m_Port, remote, own);
    EXPECT_EQ(refused.m_Status, 500) << refused.m_Raw.constData();
    EXPECT_EQ(CJson::parse(refused.m_Body).toMap().value(QStringLiteral("error")).toInt(), 50);
}

TEST_F(ProxyApiTest, aProxyAskingForCredentialsGetsThemThroughTheApi)
{
    CSquidProxy squid;
    if (!squid.start("anna", "proxy-pw"))
        GTEST_SKIP() << squid.error().toStdString();
    const QVariantMap manual{{QStringLiteral("type"), QStringLiteral("manual")},
                             {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("port"), squid.port()}};
    const Reply asked = postTested("/api/setProxySettings", manual);
    EXPECT_EQ(asked.m_Status, 500) << asked.m_Body.constData();
    EXPECT_EQ(error(asked), 52);
    EXPECT_EQ(json(asked).value(QStringLiteral("proxyHost")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(json(asked).value(QStringLiteral("proxyPort")).toInt(), squid.port());
    EXPECT_EQ(json(asked).value(QStringLiteral("proxyRealm")).toString(), QStringLiteral("kltest"));
    // Not stored: the test failed.
    EXPECT_EQ(stored().value(QStringLiteral("type")).toString(), QStringLiteral("system"));

    const Reply wrong = postTested("/api/setProxyCredentials",
                                   {{QStringLiteral("username"), QStringLiteral("anna")},
                                    {QStringLiteral("password"), QStringLiteral("wrong")}});
    EXPECT_EQ(error(wrong), 3) << wrong.m_Body.constData();
    const Reply answered = postTested("/api/setProxyCredentials",
                                      {{QStringLiteral("username"), QStringLiteral("anna")},
                                       {QStringLiteral("password"), QStringLiteral("proxy-pw")}});
    EXPECT_EQ(answered.m_Body, "{ \"result\" : true }");
    EXPECT_EQ(credentials(QStringLiteral("127.0.0.1"), squid.port()),
              CProxyCredentials::Credentials(QStringLiteral("anna"), QStringLiteral("proxy-pw")));

    // With the credentials stored the choice passes its test and is kept,
    // the password still stored but not shown.
    const Reply set = postTested("/api/setProxySettings", manual);
    EXPECT_EQ(set.m_Body, "{ \"result\" : true }");
    const QVariantMap settings = stored();
    EXPECT_EQ(settings.value(QStringLiteral("type")).toString(), QStringLiteral("manual"));
    EXPECT_EQ(settings.value(QStringLiteral("port")).toInt(), squid.port());
    EXPECT_EQ(settings.value(QStringLiteral("username")).toString(), QStringLiteral("anna"));
    EXPECT_TRUE(settings.value(QStringLiteral("hasPassword")).toBool());
    EXPECT_TRUE(squid.logged({"/ping.xml"})) << squid.accessLog().constData();
    // The network layer heard of the change: the process now uses squid.
    EXPECT_TRUE(waitUntil([&squid]() { return QNetworkProxy::applicationProxy().port() == squid.port(); }));

    EXPECT_EQ(post("/api/cancelProxyAuthentication", "{}").m_Body, "{ \"result\" : true }");
    EXPECT_FALSE(CNetworkSettings::instance()->isAuthRequired());
}

TEST_F(ProxyApiTest, aSilentProxyFailsInTimeAndLeavesTheChoiceAlone)
{
    ASSERT_EQ(post("/api/setProxySettings", "{\"type\":\"none\",\"host\":\"old.example\",\"port\":8000}").m_Body,
              "{ \"result\" : true }");
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer clock;
    clock.start();
    const Reply reply = postTested("/api/setProxySettings", {{QStringLiteral("type"), QStringLiteral("manual")},
                                                             {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                                             {QStringLiteral("port"), silent.serverPort()}});
    EXPECT_LT(clock.elapsed(), CNetworkSettings::s_ProxyTestTimeoutMs + 15000);
    EXPECT_EQ(error(reply), 3) << reply.m_Body.constData();
    EXPECT_FALSE(message(reply).isEmpty());
    const QVariantMap settings = stored();
    EXPECT_EQ(settings.value(QStringLiteral("type")).toString(), QStringLiteral("none"));
    EXPECT_EQ(settings.value(QStringLiteral("host")).toString(), QStringLiteral("old.example"));
    EXPECT_EQ(settings.value(QStringLiteral("port")).toInt(), 8000);
}

// ---- The whole road on a non-loopback address: Qt never sends loopback
// requests through the process's proxy, so squid and the servers behind it
// listen on 10.77.0.1 in a network namespace of their own, while the local
// API stays on 127.0.0.1. The scenario runs as a helper process started with
// `unshare -n`; where that is refused the test is skipped.

namespace {

const char* const c_NamespaceAddress = "10.77.0.1";
constexpr int c_NamespaceSkip = 77;

int proxyApiFail(const QString& reason)
{
    std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
    return 1;
}

QVariantMap proxyApiPost(quint16 port, const QByteArray& name, const QByteArray& body)
{
    const Reply reply = rawRequest(port,
                                   "POST /api/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                                       QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                                   QHostAddress(QHostAddress::LocalHost), 90000);
    return CJson::parse(reply.m_Body).toMap();
}

} // namespace

KL_TEST_HELPER(proxyApiInNamespace)
{
    QCoreApplication app(argc, argv);
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin"});
    if (ip.isEmpty() || QProcess::execute(ip, {"link", "set", "lo", "up"}) != 0 ||
        QProcess::execute(ip, {"addr", "add", QStringLiteral("%1/32").arg(c_NamespaceAddress), "dev", "lo"}) != 0) {
        std::fprintf(stderr, "cannot set up the namespace's loopback address\n");
        return c_NamespaceSkip;
    }
    CTestSettings settings;
    settings.load();
    const QHostAddress address{QString::fromLatin1(c_NamespaceAddress)};
    CScriptedResponder server(address);
    if (!server.isListening())
        return proxyApiFail(QStringLiteral("the server does not listen"));
    CScriptedResponder::CResponse response;
    response.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ping>ok</ping>";
    server.setResponse("/ping.xml", response);
    response.body = "through the proxy";
    server.setResponse("/via", response);
    CSquidProxy squid(address);
    if (!squid.start("anna", "proxy-pw")) {
        std::fprintf(stderr, "%s\n", squid.error().toLocal8Bit().constData());
        return c_NamespaceSkip;
    }

    // Nobody is logged in: the proxy is set up by a program on this machine.
    CRegServer::instance()->setAccountActive(false);
    auto account = std::make_shared<CProxyApiAccount>();
    account->m_PingUrl = server.url(QStringLiteral("/ping.xml")).toString();
    ALoginAccount::install(account);
    CHttpApi* api = CHttpApi::instance();
    api->setRoutes(CHttpApi::defaultRoutes());
    const quint16 port = freePort();
    CSettings::instance()->setSetting(CSetting::HttpApiPort, QStringLiteral("127.0.0.1:%1").arg(port));
    quint16 events = 0;
    do
        events = freePort();
    while (events == port);
    CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, int(events));
    if (!api->listen(false))
        return proxyApiFail(QStringLiteral("the local API does not listen"));

    const QByteArray manual = "{\"type\":\"manual\",\"host\":\"" + QByteArray(c_NamespaceAddress) +
                              "\",\"port\":" + QByteArray::number(squid.port()) + "}";
    const QVariantMap asked = proxyApiPost(port, "setProxySettings", manual);
    if (asked.value(QStringLiteral("error")).toInt() != 52 ||
        asked.value(QStringLiteral("proxyHost")).toString() != QLatin1String(c_NamespaceAddress) ||
        asked.value(QStringLiteral("proxyPort")).toInt() != squid.port())
        return proxyApiFail(QStringLiteral("no request for credentials: ") + CJson::serialize(asked));
    const QVariantMap answered =
        proxyApiPost(port, "setProxyCredentials", "{\"username\":\"anna\",\"password\":\"proxy-pw\"}");
    if (!answered.value(QStringLiteral("result")).toBool())
        return proxyApiFail(QStringLiteral("credentials refused: ") + CJson::serialize(answered));
    const QVariantMap set = proxyApiPost(port, "setProxySettings", manual);
    if (!set.value(QStringLiteral("result")).toBool())
        return proxyApiFail(QStringLiteral("the proxy was not taken: ") + CJson::serialize(set));

    // Every connection of the process now goes through squid as anna.
    if (!waitUntil([&squid]() { return QNetworkProxy::applicationProxy().port() == squid.port(); }))
        return proxyApiFail(QStringLiteral("the process does not use the proxy"));
    CHTTPImpl client;
    QSignalSpy finished(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(CTransferUrl(server.url(QStringLiteral("/via")), CTransferUrl::eKL1));
    client.get(0, 0, nullptr);
    if (!finished.wait(60000) || client.getData() != "through the proxy")
        return proxyApiFail(QStringLiteral("the request through the proxy failed"));
    if (!squid.logged({server.url(QStringLiteral("/via")).toString().toUtf8(), " anna "}))
        return proxyApiFail(QStringLiteral("squid did not serve it as anna: ") + QString::fromUtf8(squid.accessLog()));
    api->shutdown();
    ALoginAccount::install(nullptr);
    CHTTPImpl::releaseNAMPool();
    return 0;
}

TEST(ProxyApiNamespace, aLocalProgramSetsUpTheProxyBeforeTheFirstLogin)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare is not installed";
    if (QProcess::execute(unshare, {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "unshare -n is refused here: no network namespace for the process-wide proxy";
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KL_TEST_HELPER"), QStringLiteral("proxyApiInNamespace"));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(unshare, {QStringLiteral("-n"), QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(helper.waitForStarted(30000));
    ASSERT_TRUE(helper.waitForFinished(300000));
    const QByteArray errors = helper.readAllStandardError();
    if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == c_NamespaceSkip)
        GTEST_SKIP() << errors.right(2000).constData();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << errors.right(4000).constData();
}
