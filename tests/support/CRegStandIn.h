// A registration server and the operator's services on 127.0.0.1 for tests:
// the stand-in script tests/servers/reg/regstandin.py (python3 and
// python3-cryptography, nothing of the client) run as a child process on a
// free port. start() writes its config file from the client's settings (the
// key store's pass phrase and integrity constant, the form-B authorisation
// code) and waits for its "READY" line; stop() and the destructor end it by
// its process id. The protocol it speaks is docs/protocols/
// registration-service.md; the control requests under "/_standin/" make
// accounts and devices, read issued secrets, set what replies carry and add
// fault rules.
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

class CRegStandIn
{
public:
    struct COptions
    {
        QString name = QStringLiteral("TestReg");
        QString seed;               // empty: fresh secrets and server key every run
        bool tls = false;           // a second port with a certificate made now
        QString stateDir;           // empty: a temporary folder of its own
    };

    struct CReply
    {
        int status = 0;             // 0: no reply (refused, cut, timed out)
        QMap<QByteArray, QByteArray> headers;   // names in lower case
        QByteArray body;
    };

    CRegStandIn();
    ~CRegStandIn();
    CRegStandIn(const CRegStandIn&) = delete;
    CRegStandIn& operator=(const CRegStandIn&) = delete;

    bool start(const COptions& options);
    bool start() { return start(COptions()); }
    void stop();
    bool isRunning() const;
    // Talks to a stand-in that another process of the test started.
    void attach(quint16 port, quint16 tlsPort = 0);
    QString errorString() const { return m_Error; }

    quint16 port() const { return m_Port; }
    quint16 tlsPort() const { return m_TlsPort; }
    QString name() const { return m_Name; }
    QString stateDir() const { return m_StateDir; }
    // The certificate of the TLS port (PEM), to trust in a client.
    QString certificateFile() const;
    // "http://127.0.0.1:<port>" (or "https" and the TLS port) with the path.
    QUrl url(const QString& path = QString(), bool tls = false) const;
    QUrl regServerUrl(bool tls = false) const { return url(QStringLiteral("/vxas/kl2as/reg/"), tls); }
    QUrl pingUrl(bool tls = false) const { return url(QStringLiteral("/ping.xml"), tls); }

    // The form-B code the stand-in accepts: the setting "reg-authorization-code"
    // when the settings have it, else a fixed test value.
    static QByteArray authorizationCode();

    // One request on the plain port; the body is sent with a Content-Length.
    CReply request(const QByteArray& method, const QByteArray& target, const QByteArray& body = QByteArray(),
                   const QMap<QByteArray, QByteArray>& headers = {}, int timeoutMs = 60000) const;
    // A control request with a JSON body; the reply's JSON object, or an
    // empty object when the reply was none (the status tells).
    QJsonObject control(const QByteArray& method, const QString& what, const QJsonObject& payload = {},
                        int* status = nullptr) const;
    // Adds one fault rule (docs: "Fault rules"); false when refused.
    bool addFault(const QJsonObject& rule) const;
    // Requests held by a "hold" rule right now; waits (polling control, up to
    // timeoutMs) until at least count are held.
    int heldRequests() const;
    bool waitForHeld(int count, int timeoutMs = 60000) const;
    // Answers every held request.
    void releaseHeld() const;
    // The lines of the request log, oldest first.
    QList<QJsonObject> requestLog() const;

    static QString scriptPath();

private:
    bool writeConfig(const QString& path) const;

    QProcess m_Process;
    std::unique_ptr<QTemporaryDir> m_OwnState;
    std::unique_ptr<QTemporaryDir> m_Files;
    QString m_StateDir;
    QString m_Name;
    QString m_Error;
    quint16 m_Port = 0;
    quint16 m_TlsPort = 0;
};
