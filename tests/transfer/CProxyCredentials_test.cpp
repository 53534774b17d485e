// Proxy credentials in their encrypted setting, and the answers to a
// manager's proxy-authentication requests.
#include "transfer/CProxyCredentials.h"

#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ProxyCredentials : public ::testing::Test
{
protected:
    void SetUp() override { m_Settings.load(); }

    static QNetworkProxy proxy(const char* host, quint16 port)
    {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromLatin1(host), port);
    }

    CTestSettings m_Settings;
};

} // namespace

TEST_F(ProxyCredentials, storedPerHostAndPort)
{
    CProxyCredentials store;
    store.setCredentials(proxy("h", 8080), QStringLiteral("anna"), QStringLiteral("secret"));
    store.setCredentials(proxy("g", 3128), QStringLiteral("bert"), QStringLiteral("pw2"));
    const QString setting = CSettings::instance()->getSettingAsString(CSetting::ProxyCredentials);
    EXPECT_FALSE(setting.isEmpty());
    EXPECT_FALSE(QByteArray::fromBase64(setting.toLatin1()).contains("secret"));

    EXPECT_EQ(store.getCredentials(proxy("h", 8080)).user(), QStringLiteral("anna"));
    EXPECT_TRUE(store.getCredentials(proxy("h", 3128)).isNull());
    EXPECT_EQ(store.read().size(), 2);

    store.setCredentials(proxy("h", 8080), QStringLiteral("anna"), QStringLiteral("new"));
    EXPECT_EQ(store.getCredentials(proxy("h", 8080)).password(), QStringLiteral("new"));
    EXPECT_EQ(store.getCredentials(proxy("g", 3128)).password(), QStringLiteral("pw2"));
}

TEST_F(ProxyCredentials, emptyPasswordIsNeverOffered)
{
    CProxyCredentials store;
    store.setCredentials(proxy("h", 8080), QStringLiteral("anna"), QString());
    EXPECT_TRUE(store.getCredentials(proxy("h", 8080)).isNull());

    QSignalSpy prompts(&store, &CProxyCredentials::doProxyAuthenticationRequired);
    QAuthenticator offered;
    store.onProxyAuthenticationRequired(proxy("h", 8080), &offered);
    EXPECT_EQ(prompts.count(), 1);
    EXPECT_TRUE(offered.user().isEmpty());
}

TEST_F(ProxyCredentials, refusedCredentialsPromptInsteadOfRetrying)
{
    CProxyCredentials store;
    store.setCredentials(proxy("h", 8080), QStringLiteral("anna"), QStringLiteral("secret"));
    QSignalSpy prompts(&store, &CProxyCredentials::doProxyAuthenticationRequired);
    QAuthenticator offered;
    store.onProxyAuthenticationRequired(proxy("h", 8080), &offered);
    EXPECT_EQ(offered.user(), QStringLiteral("anna"));
    EXPECT_EQ(prompts.count(), 0);
    CLogCapture log(CLog::LL_Debug);
    store.onProxyAuthenticationRequired(proxy("h", 8080), &offered);
    EXPECT_EQ(prompts.count(), 1);
    EXPECT_EQ(log.count(QStringLiteral("wrong proxy credentials supplied")), 1);
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains(QLatin1String("secret"))) << line.toStdString();
}

TEST_F(ProxyCredentials, undecryptableSettingStartsAfresh)
{
    CSettings::instance()->setSetting(CSetting::ProxyCredentials, QStringLiteral("bm90IGVuY3J5cHRlZA=="));
    CProxyCredentials store;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(store.read().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Failed to decrypt proxy credentials")), 1);
    EXPECT_TRUE(CSettings::instance()->getSettingAsString(CSetting::ProxyCredentials).isEmpty());
    store.setCredentials(proxy("h", 1), QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_EQ(store.read().size(), 1);
}
