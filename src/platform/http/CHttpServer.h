// An HTTP/1.1 server on Qt's TCP and TLS sockets. It listens on one address
// and port, accepts connections (over TLS when given a usable
// CHttpSslConfig) and emits newRequest() once for every request whose head
// has arrived, with the request and the response that answers it. Requests
// on one connection are handed out in order, each after the response before
// it is done and most of it has gone out to the client. The server, its
// connections and every request and response live on the thread that made
// the server.
#pragma once

#include "platform/http/CHttpLimits.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"
#include "platform/http/CHttpSslConfig.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

class CHttpServerConnection;

class CHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit CHttpServer(QObject* parent = nullptr);
    ~CHttpServer() override;

    // Listens on a numeric address; QHostAddress::Any listens on all IPv4 and
    // IPv6 addresses. Port 0 takes a free port (see serverPort()). False,
    // with errorString(), when the address cannot be taken or TLS is
    // configured on a system without TLS support.
    bool listen(const QHostAddress& address, quint16 port);
    // Listens on all addresses at the port.
    bool listen(quint16 port);
    // Takes no further connections; open ones go on.
    void stopListening();
    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;
    QString errorString() const;

    // Applies to connections accepted from now on.
    void setSslConfig(const CHttpSslConfig& config) { m_SslConfig = config; }
    const CHttpSslConfig& sslConfig() const { return m_SslConfig; }
    bool isSecure() const { return m_SslConfig.isUsable(); }

    // Applies to connections accepted from now on.
    void setLimits(const CHttpLimits& limits) { m_Limits = limits; }
    const CHttpLimits& limits() const { return m_Limits; }

    int connectionCount() const;
    // Drops every open connection; their open responses report done(false).
    void closeAllConnections();

signals:
    void newRequest(CHttpServerRequest* request, CHttpServerResponse* response);

private:
    class CListener;
    friend class CListener;

    void acceptConnection(qintptr socketDescriptor);

    CListener* m_Listener = nullptr;
    CHttpSslConfig m_SslConfig;
    CHttpLimits m_Limits;
    QString m_ErrorString;
    QList<QPointer<CHttpServerConnection>> m_Connections;
};
