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
    const CSwitchBoard* board = CSwitchBoard::instance();
    ok = connect(board, &CSwitchBoard::fileEntryChanged, this, &CWebSocketServer::onFileEntryChanged) && ok;
    ok = connect(board, &CSwitchBoard::doSpaceModified, this, &CWebSocketServer::onSpaceModified) && ok;
    ok = connect(board, &CSwitchBoard::doNewActivities, this, &CWebSocketServer::onNewActivities) && ok;
    ok = connect(board, &CSwitchBoard::versionEntryChanged, this, &CWebSocketServer::onVersionEntryChanged) && ok;
    ok = connect(board, &CSwitchBoard::doGotNewInvitation, this, &CWebSocketServer::onGotInvitation) && ok;
    ok = connect(board, &CSwitchBoard::doInvitationFailed, this, &CWebSocketServer::onInvitationFailed) && ok;
    ok = connect(board, &CSwitchBoard::doUserModified, this, &CWebSocketServer::onUserModified) && ok;
    ok = connect(board, &CSwitchBoard::doProfileChanged, this, &CWebSocketServer::onProfileChanged) && ok;
    ok = connect(board, &CSwitchBoard::spaceSettingsChanged, this, &CWebSocketServer::onSpaceSettingsChanged) && ok;
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    m_Clock.start();
}

CWebSocketServer::~CWebSocketServer()
{
    // A socket deleted with this object could still signal into it.
    abortPending();
    m_Server->close();
    const QList<QWebSocket*> clients = m_Clients;
    m_Clients.clear();
    for (QWebSocket* client : clients) {
        disconnect(client, nullptr, this, nullptr);
        delete client;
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
    const QList<QWebSocket*> clients = m_Clients;
    m_Clients.clear();
    m_StalledSince.clear();
    for (QWebSocket* client : clients) {
        disconnect(client, nullptr, this, nullptr);
        client->abort();
        client->deleteLater();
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
    socket->setReadBufferSize(0);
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

bool CWebSocketServer::checkSession(QWebSocket* client) const
{
    const QString cookieText = QString::fromUtf8(client->request().rawHeader(QByteArrayLiteral("Cookie")));
    CWebSessions* sessions = CWebSessions::instance();
    if (sessions && sessions->validateSession(cookieText, QStringLiteral("api"), true, false).first)
        return true;
    client->close(QWebSocketProtocol::CloseCodeNormal, tr("Invalid/missing session"));
    client->deleteLater();
    return false;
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
    QList<QWebSocket*> kept;
    kept.reserve(m_Clients.size());
    for (QWebSocket* client : qAsConst(m_Clients)) {
        if (!checkSession(client)) {
            m_StalledSince.remove(client);
            disconnect(client, nullptr, this, nullptr);
        } else if (isBacklogged(client)) {
            dropClient(client);
        } else {
            client->sendTextMessage(text);
            kept.append(client);
        }
    }
    m_Clients = kept;
}

bool CWebSocketServer::isBacklogged(QWebSocket* client)
{
    // What the system takes is no longer ours to hold; only what stays
    // queued here counts.
    client->flush();
    const qint64 pending = client->bytesToWrite();
    if (pending <= 0) {
        m_StalledSince.remove(client);
        return false;
    }
    const CHttpLimits limits;
    if (pending > limits.m_MaxStreamBacklog) {
        KL_WARNING << "WebSocket client" << client->peerAddress().toString() << "does not read;" << pending
                   << "bytes waiting, closing it";
        return true;
    }
    const auto since = m_StalledSince.constFind(client);
    if (since == m_StalledSince.constEnd()) {
        m_StalledSince.insert(client, m_Clock.elapsed());
        return false;
    }
    if (m_Clock.elapsed() - *since < limits.m_IdleTimeoutMs)
        return false;
    KL_WARNING << "WebSocket client" << client->peerAddress().toString() << "took nothing for"
               << limits.m_IdleTimeoutMs << "ms, closing it";
    return true;
}

void CWebSocketServer::dropClient(QWebSocket* client)
{
    m_StalledSince.remove(client);
    disconnect(client, nullptr, this, nullptr);
    client->abort();
    client->deleteLater();
}

void CWebSocketServer::onNewConnection()
{
    while (QWebSocket* client = m_Server->nextPendingConnection()) {
        if (!checkSession(client))
            continue;
        connect(client, &QWebSocket::disconnected, this, &CWebSocketServer::onDisconnect);
        // Any progress restarts the time a backlog may wait.
        connect(client, &QWebSocket::bytesWritten, this, [this, client]() { m_StalledSince.remove(client); });
        m_Clients.append(client);
    }
}

void CWebSocketServer::onDisconnect()
{
    auto* client = qobject_cast<QWebSocket*>(sender());
    if (!client)
        return;
    m_Clients.removeAll(client);
    m_StalledSince.remove(client);
    client->deleteLater();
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
