// One request received by CHttpServer. It is made when the request's head
// has arrived and handed out with its response through
// CHttpServer::newRequest; the body follows piece by piece through data(),
// then end(). It belongs to its connection and goes away with it, or after
// its response is done and the request was received completely.
#pragma once

#include "platform/http/CHttpHeaders.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class CHttpServerConnection;
class QTcpSocket;
struct CHttpRequestHead;

class CHttpServerRequest : public QObject
{
    Q_OBJECT

public:
    // Numbered as the request parser numbers them.
    enum Method {
        MethodDelete = 0,
        MethodGet = 1,
        MethodHead = 2,
        MethodPost = 3,
        MethodPut = 4,
        MethodConnect = 5,
        MethodOptions = 6,
        MethodTrace = 7,
        MethodCopy = 8,
        MethodLock = 9,
        MethodMkcol = 10,
        MethodMove = 11,
        MethodPropfind = 12,
        MethodProppatch = 13,
        MethodSearch = 14,
        MethodUnlock = 15,
        MethodPatch = 28,
    };
    Q_ENUM(Method)

    ~CHttpServerRequest() override;

    Method method() const { return static_cast<Method>(m_Method); }
    QByteArray methodString() const;
    // The target as a URL: path and query of an origin-form target, or the
    // whole URL of an absolute one. rawUrl() is the target as sent. An
    // origin-form target never names a host, even when it starts with "//";
    // the URL then holds that path and no authority, which QUrl reports as
    // not valid (and will not turn into a string).
    const QUrl& url() const { return m_Url; }
    const QByteArray& rawUrl() const { return m_RawUrl; }
    QByteArray httpVersion() const;
    // Header lines by lower-case name; repeated lines are joined.
    const CHttpHeaders& headers() const { return m_Headers; }

    // The peer's numeric address (an IPv4 peer on an IPv6 socket in its IPv4
    // form) and port.
    const QString& remoteAddress() const { return m_RemoteAddress; }
    quint16 remotePort() const { return m_RemotePort; }

    // The connection and its socket while the connection is open, else null.
    // Senders of large bodies pace themselves on socket()->bytesToWrite();
    // they must not write to the socket themselves.
    CHttpServerConnection* connection() const;
    QTcpSocket* socket() const;

    // True once the whole request, body included, has been received.
    bool isComplete() const { return m_Complete; }

    // Keeps the body pieces that arrive from now on in body(), up to
    // maxBytes; -1 collects the whole body up to the server's collect limit.
    // A body beyond the bound is answered with 413 and the connection closed.
    void collectData(qint64 maxBytes = -1);
    const QByteArray& body() const { return m_Body; }

    // The largest body this request may carry (-1: none); the server's limit
    // unless the handler sets its own when the request arrives.
    void setMaxBodySize(qint64 maxBodySize);
    qint64 maxBodySize() const { return m_MaxBodySize; }

signals:
    // A piece of the body, in the order received.
    void data(const QByteArray& piece);
    // The request has been received completely.
    void end();

private:
    friend class CHttpServerConnection;

    CHttpServerRequest(CHttpServerConnection* connection, const CHttpRequestHead& head, qint64 maxBodySize,
                       qint64 maxCollectSize);

    // Called by the connection; false when the collected body overflows.
    bool receiveData(const QByteArray& piece);
    void receiveEnd();
    void detach();

    QPointer<CHttpServerConnection> m_Connection;
    int m_Method = 0;
    int m_VersionMajor = 1;
    int m_VersionMinor = 1;
    QByteArray m_RawUrl;
    QUrl m_Url;
    CHttpHeaders m_Headers;
    QString m_RemoteAddress;
    quint16 m_RemotePort = 0;
    bool m_Complete = false;
    bool m_Collecting = false;
    qint64 m_CollectLimit = 0;
    qint64 m_MaxCollectSize = 0;
    QByteArray m_Body;
    qint64 m_MaxBodySize = -1;
};
