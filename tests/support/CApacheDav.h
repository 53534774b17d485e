// A real WebDAV server for tests: apache2 with mod_dav and mod_dav_fs, run in
// the foreground from a configuration in a temporary folder, on a free port
// of 127.0.0.1, with Basic authentication against an htpasswd file
// (apache2-utils) when a user is given. The served tree is root() and is
// reached as http://127.0.0.1:<port>/dav/. As root, apache serves as
// www-data, who is given the folder. Ended by its process id.
//
// Its access log holds, per request: method, path, status and the headers
// Overwrite, Depth, Range, Destination, If and Lock-Token, and the bytes of
// the answer's body; requests() reads it once every request the server has
// begun is in it (a forensic log, written before a request is served, tells
// which began). Tests skip when apache2 or
// htpasswd is missing (package "apache2").
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class CApacheDav
{
public:
    struct CRequest
    {
        QByteArray method;
        QString path;
        int status = 0;
        // Only the headers that were sent; names as above.
        QMap<QByteArray, QByteArray> headers;
        // Bytes of the answer's body.
        qint64 bodyBytes = 0;
    };

    CApacheDav();
    ~CApacheDav();
    CApacheDav(const CApacheDav&) = delete;
    CApacheDav& operator=(const CApacheDav&) = delete;

    // Answers go out at most this fast (KiB/s, mod_ratelimit) from the next
    // start on; 0, the default, sends at full speed. A test that stops the
    // server in the middle of a download needs it: the client reads a fast
    // answer whole into memory before the first half has been handed on.
    void setRateLimit(int kibPerSecond) { m_RateLimit = kibPerSecond; }
    // Request bodies over this many bytes are refused with 413 from the next
    // start on (LimitRequestBody); 0, the default, leaves apache's own limit.
    void setRequestBodyLimit(qint64 bytes) { m_RequestBodyLimit = bytes; }

    // Starts apache; false (with the reason in error()) when it could not.
    bool start(const QByteArray& user = QByteArray(), const QByteArray& password = QByteArray());
    void stop();
    // Starts it again after stop() with the same user, on the port it had,
    // so that clients find it where it was; false when it could not (the
    // port taken meanwhile among the reasons).
    bool restart();
    static bool isInstalled();

    quint16 port() const { return m_Port; }
    QString error() const { return m_Error; }
    // The folder served as /dav/.
    QString root() const;
    // "http://user:password@127.0.0.1:port/dav/" + path (user information
    // only when a user was given and withUser is true).
    QUrl url(const QString& path = QString(), bool withUser = true) const;

    // The requests that ended, in the order they started. apache writes a
    // line after its answer went out, so this waits (bounded, serving this
    // thread's events) until the requests the server has begun have theirs:
    // a request a client has had its answer to is always listed.
    QList<CRequest> requests() const;
    // requests() lists from now on only requests that start later, in the
    // order they started (apache writes a line when its answer went out).
    void markLog();
    QByteArray errorLog() const;
    // Makes a file or folder below root() owned by the serving user.
    void own(const QString& path) const;

private:
    // Reads the access log's complete lines; true when every request begun
    // in this run is among them.
    bool logHoldsAllStarted(QList<QByteArray>& lines) const;

    QTemporaryDir m_Dir;
    QProcess m_Process;
    quint16 m_Port = 0;
    QByteArray m_User;
    QByteArray m_Password;
    QString m_Error;
    qint64 m_LogMark = 0;   // microseconds since the epoch
    int m_RateLimit = 0;
    qint64 m_RequestBodyLimit = 0;
    quint16 m_SamePort = 0;  // set while restart() starts it
};

// Makes a Space folder "S" on the WebDAV server through the facade and
// points the Space's row at it (page size 100, log position at the start);
// the caller reloads the Spaces. Empty on success, else what failed.
QString moveSpaceToWebDav(quint32 spaceID, const CApacheDav& dav);
