#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpResponse.h"
#include "api/CWebSessions.h"
#include "kernel/CSettings.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

namespace apitest {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return serveEventsAndDeletesUntil(condition, timeoutMs);
}

QByteArray apiSessionCookie()
{
    return CWebSessions::instance()
        ->createSession(QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, QStringLiteral("api"),
                        CWebSessions::kSessionCookie)
        .section(QLatin1Char(';'), 0, 0)
        .toLatin1();
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0))
        return 0;
    return probe.serverPort();
}

namespace {

void parseReply(Reply& reply)
{
    const int headEnd = reply.m_Raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = reply.m_Raw.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    reply.m_Status = statusLine.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            reply.m_Headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    QByteArray rest = reply.m_Raw.mid(headEnd + 4);
    if (reply.header("transfer-encoding").toLower() == "chunked") {
        QByteArray body;
        int pos = 0;
        for (;;) {
            const int lineEnd = rest.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return;
            bool ok = false;
            const int size = rest.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toInt(&ok, 16);
            if (!ok)
                return;
            if (size == 0)
                break;
            body += rest.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        reply.m_Body = body;
        reply.m_Complete = true;
        return;
    }
    if (reply.hasHeader("content-length")) {
        const int length = reply.header("content-length").toInt();
        reply.m_Body = rest.left(length);
        reply.m_Complete = rest.size() >= length;
        return;
    }
    reply.m_Body = rest;
    reply.m_Complete = true;
}

} // namespace

Reply rawRequest(quint16 port, const QByteArray& request, const QHostAddress& address, int timeoutMs)
{
    Reply reply;
    bool closed = false;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { reply.m_Raw += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&]() { closed = true; });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, [&](QAbstractSocket::SocketError) { closed = true; });
    socket.connectToHost(address, port);
    if (!waitUntil([&]() { return socket.state() == QAbstractSocket::ConnectedState || closed; }, timeoutMs) ||
        socket.state() != QAbstractSocket::ConnectedState)
        return reply;
    socket.write(request);
    waitUntil([&]() { return closed; }, timeoutMs);
    reply.m_Raw += socket.readAll();
    parseReply(reply);
    return reply;
}

struct PendingRequest::SState
{
    QTcpSocket m_Socket;
    QByteArray m_Raw;
    bool m_Closed = false;
};

PendingRequest::PendingRequest(quint16 port, const QByteArray& request)
    : m_State(std::make_unique<SState>())
{
    SState* state = m_State.get();
    QObject::connect(&state->m_Socket, &QTcpSocket::readyRead, [state]() { state->m_Raw += state->m_Socket.readAll(); });
    QObject::connect(&state->m_Socket, &QTcpSocket::disconnected, [state]() { state->m_Closed = true; });
    QObject::connect(&state->m_Socket, &QAbstractSocket::errorOccurred,
                     [state](QAbstractSocket::SocketError) { state->m_Closed = true; });
    QObject::connect(&state->m_Socket, &QTcpSocket::connected, [state, request]() { state->m_Socket.write(request); });
    state->m_Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

PendingRequest::~PendingRequest()
{
    m_State->m_Socket.disconnect();
    m_State->m_Socket.abort();
}

bool PendingRequest::isDone() const
{
    return m_State->m_Closed;
}

Reply PendingRequest::reply() const
{
    Reply reply;
    m_State->m_Raw += m_State->m_Socket.readAll();
    reply.m_Raw = m_State->m_Raw;
    parseReply(reply);
    return reply;
}

ProcessResult runProcess(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QByteArray& input)
{
    ProcessResult result;
    QProcess process;
    bool finished = false;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     [&](int, QProcess::ExitStatus) { finished = true; });
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finished = true;
    });
    process.start(program, arguments);
    if (!input.isEmpty() && process.waitForStarted(10000)) {
        process.write(input);
    }
    process.closeWriteChannel();
    if (!waitUntil([&]() { return finished; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.m_Output = process.readAllStandardOutput();
    result.m_Errors = process.readAllStandardError();
    result.m_ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

namespace {

// Answers once the whole request has arrived, as the real handlers do.
class RecordingAnswer : public CHttpResponse
{
public:
    RecordingAnswer(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api, const QString& name)
        : CHttpResponse(request, response, api)
        , m_Name(name)
    {
    }
    void onEnd() override
    {
        generateReply(200, "route " + m_Name.toUtf8());
        CHttpResponse::onEnd();
    }

private:
    QString m_Name;
};

} // namespace

void ApiServerTest::SetUp()
{
    CHttpApi::Routes routes = CHttpApi::defaultRoutes();
    auto recordAs = [this](const QString& name) {
        return [this, name](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
            m_Routed.append(RoutedRequest{name, QString(), -1});
            new RecordingAnswer(request, response, server, name);
        };
    };
    routes.m_JsonApi = [this](CHttpServerRequest* request, CHttpServerResponse* response, const QString& root,
                              CHttpApi* server, int apiType, bool) {
        m_Routed.append(RoutedRequest{QStringLiteral("json"), root, apiType});
        new RecordingAnswer(request, response, server, QStringLiteral("json"));
    };
    routes.m_Files = [this, recordAs](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
        if (m_FilesHandler)
            m_FilesHandler(request, response, server);
        else
            recordAs(QStringLiteral("files"))(request, response, server);
    };
    routes.m_Inbox = recordAs(QStringLiteral("inbox"));
    routes.m_Backup = recordAs(QStringLiteral("backup"));
    routes.m_Preview = recordAs(QStringLiteral("preview"));
    routes.m_CsvExport = recordAs(QStringLiteral("csvexport"));
    routes.m_QrCode = recordAs(QStringLiteral("qrcode"));
    routes.m_Zip = recordAs(QStringLiteral("zip"));
    routes.m_ServerSideEvents = recordAs(QStringLiteral("sse"));
    api()->setRoutes(routes);
    m_Port = freePort();
    ASSERT_NE(m_Port, 0);
    // The event server's own port, so that it never meets a port in use
    // beside the server's. The probe may hand out the server's port again.
    do
        m_WebSocketPort = freePort();
    while (m_WebSocketPort == m_Port);
    ASSERT_NE(m_WebSocketPort, 0);
    CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, int(m_WebSocketPort));
    ASSERT_TRUE(listenOn(QStringLiteral("127.0.0.1:%1").arg(m_Port)));
}

void ApiServerTest::logInAsAlice()
{
    api()->setRoutes(CHttpApi::defaultRoutes());
    CRegServer* account = CRegServer::instance();
    account->setRegUserName(QStringLiteral("alice"));
    account->setRegServerDeviceID(42);
    account->setAccountActive(true);
    CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
}

void ApiServerTest::TearDown()
{
    api()->shutdown();
    api()->setRoutes(CHttpApi::defaultRoutes());
    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::HttpApiPort, QString());
    settings->setSetting(CSetting::HttpWebsocketPort, 0);
    settings->setSetting(CSetting::HttpApiPrivateKey, QString());
    settings->setSetting(CSetting::HttpApiCertificate, QString());
    settings->setSetting(CSetting::HttpApiPassword, QString());
    settings->setSetting(CSetting::HttpApiCompressReplies, true);
    // Answers of dropped connections go with their deferred deletes.
    waitUntil([]() { return false; }, 50);
}

bool ApiServerTest::listenOn(const QString& addressText)
{
    CSettings::instance()->setSetting(CSetting::HttpApiPort, addressText);
    return api()->listen(false);
}

bool ApiServerTest::listenOnAllAddresses()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            m_Port = freePort();
            do
                m_WebSocketPort = freePort();
            while (m_WebSocketPort == m_Port);
            CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, int(m_WebSocketPort));
        }
        if (listenOn(QString::number(m_Port)))
            return true;
    }
    return false;
}

Reply ApiServerTest::request(const QByteArray& method, const QByteArray& path, const QList<QByteArray>& headers,
                             const QByteArray& body) const
{
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const QByteArray& line : headers)
        hasHost = hasHost || line.toLower().startsWith("host:");
    if (!hasHost)
        text += "Host: " + host() + "\r\n";
    for (const QByteArray& line : headers)
        text += line + "\r\n";
    if (!body.isEmpty() || method == "POST" || method == "PUT")
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n" + body;
    return rawRequest(m_Port, text);
}

Reply ApiServerTest::get(const QByteArray& path, const QList<QByteArray>& headers) const
{
    return request("GET", path, headers);
}

ProcessResult ApiServerTest::curl(const QStringList& arguments) const
{
    return runProcess(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"),
                                                          QStringLiteral("30")} + arguments);
}

} // namespace apitest
