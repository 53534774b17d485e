// The process-wide proxy choice against a real squid. Qt never sends
// loopback requests through the application proxy, so the server and squid
// listen on 10.77.0.1 inside a network namespace of their own; the scenario
// runs as a helper process started with `unshare -n`. Where unshare is
// refused the tests are skipped.
#include "kernel/CSettings.h"
#include "support/CScriptedResponder.h"
#include "support/CSquidProxy.h"
#include "support/CTestSettings.h"
#include "support/TestHelperProcess.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CProxyCredentials.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

const char* const c_Address = "10.77.0.1";
constexpr int c_Skip = 77;

int fail(const QString& reason)
{
    std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
    return 1;
}

bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

void writeConfig(CIniFileSettings::TProxySettings type, const QNetworkProxy& proxy, const QString& pacFile)
{
    CIniFileSettings::proxyConfig config;
    config.type = type;
    config.proxy = proxy;
    config.pacFile = pacFile;
    CSettings::instance()->saved()->writeProxySettings(config, false);
}

// One GET through the pooled network manager; the body, or an error text.
QByteArray fetch(const QUrl& url)
{
    CHTTPImpl client;
    QSignalSpy finished(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(CTransferUrl(url, CTransferUrl::eKL1));
    client.get(0, 0, nullptr);
    if (!finished.wait(60000))
        return "<no answer>";
    if (client.error() != QNetworkReply::NoError)
        return "<error " + QByteArray::number(int(client.error())) + ">";
    return client.getData();
}

} // namespace

// argv[1]: "manual" or "pac".
KL_TEST_HELPER(networkSettingsInNamespace)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return fail(QStringLiteral("no mode"));
    const QString mode = QString::fromLatin1(argv[1]);
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin"});
    if (ip.isEmpty() || !run(ip, {"link", "set", "lo", "up"}) ||
        !run(ip, {"addr", "add", QStringLiteral("%1/32").arg(c_Address), "dev", "lo"})) {
        std::fprintf(stderr, "cannot set up the namespace's loopback address\n");
        return c_Skip;
    }

    CTestSettings settings;
    settings.load();
    const QHostAddress address{QString::fromLatin1(c_Address)};
    CScriptedResponder server(address);
    if (!server.isListening())
        return fail(QStringLiteral("the server does not listen"));
    CScriptedResponder::CResponse response;
    response.body = "through the proxy";
    server.setResponse("/via", response);
    response.body = "direct";
    server.setResponse("/direct", response);

    CSquidProxy squid(address);
    if (!squid.start("anna", "proxy-pw")) {
        std::fprintf(stderr, "%s\n", squid.error().toLocal8Bit().constData());
        return c_Skip;
    }
    const QNetworkProxy proxy(QNetworkProxy::HttpProxy, address.toString(), squid.port());
    CProxyCredentials().setCredentials(proxy, QStringLiteral("anna"), QStringLiteral("proxy-pw"));

    QTemporaryDir dir;
    if (mode == QLatin1String("pac")) {
        const QString pac = dir.filePath(QStringLiteral("proxy.pac"));
        QFile file(pac);
        const QByteArray script = QStringLiteral("function FindProxyForURL(url, host) { return \"PROXY %1:%2\"; }")
                                      .arg(address.toString())
                                      .arg(squid.port())
                                      .toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return fail(QStringLiteral("cannot write the PAC file"));
        file.close();
        writeConfig(CIniFileSettings::EPacFile, QNetworkProxy(QNetworkProxy::NoProxy), pac);
    } else {
        writeConfig(CIniFileSettings::EManualProxy, proxy, QString());
    }
    CNetworkSettings::instance()->reinit();

    const QByteArray body = fetch(server.url(QStringLiteral("/via")));
    if (body != "through the proxy")
        return fail(QStringLiteral("proxied request gave ") + QString::fromUtf8(body));
    if (!squid.logged({server.url(QStringLiteral("/via")).toString().toUtf8(), " anna "}))
        return fail(QStringLiteral("squid did not serve it as anna: ") + QString::fromUtf8(squid.accessLog()));

    // Switching to no proxy takes effect for the next request.
    writeConfig(CIniFileSettings::ENoProxy, QNetworkProxy(QNetworkProxy::NoProxy), QString());
    CNetworkSettings::instance()->reinit();
    const QByteArray direct = fetch(server.url(QStringLiteral("/direct")));
    if (direct != "direct")
        return fail(QStringLiteral("direct request gave ") + QString::fromUtf8(direct));
    if (squid.accessLog().contains("/direct"))
        return fail(QStringLiteral("the direct request went through squid"));
    CHTTPImpl::releaseNAMPool();
    return 0;
}

class NetworkSettingsNamespace : public ::testing::TestWithParam<const char*>
{
};

TEST_P(NetworkSettingsNamespace, processWideProxyServesRequests)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare is not installed";
    if (QProcess::execute(unshare, {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "unshare -n is refused here: no network namespace for the process-wide proxy tests";

    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KL_TEST_HELPER"), QStringLiteral("networkSettingsInNamespace"));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(unshare, {QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                           QString::fromLatin1(GetParam())});
    ASSERT_TRUE(helper.waitForStarted(30000));
    ASSERT_TRUE(helper.waitForFinished(300000));
    const QByteArray errors = helper.readAllStandardError();
    if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == c_Skip)
        GTEST_SKIP() << errors.right(2000).constData();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << errors.right(4000).constData();
}

INSTANTIATE_TEST_SUITE_P(Choices, NetworkSettingsNamespace, ::testing::Values("manual", "pac"));
