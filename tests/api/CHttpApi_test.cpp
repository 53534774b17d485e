// The local server: where it listens, which handler each path reaches, the
// Host and cross-site checks that keep other web pages out, body bounds, TLS
// and shutdown.
#include "ApiTestWorld.h"

#include "api/CJsonApi.h"

#include "IniFile/CVersionNumber.h"
#include "api/CApiResponse.h"
#include "api/CWebSocketServer.h"
#include "core/CTask.h"
#include "kernel/CSettings.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/json/CJson.h"
#include "support/CLogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

class HttpApiTest : public ApiServerTest
{
};

const QByteArray kIndexMarker = "fixture index page";

TEST_F(HttpApiTest, routesByTheDecodedPathCaseSensitively)
{
    struct Case
    {
        const char* path;
        const char* route; // "webgui" for the web GUI's index page
        const char* root;
        int apiType;
    };
    const Case cases[] = {
        {"/api", "webgui", "", -1},
        {"/api/", "webgui", "", -1},
        {"/web/", "webgui", "", -1},
        {"/API/getSpaces", "webgui", "", -1},
        {"/api/getSpaces", "json", "/api/", 0},
        {"/%61pi/getSpaces", "json", "/api/", 0},
        {"/web/getSpaces", "json", "/web/", 1},
        {"/loginPage", "json", "/", 0},
        {"/getLoginInformation", "json", "/", 0},
        {"/requestActivationEmail", "json", "/", 0},
        {"/files/id/1/2/a.txt", "files", "", -1},
        {"/filesystem", "files", "", -1},
        {"/webdav/x", "files", "", -1},
        {"/inboxUpload/x", "inbox", "", -1},
        {"/backup", "backup", "", -1},
        {"/preview/x", "preview", "", -1},
        {"/csvexport", "csvexport", "", -1},
        {"/qrcode", "qrcode", "", -1},
        {"/zipper", "zip", "", -1},
        {"/sse", "sse", "", -1},
        {"/sse/", "sse", "", -1},
        {"/sse/x", "webgui", "", -1},
        {"/webguizip", "webgui", "", -1},
        {"/spaces/12/files", "webgui", "", -1},
    };
    const QByteArray server = "Keldarine/" + CVersionNumber().toExtendedKernelString().toLatin1();
    for (const Case& c : cases) {
        m_Routed.clear();
        const Reply reply = get(c.path);
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(reply.m_Complete);
        EXPECT_EQ(reply.m_Status, 200);
        EXPECT_EQ(reply.header("server"), server);
        if (QByteArray(c.route) == "webgui") {
            EXPECT_TRUE(m_Routed.isEmpty());
            EXPECT_TRUE(reply.m_Body.contains(kIndexMarker)) << reply.m_Body.toStdString();
            continue;
        }
        ASSERT_EQ(m_Routed.size(), 1);
        EXPECT_EQ(m_Routed.first().m_Route, QString::fromLatin1(c.route));
        EXPECT_EQ(m_Routed.first().m_Root, QString::fromLatin1(c.root));
        EXPECT_EQ(m_Routed.first().m_ApiType, c.apiType);
    }
}

TEST_F(HttpApiTest, listensOnlyOnNumericAddressesWithAPort)
{
    const quint16 port = freePort();
    const QString p = QString::number(port);
    struct Case
    {
        QString addressText;
        bool listens;
        QString localUrl; // of "index.html"
    };
    const Case cases[] = {
        {p, true, QStringLiteral("http://127.0.0.1:%1/index.html").arg(port)},
        {QStringLiteral("0.0.0.0:") + p, true, QStringLiteral("http://127.0.0.1:%1/index.html").arg(port)},
        {QStringLiteral("[::1]:") + p, true, QStringLiteral("http://[::1]:%1/index.html").arg(port)},
        {QStringLiteral("localhost:") + p, false, QString()},
        {QStringLiteral("127.0.0.1:0"), false, QString()},
        {QStringLiteral("127.0.0.1:x"), false, QString()},
        {QStringLiteral("127.0.0.1:65536"), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addressText.toStdString());
        CLogCapture log(CLog::LL_Debug);
        EXPECT_EQ(listenOn(c.addressText), c.listens);
        EXPECT_EQ(api()->isListening(), c.listens);
        if (c.listens) {
            EXPECT_EQ(api()->getLocalUrl(QStringLiteral("index.html")).toString(), c.localUrl);
            EXPECT_EQ(api()->getLocalUrl(QStringLiteral("/index.html")).toString(), c.localUrl);
            EXPECT_EQ(api()->listenAddressText(), c.addressText);
        } else {
            EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
            EXPECT_EQ(log.count(QStringLiteral("Failed to listen to")), 1);
            EXPECT_TRUE(api()->listenAddressText().isEmpty());
        }
    }
    // Taken by another server: no second listener.
    ASSERT_TRUE(listenOn(QStringLiteral("127.0.0.1:") + p));
    CHttpApi* server = api();
    QTcpServer other;
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, port));

    // Outside web-GUI mode an empty setting means no server at all.
    CSettings::instance()->setSetting(CSetting::HttpApiPort, QString());
    EXPECT_FALSE(server->listen(false));
    EXPECT_FALSE(server->isListening());
    EXPECT_EQ(server->getLocalUrl(QStringLiteral("x")).toString(), QStringLiteral("http://127.0.0.1:0/x"));
    EXPECT_TRUE(other.listen(QHostAddress::LocalHost, port));
}

TEST_F(HttpApiTest, splitsListenAddressesForLocalUrls)
{
    struct Case
    {
        const char* addressText;
        QHostAddress address;
        quint16 port;
    };
    const Case cases[] = {
        {"45455", QHostAddress(QHostAddress::Any), 45455},
        {"127.0.0.1", QHostAddress(QStringLiteral("127.0.0.1")), 0},
        {"127.0.0.1:8080", QHostAddress(QStringLiteral("127.0.0.1")), 8080},
        {"[::1]:8080", QHostAddress(QStringLiteral("::1")), 8080},
        {"::1", QHostAddress(QStringLiteral("::1")), 0},
        {"x", QHostAddress(QHostAddress::Any), 0},
    };
    for (const Case& c : cases) {
        const QPair<QHostAddress, quint16> split = splitServerAddress(QString::fromLatin1(c.addressText));
        EXPECT_EQ(split.first, c.address) << c.addressText;
        EXPECT_EQ(split.second, c.port) << c.addressText;
    }
}

TEST_F(HttpApiTest, answersOnlyRequestsThatNameThisServer)
{
    const QByteArray p = QByteArray::number(m_Port);
    struct Case
    {
        QByteArray host;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1:" + p, 200},
        {"localhost:" + p, 200},
        {"LocalHost:" + p, 200},
        {"[::1]:" + p, 200},
        {"127.0.0.2:" + p, 200},
        // DNS rebinding: a foreign name that resolves to us.
        {"attacker.example:" + p, 421},
        {"attacker.example", 421},
        {"localhost.attacker.example:" + p, 421},
        {"127.0.0.1:" + QByteArray::number(m_Port + 1), 421},
        {"127.0.0.1", 421},
        {"0x7f.1:" + p, 421},
        {"127.0.0.1:0" + p, 421},
        {"127.0.0.1:+" + p, 421},
        {"::1:" + p, 421},
        {"", 421},
    };
    for (const Case& c : cases) {
        m_Routed.clear();
        const Reply reply = get("/api/getSpaces", {"Host: " + c.host});
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(m_Routed.size(), c.status == 200 ? 1 : 0);
        EXPECT_FALSE(reply.header("server").isEmpty());
    }
    // HTTP/1.0 without any Host: no browser sends that.
    const Reply old = rawRequest(m_Port, "GET /api/getSpaces HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.m_Status, 200);
}

TEST_F(HttpApiTest, onAllAddressesTheMachinesOwnAddressesAreHostsToo)
{
    ASSERT_TRUE(listenOnAllAddresses());
    QHostAddress own;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            own = address;
    if (own.isNull())
        GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
    EXPECT_EQ(get("/api/x", {"Host: " + own.toString().toLatin1() + ':' + QByteArray::number(m_Port)}).m_Status, 200);
    EXPECT_EQ(get("/api/x", {"Host: 192.0.2.7:" + QByteArray::number(m_Port)}).m_Status, 421);
}

TEST_F(HttpApiTest, requestsFromForeignPagesMayReadButNotAct)
{
    const QByteArray own = "Origin: http://" + host();
    const QByteArray foreign = "Origin: http://attacker.example";
    const QByteArray ownReferer = "Referer: http://localhost:" + QByteArray::number(m_Port) + "/spaces";
    struct Case
    {
        const char* what;
        QByteArray method;
        QList<QByteArray> headers;
        int status;
    };
    const Case cases[] = {
        {"GET from a foreign page", "GET", {foreign}, 200},
        {"preflight from a foreign page", "OPTIONS", {foreign}, 403},
        {"preflight from our page", "OPTIONS", {own}, 200},
        {"preflight without origin", "OPTIONS", {}, 200},
        {"POST from a foreign page", "POST", {foreign, "Content-Type: application/json"}, 403},
        {"POST with origin null", "POST", {"Origin: null", "Content-Type: application/json"}, 403},
        {"PUT from a foreign page", "PUT", {foreign}, 403},
        {"DELETE from a foreign page", "DELETE", {foreign}, 403},
        {"POST from our page", "POST", {own, "Content-Type: application/x-www-form-urlencoded"}, 200},
        {"POST from our page over another port", "POST",
         {"Origin: http://127.0.0.1:" + QByteArray::number(m_Port + 1)}, 403},
        {"form POST without origin or referer", "POST", {"Content-Type: application/x-www-form-urlencoded"}, 403},
        {"multipart POST without origin", "POST", {"Content-Type: multipart/form-data; boundary=x"}, 403},
        {"text POST without origin", "POST", {"Content-Type: Text/Plain;charset=utf-8"}, 403},
        {"form POST with a foreign referer", "POST",
         {"Content-Type: text/plain", "Referer: http://attacker.example/"}, 403},
        {"form POST with our referer", "POST", {"Content-Type: text/plain", ownReferer}, 200},
        {"JSON POST without origin", "POST", {"Content-Type: application/json"}, 200},
        {"PUT without origin", "PUT", {}, 200},
    };
    for (const Case& c : cases) {
        m_Routed.clear();
        const Reply reply = request(c.method, "/api/setSettings", c.headers);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(m_Routed.size(), c.status == 200 ? 1 : 0);
        EXPECT_EQ(reply.header("vary"), "Origin");
    }
}

TEST_F(HttpApiTest, boundsBodiesExceptForUploads)
{
    const QByteArray limit(CHttpApi::c_MaxBodySize, 'x');
    const QByteArray over(CHttpApi::c_MaxBodySize + 1, 'x');
    const QList<QByteArray> json = {"Content-Type: application/json"};
    EXPECT_EQ(request("POST", "/backup/x", json, limit).m_Status, 200);
    EXPECT_EQ(request("POST", "/backup/x", json, over).m_Status, 413);
    // The JSON API takes bodies up to a profile picture's size and more.
    EXPECT_EQ(request("POST", "/api/x", json, QByteArray(CJsonApi::c_MaxBodySize, 'x')).m_Status, 200);
    EXPECT_EQ(request("POST", "/api/x", json, QByteArray(CJsonApi::c_MaxBodySize + 1, 'x')).m_Status, 413);
    EXPECT_EQ(request("PUT", "/files/id/1/2/big.bin", {}, QByteArray(1024 * 1024, 'x')).m_Status, 200);
    EXPECT_EQ(request("POST", "/inboxUpload/x", json, QByteArray(1024 * 1024, 'x')).m_Status, 200);
}

TEST_F(HttpApiTest, leavesRequestsUnansweredWhileTheProgramStops)
{
    CTask::setApplicationState(CTask::AS_GuiQuitting);
    const Reply reply = rawRequest(m_Port, "GET / HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n",
                                   QHostAddress(QHostAddress::LocalHost), 500);
    CTask::setApplicationState(CTask::AS_Running);
    EXPECT_TRUE(reply.m_Raw.isEmpty());
}

TEST_F(HttpApiTest, shutdownStopsBothServers)
{
    CWebSocketServer* webSocket = api()->webSocketServer();
    ASSERT_NE(webSocket, nullptr);
    EXPECT_TRUE(webSocket->isListening());
    QSignalSpy finished(api(), &CHttpApi::finished);
    api()->shutdown();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(webSocket->isListening());
    EXPECT_FALSE(api()->isListening());
    EXPECT_TRUE(get("/").m_Raw.isEmpty());
}

// The JSON API's place, answered as the JSON API answers: preflights with
// the cross-origin reply, everything else with a JSON value.
class BrowserProbe : public CApiResponse
{
public:
    BrowserProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
        : CApiResponse(request, response, api, false)
    {
        if (request->method() == CHttpServerRequest::MethodOptions)
            writeDevelopmentOptionsReply();
        else
            writeVariantResult(QStringLiteral("answer")).evalCont();
    }
};

TEST_F(HttpApiTest, pagesOfOtherSitesCanNeitherReadNorActInABrowser)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/chromedriver")))
        GTEST_SKIP() << "no /usr/bin/chromedriver: the browser checks need chromium-driver and python3-selenium";
    QList<QPair<QByteArray, QByteArray>> seen; // method, origin
    CHttpApi::Routes routes = api()->routes();
    routes.m_JsonApi = [&seen](CHttpServerRequest* request, CHttpServerResponse* response, const QString&,
                               CHttpApi* server, int, bool) {
        seen.append(qMakePair(request->methodString(), request->headers().value("origin")));
        new BrowserProbe(request, response, server);
    };
    api()->setRoutes(routes);
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/cors_in_browser.py");
    const ProcessResult run =
        runProcess(QStringLiteral("/usr/bin/python3"), {script, QString::number(m_Port)}, 120000);
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors.toStdString();
    const QVariantMap results = CJson::parse(run.m_Output).toMap();
    EXPECT_EQ(results.value(QStringLiteral("own GET")).toString(), QStringLiteral("\"answer\""));
    EXPECT_EQ(results.value(QStringLiteral("own JSON POST")).toString(), QStringLiteral("\"answer\""));
    EXPECT_EQ(results.value(QStringLiteral("foreign GET")).toString(), QStringLiteral("blocked"));
    EXPECT_EQ(results.value(QStringLiteral("foreign JSON POST")).toString(), QStringLiteral("blocked"));
    const QByteArray own = "http://localhost:" + QByteArray::number(m_Port);
    int ownPosts = 0;
    for (const auto& request : seen) {
        EXPECT_TRUE(request.first == "GET" || request.second == own)
            << request.first.toStdString() << " from " << request.second.toStdString();
        ownPosts += request.first == "POST" ? 1 : 0;
    }
    EXPECT_EQ(ownPosts, 1);
}

class HttpApiTlsTest : public ApiServerTest
{
protected:
    QString path(const QString& name) const { return m_Dir.filePath(name); }
    bool makeKeyAndCertificate()
    {
        const ProcessResult made = runProcess(
            QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("key.pem"), "-out", path("cert.pem"),
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        return made.m_ExitCode == 0;
    }
    void configure(const QString& key, const QString& certificate)
    {
        CSettings::instance()->setSetting(CSetting::HttpApiPrivateKey, key);
        CSettings::instance()->setSetting(CSetting::HttpApiCertificate, certificate);
    }
    QTemporaryDir m_Dir;
};

TEST_F(HttpApiTlsTest, servesHttpsWithALoadablePairAndNothingWithABrokenOne)
{
    ASSERT_TRUE(makeKeyAndCertificate());
    configure(path("key.pem"), path("cert.pem"));
    ASSERT_TRUE(listenOn(QStringLiteral("127.0.0.1:%1").arg(m_Port)));
    EXPECT_TRUE(api()->isSecure());
    EXPECT_TRUE(api()->webSocketServer()->isSecure());
    const QString url = QStringLiteral("https://127.0.0.1:%1/index.html").arg(m_Port);
    EXPECT_EQ(api()->getLocalUrl(QStringLiteral("index.html")).toString(), url);
    const ProcessResult fetched = curl({QStringLiteral("--cacert"), path("cert.pem"), url});
    EXPECT_EQ(fetched.m_ExitCode, 0) << fetched.m_Errors.toStdString();
    EXPECT_TRUE(fetched.m_Output.contains(kIndexMarker));

    QFile broken(path("broken.pem"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    broken.close();
    struct Case
    {
        QString key;
        QString certificate;
        QStringList lines;
    };
    const Case cases[] = {
        {path("broken.pem"), path("cert.pem"), {"Failed to load SSL configuration", "Failed to load SSL key:"}},
        {path("key.pem"), path("missing.pem"), {"Failed to load SSL configuration", "Failed to load SSL certificate:"}},
        {path("key.pem"), QString(), {"Failed to load SSL configuration", "Failed to load SSL certificate:"}},
    };
    for (const Case& c : cases) {
        configure(c.key, c.certificate);
        CLogCapture log(CLog::LL_Debug);
        EXPECT_FALSE(listenOn(QStringLiteral("127.0.0.1:%1").arg(m_Port)));
        EXPECT_FALSE(api()->isListening());
        for (const QString& line : c.lines)
            EXPECT_EQ(log.count(line), 1) << line.toStdString();
        EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), c.lines.size());
        // Nothing answers in clear in its place.
        EXPECT_NE(curl({QStringLiteral("http://127.0.0.1:%1/index.html").arg(m_Port)}).m_ExitCode, 0);
    }
}

} // namespace
