// A host server on 127.0.0.1 for tests: the stand-in script
// tests/servers/host/hoststandin.py (python3 and python3-cryptography, nothing
// of the client) run as a child process on a free port. start() waits for its
// "READY" line; stop() and the destructor end it by its process id. Its state
// (Spaces, log pages, blobs, the request log) lives in a folder that survives
// a restart on the same folder. The protocols it speaks are written down in
// docs/protocols/; the control requests under "/_standin/" set up Spaces,
// versions, clocks and fault rules.
//
// Requests go out over plain blocking sockets, so any thread may use them
// without an event loop.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class CHostStandIn
{
public:
    struct COptions
    {
        QString version = QStringLiteral("3.7.5");
        QString base = QStringLiteral("/base");
        QString klpPassword;        // empty: the server refuses encrypted creates
        bool tls = false;           // a second port with a certificate made now
        QString stateDir;           // empty: a temporary folder of its own
    };

    struct CReply
    {
        int status = 0;             // 0: no reply (refused, cut, timed out)
        QMap<QByteArray, QByteArray> headers;   // names in lower case
        QByteArray body;
    };

    CHostStandIn();
    ~CHostStandIn();
    CHostStandIn(const CHostStandIn&) = delete;
    CHostStandIn& operator=(const CHostStandIn&) = delete;

    bool start(const COptions& options);
    bool start() { return start(COptions()); }
    void stop();
    bool isRunning() const;
    // Talks to a stand-in that another process of the test started.
    void attach(quint16 port, quint16 tlsPort = 0);
    QString errorString() const { return m_Error; }

    quint16 port() const { return m_Port; }
    quint16 tlsPort() const { return m_TlsPort; }
    QString stateDir() const { return m_StateDir; }
    // The certificate of the TLS port (PEM), to trust in a client.
    QString certificateFile() const;
    // "http://127.0.0.1:<port>" (or "https" and the TLS port) with the path.
    QUrl url(const QString& path = QString(), bool tls = false) const;

    // One request on the plain port; the body is sent with a Content-Length.
    CReply request(const QByteArray& method, const QByteArray& target, const QByteArray& body = QByteArray(),
                   const QMap<QByteArray, QByteArray>& headers = {}, int timeoutMs = 60000) const;
    // A control request with a JSON body; the reply's JSON object, or an
    // empty object when the reply was none (the status tells).
    QJsonObject control(const QByteArray& method, const QString& what, const QJsonObject& payload = {},
                        int* status = nullptr) const;
    bool createSpace(const QString& id, const QString& password) const;
    // The lines of the request log, oldest first.
    QList<QJsonObject> requestLog() const;

    static QString scriptPath();

private:
    QProcess m_Process;
    std::unique_ptr<QTemporaryDir> m_OwnState;
    std::unique_ptr<QTemporaryDir> m_Certificates;
    QString m_StateDir;
    QString m_Error;
    quint16 m_Port = 0;
    quint16 m_TlsPort = 0;
};
