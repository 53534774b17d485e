// Proxy credentials against a real proxy: squid with Basic authentication
// on 127.0.0.1, set on a client's own network manager.
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "support/CScriptedResponder.h"
#include "support/CSquidProxy.h"
#include "support/CTestSettings.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CProxyCredentials.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ProxyAuthentication : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        if (!m_Proxy.start("anna", "proxy-pw"))
            GTEST_SKIP() << m_Proxy.error().toStdString();
        CScriptedResponder::CResponse response;
        response.body = "through the proxy";
        m_Server.setResponse("/x", response);
    }

    QNetworkProxy proxy(quint16 port) const
    {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
    }

    // One GET through the proxy; returns the client's network error.
    QNetworkReply::NetworkError fetch(QByteArray* body = nullptr)
    {
        CHTTPImpl client;
        CIniFileSettings::proxyConfig config;
        config.type = CIniFileSettings::EManualProxy;
        config.proxy = proxy(m_Proxy.port());
        client.setProxy(config);
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        client.setRequestURL(CTransferUrl(m_Server.url(QStringLiteral("/x")), CTransferUrl::eKL1));
        client.get(0, 0, nullptr);
        if (!spy.wait(60000))
            return QNetworkReply::UnknownNetworkError;
        if (body)
            *body = client.getData();
        return client.error();
    }

    CTestSettings m_Settings;
    CSquidProxy m_Proxy;
    CScriptedResponder m_Server;
};

} // namespace

TEST_F(ProxyAuthentication, storedCredentialsAnswerTheFirstChallenge)
{
    CProxyCredentials().setCredentials(proxy(m_Proxy.port()), QStringLiteral("anna"), QStringLiteral("proxy-pw"));
    QByteArray body;
    EXPECT_EQ(fetch(&body), QNetworkReply::NoError);
    EXPECT_EQ(body, QByteArray("through the proxy"));
    EXPECT_EQ(m_Server.requestCount("/x"), 1);
}

TEST_F(ProxyAuthentication, refusedCredentialsPromptAndFail)
{
    CProxyCredentials().setCredentials(proxy(m_Proxy.port()), QStringLiteral("anna"), QStringLiteral("bad-secret"));
    QSignalSpy prompts(CSwitchBoard::instance(), &CSwitchBoard::doProxyAuthenticationRequired);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(fetch(), QNetworkReply::ProxyAuthenticationRequiredError);
    if (prompts.isEmpty())
        prompts.wait(10000);
    EXPECT_GE(prompts.count(), 1);
    EXPECT_EQ(log.count(QStringLiteral("wrong proxy credentials supplied")), 1);
    EXPECT_EQ(m_Server.requestCount(), 0);
    for (const CCapturedRecord& record : log.records())
        EXPECT_FALSE(record.message.contains(QLatin1String("bad-secret"))) << record.message.toStdString();
}

TEST_F(ProxyAuthentication, credentialsOfAnotherPortAreNotOffered)
{
    CProxyCredentials().setCredentials(proxy(quint16(m_Proxy.port() + 1)), QStringLiteral("anna"),
                                       QStringLiteral("proxy-pw"));
    QSignalSpy prompts(CSwitchBoard::instance(), &CSwitchBoard::doProxyAuthenticationRequired);
    EXPECT_EQ(fetch(), QNetworkReply::ProxyAuthenticationRequiredError);
    if (prompts.isEmpty())
        prompts.wait(10000);
    EXPECT_EQ(prompts.count(), 1);
    EXPECT_EQ(m_Server.requestCount(), 0);
}
