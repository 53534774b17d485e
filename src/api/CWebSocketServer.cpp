#include "api/CWebSocketServer.h"

#include "api/CHttpApi.h"
#include "api/CLocalOriginPolicy.h"
#include "api/CVariantConverter.h"
#include "api/CWebSessions.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/http/CHttpLimits.h"
#include "platform/http/CHttpRequestParser.h"
#include "platform/http/CHttpServerResponse.h"
#include "platform/http/CHttpStreamBudget.h"
#include "platform/json/CJson.h"

#include <QNetworkRequest>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace {

QSharedPointer<CSpace> webSocketSpaceWithoutLock(quint32 spaceId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

// Held for reading while a member's event is built: the member list is
// changed by writers on other threads. A thread that emitted
// the signal under its own write lock may take the read lock inside it; the
// member's getters take no lock of their own, so no upgrade can follow.
CSpaceUnlockingPointer webSocketReadLockedSpace(quint32 spaceId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return CSpaceUnlockingPointer(
        spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_Read, __FILE__, __LINE__) : QSharedPointer<CSpace>());
}

} // namespace

// Hands accepted descriptors to the server, which reads each handshake head
// before QWebSocketServer sees the connection.
class CWebSocketServer::CListener : public QTcpServer
{
public:
    explicit CListener(CWebSocketServer* server)
        : QTcpServer(server)
        , m_Server(server)
    {
    }

protected:
    void incomingConnection(qintptr socketDescriptor) override { m_Server->acceptConnection(socketDescriptor); }

private:
    CWebSocketServer* m_Server;
};

struct CWebSocketServer::CClient
{
    QPointer<QWebSocket> m_Socket;
    // The connection under it, whose input the WebSocket reads.
    QPointer<QTcpSocket> m_Transport;
    // The handshake's cookie text, which names the client's session.
    QString m_Cookie;
    // The session check holds until this moment, or until a session of the
    // store ends (the store's end count moves from this one).
    QDateTime m_SessionUntil;
    quint64 m_SessionEnds = 0;
    // Since when (on m_Clock) the client has had bytes waiting without
    // taking any of them; -1 while it keeps up.
    qint64 m_StalledSince = -1;
    // The number of the first event it is sent (CEventQueue::eventNumber):
    // what was announced before it came is not for it.
    quint64 m_FirstEvent = 0;
    bool m_Gone = false;
};

struct CWebSocketServer::CPendingHead
{
    CHttpRequestParser m_Parser;
    // How much of the socket's buffered input the parser has seen.
    qint64 m_Parsed = 0;
    // The refusal is written; only its going out is awaited.
    bool m_Refused = false;
    QTimer m_Timer;
};

CWebSocketServer::CWebSocketServer(bool secure, QObject* parent)
    : QObject(parent)
    , m_Secure(secure)
{
    m_Server = new QWebSocketServer(QStringLiteral("klevents"),
                                    secure ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this);
    bool ok = connect(m_Server, &QWebSocketServer::newConnection, this, &CWebSocketServer::onNewConnection);
    // The handshake waits for the answer: the check runs at once, on this
    // thread.
    ok = connect(m_Server, &QWebSocketServer::originAuthenticationRequired, this,
                 &CWebSocketServer::onOriginAuthenticationRequired, Qt::DirectConnection) &&
         ok;
    // Each signal is taken into the queue at once, with its arguments, and
    // handled by its slot in the next slice.
    const CSwitchBoard* board = CSwitchBoard::instance();
    const auto take = [this](const CEventQueue::Job& job, const CEventQueue::Job& prepare = CEventQueue::Job()) {
        if (!m_Clients.isEmpty())
            m_Events.post(job, prepare);
    };
    ok = connect(board, &CSwitchBoard::fileEntryChanged, this, [this, take](const CDBFile& file) {
             take([this, file]() { onFileEntryChanged(file); }, CEventQueue::fileEventPreparation(file));
         }) && ok;
    ok = connect(board, &CSwitchBoard::doSpaceModified, this,
                 [this, take](quint32 spaceId) { take([this, spaceId]() { onSpaceModified(spaceId); }); }) && ok;
    ok = connect(board, &CSwitchBoard::doNewActivities, this,
                 [this, take](quint32 spaceId) { take([this, spaceId]() { onNewActivities(spaceId); }); }) && ok;
    ok = connect(board, &CSwitchBoard::versionEntryChanged, this,
                 [this, take](const CDBVersion& version) {
                     take([this, version]() { onVersionEntryChanged(version); });
                 }) && ok;
    ok = connect(board, &CSwitchBoard::doGotNewInvitation, this,
                 [this, take](bool newInvitation) { take([this, newInvitation]() { onGotInvitation(newInvitation); }); }) &&
         ok;
    ok = connect(board, &CSwitchBoard::doInvitationFailed, this,
                 [this, take](quint32 spaceId, const QString& user, const QString& message) {
                     take([this, spaceId, user, message]() { onInvitationFailed(spaceId, user, message); });
                 }) && ok;
    ok = connect(board, &CSwitchBoard::doUserModified, this,
                 [this, take](quint32 spaceId, quint32 userId) {
                     take([this, spaceId, userId]() { onUserModified(spaceId, userId); });
                 }) && ok;
    ok = connect(board, &CSwitchBoard::doProfileChanged, this,
                 [this, take]() { take([this]() { onProfileChanged(); }); }) && ok;
    ok = connect(board, &CSwitchBoard::spaceSettingsChanged, this,
                 [this, take]() { take([this]() { onSpaceSettingsChanged(); }); }) && ok;
    m_Events.setWriter([this](const QDeadlineTimer& deadline) { return writeBatch(deadline); });
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    m_Clock.start();
}

CWebSocketServer::~CWebSocketServer()
{
    // A socket deleted with this object could still signal into it.
    abortPending();
    m_Server->close();
    const QList<QSharedPointer<CClient>> clients = m_Clients;
    m_Clients.clear();
    m_ClientOf.clear();
    for (const QSharedPointer<CClient>& client : clients) {
        client->m_Gone = true;
        if (!client->m_Socket)
            continue;
        CHttpStreamBudget::instance().remove(client->m_Socket);
        disconnect(client->m_Socket, nullptr, this, nullptr);
        delete client->m_Socket.data();
    }
}

quint16 CWebSocketServer::getPort()
{
    const long long configured = CKernel::sSettings()->getSettingAsInt(CSetting::HttpWebsocketPort);
    if (configured > 0 && configured <= 0xFFFF)
        return static_cast<quint16>(configured);
    QString addressText = CKernel::sSettings()->getSettingAsString(CSetting::HttpApiPort);
    if (addressText.isEmpty())
        addressText = QString::fromLatin1(CHttpApi::c_DefaultListenAddress);
    // "P", "A:P" and "[A]:P" all end in the port.
    const QString portText = addressText.mid(addressText.lastIndexOf(QLatin1Char(':')) + 1);
    const uint apiPort = portText.toUInt();
    return static_cast<quint16>(apiPort + 1);
}

bool CWebSocketServer::listen()
{
    if (m_Secure) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPrivateKey(m_SslConfig.m_Key);
        configuration.setLocalCertificate(m_SslConfig.m_Certificate);
        if (!m_SslConfig.m_FurtherCertificates.isEmpty())
            configuration.setLocalCertificateChain(QList<QSslCertificate>{m_SslConfig.m_Certificate} +
                                                   m_SslConfig.m_FurtherCertificates);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_SslConfiguration = configuration;
    }
    delete m_Listener;
    m_Listener = new CListener(this);
    const quint16 port = getPort();
    if (m_Secure && !QSslSocket::supportsSsl()) {
        KL_CRITICAL << "Failed to listen for WebSocket clients on" << m_ListenAddress.toString() << port
                    << "TLS is not available on this system";
        return false;
    }
    if (!m_Listener->listen(m_ListenAddress, port)) {
        KL_CRITICAL << "Failed to listen for WebSocket clients on" << m_ListenAddress.toString() << port
                    << m_Listener->errorString();
        return false;
    }
    return true;
}

void CWebSocketServer::close()
{
    if (m_Listener)
        m_Listener->close();
    abortPending();
    m_Server->close();
    m_Events.clear();
    m_Writer.clear();
    m_BatchBytes = 0;
    const QList<QSharedPointer<CClient>> clients = m_Clients;
    for (const QSharedPointer<CClient>& client : clients) {
        if (!client->m_Gone && client->m_Socket)
            endClient(client->m_Socket, EndAbort);
    }
}

bool CWebSocketServer::isListening() const
{
    return m_Listener && m_Listener->isListening();
}

QHostAddress CWebSocketServer::serverAddress() const
{
    return m_Listener ? m_Listener->serverAddress() : QHostAddress();
}

quint16 CWebSocketServer::serverPort() const
{
    return m_Listener ? m_Listener->serverPort() : 0;
}

void CWebSocketServer::acceptConnection(qintptr socketDescriptor)
{
    QTcpSocket* socket = m_Secure ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        KL_WARNING << "Could not take a WebSocket connection:" << socket->errorString();
        delete socket;
        return;
    }
    const CHttpLimits limits;
    auto pending = QSharedPointer<CPendingHead>::create();
    m_Pending.insert(socket, pending);
    // The parser refuses a head long before this much has come, so a
    // client cannot make the socket buffer more than about this.
    socket->setReadBufferSize(2 * (limits.m_MaxUrlLength + limits.m_MaxHeaderBytes));
    pending->m_Timer.setSingleShot(true);
    connect(&pending->m_Timer, &QTimer::timeout, this, [this, socket]() { onHeadTimeout(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readHead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { dropPending(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // A closing peer is followed by disconnected(); any other error
        // (reset, failed TLS handshake) ends the connection here.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            socket->abort();
            dropPending(socket);
        }
    });
    // The time counts from the start, TLS handshake included, however the
    // bytes trickle in.
    pending->m_Timer.start(limits.m_HeadTimeoutMs);
    if (m_Secure) {
        auto* sslSocket = static_cast<QSslSocket*>(socket);
        sslSocket->setSslConfiguration(m_SslConfiguration);
        sslSocket->startServerEncryption();
    }
}

void CWebSocketServer::readHead(QTcpSocket* socket)
{
    const auto found = m_Pending.constFind(socket);
    if (found == m_Pending.constEnd())
        return;
    const QSharedPointer<CPendingHead> pending = *found;
    const CHttpLimits limits;
    if (pending->m_Refused) {
        // Nothing more is read from a refused client; what it still sends
        // is dropped.
        socket->readAll();
        return;
    }
    // Peeked, not read: QWebSocketServer reads the head again from the
    // socket once the head has passed.
    const QByteArray input = socket->peek(socket->bytesAvailable());
    qint64 consumed = 0;
    const CHttpRequestParser::Status status =
        pending->m_Parser.feed(input.constData() + pending->m_Parsed, input.size() - pending->m_Parsed, &consumed);
    pending->m_Parsed += consumed;
    if (status == CHttpRequestParser::StatusError) {
        refuseHead(socket, pending->m_Parser.errorStatus(), pending->m_Parser.errorText());
        return;
    }
    if (status == CHttpRequestParser::StatusNeedMore) {
        if (socket->bytesAvailable() >= socket->readBufferSize())
            refuseHead(socket, 431, QByteArrayLiteral("handshake head too large"));
        return;
    }
    const int refusal = refusalOf(pending->m_Parser.head().m_Headers);
    if (refusal != 0) {
        refuseHead(socket, refusal, CHttpServerResponse::reasonPhrase(refusal));
        return;
    }
    m_Pending.remove(socket);
    disconnect(socket, nullptr, this, nullptr);
    // The WebSocket reads the head again; a client that sends more than
    // this before its handshake is answered waits for the handshake.
    socket->setReadBufferSize(kReadBufferBytes + 2 * (limits.m_MaxUrlLength + limits.m_MaxHeaderBytes));
    // An event client, whose unread messages are held here and bounded.
    if (limits.m_StreamSendBuffer > 0)
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, limits.m_StreamSendBuffer);
    // Queued: looked at after the WebSocket has handled the input (and
    // answered its pings).
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onClientInput(socket); }, Qt::QueuedConnection);
    for (int i = m_Upgrading.size() - 1; i >= 0; --i) {
        if (!m_Upgrading.at(i))
            m_Upgrading.removeAt(i);
    }
    m_Upgrading.append(socket);
    m_Server->handleConnection(socket);
}

int CWebSocketServer::refusalOf(const CHttpHeaders& headers) const
{
    // The same names as for the HTTP API, on this server's port: a foreign
    // name made to resolve to this machine must not reach the user's
    // session, whatever Origin (or none) comes with it.
    const QByteArray host = headers.value(QByteArrayLiteral("host"));
    if (!CLocalOriginPolicy(serverAddress(), serverPort(), m_Secure).isAllowedHost(host)) {
        KL_WARNING << "WebSocket handshake for another host refused:" << host;
        return 421;
    }
    // A browser always names the page that opens a WebSocket; pages of
    // other sites must not ride on the user's session cookie.
    const QByteArray origin = headers.value(QByteArrayLiteral("origin"));
    if (!(m_OriginCheck ? m_OriginCheck(origin) : origin.isEmpty())) {
        KL_WARNING << "WebSocket handshake from a foreign origin refused:" << origin;
        return 403;
    }
    return 0;
}

void CWebSocketServer::refuseHead(QTcpSocket* socket, int status, const QByteArray& text)
{
    const QSharedPointer<CPendingHead> pending = m_Pending.value(socket);
    if (!pending || pending->m_Refused)
        return;
    pending->m_Refused = true;
    socket->readAll();
    // Answered as the HTTP API answers a request it refuses.
    const QByteArray body = "<html><body>" + QString::fromUtf8(text).toHtmlEscaped().toUtf8() + "</body></html>";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + CHttpServerResponse::reasonPhrase(status) +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nX-Content-Type-Options: nosniff"
                  "\r\nContent-Security-Policy: default-src 'none'\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // A client that does not take the answer is cut off after the idle
    // time-out.
    pending->m_Timer.start(CHttpLimits().m_IdleTimeoutMs);
    socket->disconnectFromHost();
}

void CWebSocketServer::onHeadTimeout(QTcpSocket* socket)
{
    // Held here: dropping the connection deletes the timer that called.
    const QSharedPointer<CPendingHead> pending = m_Pending.value(socket);
    if (!pending)
        return;
    const bool encrypted = !m_Secure || static_cast<QSslSocket*>(socket)->isEncrypted();
    if (pending->m_Refused || !encrypted) {
        socket->abort();
        dropPending(socket);
        return;
    }
    KL_WARNING << "WebSocket handshake head from" << socket->peerAddress().toString() << "not received in time";
    refuseHead(socket, 408, QByteArrayLiteral("handshake head not received in time"));
}

void CWebSocketServer::dropPending(QTcpSocket* socket)
{
    if (!m_Pending.remove(socket))
        return;
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

void CWebSocketServer::abortPending()
{
    const QList<QTcpSocket*> sockets = m_Pending.keys();
    for (QTcpSocket* socket : sockets) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        m_Pending.remove(socket);
        delete socket;
    }
}

void CWebSocketServer::onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator)
{
    // The head's Origin passed before the upgrade; Qt also takes the origin
    // from the header older handshake versions use, which is held to the
    // same check here.
    const QByteArray origin = authenticator->origin().toUtf8();
    const bool allowed = m_OriginCheck ? m_OriginCheck(origin) : origin.isEmpty();
    if (!allowed)
        KL_WARNING << "WebSocket handshake from a foreign origin refused:" << origin;
    authenticator->setAllowed(allowed);
}

bool CWebSocketServer::checkSession(QWebSocket* client)
{
    if (!client)
        return false;
    const QSharedPointer<CClient> served = m_ClientOf.value(client);
    if (served)
        return checkClientSession(*served);
    CClient alone;
    alone.m_Socket = client;
    alone.m_Cookie = QString::fromUtf8(client->request().rawHeader(QByteArrayLiteral("Cookie")));
    return checkClientSession(alone);
}

bool CWebSocketServer::checkClientSession(CClient& client)
{
    CWebSessions* sessions = CWebSessions::instance();
    if (sessions) {
        // Read before the check: an end that comes meanwhile makes the
        // next batch check again.
        const quint64 ends = sessions->endCount();
        if (sessions->validateSession(client.m_Cookie, QStringLiteral("api"), true, false).first) {
            client.m_SessionEnds = ends;
            client.m_SessionUntil = sessions->currentSession(client.m_Cookie).aliveUntil();
            return true;
        }
    }
    QWebSocket* socket = client.m_Socket;
    if (!socket)
        return false;
    if (m_ClientOf.contains(socket)) {
        endClient(socket, EndNoSession);
    } else {
        socket->close(QWebSocketProtocol::CloseCodeNormal, tr("Invalid/missing session"));
        socket->deleteLater();
    }
    return false;
}

bool CWebSocketServer::sessionHolds(CClient& client, quint64 endCount, const QDateTime& now)
{
    if (client.m_SessionEnds == endCount && client.m_SessionUntil.isValid() && now.isValid() &&
        now <= client.m_SessionUntil)
        return true;
    return checkClientSession(client);
}

QByteArray CWebSocketServer::eventMessage(const QString& event, const QVariant& data)
{
    QVariantMap message;
    message.insert(QStringLiteral("event"), event);
    message.insert(QStringLiteral("data"), data);
    return CJson::serialize(message);
}

void CWebSocketServer::sendEvent(const QString& event, const QVariant& data)
{
    if (m_Clients.isEmpty())
        return;
    const QString text = QString::fromUtf8(eventMessage(event, data));
    m_Writer.pending().append(qMakePair(m_Events.eventNumber(), text));
    m_BatchBytes += text.size();
    if (m_BatchBytes >= kBatchBytes)
        m_Events.endSlice();
    if (m_Events.isEmpty())
        // Sent outside a burst: it goes with the next pass of the loop.
        m_Events.post([]() {});
}

void CWebSocketServer::flushEvents()
{
    // Which writes everything when done.
    m_Events.runAll();
}

bool CWebSocketServer::writeBatch(const QDeadlineTimer& deadline)
{
    CWebSessions* sessions = CWebSessions::instance();
    const quint64 endCount = sessions ? sessions->endCount() : 0;
    const QDateTime now = sessions ? sessions->now() : QDateTime();
    const auto write = [this, endCount, now](const QSharedPointer<CClient>& client, const Batch& batch) {
        writeTo(*client, batch, endCount, now);
    };
    bool wrote = false;
    for (;;) {
        if (!m_Writer.isWriting()) {
            // Each client is looked at through its own state: one that has
            // gone meanwhile is passed over.
            if (!m_Writer.start(m_Clients))
                break;
            m_BatchBytes = 0;
        }
        if (!m_Writer.writeUntil(deadline, wrote, write))
            break;
    }
    if (wrote)
        CHttpStreamBudget::instance().enforce();
    return !m_Writer.isWriting();
}

void CWebSocketServer::writeTo(CClient& client, const Batch& batch, quint64 endCount, const QDateTime& now)
{
    if (client.m_Gone || !client.m_Socket || !sessionHolds(client, endCount, now))
        return;
    for (int i = 0; i < batch.size() && !client.m_Gone && client.m_Socket; ++i) {
        // What was announced before it came is not for it.
        if (batch.at(i).first >= client.m_FirstEvent)
            client.m_Socket->sendTextMessage(batch.at(i).second);
    }
    if (client.m_Gone || !client.m_Socket)
        return;
    if (isBacklogged(client))
        dropClient(client.m_Socket);
    else if (!client.m_Gone && client.m_Socket)
        CHttpStreamBudget::instance().report(client.m_Socket, client.m_Socket->bytesToWrite());
}

void CWebSocketServer::onClientInput(QTcpSocket* transport)
{
    const QSharedPointer<CClient> client = m_ClientOfTransport.value(transport);
    if (!client || client->m_Gone || !client->m_Socket)
        return;
    // A client that pings and never reads the answers holds them here.
    if (isBacklogged(*client))
        dropClient(client->m_Socket);
    else if (!client->m_Gone && client->m_Socket)
        CHttpStreamBudget::instance().report(client->m_Socket, client->m_Socket->bytesToWrite());
}

qint64 CWebSocketServer::heldBytes() const
{
    qint64 held = 0;
    for (const QSharedPointer<CClient>& client : m_Clients) {
        if (client->m_Socket)
            held += client->m_Socket->bytesToWrite();
        if (client->m_Transport)
            held += client->m_Transport->bytesAvailable();
    }
    return held;
}

bool CWebSocketServer::isBacklogged(CClient& client)
{
    // What the system takes is no longer ours to hold; only what stays
    // queued here counts. The flush may end the client at once.
    client.m_Socket->flush();
    if (client.m_Gone || !client.m_Socket)
        return false;
    QWebSocket* socket = client.m_Socket;
    const qint64 pending = socket->bytesToWrite();
    if (pending <= 0) {
        client.m_StalledSince = -1;
        return false;
    }
    const CHttpLimits limits;
    if (pending > limits.m_MaxStreamBacklog) {
        KL_WARNING << "WebSocket client" << socket->peerAddress().toString() << "does not read;" << pending
                   << "bytes waiting, closing it";
        return true;
    }
    if (client.m_StalledSince < 0) {
        client.m_StalledSince = m_Clock.elapsed();
        return false;
    }
    if (m_Clock.elapsed() - client.m_StalledSince < limits.m_IdleTimeoutMs)
        return false;
    KL_WARNING << "WebSocket client" << socket->peerAddress().toString() << "took nothing for"
               << limits.m_IdleTimeoutMs << "ms, closing it";
    return true;
}

void CWebSocketServer::dropClient(QWebSocket* client)
{
    endClient(client, EndAbort);
}

void CWebSocketServer::endClient(QWebSocket* socket, EndHow how)
{
    const QSharedPointer<CClient> client = m_ClientOf.take(socket);
    if (!client || client->m_Gone)
        return;
    // Forgotten before anything is done to the socket: whatever it signals
    // on the way out finds nothing here any more.
    client->m_Gone = true;
    m_Clients.removeOne(client);
    if (client->m_Transport) {
        m_ClientOfTransport.remove(client->m_Transport);
        disconnect(client->m_Transport, nullptr, this, nullptr);
    }
    CHttpStreamBudget::instance().remove(socket);
    disconnect(socket, nullptr, this, nullptr);
    switch (how) {
    case EndGone:
        break;
    case EndAbort:
        socket->abort();
        break;
    case EndNoSession:
        socket->close(QWebSocketProtocol::CloseCodeNormal, tr("Invalid/missing session"));
        break;
    case EndSentData:
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, tr("Clients send nothing"));
        break;
    }
    socket->deleteLater();
}

void CWebSocketServer::onNewConnection()
{
    while (QWebSocket* socket = m_Server->nextPendingConnection()) {
        auto client = QSharedPointer<CClient>::create();
        client->m_Socket = socket;
        client->m_Cookie = QString::fromUtf8(socket->request().rawHeader(QByteArrayLiteral("Cookie")));
        // The connection it came on: the one of its peer among those handed
        // to the handshake.
        for (int i = m_Upgrading.size() - 1; i >= 0; --i) {
            QTcpSocket* transport = m_Upgrading.at(i);
            if (!transport) {
                m_Upgrading.removeAt(i);
            } else if (transport->peerPort() == socket->peerPort() &&
                       transport->peerAddress() == socket->peerAddress()) {
                client->m_Transport = transport;
                m_Upgrading.removeAt(i);
                break;
            }
        }
        // Whatever it sends is bounded before the first of it is read.
        socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
        socket->setReadBufferSize(kReadBufferBytes);
        if (!checkClientSession(*client)) {
            if (client->m_Transport)
                disconnect(client->m_Transport, nullptr, this, nullptr);
            continue;
        }
        // Only what is announced after it joined is sent to it.
        client->m_FirstEvent = m_Events.eventNumber();
        connect(socket, &QWebSocket::disconnected, this, &CWebSocketServer::onDisconnect);
        // Clients send nothing that is read: the first frame of a message
        // ends the client, before any more of it is held.
        const auto refuse = [this, socket]() { endClient(socket, EndSentData); };
        connect(socket, &QWebSocket::textFrameReceived, this, refuse);
        connect(socket, &QWebSocket::binaryFrameReceived, this, refuse);
        // Any progress restarts the time a backlog may wait.
        const QWeakPointer<CClient> weak = client;
        connect(socket, &QWebSocket::bytesWritten, this, [weak]() {
            const QSharedPointer<CClient> held = weak.toStrongRef();
            if (!held || held->m_Gone || !held->m_Socket)
                return;
            held->m_StalledSince = -1;
            CHttpStreamBudget::instance().report(held->m_Socket, held->m_Socket->bytesToWrite());
        });
        const QPointer<QWebSocket> guard(socket);
        CHttpStreamBudget::instance().add(socket, socket->peerAddress().toString() + QLatin1Char(':') +
                                                      QString::number(socket->peerPort()),
                                          [this, guard]() {
                                              if (guard)
                                                  dropClient(guard);
                                          });
        m_Clients.append(client);
        m_ClientOf.insert(socket, client);
        if (client->m_Transport) {
            m_ClientOfTransport.insert(client->m_Transport, client);
        } else {
            KL_WARNING << "WebSocket client without its connection; its input is bounded by the frame size only";
        }
    }
}

void CWebSocketServer::onDisconnect()
{
    auto* client = qobject_cast<QWebSocket*>(sender());
    if (!client)
        return;
    endClient(client, EndGone);
}

void CWebSocketServer::onFileEntryChanged(CDBFile fileEntry)
{
    // Nobody listening: the JSON is not worth building.
    if (m_Clients.isEmpty())
        return;
    sendEvent(QStringLiteral("FileEntryChanged"), filetoWebVariant(fileEntry));
}

void CWebSocketServer::onSpaceModified(quint32 spaceID)
{
    if (m_Clients.isEmpty())
        return;
    // A Space that went meanwhile has no JSON to send: its removal is
    // announced on its own.
    const QSharedPointer<CSpace> space = webSocketSpaceWithoutLock(spaceID);
    if (!space)
        return;
    sendEvent(QStringLiteral("SpaceModified"), CVariantConverter::spaceToVariant(space, false));
}

void CWebSocketServer::onNewActivities(quint32 spaceID)
{
    QVariantMap data;
    data.insert(QStringLiteral("spaceId"), spaceID);
    sendEvent(QStringLiteral("NewActivity"), data);
}

void CWebSocketServer::onVersionEntryChanged(CDBVersion version)
{
    if (m_Clients.isEmpty())
        return;
    sendEvent(QStringLiteral("VersionEntryChanged"), versionToVariant(version));
}

void CWebSocketServer::onGotInvitation(bool)
{
    sendEvent(QStringLiteral("NewInvitation"), QVariant());
}

void CWebSocketServer::onInvitationFailed(quint32 spaceId, QString userNameOrEmail, QString message)
{
    QVariantMap data;
    data.insert(QStringLiteral("spaceId"), spaceId);
    data.insert(QStringLiteral("user"), userNameOrEmail);
    data.insert(QStringLiteral("message"), message);
    sendEvent(QStringLiteral("InvitationFailed"), data);
}

void CWebSocketServer::onUserModified(quint32 spaceID, quint32 userID)
{
    if (m_Clients.isEmpty())
        return;
    const CSpaceUnlockingPointer space = webSocketReadLockedSpace(spaceID);
    const CSpaceUser* member = space ? space->getUser(userID) : nullptr;
    if (!member)
        return;
    sendEvent(QStringLiteral("UserModified"), CVariantConverter::memberToVariant(space.space(), member));
}

void CWebSocketServer::onProfileChanged()
{
    sendEvent(QStringLiteral("ProfileChanged"), QVariant());
}

void CWebSocketServer::onSpaceSettingsChanged()
{
    sendEvent(QStringLiteral("SpaceSettingsChanged"), QVariant());
}
