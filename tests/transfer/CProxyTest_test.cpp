// The proxy test: the ping URL fetched through the configured proxy and the
// outcome classified; PAC problems found before any request; a test ended
// early stays ended; the thread form and its wait. Requests go to a scripted
// server on 127.0.0.1, through squid where a proxy is the subject.
#include "transfer/CProxyTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CScriptedResponder.h"
#include "support/CSquidProxy.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CProxyCredentials.h"
#include "transfer/CProxyThread.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

class CProxyPingAccount : public CTestLoginAccount
{
public:
    QString getPingUrl() const override { return m_PingUrl; }
    QString m_PingUrl;
};

const QByteArray s_PingReply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ping>ok</ping>";

class ProxyTestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        ASSERT_TRUE(m_Server.isListening());
        ASSERT_TRUE(m_Dir.isValid());
        m_Account = std::make_shared<CProxyPingAccount>();
        m_Account->m_PingUrl = m_Server.url(QStringLiteral("/ping.xml")).toString();
        ALoginAccount::install(m_Account);
        CScriptedResponder::CResponse response;
        response.body = s_PingReply;
        m_Server.setResponse("/ping.xml", response);
    }

    void TearDown() override
    {
        ALoginAccount::install(nullptr);
        CNetworkSettings::instance()->clearPacCache();
    }

    static CIniFileSettings::proxyConfig config(CIniFileSettings::TProxySettings type,
                                               const QNetworkProxy& proxy = QNetworkProxy(QNetworkProxy::NoProxy),
                                               const QString& pacFile = QString())
    {
        CIniFileSettings::proxyConfig c;
        c.type = type;
        c.proxy = proxy;
        c.pacFile = pacFile;
        return c;
    }

    // The direct road: the system-proxy kind carrying the record's no-proxy.
    static CIniFileSettings::proxyConfig direct() { return config(CIniFileSettings::EFindProxy); }

    QString writePac(const QByteArray& code)
    {
        const QString path = m_Dir.filePath(QStringLiteral("proxy%1.pac").arg(++m_PacFiles));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(code) == code.size());
        return path;
    }

    // Runs a test to its end; the number of doTestFinished signals.
    static int run(CProxyTest& test, const CIniFileSettings::proxyConfig& c)
    {
        QSignalSpy finished(&test, &CProxyTest::doTestFinished);
        test.startTest(c);
        if (finished.isEmpty())
            finished.wait(60000);
        return finished.count();
    }

    CTestSettings m_Settings;
    CScriptedResponder m_Server;
    QTemporaryDir m_Dir;
    std::shared_ptr<CProxyPingAccount> m_Account;
    int m_PacFiles = 0;
};

using ProxyTest = ProxyTestFixture;

} // namespace

// Configurations that need no request finish inside startTest.
TEST_F(ProxyTest, outcomesWithoutARequest)
{
    struct Case
    {
        CIniFileSettings::proxyConfig config;
        QString pingUrl;
        CProxyTest::ProxyTestResult status;
        QString message;
    };
    const QString ping = m_Account->m_PingUrl;
    const QList<Case> cases = {
        {config(CIniFileSettings::ENoProxy), ping, CProxyTest::CompletedOK, QString()},
        {config(CIniFileSettings::EPacFile), ping, CProxyTest::UnknownError,
         QStringLiteral("Empty Proxy Configuration URI")},
        {config(CIniFileSettings::EPacFile, QNetworkProxy(), m_Dir.filePath(QStringLiteral("missing.pac"))), ping,
         CProxyTest::CouldNotReadPacFile, QStringLiteral("Could not read Pac File")},
        {config(CIniFileSettings::EPacFile, QNetworkProxy(),
                writePac("function FindProxyForURL(url, host) {\n"
                         "  if (host == '127.0.0.1') throw new Error('no'); return 'DIRECT'; }")),
         ping, CProxyTest::RequestProxyFailed, QStringLiteral("Failed to request proxy for \"127.0.0.1\"")},
        // Neither the registration nor the distributor names a ping URL.
        {direct(), QString(), CProxyTest::UnknownError, QStringLiteral("Unknown Error")},
    };
    for (const Case& c : cases) {
        m_Account->m_PingUrl = c.pingUrl;
        CProxyTest test;
        EXPECT_EQ(test.status(), CProxyTest::NotStarted);
        QSignalSpy finished(&test, &CProxyTest::doTestFinished);
        test.startTest(c.config);
        EXPECT_EQ(test.status(), c.status) << int(c.config.type);
        EXPECT_EQ(test.message(), c.message) << int(c.config.type);
        EXPECT_EQ(test.message().isNull(), c.message.isNull());
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.first().at(0).value<CProxyTest::ProxyTestResult>(), c.status);
    }
    EXPECT_EQ(m_Server.requestCount(), 0);
}

TEST_F(ProxyTest, pingRepliesAreClassified)
{
    struct Case
    {
        int status;
        QByteArray body;
        CProxyTest::ProxyTestResult result;
    };
    const QList<Case> cases = {
        {200, s_PingReply, CProxyTest::CompletedOK},
        {200, "<html><head><title>Hotel login</title></head><body>Sign in</body></html>", CProxyTest::UnknownWebSite},
        {200, "<?xml version=\"1.0\"?><harbourstock><status>4</status><errorcode>0</errorcode></harbourstock>",
         CProxyTest::BadHostServerStatus},
        {200, "<?xml version=\"1.0\"?><harbourstock><errorcode>5</errorcode></harbourstock>",
         CProxyTest::HostServerError},
        {500, QByteArray(), CProxyTest::NetworkError},
    };
    for (const Case& c : cases) {
        CScriptedResponder::CResponse response;
        response.status = c.status;
        response.body = c.body;
        m_Server.setResponse("/ping.xml", response);
        CProxyTest test;
        EXPECT_EQ(run(test, direct()), 1) << c.body.constData();
        EXPECT_EQ(test.status(), c.result) << c.body.constData();
        if (c.result == CProxyTest::CompletedOK)
            EXPECT_TRUE(test.message().isNull());
        else
            EXPECT_FALSE(test.message().isEmpty()) << c.body.constData();
        if (c.result == CProxyTest::UnknownWebSite)
            EXPECT_EQ(test.message(), QStringLiteral("Keldarine has been redirected to an unknown website"));
    }
    // Each ping carries a fresh request tag.
    const QList<CScriptedResponder::CRequest> requests = m_Server.requests();
    ASSERT_EQ(requests.size(), cases.size());
    QSet<QByteArray> targets;
    for (const CScriptedResponder::CRequest& request : requests) {
        EXPECT_TRUE(request.target.contains("vx-id=")) << request.target.constData();
        targets.insert(request.target);
    }
    EXPECT_EQ(targets.size(), requests.size());
}

// A time-out or abort that comes after the result keeps the result.
TEST_F(ProxyTest, aLateTimeOutKeepsTheResult)
{
    CProxyTest test;
    EXPECT_EQ(run(test, direct()), 1);
    ASSERT_EQ(test.status(), CProxyTest::CompletedOK);
    QSignalSpy changed(&test, &CProxyTest::doStatusChanged);
    test.timedOut();
    test.abort();
    EXPECT_EQ(test.status(), CProxyTest::CompletedOK);
    EXPECT_TRUE(test.message().isNull());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ProxyTest, aRefusedConnectionIsANetworkError)
{
    m_Account->m_PingUrl = QStringLiteral("http://127.0.0.1:1/ping.xml");
    CProxyTest test;
    EXPECT_EQ(run(test, direct()), 1);
    EXPECT_EQ(test.status(), CProxyTest::NetworkError);
    EXPECT_FALSE(test.message().isEmpty());
}

// timedOut() and abort() end the test; the aborted ping's end changes
// nothing and announces nothing.
TEST_F(ProxyTest, anEndedTestStaysEnded)
{
    CScriptedResponder::CResponse held;
    held.body = s_PingReply;
    held.delayMs = 600000;
    m_Server.setResponse("/ping.xml", held);

    for (const bool byTimeout : {true, false}) {
        CProxyTest test;
        QSignalSpy finished(&test, &CProxyTest::doTestFinished);
        QSignalSpy changed(&test, &CProxyTest::doStatusChanged);
        QSignalSpy received(&m_Server, &CScriptedResponder::requestReceived);
        test.startTest(direct());
        EXPECT_EQ(test.status(), CProxyTest::Running);
        ASSERT_TRUE(received.wait(30000));
        if (byTimeout)
            test.timedOut();
        else
            test.abort();
        const CProxyTest::ProxyTestResult expected = byTimeout ? CProxyTest::TimedOut : CProxyTest::Aborted;
        EXPECT_EQ(test.status(), expected);
        EXPECT_EQ(test.message(), byTimeout ? QStringLiteral("Timeout") : QStringLiteral("Aborted"));
        // Let the aborted request wind down through the event loop.
        serveEventsUntil([&test] { return !test.isPingRunning(); }, 30000, 50);
        QCoreApplication::processEvents();
        EXPECT_FALSE(test.isPingRunning());
        EXPECT_EQ(test.status(), expected);
        EXPECT_EQ(test.message(), byTimeout ? QStringLiteral("Timeout") : QStringLiteral("Aborted"));
        EXPECT_EQ(finished.count(), 0);
        ASSERT_EQ(changed.count(), 2); // Running, then the end
        EXPECT_EQ(changed.last().at(0).value<CProxyTest::ProxyTestResult>(), expected);
    }
}

// A test can be started again, also while the ping of the first run is
// still held: only the new run's ping reports.
TEST_F(ProxyTest, aRestartForgetsTheEarlierPing)
{
    // The first request is held, the second answered.
    CScriptedResponder::CResponse held;
    held.body = s_PingReply;
    held.delayMs = 600000;
    m_Server.setResponse("/ping.xml", held);
    CScriptedResponder::CResponse fine;
    fine.body = s_PingReply;
    m_Server.addResponse("/ping.xml", fine);

    CProxyTest test;
    QSignalSpy received(&m_Server, &CScriptedResponder::requestReceived);
    test.startTest(direct());
    ASSERT_TRUE(received.wait(30000));
    QSignalSpy finished(&test, &CProxyTest::doTestFinished);
    EXPECT_EQ(run(test, direct()), 1);
    EXPECT_EQ(test.status(), CProxyTest::CompletedOK) << test.message().toStdString();
    EXPECT_EQ(m_Server.requestCount("/ping.xml"), 2);
    // The earlier ping's abort, arriving afterwards, announces nothing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(test.status(), CProxyTest::CompletedOK);
}

// ---- through squid

namespace {

class ProxyTestSquid : public ProxyTestFixture
{
protected:
    void SetUp() override
    {
        ProxyTestFixture::SetUp();
        if (!m_Proxy.start("anna", "proxy-pw"))
            GTEST_SKIP() << m_Proxy.error().toStdString();
    }

    QNetworkProxy squid() const
    {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_Proxy.port());
    }

    void storeCredentials() const
    {
        CProxyCredentials().setCredentials(squid(), QStringLiteral("anna"), QStringLiteral("proxy-pw"));
    }

    CSquidProxy m_Proxy;
};

} // namespace

TEST_F(ProxyTestSquid, aManualProxyCarriesThePing)
{
    storeCredentials();
    CProxyTest test;
    EXPECT_EQ(run(test, config(CIniFileSettings::EManualProxy, squid())), 1);
    EXPECT_EQ(test.status(), CProxyTest::CompletedOK) << test.message().toStdString();
    EXPECT_EQ(m_Server.requestCount("/ping.xml"), 1);
    const QByteArray ping = "GET " + m_Server.url(QStringLiteral("/ping.xml")).toString().toUtf8() + "?vx-id=";
    EXPECT_TRUE(m_Proxy.logged({ping})) << m_Proxy.accessLog().constData();
}

TEST_F(ProxyTestSquid, aProxyWithoutCredentialsAsksForThem)
{
    CProxyTest test;
    EXPECT_EQ(run(test, config(CIniFileSettings::EManualProxy, squid())), 1);
    EXPECT_EQ(test.status(), CProxyTest::ProxyAuthenticationRequiredError);
    EXPECT_FALSE(test.message().isEmpty());
    EXPECT_EQ(test.httpStatus().m_Error, QNetworkReply::ProxyAuthenticationRequiredError);
    EXPECT_EQ(m_Server.requestCount(), 0);
}

TEST_F(ProxyTestSquid, aPacScriptLeadsThroughTheProxy)
{
    storeCredentials();
    const QString pac =
        writePac(QStringLiteral("function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:%1'; }")
                     .arg(m_Proxy.port())
                     .toUtf8());
    CProxyTest test;
    EXPECT_EQ(run(test, config(CIniFileSettings::EPacFile, QNetworkProxy(), pac)), 1);
    EXPECT_EQ(test.status(), CProxyTest::CompletedOK) << test.message().toStdString();
    EXPECT_TRUE(m_Proxy.logged({"/ping.xml?vx-id="})) << m_Proxy.accessLog().constData();
}

// ---- thread form

TEST(ProxyThread, settingsByMode)
{
    CProxyThread thread;
    thread.setProxySettings(CProxyThread::ManualProxy, nullptr, "proxy.example", 3128, "anna", "pw");
    CIniFileSettings::proxyConfig c = thread.config();
    EXPECT_EQ(c.type, CIniFileSettings::EManualProxy);
    EXPECT_EQ(c.proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(c.proxy.hostName(), QStringLiteral("proxy.example"));
    EXPECT_EQ(c.proxy.port(), 3128);
    EXPECT_EQ(c.proxy.user(), QStringLiteral("anna"));
    EXPECT_TRUE(c.pacFile.isEmpty());

    thread.setProxySettings(CProxyThread::PacFile, "http://10.0.0.1/p.pac", nullptr, 3128, nullptr, nullptr);
    c = thread.config();
    EXPECT_EQ(c.type, CIniFileSettings::EPacFile);
    EXPECT_EQ(c.proxy.type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(c.proxy.port(), 0); // no host, no port
    EXPECT_EQ(c.pacFile, QStringLiteral("http://10.0.0.1/p.pac"));

    thread.setProxySettings(CProxyThread::NoProxy, nullptr, "", 8080, nullptr, nullptr);
    EXPECT_EQ(thread.config().type, CIniFileSettings::ENoProxy);
    EXPECT_EQ(thread.config().proxy.port(), 0);
}

TEST_F(ProxyTest, theThreadSavesItsConfiguration)
{
    CProxyThread thread;
    thread.setProxySettings(CProxyThread::ManualProxy, nullptr, "proxy.example", 3128, nullptr, nullptr);
    QSignalSpy announced(CSettings::instance()->saved(), &CIniFileSettings::proxySettingsChanged);
    ASSERT_TRUE(thread.save());
    const CIniFileSettings::proxyConfig stored = CSettings::instance()->saved()->readIncompleteProxySettings();
    EXPECT_EQ(stored.type, CIniFileSettings::EManualProxy);
    EXPECT_EQ(stored.proxy.hostName(), QStringLiteral("proxy.example"));
    EXPECT_EQ(stored.proxy.port(), 3128);
    EXPECT_EQ(announced.count(), 1);

    // The announcement reaches the network settings through two queued
    // calls: let them land, then leave the process-wide choice as it was.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    CIniFileSettings::proxyConfig none;
    none.type = CIniFileSettings::ENoProxy;
    none.proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    CSettings::instance()->saved()->writeProxySettings(none, false);
    CNetworkSettings::instance()->reinit();
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
}

TEST_F(ProxyTest, aThreadWaitWithoutATestTimesOut)
{
    CProxyThread thread;
    thread.waitForCompletion(10);
    EXPECT_EQ(thread.getTestResult(), CProxyTest::TimedOut);
    EXPECT_EQ(thread.getTestResultText(), QStringLiteral("Timeout"));
    // A thread that comes to run afterwards does not start a test.
    thread.start();
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_EQ(thread.getTestResult(), CProxyTest::TimedOut);
}

TEST_F(ProxyTest, theThreadFormRunsTheTest)
{
    CProxyThread thread;
    thread.setProxySettings(CProxyThread::NoProxy, nullptr, nullptr, 0, nullptr, nullptr);
    thread.start();
    thread.waitForCompletion();
    EXPECT_EQ(thread.getTestResult(), CProxyTest::CompletedOK);
    EXPECT_TRUE(thread.getTestResultText().isEmpty());
    ASSERT_TRUE(thread.wait(30000));
}

// The limit passes while the ping is held: the time-out runs on the test's
// thread and the wait returns with its final status.
TEST_F(ProxyTest, theThreadFormTimesOutAHeldPing)
{
    // The server lives on this thread: serve it while the test thread pings.
    CScriptedResponder::CResponse held;
    held.body = s_PingReply;
    held.delayMs = 600000;
    m_Server.setResponse("/ping.xml", held);

    CProxyThread thread;
    thread.setProxySettings(CProxyThread::SystemProxy, nullptr, nullptr, 0, nullptr, nullptr);
    QSignalSpy received(&m_Server, &CScriptedResponder::requestReceived);
    thread.start();
    ASSERT_TRUE(received.wait(30000));
    thread.waitForCompletion(0);
    EXPECT_EQ(thread.getTestResult(), CProxyTest::TimedOut);
    EXPECT_EQ(thread.getTestResultText(), QStringLiteral("Timeout"));
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_EQ(thread.getTestResult(), CProxyTest::TimedOut);
}
