// The process-wide proxy choice: the configuration kinds applied to Qt, PAC
// scripts from files and a web server with their cache and reloads, the
// system proxy pick, and the authentication state the settings screens use.
#include "transfer/CNetworkSettings.h"

#include "RegServerCom/ALoginAccount.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CScriptedResponder.h"
#include "support/CSquidProxy.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CProxyCredentials.h"

#include <QFile>
#include <QNetworkProxyFactory>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

QNetworkProxy httpProxy(const char* host, quint16 port)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromLatin1(host), port);
}

// The proxy Qt chooses for a request to an outside address.
QNetworkProxy applicationChoice()
{
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://example.org/"))));
    return proxies.isEmpty() ? QNetworkProxy() : proxies.first();
}

class NetworkSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        ASSERT_TRUE(m_Dir.isValid());
        settings()->resetAuthentication();
        settings()->askAgainForMissingCredentials();
        settings()->clearPacCache();
        settings()->setClock(nullptr);
    }

    void TearDown() override
    {
        // The choice is process-wide: leave the next test Qt's default.
        writeConfig(CIniFileSettings::ENoProxy);
        settings()->reinit();
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        settings()->clearPacCache();
        settings()->setClock(nullptr);
    }

    static CNetworkSettings* settings() { return CNetworkSettings::instance(); }

    static void writeConfig(CIniFileSettings::TProxySettings type, const QNetworkProxy& proxy = QNetworkProxy(),
                            const QString& pacFile = QString())
    {
        CIniFileSettings::proxyConfig config;
        config.type = type;
        config.proxy = proxy;
        config.pacFile = pacFile;
        CSettings::instance()->saved()->writeProxySettings(config, false);
    }

    QString path(const char* name) const { return m_Dir.filePath(QString::fromLatin1(name)); }

    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    static QString scriptOf(CAutoConfigProxyFactory* factory)
    {
        QScopedPointer<CAutoConfigProxyFactory> owned(factory);
        return owned ? owned->script() : QStringLiteral("<no factory>");
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
};

} // namespace

TEST(NetworkSettingsValues, proxyTypeNames)
{
    const QList<QPair<int, const char*>> cases = {
        {0, "DefaultProxy"},     {1, "Socks5Proxy"},     {2, "NoProxy"}, {3, "HttpProxy"},
        {4, "HttpCachingProxy"}, {5, "FtpCachingProxy"}, {6, "PacProxy"}, {7, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(CNetworkSettings::proxyTypeToString(c.first), QString::fromLatin1(c.second)) << c.first;
}

TEST(NetworkSettingsValues, proxiesCompareWithoutTheirType)
{
    QNetworkProxy a(QNetworkProxy::HttpProxy, QStringLiteral("h"), 8080, QStringLiteral("u"), QStringLiteral("p"));
    QNetworkProxy b(QNetworkProxy::NoProxy, QStringLiteral("h"), 8080, QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_TRUE(CNetworkSettings::isEqualNetworkProxy(a, b));
    b.setPassword(QStringLiteral("other"));
    EXPECT_FALSE(CNetworkSettings::isEqualNetworkProxy(a, b));
    b = a;
    b.setPort(3128);
    EXPECT_FALSE(CNetworkSettings::isEqualNetworkProxy(a, b));
    b = a;
    b.setUser(QStringLiteral("v"));
    EXPECT_FALSE(CNetworkSettings::isEqualNetworkProxy(a, b));
}

TEST(NetworkSettingsValues, systemProxyPick)
{
    const QNetworkProxy socks(QNetworkProxy::Socks5Proxy, QStringLiteral("s"), 1080);
    const QNetworkProxy portOne = httpProxy("p1", 1);
    const QNetworkProxy noHost = httpProxy("", 8080);
    const QNetworkProxy first = httpProxy("first", 3128);
    const QNetworkProxy second = httpProxy("second", 8080);
    struct Case
    {
        QList<QNetworkProxy> answer;
        QString host;
        quint16 port;
    };
    const QList<Case> cases = {
        {{socks, first}, QStringLiteral("first"), 3128},
        {{portOne, second}, QStringLiteral("second"), 8080},
        {{noHost, first, second}, QStringLiteral("first"), 3128},
        {{socks, portOne}, QString(), 0},
        {{}, QString(), 0},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const QNetworkProxy picked = CNetworkSettings::pickSystemProxy(cases[i].answer);
        EXPECT_EQ(picked.hostName(), cases[i].host) << "case " << i;
        EXPECT_EQ(picked.port(), cases[i].port) << "case " << i;
        EXPECT_EQ(picked.type(), cases[i].host.isEmpty() ? QNetworkProxy::NoProxy : QNetworkProxy::HttpProxy)
            << "case " << i;
    }
}

TEST_F(NetworkSettings, proxySettingsForAChoice)
{
    writeConfig(CIniFileSettings::EManualProxy,
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("old"), 1, QStringLiteral("anna"),
                              QStringLiteral("pw")));
    struct Case
    {
        CIniFileSettings::TProxySettings type;
        const char* host;
        quint16 port;
        QNetworkProxy::ProxyType proxyType;
        quint16 expectedPort;
    };
    const QList<Case> cases = {
        {CIniFileSettings::EManualProxy, "h", 8080, QNetworkProxy::HttpProxy, 8080},
        {CIniFileSettings::EManualProxy, "", 8080, QNetworkProxy::HttpProxy, 0},
        {CIniFileSettings::ENoProxy, "h", 3128, QNetworkProxy::NoProxy, 3128},
        {CIniFileSettings::EPacFile, "", 3128, QNetworkProxy::NoProxy, 0},
    };
    for (const Case& c : cases) {
        const CIniFileSettings::proxyConfig config =
            settings()->getProxySettings(c.type, QString::fromLatin1(c.host), c.port, QStringLiteral("/x.pac"));
        EXPECT_EQ(config.type, c.type) << c.host << c.port;
        EXPECT_EQ(config.proxy.type(), c.proxyType) << c.type << c.host;
        EXPECT_EQ(config.proxy.hostName(), QString::fromLatin1(c.host));
        EXPECT_EQ(config.proxy.port(), c.expectedPort) << c.type << c.host;
        EXPECT_EQ(config.pacFile, QStringLiteral("/x.pac"));
        // The stored user and password stay.
        EXPECT_EQ(config.proxy.user(), QStringLiteral("anna"));
        EXPECT_EQ(config.proxy.password(), QStringLiteral("pw"));
    }
}

TEST_F(NetworkSettings, plainChoicesSetTheApplicationProxy)
{
    QSignalSpy changed(settings(), &CNetworkSettings::networkSettingsChanged);
    writeConfig(CIniFileSettings::EManualProxy, httpProxy("proxy.example", 3128));
    settings()->reinit();
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(applicationChoice().hostName(), QStringLiteral("proxy.example"));
    EXPECT_EQ(applicationChoice().port(), 3128);

    writeConfig(CIniFileSettings::ENoProxy, httpProxy("proxy.example", 3128));
    settings()->reinit();
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(settings()->pendingPacReloadMs(), -1);
}

TEST_F(NetworkSettings, reinitForgetsTheWaitingProxy)
{
    settings()->onProxyAuthenticationRequired(httpProxy("h", 8080), QStringLiteral("realm"));
    ASSERT_TRUE(settings()->isAuthRequired());
    writeConfig(CIniFileSettings::ENoProxy);
    settings()->reinit();
    EXPECT_FALSE(settings()->isAuthRequired());
}

TEST_F(NetworkSettings, pacScriptFromLocalFiles)
{
    ASSERT_TRUE(writeFile(path("a.pac"), "function FindProxyForURL(u, h) { return \"PROXY p:1\"; }\0tail"));
    const QString expected = QStringLiteral("function FindProxyForURL(u, h) { return \"PROXY p:1\"; }");
    // A plain path, a file URL, and its scheme in capitals.
    const QStringList locations = {path("a.pac"), QUrl::fromLocalFile(path("a.pac")).toString(),
                                   QStringLiteral("FILE://") + path("a.pac")};
    for (const QString& location : locations)
        EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(location)), expected) << location.toStdString();
}

TEST_F(NetworkSettings, unreadablePacFileGivesNoFactoryAndIsNotCached)
{
    CLogCapture log;
    EXPECT_EQ(settings()->getProxyFactoryForPacfile(path("missing.pac")), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("failed to read local pac file")), 1);

    ASSERT_TRUE(writeFile(path("missing.pac"), "now here"));
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(path("missing.pac"))), QStringLiteral("now here"));
}

TEST_F(NetworkSettings, cacheIsKeptUntilCleared)
{
    ASSERT_TRUE(writeFile(path("c.pac"), "first"));
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(path("c.pac"))), QStringLiteral("first"));
    ASSERT_TRUE(writeFile(path("c.pac"), "second"));
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(path("c.pac"))), QStringLiteral("first"));
    settings()->clearPacCache();
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(path("c.pac"))), QStringLiteral("second"));

    // An empty script is a script and is cached too.
    ASSERT_TRUE(writeFile(path("e.pac"), ""));
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(path("e.pac"))), QString());
}

TEST_F(NetworkSettings, pacScriptIsDownloadedWhateverTheSchemeCase)
{
    CScriptedResponder server;
    ASSERT_TRUE(server.isListening());
    CScriptedResponder::CResponse response;
    response.body = "function FindProxyForURL(u, h) { return \"PROXY web:8080\"; }";
    server.setResponse("/proxy.pac", response);

    const QString location = QStringLiteral("HTTP://%1:%2/proxy.pac").arg(server.host()).arg(server.port());
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(location)), QString::fromLatin1(response.body));
    EXPECT_EQ(server.requestCount("/proxy.pac"), 1);
    // From the cache now.
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(location)), QString::fromLatin1(response.body));
    EXPECT_EQ(server.requestCount("/proxy.pac"), 1);
}

// An event handled while the loading thread waits for a download asks for
// a PAC location again: a cached one is served, any other is refused instead
// of waiting for the lock this thread holds.
TEST_F(NetworkSettings, nestedCallDuringDownloadDoesNotWaitForItself)
{
    ASSERT_TRUE(writeFile(path("cached.pac"), "cached"));
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(path("cached.pac"))), QStringLiteral("cached"));

    CScriptedResponder server;
    ASSERT_TRUE(server.isListening());
    CScriptedResponder::CResponse response;
    response.body = "slow";
    response.delayMs = 300;
    server.setResponse("/slow.pac", response);

    CLogCapture log;
    QString nestedCached = QStringLiteral("<not run>");
    bool nestedOtherNull = false;
    QTimer::singleShot(0, [&]() {
        nestedCached = scriptOf(settings()->getProxyFactoryForPacfile(path("cached.pac")));
        CAutoConfigProxyFactory* other = settings()->getProxyFactoryForPacfile(path("other.pac"));
        nestedOtherNull = !other;
        delete other;
    });
    const QString location = QStringLiteral("http://%1:%2/slow.pac").arg(server.host()).arg(server.port());
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(location)), QStringLiteral("slow"));
    EXPECT_EQ(nestedCached, QStringLiteral("cached"));
    EXPECT_TRUE(nestedOtherNull);
    EXPECT_EQ(log.count(QStringLiteral("internal error: recursive getProxyFactoryForPacfile.")), 1);
}

// Another thread asking for a location that is being loaded waits for the
// load and then finds the script cached: one download in all.
TEST_F(NetworkSettings, otherThreadWaitsForTheLoadInProgress)
{
    CScriptedResponder server;
    ASSERT_TRUE(server.isListening());
    CScriptedResponder::CResponse response;
    response.body = "shared";
    response.delayMs = 300;
    server.setResponse("/shared.pac", response);
    const QString location = QStringLiteral("http://%1:%2/shared.pac").arg(server.host()).arg(server.port());

    QString otherScript;
    QThread* other = QThread::create([&]() { otherScript = scriptOf(settings()->getProxyFactoryForPacfile(location)); });
    // The other thread starts once this one is waiting for the download.
    QTimer::singleShot(0, [other]() { other->start(); });
    EXPECT_EQ(scriptOf(settings()->getProxyFactoryForPacfile(location)), QStringLiteral("shared"));
    EXPECT_TRUE(other->wait(120000));
    delete other;
    EXPECT_EQ(otherScript, QStringLiteral("shared"));
    EXPECT_EQ(server.requestCount("/shared.pac"), 1);
}

TEST_F(NetworkSettings, failedDownloadIsLoggedWithoutUserInfoAndNotCached)
{
    CScriptedResponder server;
    ASSERT_TRUE(server.isListening());
    CLogCapture log;
    const QString location =
        QStringLiteral("http://user:pac-secret@%1:%2/absent.pac").arg(server.host()).arg(server.port());
    EXPECT_EQ(settings()->getProxyFactoryForPacfile(location), nullptr);
    EXPECT_EQ(settings()->getProxyFactoryForPacfile(location), nullptr);
    EXPECT_EQ(server.requestCount("/absent.pac"), 2);
    EXPECT_GE(log.count(QStringLiteral("failed to download pac file")), 1);
    EXPECT_EQ(log.count(QStringLiteral("pac-secret")), 0);
}

TEST_F(NetworkSettings, pacChoiceRetriesUntilTheScriptCanBeRead)
{
    const QString pac = path("late.pac");
    writeConfig(CIniFileSettings::EPacFile, QNetworkProxy(QNetworkProxy::NoProxy), pac);
    settings()->reinit();
    EXPECT_EQ(settings()->pendingPacReloadMs(), CNetworkSettings::s_PacRetryMs);
    EXPECT_EQ(settings()->pendingPacReloadMs(), 300000);

    ASSERT_TRUE(writeFile(pac, "function FindProxyForURL(u, h) { return \"PROXY pac.example:8081\"; }"));
    settings()->onReinitPac();
    EXPECT_EQ(settings()->pendingPacReloadMs(), 900000);
    EXPECT_EQ(applicationChoice().hostName(), QStringLiteral("pac.example"));
    EXPECT_EQ(applicationChoice().port(), 8081);

    // The reload reads the file again.
    ASSERT_TRUE(writeFile(pac, "function FindProxyForURL(u, h) { return \"PROXY moved.example:8082\"; }"));
    settings()->onReinitPac();
    EXPECT_EQ(applicationChoice().hostName(), QStringLiteral("moved.example"));

    // Leaving the PAC choice drops the pending reload.
    writeConfig(CIniFileSettings::ENoProxy);
    settings()->reinit();
    EXPECT_EQ(settings()->pendingPacReloadMs(), -1);
}

// A client given a PAC configuration of its own asks the proxy the script
// names; the target never sees the request.
TEST_F(NetworkSettings, clientWithPacConfigurationUsesTheScriptsProxy)
{
    CScriptedResponder target;
    CScriptedResponder proxy;
    ASSERT_TRUE(target.isListening());
    ASSERT_TRUE(proxy.isListening());
    CScriptedResponder::CResponse response;
    response.body = "from the proxy";
    proxy.setResponse("/", response);
    const QString pac = path("client.pac");
    ASSERT_TRUE(writeFile(pac, QStringLiteral("function FindProxyForURL(u, h) { return \"PROXY %1:%2\"; }")
                                   .arg(proxy.host())
                                   .arg(proxy.port())
                                   .toUtf8()));

    CHTTPImpl client;
    CIniFileSettings::proxyConfig config;
    config.type = CIniFileSettings::EPacFile;
    config.pacFile = pac;
    client.setProxy(config);
    QSignalSpy finished(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(CTransferUrl(target.url(QStringLiteral("/x")), CTransferUrl::eKL1));
    client.get(0, 0, nullptr);
    ASSERT_TRUE(finished.wait(60000));

    EXPECT_EQ(target.requestCount(), 0);
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(proxy.requests().first().target.startsWith(target.url(QStringLiteral("/x")).toString().toUtf8()))
        << proxy.requests().first().target.constData();
}

TEST_F(NetworkSettings, cancelledPromptStaysQuietForADayPerHostAndPort)
{
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    settings()->setClock([&now]() { return now; });
    QString realm;

    settings()->onProxyAuthenticationRequired(httpProxy("h", 8080), QStringLiteral("r1"));
    ASSERT_TRUE(settings()->isAuthRequired());
    EXPECT_EQ(settings()->getUnauthenticatedProxy(realm).hostName(), QStringLiteral("h"));
    EXPECT_EQ(realm, QStringLiteral("r1"));
    settings()->cancelAuthentication();
    EXPECT_FALSE(settings()->isAuthRequired());

    now = now.addSecs(23 * 3600);
    settings()->onProxyAuthenticationRequired(httpProxy("h", 8080), QStringLiteral("r2"));
    EXPECT_FALSE(settings()->isAuthRequired());
    // Another port of the same host is asked for.
    settings()->onProxyAuthenticationRequired(httpProxy("h", 3128), QStringLiteral("r3"));
    EXPECT_TRUE(settings()->isAuthRequired());
    settings()->resetAuthentication();

    now = now.addSecs(3600 + 1);
    settings()->onProxyAuthenticationRequired(httpProxy("h", 8080), QStringLiteral("r4"));
    EXPECT_TRUE(settings()->isAuthRequired());
    EXPECT_EQ(settings()->getUnauthenticatedProxy(realm).port(), 8080);
    EXPECT_EQ(realm, QStringLiteral("r4"));
}

TEST_F(NetworkSettings, askingAgainLiftsCancellationsAtOnce)
{
    settings()->onProxyAuthenticationRequired(httpProxy("h", 8080), QStringLiteral("r"));
    settings()->cancelAuthentication();
    EXPECT_TRUE(settings()->wasAuthCancelled(httpProxy("h", 8080)));
    settings()->askAgainForMissingCredentials();
    EXPECT_FALSE(settings()->wasAuthCancelled(httpProxy("h", 8080)));
    settings()->onProxyAuthenticationRequired(httpProxy("h", 8080), QStringLiteral("r"));
    EXPECT_TRUE(settings()->isAuthRequired());
}

TEST_F(NetworkSettings, authenticateWithoutWaitingProxyStoresNothing)
{
    QString text = QStringLiteral("untouched");
    EXPECT_EQ(settings()->authenticate(QStringLiteral("anna"), QStringLiteral("pw"), text), CProxyTest::CompletedOK);
    EXPECT_EQ(text, QStringLiteral("untouched"));
    EXPECT_TRUE(CProxyCredentials().read().isEmpty());
}

namespace {

class CPingAccount : public CTestLoginAccount
{
public:
    QString getPingUrl() const override { return m_PingUrl; }
    QString m_PingUrl;
};

// The proxy test runs for real: its ping goes to a scripted server on
// 127.0.0.1, through squid where a proxy is the subject.
class NetworkSettingsProxyTest : public NetworkSettings
{
protected:
    void SetUp() override
    {
        NetworkSettings::SetUp();
        ASSERT_TRUE(m_Server.isListening());
        m_Account = std::make_shared<CPingAccount>();
        m_Account->m_PingUrl = m_Server.url(QStringLiteral("/ping.xml")).toString();
        ALoginAccount::install(m_Account);
        CScriptedResponder::CResponse response;
        response.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ping>ok</ping>";
        m_Server.setResponse("/ping.xml", response);
    }

    void TearDown() override
    {
        ALoginAccount::install(nullptr);
        NetworkSettings::TearDown();
    }

    CScriptedResponder m_Server;
    std::shared_ptr<CPingAccount> m_Account;
};

} // namespace

TEST_F(NetworkSettingsProxyTest, runTestReportsTheClassifiedPing)
{
    CIniFileSettings::proxyConfig direct;
    direct.type = CIniFileSettings::EFindProxy;
    direct.proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    QString text = QStringLiteral("untouched");
    EXPECT_EQ(settings()->runTest(direct, text), CProxyTest::CompletedOK);
    EXPECT_TRUE(text.isNull());
    EXPECT_EQ(m_Server.requestCount("/ping.xml"), 1);

    CScriptedResponder::CResponse portal;
    portal.body = "<html><head><title>Hotel login</title></head><body>Sign in</body></html>";
    m_Server.setResponse("/ping.xml", portal);
    EXPECT_EQ(settings()->runTest(direct, text), CProxyTest::UnknownWebSite);
    EXPECT_EQ(text, QStringLiteral("Keldarine has been redirected to an unknown website"));
}

TEST_F(NetworkSettingsProxyTest, authenticateStoresAndTestsTheWaitingProxy)
{
    CSquidProxy squid;
    if (!squid.start("anna", "proxy-pw"))
        GTEST_SKIP() << squid.error().toStdString();
    const QNetworkProxy waiting = httpProxy("127.0.0.1", squid.port());
    writeConfig(CIniFileSettings::EManualProxy, httpProxy("configured", 1));
    settings()->onProxyAuthenticationRequired(waiting, QStringLiteral("kltest"));

    // The test uses the waiting proxy with the credentials just stored.
    QString text;
    EXPECT_EQ(settings()->authenticate(QStringLiteral("anna"), QStringLiteral("wrong-secret"), text),
              CProxyTest::ProxyAuthenticationRequiredError);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QLatin1String("wrong-secret")));
    EXPECT_EQ(CProxyCredentials().getCredentials(waiting).user(), QStringLiteral("anna"));
    EXPECT_EQ(m_Server.requestCount(), 0);
    // It stays recorded until the next reinit.
    EXPECT_TRUE(settings()->isAuthRequired());

    EXPECT_EQ(settings()->authenticate(QStringLiteral("anna"), QStringLiteral("proxy-pw"), text),
              CProxyTest::CompletedOK)
        << text.toStdString();
    EXPECT_TRUE(text.isNull());
    EXPECT_EQ(m_Server.requestCount("/ping.xml"), 1);
}

// The credential handlers of many threads report, while the screens cancel,
// ask and read: every access goes through one lock.
TEST_F(NetworkSettings, authenticationStateSurvivesConcurrentUse)
{
    std::atomic<bool> stop{false};
    std::vector<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(QThread::create([t, &stop]() {
            CNetworkSettings* s = CNetworkSettings::instance();
            for (int i = 0; i < 2000 && !stop; ++i) {
                const QNetworkProxy p = httpProxy("h", quint16(1000 + (i + t) % 50));
                s->onProxyAuthenticationRequired(p, QStringLiteral("realm %1").arg(i));
                if (i % 3 == 0)
                    s->cancelAuthentication();
                QString realm;
                if (s->isAuthRequired())
                    s->getUnauthenticatedProxy(realm);
                s->wasAuthCancelled(p);
                if (i % 97 == 0)
                    s->askAgainForMissingCredentials();
            }
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        EXPECT_TRUE(thread->wait(120000));
        delete thread;
    }
    settings()->resetAuthentication();
    settings()->askAgainForMissingCredentials();
    EXPECT_FALSE(settings()->isAuthRequired());
}
