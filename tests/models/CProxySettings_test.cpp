// The proxy page's object: loading, the test before anything is written,
// what is written, and the credential dialog, against real squid proxies
// with Basic authentication and a ping service on 127.0.0.1.
#include "models/CProxySettings.h"

#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CProxyCredentials.h"

#include "support/CLogCapture.h"
#include "support/CLauncherRecorder.h"
#include "support/CRecordingPresenter.h"
#include "support/CScriptedResponder.h"
#include "support/CSquidProxy.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CProxyPageAccount : public CTestLoginAccount
{
public:
    QString getPingUrl() const override { return m_PingUrl; }
    QString m_PingUrl;
};

QNetworkProxy localProxy(quint16 port)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
}

class ProxySettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        ASSERT_TRUE(m_Ping.isListening());
        m_Account = std::make_shared<CProxyPageAccount>();
        m_Account->m_PingUrl = m_Ping.url(QStringLiteral("/ping.xml")).toString();
        ALoginAccount::install(m_Account);
        CScriptedResponder::CResponse pong;
        pong.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ping>ok</ping>";
        m_Ping.setResponse("/ping.xml", pong);
        CNetworkSettings::instance()->askAgainForMissingCredentials();
        m_Presenter = CRecordingPresenter::install();
        // The reload that the new settings announce comes first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        page()->init();
    }
    void TearDown() override
    {
        // The alert manager shows one alert at a time for the whole program:
        // every alert of this test is answered before the next test.
        for (int answered = 0; answered < m_Presenter->alerts().size();) {
            for (; answered < m_Presenter->alerts().size(); ++answered)
                m_Presenter->alerts().at(answered).answer(CAlertResponse(CNativeButtonDialog::Cancel));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        CProxySettings::setTestRunner(nullptr);
        CNativeDialogPresenterService::install(nullptr);
        ALoginAccount::install(nullptr);
    }

    static CProxySettings* page() { return CProxySettings::instance(); }
    static CIniFileSettings* file() { return CSettings::instance()->saved(); }
    static void store(CIniFileSettings::TProxySettings type, const QString& host, quint16 port)
    {
        CIniFileSettings::proxyConfig config;
        config.type = type;
        config.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, host, port);
        file()->writeProxySettings(config, false);
        file()->sync();
    }
    // Answers the dialog on screen and lets the answer arrive.
    void answer(CNativeButtonDialog::StandardButton button, const QString& user = QString(),
                const QString& password = QString())
    {
        m_Presenter->answerAlert(button,
                                 {{CNativeAlertDialog::UserName, user}, {CNativeAlertDialog::Password, password}});
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    CTestSettings m_Settings;
    CScriptedResponder m_Ping;
    std::shared_ptr<CProxyPageAccount> m_Account;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
};

} // namespace

// A stored manual proxy without port shows 8080; every load announces the
// type; an equal value changes nothing.
TEST_F(ProxySettingsTest, loadShowsTheStoredProxy)
{
    store(CIniFileSettings::EManualProxy, QStringLiteral("corp.example"), 0);
    QSignalSpy types(page(), &CProxySettings::proxyTypeChanged);
    QSignalSpy hosts(page(), &CProxySettings::hostnameChanged);
    page()->init();
    EXPECT_EQ(page()->proxyType(), CIniFileSettings::EManualProxy);
    EXPECT_EQ(page()->hostname(), QStringLiteral("corp.example"));
    EXPECT_EQ(page()->port(), 8080);
    page()->init();
    EXPECT_EQ(types.count(), 3);  // a change, then once per load
    EXPECT_EQ(hosts.count(), 1);
    page()->setHostname(QStringLiteral("corp.example"));
    EXPECT_EQ(hosts.count(), 1);
}

// Without credentials the proxy asks: the test ends in the authentication
// error without an error alert and the dialog names the proxy and realm. Ok
// after the test stores the credentials, puts them into the page and tests
// again; then the tested settings are written.
TEST_F(ProxySettingsTest, proxyAskingForCredentialsIsRetestedAfterOk)
{
    CSquidProxy squid;
    if (!squid.start("anna", "proxy-pw"))
        GTEST_SKIP() << squid.error().toStdString();
    page()->setProxyType(CIniFileSettings::EManualProxy);
    QSignalSpy statuses(page(), &CProxySettings::proxyTestStatusChanged);
    QSignalSpy saved(page(), &CProxySettings::saved);
    page()->save(QStringLiteral("127.0.0.1"), squid.port(), QString(), QString(), QString());
    ASSERT_EQ(statuses.count(), 2);
    EXPECT_EQ(statuses.at(0).at(0).value<CProxyTest::ProxyTestResult>(), CProxyTest::Running);
    EXPECT_EQ(statuses.at(1).at(0).value<CProxyTest::ProxyTestResult>(), CProxyTest::ProxyAuthenticationRequiredError);
    EXPECT_EQ(saved.count(), 0);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    ASSERT_EQ(m_Presenter->alerts().size(), 1);
    const CAlertRequest& dialog = m_Presenter->alerts().first().request;
    EXPECT_EQ(dialog.title(), QStringLiteral("Proxy Authentication Required"));
    EXPECT_EQ(dialog.style(), CNativeAlertDialog::UserNamePasswordInput);
    EXPECT_EQ(dialog.text(), QStringLiteral("Proxy: 127.0.0.1:%1\n\nThis proxy requires username and password for "
                                            "\"kltest\"")
                                 .arg(squid.port()));
    EXPECT_NE(file()->readIncompleteProxySettings().proxy.hostName(), QStringLiteral("127.0.0.1"));

    answer(CNativeButtonDialog::Ok, QStringLiteral("anna"), QStringLiteral("proxy-pw"));
    ASSERT_TRUE(saved.count() == 1 || saved.wait(60000));
    EXPECT_EQ(page()->proxyTestStatus(), CProxyTest::CompletedOK);
    EXPECT_EQ(page()->username(), QStringLiteral("anna"));
    EXPECT_EQ(CProxyCredentials().getCredentials(localProxy(squid.port())).password(), QStringLiteral("proxy-pw"));
    const CIniFileSettings::proxyConfig written = file()->readIncompleteProxySettings();
    EXPECT_EQ(written.type, CIniFileSettings::EManualProxy);
    EXPECT_EQ(written.proxy.hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(written.proxy.port(), squid.port());
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
}

// Two proxies: one the page names, one a network access met on its own
// (as a PAC script may choose). Each dialog is prefilled only with what
// belongs to the proxy asking, and credentials entered for the other proxy
// stay out of the page.
TEST_F(ProxySettingsTest, credentialsArePrefilledOnlyForTheProxyAsking)
{
    CSquidProxy pageProxy;
    CSquidProxy otherProxy;
    if (!pageProxy.start("anna", "proxy-pw") || !otherProxy.start("bea", "other-pw"))
        GTEST_SKIP() << pageProxy.error().toStdString() << otherProxy.error().toStdString();
    page()->setProxyType(CIniFileSettings::EManualProxy);
    page()->setHostname(QStringLiteral("127.0.0.1"));
    page()->setPort(pageProxy.port());
    page()->setUsername(QStringLiteral("anna"));
    page()->setPassword(QStringLiteral("page-secret"));
    CProxyCredentials().setCredentials(localProxy(otherProxy.port()), QStringLiteral("bea"),
                                       QStringLiteral("stale-pw"));

    // The other proxy asks: its own store entry, not the page's values.
    CIniFileSettings::proxyConfig other;
    other.type = CIniFileSettings::EManualProxy;
    other.proxy = localProxy(otherProxy.port());
    QString message;
    EXPECT_EQ(CNetworkSettings::instance()->runTest(other, message), CProxyTest::ProxyAuthenticationRequiredError);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    CAlertInfo::TextFields prefilled = m_Presenter->alerts().last().request.textFields();
    EXPECT_EQ(prefilled.value(CNativeAlertDialog::UserName), QStringLiteral("bea"));
    EXPECT_EQ(prefilled.value(CNativeAlertDialog::Password), QStringLiteral("stale-pw"));
    answer(CNativeButtonDialog::Ok, QStringLiteral("bea"), QStringLiteral("other-pw"));
    EXPECT_EQ(CProxyCredentials().getCredentials(other.proxy).password(), QStringLiteral("other-pw"));
    EXPECT_EQ(page()->password(), QStringLiteral("page-secret"));
    EXPECT_EQ(CNetworkSettings::instance()->runTest(other, message), CProxyTest::CompletedOK) << message.toStdString();

    // The page's proxy asks: the page's values.
    page()->save(QStringLiteral("127.0.0.1"), pageProxy.port(), QStringLiteral("anna"), QStringLiteral("page-secret"),
                 QString());
    EXPECT_EQ(page()->proxyTestStatus(), CProxyTest::ProxyAuthenticationRequiredError);
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    prefilled = m_Presenter->alerts().last().request.textFields();
    EXPECT_EQ(prefilled.value(CNativeAlertDialog::UserName), QStringLiteral("anna"));
    EXPECT_EQ(prefilled.value(CNativeAlertDialog::Password), QStringLiteral("page-secret"));
    QSignalSpy saved(page(), &CProxySettings::saved);
    answer(CNativeButtonDialog::Ok, QStringLiteral("anna"), QStringLiteral("proxy-pw"));
    ASSERT_TRUE(saved.count() == 1 || saved.wait(60000));
    // The other proxy's credentials never reached the page or its proxy.
    EXPECT_EQ(CProxyCredentials().getCredentials(localProxy(pageProxy.port())).user(), QStringLiteral("anna"));
    EXPECT_FALSE(pageProxy.accessLog().contains("bea"));
}

// The configuration written is the one tested, whatever changes while the
// test runs; a second save during a test is refused.
TEST_F(ProxySettingsTest, onlyTheTestedConfigurationIsWritten)
{
    int runs = 0;
    CProxySettings::setTestRunner([&runs](const CIniFileSettings::proxyConfig& config, QString&) {
        ++runs;
        EXPECT_EQ(config.proxy.hostName(), QStringLiteral("tested.example"));
        // A reload and a second apply arrive while the test runs.
        page()->setHostname(QStringLiteral("edited.example"));
        page()->save(QStringLiteral("second.example"), 1, QString(), QString(), QString());
        return CProxyTest::CompletedOK;
    });
    page()->setProxyType(CIniFileSettings::EManualProxy);
    CLogCapture log;
    QSignalSpy saved(page(), &CProxySettings::saved);
    page()->save(QStringLiteral("tested.example"), 3128, QString(), QString(), QString());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(log.count(QStringLiteral("proxy test is running")), 1);
    const CIniFileSettings::proxyConfig written = file()->readIncompleteProxySettings();
    EXPECT_EQ(written.proxy.hostName(), QStringLiteral("tested.example"));
    EXPECT_EQ(written.proxy.port(), 3128);
}

// Credentials entered while the test still runs are stored, and nothing is
// tested again for them.
TEST_F(ProxySettingsTest, credentialsEnteredDuringTheTestAreOnlyStored)
{
    const QNetworkProxy asking(QNetworkProxy::HttpProxy, QStringLiteral("during.example"), 3128);
    int runs = 0;
    CProxySettings::setTestRunner([&](const CIniFileSettings::proxyConfig&, QString& message) {
        ++runs;
        emit CSwitchBoard::instance()->doProxyAuthenticationRequired(asking, QStringLiteral("r"));
        if (m_Presenter->waitForAlerts(1))
            answer(CNativeButtonDialog::Ok, QStringLiteral("dora"), QStringLiteral("during-pw"));
        message = QStringLiteral("needs credentials");
        return CProxyTest::ProxyAuthenticationRequiredError;
    });
    page()->setProxyType(CIniFileSettings::EManualProxy);
    page()->save(QStringLiteral("during.example"), 3128, QString(), QString(), QString());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(CProxyCredentials().getCredentials(asking).password(), QStringLiteral("during-pw"));
    EXPECT_TRUE(page()->username().isEmpty());
    EXPECT_EQ(page()->proxyTestStatus(), CProxyTest::ProxyAuthenticationRequiredError);
}

// A ping that never answers ends as timed out at the test's time limit
// (shortened here): "Error" with the test's text, and the settings file
// keeps the proxy it had.
TEST_F(ProxySettingsTest, pingWithoutAnswerTimesOutAndWritesNothing)
{
    CScriptedResponder::CResponse silent;
    silent.body = "<?xml version=\"1.0\"?><ping>ok</ping>";
    silent.stallAfter = 0;
    m_Ping.setResponse("/ping.xml", silent);
    store(CIniFileSettings::EManualProxy, QStringLiteral("before.example"), 1);
    page()->init();
    // The system's proxy: none here, so the ping goes straight out.
    page()->setProxyType(CIniFileSettings::EFindProxy);
    const int limit = CNetworkSettings::setProxyTestTimeLimit(500);
    QSignalSpy saved(page(), &CProxySettings::saved);
    page()->save(QString(), 0, QString(), QString(), QString());
    CNetworkSettings::setProxyTestTimeLimit(limit);
    EXPECT_EQ(page()->proxyTestStatus(), CProxyTest::TimedOut);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Error"));
    EXPECT_FALSE(m_Presenter->alerts().last().request.text().isEmpty());
    EXPECT_EQ(saved.count(), 0);
    const CIniFileSettings::proxyConfig kept = file()->readIncompleteProxySettings();
    EXPECT_EQ(kept.type, CIniFileSettings::EManualProxy);
    EXPECT_EQ(kept.proxy.hostName(), QStringLiteral("before.example"));
}

// A failed test shows "Error" with its message and writes nothing; a
// redirect to an unknown site opens the ping page only when it is a web
// page with a host.
TEST_F(ProxySettingsTest, failedTestsShowTheErrorAndWriteNothing)
{
    CLauncherRecorder launcher;
    ASSERT_TRUE(launcher.isValid());
    store(CIniFileSettings::EManualProxy, QStringLiteral("before.example"), 1);
    const struct
    {
        CProxyTest::ProxyTestResult result;
        const char* pingUrl;
        bool opened;
        const char* alertText;
    } cases[] = {
        {CProxyTest::TimedOut, "http://ping.example/ping.xml", false, "no answer"},
        {CProxyTest::NetworkError, "http://ping.example/ping.xml", false, "no answer"},
        {CProxyTest::UnknownWebSite, "https://u:pw@ping.example/ping.xml#f", true, "no answer"},
        {CProxyTest::UnknownWebSite, "file:///etc/passwd", false, "no answer\n\nfile:///etc/passwd"},
        {CProxyTest::UnknownWebSite, "http:///nohost", false, "no answer\n\nhttp:///nohost"},
    };
    int launches = 0;
    for (const auto& c : cases) {
        m_Account->m_PingUrl = QLatin1String(c.pingUrl);
        CProxySettings::setTestRunner([&c](const CIniFileSettings::proxyConfig&, QString& message) {
            message = QStringLiteral("no answer");
            return c.result;
        });
        const int alerts = m_Presenter->alerts().size();
        QSignalSpy saved(page(), &CProxySettings::saved);
        page()->save(QStringLiteral("corp.example"), 8080, QString(), QString(), QString());
        ASSERT_TRUE(m_Presenter->waitForAlerts(alerts + 1)) << c.pingUrl;
        EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Error"));
        EXPECT_EQ(m_Presenter->alerts().last().request.text(), QLatin1String(c.alertText)) << c.pingUrl;
        answer(CNativeButtonDialog::Ok);
        EXPECT_EQ(page()->proxyTestStatus(), c.result);
        EXPECT_EQ(saved.count(), 0);
        const CIniFileSettings::proxyConfig kept = file()->readIncompleteProxySettings();
        EXPECT_EQ(kept.type, CIniFileSettings::EManualProxy);
        EXPECT_EQ(kept.proxy.hostName(), QStringLiteral("before.example"));
        if (c.opened) {
            ++launches;
            ASSERT_EQ(launcher.waitForCalls(launches).size(), launches);
            EXPECT_EQ(launcher.calls().last().arguments, QStringList{"https://ping.example/ping.xml"});
        }
    }
    EXPECT_EQ(launcher.calls().size(), launches);
}

// One dialog at a time; a proxy cancelled less than a day ago is not asked
// again; a proxy without port is named by its host alone.
TEST_F(ProxySettingsTest, credentialPromptsAreGuarded)
{
    const QNetworkProxy first(QNetworkProxy::HttpProxy, QStringLiteral("one.example"), 3128);
    const QNetworkProxy second(QNetworkProxy::HttpProxy, QStringLiteral("two.example"), 0);
    CSwitchBoard* board = CSwitchBoard::instance();
    emit board->doProxyAuthenticationRequired(first, QStringLiteral("r1"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    // Asked again while the dialog is open: nothing more.
    emit board->doProxyAuthenticationRequired(first, QStringLiteral("r1"));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_Presenter->alerts().size(), 1);
    answer(CNativeButtonDialog::Cancel);
    // Cancelled: not asked again today.
    emit board->doProxyAuthenticationRequired(first, QStringLiteral("r1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Presenter->alerts().size(), 1);

    emit board->doProxyAuthenticationRequired(second, QStringLiteral("r2"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(m_Presenter->alerts().last().request.text(),
              QStringLiteral("Proxy: two.example\n\nThis proxy requires username and password for \"r2\""));
    answer(CNativeButtonDialog::Cancel);
}
