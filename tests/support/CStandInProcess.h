// What the stand-in servers for tests share: a python script of
// tests/servers/ (python3 and python3-cryptography, nothing of the client)
// run as a child process on a free port of 127.0.0.1. launch() waits for its
// "READY <port> [<tls port>]" line; stop() and the destructor end it by its
// process id. Its state lives in a folder that survives a restart on the same
// folder, its request log in "requests.jsonl" there, and control requests go
// under "/_standin/".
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
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class CStandInProcess
{
public:
    struct CReply
    {
        int status = 0;             // 0: no reply (refused, cut, timed out)
        QMap<QByteArray, QByteArray> headers;   // names in lower case
        QByteArray body;
    };

    virtual ~CStandInProcess();
    CStandInProcess(const CStandInProcess&) = delete;
    CStandInProcess& operator=(const CStandInProcess&) = delete;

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
    // The lines of the request log, oldest first. A stand-in writes a line
    // before it answers, so a request whose answer came is there. A
    // streamed answer's outcome (the WebDAV stand-in's "sent" and "cut")
    // is in its line only once the stream ended: wait for the field.
    QList<QJsonObject> requestLog() const;

protected:
    CStandInProcess() = default;

    // The script at this path below tests/servers/ (e.g. "host/hoststandin.py").
    static QString locateScript(const QString& belowServers);
    // The state folder: the given one, else (a sub-folder of) a temporary
    // folder of our own that outlives restarts of this object's process.
    bool prepareState(const QString& given, const QString& subFolder = QString());
    // A temporary folder of our own for config files and certificates; empty
    // when none could be made.
    QString filesDir();
    // Starts the script with these arguments plus the port, state and (with
    // tls) certificate arguments, and waits for its READY line.
    bool launch(const QString& script, QStringList arguments, bool tls);

    QString m_Error;

private:
    bool makeCertificate();

    QProcess m_Process;
    std::unique_ptr<QTemporaryDir> m_OwnState;
    std::unique_ptr<QTemporaryDir> m_Files;
    QString m_StateDir;
    quint16 m_Port = 0;
    quint16 m_TlsPort = 0;
};
