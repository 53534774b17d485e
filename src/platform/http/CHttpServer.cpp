#include "platform/http/CHttpServer.h"

#include "kernel/CGlobal.h"
#include "platform/http/CHttpServerConnection.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

// Hands accepted descriptors to the server instead of queueing sockets, so
// that a TLS socket can be made for them.
class CHttpServer::CListener : public QTcpServer
{
public:
    explicit CListener(CHttpServer* server)
        : QTcpServer(server)
        , m_Server(server)
    {
    }

protected:
    void incomingConnection(qintptr socketDescriptor) override { m_Server->acceptConnection(socketDescriptor); }

private:
    CHttpServer* m_Server;
};

CHttpServer::CHttpServer(QObject* parent)
    : QObject(parent)
{
}

CHttpServer::~CHttpServer()
{
    stopListening();
    // Connections are not deleted with the server while a handler may hold
    // their requests and responses: they are cut off now and deleted on the
    // next pass of the event loop.
    for (const QPointer<CHttpServerConnection>& connection : qAsConst(m_Connections)) {
        if (connection) {
            connection->setParent(nullptr);
            connection->abort();
        }
    }
}

bool CHttpServer::listen(const QHostAddress& address, quint16 port)
{
    stopListening();
    m_ErrorString.clear();
    if (isSecure() && !QSslSocket::supportsSsl()) {
        m_ErrorString = QStringLiteral("TLS is not available on this system");
        return false;
    }
    m_Listener = new CListener(this);
    if (!m_Listener->listen(address, port)) {
        m_ErrorString = m_Listener->errorString();
        delete m_Listener;
        m_Listener = nullptr;
        return false;
    }
    return true;
}

bool CHttpServer::listen(quint16 port)
{
    return listen(QHostAddress::Any, port);
}

void CHttpServer::stopListening()
{
    if (!m_Listener)
        return;
    m_Listener->close();
    delete m_Listener;
    m_Listener = nullptr;
}

bool CHttpServer::isListening() const
{
    return m_Listener && m_Listener->isListening();
}

QHostAddress CHttpServer::serverAddress() const
{
    return m_Listener ? m_Listener->serverAddress() : QHostAddress();
}

quint16 CHttpServer::serverPort() const
{
    return m_Listener ? m_Listener->serverPort() : 0;
}

QString CHttpServer::errorString() const
{
    return m_ErrorString;
}

int CHttpServer::connectionCount() const
{
    int count = 0;
    for (const QPointer<CHttpServerConnection>& connection : m_Connections) {
        if (connection && !connection->isClosed())
            ++count;
    }
    return count;
}

void CHttpServer::closeAllConnections()
{
    const QList<QPointer<CHttpServerConnection>> connections = m_Connections;
    for (const QPointer<CHttpServerConnection>& connection : connections) {
        if (connection)
            connection->abort();
    }
}

void CHttpServer::acceptConnection(qintptr socketDescriptor)
{
    m_Connections.erase(std::remove_if(m_Connections.begin(), m_Connections.end(),
                                       [](const QPointer<CHttpServerConnection>& c) { return !c || c->isClosed(); }),
                        m_Connections.end());

    const bool secure = isSecure();
    QTcpSocket* socket = secure ? new QSslSocket : new QTcpSocket;
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        KL_WARNING << "Could not take an HTTP connection:" << socket->errorString();
        delete socket;
        return;
    }
    while (m_Connections.size() >= m_Limits.m_MaxConnections) {
        // Clients that open connections and send their heads byte by byte
        // would otherwise keep everyone else out until their time-outs: the
        // connection that has waited longest for a head makes room. One busy
        // with a request is never dropped for a newcomer.
        CHttpServerConnection* longestWaiting = nullptr;
        for (const QPointer<CHttpServerConnection>& connection : qAsConst(m_Connections)) {
            if (connection && connection->isWaitingForHead()
                && (!longestWaiting || connection->headWaitMs() > longestWaiting->headWaitMs()))
                longestWaiting = connection;
        }
        if (!longestWaiting) {
            KL_WARNING << "Too many HTTP connections; refusing one from" << socket->peerAddress().toString();
            socket->abort();
            delete socket;
            return;
        }
        KL_WARNING << "Too many HTTP connections; dropping one from" << longestWaiting->remoteAddress()
                   << "that waited" << longestWaiting->headWaitMs() << "ms for a request";
        m_Connections.removeAll(longestWaiting);
        longestWaiting->abort();
    }

    QSslSocket* sslSocket = nullptr;
    if (secure) {
        sslSocket = static_cast<QSslSocket*>(socket);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(QList<QSslCertificate>{m_SslConfig.m_Certificate}
                                               + m_SslConfig.m_FurtherCertificates);
        configuration.setPrivateKey(m_SslConfig.m_Key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        sslSocket->setSslConfiguration(configuration);
    }

    auto* connection = new CHttpServerConnection(socket, m_Limits, this);
    connect(connection, &CHttpServerConnection::newRequest, this, &CHttpServer::newRequest);
    m_Connections.append(connection);
    if (sslSocket && !connection->isClosed())
        sslSocket->startServerEncryption();
}
