// The PAC proxy factory: a script's answer becomes the proxies to try, in
// order; whatever it cannot use sends the request direct.
#include "transfer/CAutoConfigProxyFactory.h"

#include "support/CLogCapture.h"

#include <QNetworkProxyQuery>

#include <gtest/gtest.h>

namespace {

QString answering(const QString& answer)
{
    return QStringLiteral("function FindProxyForURL(url, host) { return '%1'; }").arg(answer);
}

QList<QNetworkProxy> query(CAutoConfigProxyFactory& factory)
{
    return factory.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://10.0.0.1/ping.xml"))));
}

// "type host:port" per proxy, for comparing whole lists.
QStringList describe(const QList<QNetworkProxy>& proxies)
{
    QStringList texts;
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy)
            texts << QStringLiteral("direct");
        else if (proxy.type() == QNetworkProxy::HttpProxy)
            texts << QStringLiteral("http %1:%2").arg(proxy.hostName()).arg(proxy.port());
        else
            texts << QStringLiteral("other");
    }
    return texts;
}

} // namespace

TEST(AutoConfigProxyFactory, answersBecomeProxyLists)
{
    struct Case
    {
        QString answer;
        QStringList proxies;
        int unsupported;
    };
    const QList<Case> cases = {
        {QStringLiteral("PROXY gateway:3128; DIRECT"), {QStringLiteral("http gateway:3128"), QStringLiteral("direct")}, 0},
        {QStringLiteral("  PROXY   gateway:3128  ;DIRECT  "), {QStringLiteral("http gateway:3128"), QStringLiteral("direct")}, 0},
        {QStringLiteral("SOCKS gateway:1080"), {QStringLiteral("direct")}, 1},
        {QString(), {QStringLiteral("direct")}, 1},
        {QStringLiteral("proxy x:1"), {QStringLiteral("direct")}, 1},
        {QStringLiteral("PROXY a:1; DIRECT;"), {QStringLiteral("http a:1"), QStringLiteral("direct")}, 1},
        // Without a port: HTTP's own.
        {QStringLiteral("PROXY gateway"), {QStringLiteral("http gateway:80")}, 0},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        CAutoConfigProxyFactory factory;
        factory.setScript(answering(c.answer));
        EXPECT_EQ(describe(query(factory)), c.proxies) << c.answer.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("unsupported proxy")), c.unsupported) << c.answer.toStdString();
        EXPECT_FALSE(factory.hasScriptError());
    }
}

TEST(AutoConfigProxyFactory, withoutAUsableScriptGoesDirect)
{
    CAutoConfigProxyFactory none;
    EXPECT_EQ(describe(query(none)), QStringList{QStringLiteral("direct")});
    EXPECT_FALSE(none.hasScriptError());
    EXPECT_TRUE(none.script().isEmpty());

    CLogCapture log;
    CAutoConfigProxyFactory broken;
    broken.setScript(QStringLiteral("function FindProxyForURL(url, host) { throw new Error('no'); }"));
    EXPECT_EQ(describe(query(broken)), QStringList{QStringLiteral("direct")});
    EXPECT_TRUE(broken.hasScriptError());

    // A new script replaces the broken one with a fresh flag.
    broken.setScript(answering(QStringLiteral("PROXY 10.0.0.9:8080")));
    EXPECT_FALSE(broken.hasScriptError());
    EXPECT_EQ(describe(query(broken)), QStringList{QStringLiteral("http 10.0.0.9:8080")});
    EXPECT_EQ(broken.script(), answering(QStringLiteral("PROXY 10.0.0.9:8080")));
}

// Credentials in an answer reach the proxy, never the log.
TEST(AutoConfigProxyFactory, credentialsAreUsedNotLogged)
{
    CLogCapture log(CLog::LL_Debug);
    CAutoConfigProxyFactory factory;
    factory.setScript(answering(QStringLiteral("PROXY anna:pa%3Bss@10.0.0.9:3128; SOCKS bob:hidden-pw@10.0.0.8:1")));
    const QList<QNetworkProxy> proxies = query(factory);
    ASSERT_EQ(proxies.size(), 1);
    EXPECT_EQ(proxies[0].hostName(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(proxies[0].port(), 3128);
    EXPECT_EQ(proxies[0].user(), QStringLiteral("anna"));
    EXPECT_EQ(proxies[0].password(), QStringLiteral("pa;ss"));
    for (const QString& message : log.messages()) {
        EXPECT_FALSE(message.contains(QLatin1String("pa%3Bss")) || message.contains(QLatin1String("hidden-pw")))
            << message.toStdString();
    }
}
