// Further real WebDAV servers for tests, beside CApacheDav: nginx with the
// dav-ext module (with its LOCK and UNLOCK, or, as NginxWithoutLock, as its
// default configuration has it: without), lighttpd with mod_webdav and
// "rclone serve webdav". Each
// runs in the foreground from a configuration of its own in a temporary
// folder, on a free port of 127.0.0.1, with Basic authentication when a user
// is given, and is ended by its process id. The served tree is root() and is
// reached as http://127.0.0.1:<port>/dav/. As root, nginx and lighttpd serve
// as www-data, who is given the folder.
//
// A test whose server is missing skips, naming package().
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class CDavServer
{
public:
    enum Kind { Nginx, Lighttpd, Rclone, NginxWithoutLock };

    explicit CDavServer(Kind kind);
    ~CDavServer();
    CDavServer(const CDavServer&) = delete;
    CDavServer& operator=(const CDavServer&) = delete;

    static QList<Kind> kinds() { return {Nginx, NginxWithoutLock, Lighttpd, Rclone}; }
    static bool isInstalled(Kind kind);
    // The Debian packages that bring the server.
    static QString package(Kind kind);
    static QString name(Kind kind);

    // Starts the server; false (with the reason in error()) when it could not.
    bool start(const QByteArray& user = QByteArray(), const QByteArray& password = QByteArray());
    void stop();

    Kind kind() const { return m_Kind; }
    quint16 port() const { return m_Port; }
    QString error() const { return m_Error; }
    // The folder served as /dav/.
    QString root() const;
    // "http://user:password@127.0.0.1:port/dav/" + path (user information
    // only when a user was given and withUser is true).
    QUrl url(const QString& path = QString(), bool withUser = true) const;
    QByteArray errorLog() const;
    // One line a request: method, path, status and the headers If,
    // Destination, Overwrite and Lock-Token (rclone keeps none).
    QByteArray accessLog() const;

private:
    bool writeFile(const QString& name, const QByteArray& bytes);
    bool writePasswords();
    QStringList prepareNginx();
    QStringList prepareLighttpd();
    QStringList prepareRclone();
    void own(const QString& path) const;

    Kind m_Kind;
    QTemporaryDir m_Dir;
    QProcess m_Process;
    quint16 m_Port = 0;
    QByteArray m_User;
    QByteArray m_Password;
    QString m_Error;
};
