// The WebSocket event server through real WebSockets (QWebSocket) against the
// server the HTTP API starts, with sessions of the real session store.
#include "ApiTestWorld.h"

#include "api/CWebSessions.h"
#include "api/CWebSocketServer.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/json/CJson.h"
#include "support/CHelperThread.h"
#include "support/CLazySocket.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace apitest;

namespace {

class WebSocketPortTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CSettings::instance()->setSetting(CSetting::HttpApiPort, QString());
        CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, 0);
    }
};

TEST_F(WebSocketPortTest, followsTheApiPortUnlessSetOfItsOwn)
{
    struct Case
    {
        const char* apiPort;
        int webSocketPort;
        quint16 expected;
    };
    const Case cases[] = {
        {"45455", 0, 45456},       {"127.0.0.1:45455", 0, 45456}, {"127.0.0.1:8080", 0, 8081},
        {"[::1]:8080", 0, 8081},   {"", 0, 45456},                {"127.0.0.1:8080", 9000, 9000},
        {"", 9000, 9000},
    };
    for (const Case& c : cases) {
        CSettings::instance()->setSetting(CSetting::HttpApiPort, QString::fromLatin1(c.apiPort));
        CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, c.webSocketPort);
        EXPECT_EQ(CWebSocketServer::getPort(), c.expected) << c.apiPort << " " << c.webSocketPort;
    }
}

// A client frame (clients mask theirs; an all-zero mask leaves the payload
// as it is) of the first byte given (FIN and opcode) announcing length bytes,
// with the payload bytes that follow at once.
QByteArray clientFrame(quint8 first, quint64 length, const QByteArray& payload)
{
    QByteArray frame(1, char(first));
    if (length < 126) {
        frame += char(0x80 | length);
    } else if (length < 65536) {
        frame += char(0x80 | 126);
        frame += char(length >> 8);
        frame += char(length & 0xff);
    } else {
        frame += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((length >> shift) & 0xff);
    }
    return frame + QByteArray(4, '\0') + payload;
}

// A WebSocket client on a plain socket of a thread of its own that sends and
// never reads: its receive buffer is small, so what the server answers stays
// with the server. After the handshake it sends the first bytes, then the
// chunk again and again, until the server cuts it off or the cap is sent.
class FloodingClient
{
public:
    FloodingClient(quint16 port, const QByteArray& head, const QByteArray& first, const QByteArray& chunk, qint64 cap)
        : m_Thread([=]() { run(port, head, first, chunk, cap); })
    {
    }
    bool join() { return m_Thread.join(); }
    bool isDone() { return m_Done.load(); }

    std::atomic<bool> m_Upgraded{false};
    std::atomic<bool> m_CutOff{false};
    std::atomic<qint64> m_Sent{0};

private:
    void run(quint16 port, const QByteArray& head, const QByteArray& first, const QByteArray& chunk, qint64 cap)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        // Only a server that neither reads nor closes runs into these.
        const timeval patience{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && sendAll(fd, head)) {
            QByteArray answer;
            char buffer[1024];
            while (!answer.contains("\r\n\r\n")) {
                const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                answer.append(buffer, int(got));
            }
            m_Upgraded = answer.startsWith("HTTP/1.1 101 ");
            bool open = m_Upgraded && sendAll(fd, first);
            while (open && m_Sent.load() < cap)
                open = sendAll(fd, chunk);
            m_CutOff = m_Upgraded && !open;
        }
        ::close(fd);
        m_Done = true;
    }
    bool sendAll(int fd, const QByteArray& bytes)
    {
        qint64 at = 0;
        while (at < bytes.size()) {
            const ssize_t sent = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            at += sent;
            m_Sent += sent;
        }
        return true;
    }

    std::atomic<bool> m_Done{false};
    CHelperThread m_Thread;
};

// One browser's WebSocket: what it received and how it ended.
struct EventClient
{
    explicit EventClient(const QString& origin = QString())
        : m_Socket(origin)
    {
        QObject::connect(&m_Socket, &QWebSocket::connected, [this]() { m_Connected = true; });
        QObject::connect(&m_Socket, &QWebSocket::disconnected, [this]() { m_Closed = true; });
        QObject::connect(&m_Socket, &QWebSocket::textMessageReceived,
                         [this](const QString& message) { m_Messages.append(message); });
    }
    void open(quint16 port, const QByteArray& cookie)
    {
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        m_Socket.open(request);
    }

    QWebSocket m_Socket;
    bool m_Connected = false;
    bool m_Closed = false;
    QStringList m_Messages;
};

class WebSocketServerTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
    }
    void TearDown() override
    {
        CWebSessions::instance()->setClock([]() { return QDateTime::currentDateTimeUtc(); });
        m_World.reset();
        ApiServerTest::TearDown();
    }

    // The cookie header of a new session of that resource.
    static QByteArray sessionCookie(const QString& resource = QStringLiteral("api"))
    {
        const QString setCookie = CWebSessions::instance()->createSession(
            QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, resource,
            CWebSessions::kSessionCookie);
        return setCookie.section(QLatin1Char(';'), 0, 0).toLatin1();
    }
    // A client the server took into its list.
    std::unique_ptr<EventClient> served(const QByteArray& cookie = sessionCookie())
    {
        auto client = std::make_unique<EventClient>();
        const int before = server()->clientCount();
        client->open(m_WebSocketPort, cookie);
        const bool taken = waitUntil([&]() { return client->m_Connected && server()->clientCount() == before + 1; });
        EXPECT_TRUE(taken);
        return client;
    }
    static CWebSocketServer* server() { return api()->webSocketServer(); }
    // A WebSocket handshake head for this host, with the cookie and one more
    // header line when given.
    static QByteArray handshakeHead(const QByteArray& host, const QByteArray& cookie,
                                    const QByteArray& extraLine = QByteArray())
    {
        return "GET / HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               "Cookie: " + cookie + "\r\n" + (extraLine.isEmpty() ? QByteArray() : extraLine + "\r\n") + "\r\n";
    }
    // Sends the head on a connected socket and checks the answer: with 101
    // the connection is a WebSocket that gets the next event; with any other
    // status a plain HTTP answer comes whole, the server closes, and no
    // WebSocket exists, not even for an event sent meanwhile.
    void expectHandshakeAnswer(QAbstractSocket& socket, const QByteArray& head, const QByteArray& status)
    {
        QByteArray received;
        bool closed = false;
        // The connections go with this call's own locals.
        QObject scope;
        QObject::connect(&socket, &QAbstractSocket::readyRead, &scope, [&]() { received += socket.readAll(); });
        QObject::connect(&socket, &QAbstractSocket::disconnected, &scope, [&]() { closed = true; });
        socket.write(head);
        ASSERT_TRUE(waitUntil([&]() { return received.contains("\r\n\r\n"); }));
        EXPECT_TRUE(received.startsWith("HTTP/1.1 " + status + "\r\n")) << received.left(200).constData();
        if (status.startsWith("101")) {
            EXPECT_TRUE(waitUntil([&]() { return server()->clientCount() == 1; }));
            emit CSwitchBoard::instance()->doProfileChanged();
            EXPECT_TRUE(waitUntil([&]() { return received.contains("ProfileChanged"); }));
            socket.abort();
            ASSERT_TRUE(waitUntil([&]() { return server()->clientCount() == 0; }));
            return;
        }
        ASSERT_TRUE(waitUntil([&]() { return closed; }));
        emit CSwitchBoard::instance()->doProfileChanged();
        waitUntil([]() { return false; }, 50);
        const int bodyStart = received.indexOf("\r\n\r\n") + 4;
        const QByteArray answerHead = received.left(bodyStart).toLower();
        EXPECT_FALSE(answerHead.contains("upgrade")) << answerHead.constData();
        EXPECT_TRUE(answerHead.contains("connection: close\r\n"));
        EXPECT_TRUE(answerHead.contains("content-length: " + QByteArray::number(received.size() - bodyStart) + "\r\n"));
        EXPECT_FALSE(received.contains("ProfileChanged"));
        EXPECT_EQ(server()->clientCount(), 0);
    }
    bool addSpace(quint32 id)
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        return QDir().mkpath(root) && m_World->addSpace(id, {{QStringLiteral("SpaceRoot"), root}});
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
};

TEST_F(WebSocketServerTest, listensWhereTheApiListens)
{
    ASSERT_NE(server(), nullptr);
    EXPECT_TRUE(server()->isListening());
    EXPECT_EQ(server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(server()->serverPort(), m_WebSocketPort);
}

// Nothing is ever sent to a client that is not in the list, so a refused
// one sees the close and no message even when an event follows at once.
TEST_F(WebSocketServerTest, closesHandshakesWithoutALiveApiSession)
{
    const QByteArray cookies[] = {QByteArray(), "SessionID=unknown", sessionCookie(QStringLiteral("none"))};
    for (const QByteArray& cookie : cookies) {
        SCOPED_TRACE(cookie.constData());
        EventClient client;
        client.open(m_WebSocketPort, cookie);
        ASSERT_TRUE(waitUntil([&]() { return client.m_Closed; }));
        emit CSwitchBoard::instance()->doProfileChanged();
        waitUntil([]() { return false; }, 50);
        EXPECT_EQ(client.m_Socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        EXPECT_EQ(client.m_Socket.closeReason(), QStringLiteral("Invalid/missing session"));
        EXPECT_TRUE(client.m_Messages.isEmpty());
        EXPECT_EQ(server()->clientCount(), 0);
    }
}

// Pages of other sites must not use the user's session cookie; the
// server's own pages and programs (no Origin) may.
TEST_F(WebSocketServerTest, refusesHandshakesFromForeignPages)
{
    const QByteArray cookie = sessionCookie();
    const struct
    {
        QString origin;
        bool admitted;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1").arg(m_Port), true},
        {QStringLiteral("http://localhost:%1").arg(m_Port), true},
        {QStringLiteral("http://evil.example"), false},
        {QStringLiteral("http://127.0.0.1:%1").arg(m_Port + 1), false},
        {QStringLiteral("null"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.toStdString());
        EventClient client(c.origin);
        client.open(m_WebSocketPort, cookie);
        ASSERT_TRUE(waitUntil([&]() { return client.m_Connected || client.m_Closed; }));
        EXPECT_EQ(client.m_Connected, c.admitted);
        if (c.admitted) {
            emit CSwitchBoard::instance()->doProfileChanged();
            ASSERT_TRUE(waitUntil([&]() { return !client.m_Messages.isEmpty(); }));
            client.m_Socket.close();
            ASSERT_TRUE(waitUntil([&]() { return server()->clientCount() == 0; }));
        }
    }
}

// A foreign name made to resolve to this machine carries the user's cookie
// but names another host; only this server's own names are served, on its
// own port. A refused handshake gets a plain HTTP answer and never the
// upgrade, so no WebSocket of the user's session exists even for a moment;
// a foreign page and an oversized head are refused the same way.
TEST_F(WebSocketServerTest, refusesHandshakesNamingAnotherHostBeforeTheUpgrade)
{
    const QByteArray cookie = sessionCookie();
    const QByteArray port = QByteArray::number(m_WebSocketPort);
    const QByteArray ownOrigin = "http://127.0.0.1:" + QByteArray::number(m_Port);
    const struct
    {
        QByteArray host;
        QByteArray extraLine;
        QByteArray status;
    } cases[] = {
        {"127.0.0.1:" + port, QByteArray(), "101 Switching Protocols"},
        {"localhost:" + port, "Origin: " + ownOrigin, "101 Switching Protocols"},
        {"evil.example:" + port, QByteArray(), "421 Misdirected Request"},
        {"evil.example", QByteArray(), "421 Misdirected Request"},
        {"evil.example:" + port, "Origin: " + ownOrigin, "421 Misdirected Request"},
        {"127.0.0.1:" + QByteArray::number(m_Port), QByteArray(), "421 Misdirected Request"},
        {"127.0.0.1:" + port, "Origin: http://evil.example", "403 Forbidden"},
        {"127.0.0.1:" + port, "X-Filler: " + QByteArray(70 * 1024, 'x'), "431 Request Header Fields Too Large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.host + " " + c.extraLine.left(40)).constData());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_WebSocketPort);
        ASSERT_TRUE(waitUntil([&]() { return socket.state() == QAbstractSocket::ConnectedState; }));
        expectHandshakeAnswer(socket, handshakeHead(c.host, cookie, c.extraLine), c.status);
    }
}

// With the API's key pair the event server speaks TLS: the head is read
// after the TLS handshake, refused there as in clear, and a passing one
// becomes a WebSocket that gets events.
TEST_F(WebSocketServerTest, checksHandshakesOverTlsToo)
{
    const QString key = m_Dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = m_Dir.filePath(QStringLiteral("cert.pem"));
    const ProcessResult made =
        runProcess(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                               certificate, "-days", "2", "-subj", "/CN=127.0.0.1"});
    ASSERT_EQ(made.m_ExitCode, 0);
    CSettings::instance()->setSetting(CSetting::HttpApiPrivateKey, key);
    CSettings::instance()->setSetting(CSetting::HttpApiCertificate, certificate);
    ASSERT_TRUE(listenOn(QStringLiteral("127.0.0.1:%1").arg(m_Port)));
    ASSERT_TRUE(server()->isSecure());

    const QByteArray cookie = sessionCookie();
    const QByteArray port = QByteArray::number(m_WebSocketPort);
    const struct
    {
        QByteArray host;
        QByteArray status;
    } cases[] = {
        {"127.0.0.1:" + port, "101 Switching Protocols"},
        {"evil.example:" + port, "421 Misdirected Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.constData());
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_WebSocketPort);
        ASSERT_TRUE(waitUntil([&]() { return socket.isEncrypted(); }));
        expectHandshakeAnswer(socket, handshakeHead(c.host, cookie), c.status);
    }
}

// A client that takes none of its messages holds no more than the bound:
// the next event past it drops the client. One that reads gets them all.
TEST_F(WebSocketServerTest, dropsClientsThatDoNotRead)
{
    const QByteArray cookie = sessionCookie();
    CLazySocket lazy[2];
    for (CLazySocket& socket : lazy) {
        ASSERT_TRUE(socket.connectTo(m_WebSocketPort));
        const int before = server()->clientCount();
        socket.send(handshakeHead("127.0.0.1:" + QByteArray::number(m_WebSocketPort), cookie));
        ASSERT_TRUE(waitUntil([&]() { return server()->clientCount() == before + 1; }));
    }
    const std::unique_ptr<EventClient> reader = served(cookie);
    ASSERT_EQ(server()->clientCount(), 3);

    const QString message(4000, QLatin1Char('x'));
    int rounds = 0;
    // Far beyond what the system buffers hold for a client that takes nothing.
    while (server()->clientCount() > 1 && rounds < 20000) {
        emit CSwitchBoard::instance()->doInvitationFailed(1, QStringLiteral("dora"), message);
        ++rounds;
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(server()->clientCount(), 1) << rounds << " rounds";
    EXPECT_TRUE(waitUntil([&]() { return reader->m_Messages.size() == rounds; }, 30000));
    EXPECT_FALSE(reader->m_Closed);
}

TEST_F(WebSocketServerTest, sendsEachEventOnceToEveryLiveSession)
{
    ASSERT_TRUE(addSpace(3));
    m_World->reload();
    const QByteArray expiring = sessionCookie();
    std::unique_ptr<EventClient> first = served(expiring);
    std::unique_ptr<EventClient> second = served();

    // A Space or member that went meanwhile is dropped; the next event
    // shows nothing came before it.
    emit CSwitchBoard::instance()->doSpaceModified(99);
    emit CSwitchBoard::instance()->doUserModified(99, 1);
    emit CSwitchBoard::instance()->doUserModified(3, 12345);
    emit CSwitchBoard::instance()->doSpaceModified(3);
    ASSERT_TRUE(waitUntil([&]() { return !first->m_Messages.isEmpty() && !second->m_Messages.isEmpty(); }));
    waitUntil([]() { return false; }, 100);
    for (EventClient* client : {first.get(), second.get()}) {
        ASSERT_EQ(client->m_Messages.size(), 1);
        const QVariantMap message = CJson::parse(client->m_Messages.at(0)).toMap();
        EXPECT_EQ(message.value(QStringLiteral("event")).toString(), QStringLiteral("SpaceModified"));
        EXPECT_EQ(message.value(QStringLiteral("data")).toMap().value(QStringLiteral("id")).toUInt(), 3u);
        // The local details stay on this machine.
        EXPECT_FALSE(message.value(QStringLiteral("data")).toMap().contains(QStringLiteral("spaceRoot")));
    }

    CWebSessions::instance()->invalidateCurrentSession(QString::fromLatin1(expiring));
    emit CSwitchBoard::instance()->doNewActivities(3);
    ASSERT_TRUE(waitUntil([&]() { return first->m_Closed && second->m_Messages.size() == 2; }));
    EXPECT_EQ(first->m_Socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_EQ(first->m_Socket.closeReason(), QStringLiteral("Invalid/missing session"));
    EXPECT_EQ(first->m_Messages.size(), 1);
    EXPECT_EQ(second->m_Messages.at(1),
              QStringLiteral("{ \"data\" : { \"spaceId\" : 3 }, \"event\" : \"NewActivity\" }"));
    EXPECT_EQ(server()->clientCount(), 1);

    second->m_Socket.close();
    EXPECT_TRUE(waitUntil([&]() { return server()->clientCount() == 0; }));
}

// The session is checked when the client connects and again once its time
// may have run out: an expired session ends the WebSocket at the next event,
// one the page keeps using goes on.
TEST_F(WebSocketServerTest, closesClientsWhoseSessionTimesOut)
{
    QDateTime clock = QDateTime::currentDateTimeUtc();
    CWebSessions* sessions = CWebSessions::instance();
    sessions->setClock([&clock]() { return clock; });
    const QByteArray kept = sessionCookie();
    std::unique_ptr<EventClient> idle = served();
    std::unique_ptr<EventClient> busy = served(kept);

    emit CSwitchBoard::instance()->doProfileChanged();
    ASSERT_TRUE(waitUntil([&]() { return idle->m_Messages.size() == 1 && busy->m_Messages.size() == 1; }));
    for (int minute = 1; minute <= 16; ++minute) {
        clock = clock.addSecs(60);
        // The page of the busy client asks something now and then.
        EXPECT_TRUE(sessions->validateSession(QString::fromLatin1(kept), QStringLiteral("api"), true, true).first);
    }
    emit CSwitchBoard::instance()->doProfileChanged();
    EXPECT_TRUE(waitUntil([&]() { return idle->m_Closed && busy->m_Messages.size() == 2; }));
    EXPECT_EQ(idle->m_Socket.closeReason(), QStringLiteral("Invalid/missing session"));
    EXPECT_EQ(idle->m_Messages.size(), 1);
    EXPECT_FALSE(busy->m_Closed);
    EXPECT_EQ(server()->clientCount(), 1);
}

TEST_F(WebSocketServerTest, writesEachEventWithItsData)
{
    std::unique_ptr<EventClient> client = served();
    CSwitchBoard* board = CSwitchBoard::instance();
    const struct
    {
        std::function<void()> emitIt;
        const char* message;
    } cases[] = {
        {[board]() { emit board->doGotNewInvitation(true); }, "{ \"data\" : null, \"event\" : \"NewInvitation\" }"},
        {[board]() { emit board->doProfileChanged(); }, "{ \"data\" : null, \"event\" : \"ProfileChanged\" }"},
        {[board]() { emit board->spaceSettingsChanged(); },
         "{ \"data\" : null, \"event\" : \"SpaceSettingsChanged\" }"},
        {[board]() {
             emit board->doInvitationFailed(7, QStringLiteral("bob@example.com"), QStringLiteral("No \"bob\""));
         },
         "{ \"data\" : { \"message\" : \"No \\\"bob\\\"\", \"spaceId\" : 7, \"user\" : \"bob@example.com\" }, "
         "\"event\" : \"InvitationFailed\" }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        client->m_Messages.clear();
        c.emitIt();
        ASSERT_TRUE(waitUntil([&]() { return !client->m_Messages.isEmpty(); }));
        EXPECT_EQ(client->m_Messages.value(0), QString::fromUtf8(c.message));
    }
}

// Clients send nothing that is read. A data message ends the client with
// a policy-violation close, one frame too large for the server is refused
// with "too much data" before its payload is held; a client that pings now
// and then and reads the answers stays and gets its events.
TEST_F(WebSocketServerTest, closesClientsThatSendDataAndKeepsThoseThatPing)
{
    std::unique_ptr<EventClient> pinging = served();
    int pongs = 0;
    QObject::connect(&pinging->m_Socket, &QWebSocket::pong, [&pongs]() { ++pongs; });
    for (int i = 0; i < 3; ++i)
        pinging->m_Socket.ping("are you there");
    ASSERT_TRUE(waitUntil([&]() { return pongs == 3; }));

    const struct
    {
        const char* what;
        std::function<void(QWebSocket&)> send;
        QWebSocketProtocol::CloseCode code;
    } cases[] = {
        {"text", [](QWebSocket& socket) { socket.sendTextMessage(QStringLiteral("hello")); },
         QWebSocketProtocol::CloseCodePolicyViolated},
        {"binary", [](QWebSocket& socket) { socket.sendBinaryMessage(QByteArray(1, 'x')); },
         QWebSocketProtocol::CloseCodePolicyViolated},
        {"large text", [](QWebSocket& socket) { socket.sendTextMessage(QString(8 * 1024, QLatin1Char('x'))); },
         QWebSocketProtocol::CloseCodeTooMuchData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<EventClient> talking = served();
        c.send(talking->m_Socket);
        ASSERT_TRUE(waitUntil([&]() { return talking->m_Closed; }));
        EXPECT_EQ(talking->m_Socket.closeCode(), c.code);
        EXPECT_TRUE(waitUntil([&]() { return server()->clientCount() == 1; }));
    }
    emit CSwitchBoard::instance()->doProfileChanged();
    ASSERT_TRUE(waitUntil([&]() { return pinging->m_Messages.size() == 1; }));
    EXPECT_FALSE(pinging->m_Closed);
}

// What a client sends never makes the server hold more than a few hundred
// KiB for it: pings whose answers it leaves unread, a frame announcing 1 GiB,
// or a message of endless fragments cut the client off long before the tens
// of MiB it would send, and the server answers a fresh request meanwhile.
TEST_F(WebSocketServerTest, cutsOffClientsThatSendWithoutBound)
{
    const QByteArray head = handshakeHead("127.0.0.1:" + QByteArray::number(m_WebSocketPort), sessionCookie());
    QByteArray pings;
    QByteArray fragments;
    while (pings.size() < 64 * 1024) {
        pings += clientFrame(0x89, 125, QByteArray(125, 'p'));
        fragments += clientFrame(0x00, 100, QByteArray(100, 'f'));
    }
    const struct
    {
        const char* what;
        QByteArray first;
        QByteArray chunk;
    } cases[] = {
        {"pings", QByteArray(), pings},
        {"1 GiB frame", clientFrame(0x82, quint64(1) << 30, QByteArray()), QByteArray(64 * 1024, 'g')},
        {"fragments", clientFrame(0x01, 100, QByteArray(100, 'f')), fragments},
    };
    const qint64 cap = 32 * 1024 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qint64 mostHeld = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&]() { mostHeld = qMax(mostHeld, server()->heldBytes()); });
        sampler.start(0);
        FloodingClient flood(m_WebSocketPort, head, c.first, c.chunk, cap);
        ASSERT_TRUE(waitUntil([&]() { return flood.m_Upgraded || flood.isDone(); }));
        QElapsedTimer answered;
        answered.start();
        EXPECT_EQ(get("/getLoginInformation").m_Status, 200);
        EXPECT_LT(answered.elapsed(), 1000);
        ASSERT_TRUE(waitUntil([&]() { return flood.isDone(); }, 30000));
        ASSERT_TRUE(flood.join());
        EXPECT_TRUE(flood.m_Upgraded);
        EXPECT_TRUE(flood.m_CutOff) << flood.m_Sent.load() << " bytes sent";
        EXPECT_LT(flood.m_Sent.load(), cap);
        EXPECT_LT(mostHeld, 1024 * 1024);
        EXPECT_TRUE(waitUntil([&]() { return server()->clientCount() == 0; }));
    }
}

} // namespace
