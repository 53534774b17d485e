// An HTTP/1.1 server on a local address for the HTTP client's tests, scripted
// per path: status, headers, body, a delay, a stall or an early close after
// some body bytes, byte ranges (with Content-Range, P1Length only or
// Content-Length only), Basic authentication and redirects. A second port
// speaks TLS with a certificate made by openssl at test time. Every request
// is recorded (method, target, headers, body), also as JSON lines.
//
// It lives in the thread that made it, whose event loop must run while a
// client waits for it (QSignalSpy::wait).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

class CScriptedResponder : public QObject
{
    Q_OBJECT

public:
    enum RangeMode {
        NoRanges,          // the body whole, whatever was asked
        ContentRange,      // 206 with Content-Range
        P1LengthOnly,      // 200, the part, P1Length with the total
        ContentLengthOnly  // 200, the part, Content-Length only
    };

    struct CResponse
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;
        // Body bytes sent before stalling (silence) or closing; -1 for all.
        qint64 stallAfter = -1;
        bool closeEarly = false;
        RangeMode ranges = NoRanges;
        // Answered with 401 unless the request carries these credentials.
        QByteArray basicUser;
        QByteArray basicPassword;
    };

    struct CRequest
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        bool tls = false;
    };

    explicit CScriptedResponder(const QHostAddress& address = QHostAddress::LocalHost, QObject* parent = nullptr);
    ~CScriptedResponder() override;

    bool isListening() const;
    quint16 port() const;
    QString host() const { return m_Address.toString(); }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/"), const QString& scheme = QStringLiteral("http")) const;
    // Starts the TLS port with a fresh self-signed certificate for the
    // address; false when openssl is missing or fails.
    bool startTls();
    quint16 tlsPort() const;
    QUrl tlsUrl(const QString& pathAndQuery = QStringLiteral("/")) const;
    QSslCertificate certificate() const { return m_Certificate; }

    // Responses for a path (without query) are served in order; the last
    // one stays. An unknown path gets 404.
    void addResponse(const QByteArray& path, const CResponse& response);
    void setResponse(const QByteArray& path, const CResponse& response);
    void redirect(const QByteArray& path, const QByteArray& location, int status = 302);

    QList<CRequest> requests() const { return m_Requests; }
    int requestCount(const QByteArray& path = QByteArray()) const;
    QByteArray jsonLines() const;
    // Closes every held connection.
    void closeAll();

signals:
    void requestReceived();

private:
    void onConnection(QTcpSocket* socket, bool tls);
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const CRequest& request);
    void write(QTcpSocket* socket, const CRequest& request, const CResponse& response);

    class CServer;
    QHostAddress m_Address;
    CServer* m_Plain = nullptr;
    CServer* m_Tls = nullptr;
    QSslCertificate m_Certificate;
    QSslKey m_Key;
    QMap<QByteArray, QList<CResponse>> m_Script;
    QList<CRequest> m_Requests;
    QList<QTcpSocket*> m_Sockets;
};
