#include "support/CDavServers.h"

#include "support/LoopbackServerStart.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kNginxModule = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so";
const char* const kLighttpdModules = "/usr/lib/lighttpd";

QString binary(CDavServer::Kind kind)
{
    const char* name = kind == CDavServer::Nginx || kind == CDavServer::NginxWithoutLock ? "nginx"
                       : kind == CDavServer::Lighttpd                                    ? "lighttpd"
                                                                                         : "rclone";
    for (const char* dir : {"/usr/sbin/", "/usr/bin/"}) {
        const QString path = QLatin1String(dir) + QLatin1String(name);
        if (QFile::exists(path))
            return path;
    }
    return QStandardPaths::findExecutable(QLatin1String(name));
}

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

CDavServer::CDavServer(Kind kind) : m_Kind(kind) {}

CDavServer::~CDavServer()
{
    stop();
}

bool CDavServer::isInstalled(Kind kind)
{
    if (binary(kind).isEmpty())
        return false;
    switch (kind) {
    case Nginx:
    case NginxWithoutLock:
        return QFile::exists(QLatin1String(kNginxModule));
    case Lighttpd:
        return QFile::exists(QLatin1String(kLighttpdModules) + QStringLiteral("/mod_webdav.so"));
    case Rclone:
        return true;
    }
    return false;
}

QString CDavServer::package(Kind kind)
{
    switch (kind) {
    case Nginx:
    case NginxWithoutLock:
        return QStringLiteral("nginx, libnginx-mod-http-dav-ext");
    case Lighttpd:
        return QStringLiteral("lighttpd, lighttpd-mod-webdav");
    case Rclone:
        return QStringLiteral("rclone");
    }
    return QString();
}

QString CDavServer::name(Kind kind)
{
    switch (kind) {
    case Nginx:
        return QStringLiteral("nginx");
    case NginxWithoutLock:
        return QStringLiteral("nginx_without_lock");
    case Lighttpd:
        return QStringLiteral("lighttpd");
    case Rclone:
        return QStringLiteral("rclone");
    }
    return QString();
}

QString CDavServer::root() const
{
    return m_Dir.filePath(QStringLiteral("root/dav"));
}

QUrl CDavServer::url(const QString& path, bool withUser) const
{
    QUrl result;
    result.setScheme(QStringLiteral("http"));
    result.setHost(QStringLiteral("127.0.0.1"));
    result.setPort(m_Port);
    if (withUser && !m_User.isEmpty()) {
        result.setUserName(QString::fromUtf8(m_User));
        result.setPassword(QString::fromUtf8(m_Password));
    }
    result.setPath(QStringLiteral("/dav/") + path);
    return result;
}

QByteArray CDavServer::errorLog() const
{
    QFile log(m_Dir.filePath(QStringLiteral("error.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

QByteArray CDavServer::accessLog() const
{
    QFile log(m_Dir.filePath(QStringLiteral("access.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void CDavServer::own(const QString& path) const
{
    if (!isRoot() || m_Kind == Rclone)
        return;
    const passwd* user = ::getpwnam("www-data");
    if (!user)
        return;
    (void)::chown(path.toLocal8Bit().constData(), user->pw_uid, user->pw_gid);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        (void)::lchown(it.next().toLocal8Bit().constData(), user->pw_uid, user->pw_gid);
}

bool CDavServer::writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(m_Dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        m_Error = QStringLiteral("cannot write ") + name;
        return false;
    }
    file.close();
    ::chmod(file.fileName().toLocal8Bit().constData(), 0644);
    return true;
}

// An htpasswd file (apache2-utils' htpasswd, its default MD5 form, which
// nginx and lighttpd both read).
bool CDavServer::writePasswords()
{
    const QString htpasswd = QStandardPaths::findExecutable(QStringLiteral("htpasswd"));
    if (htpasswd.isEmpty()) {
        m_Error = QStringLiteral("htpasswd (package apache2-utils) is not installed");
        return false;
    }
    QProcess process;
    process.start(htpasswd, {QStringLiteral("-b"), QStringLiteral("-c"), m_Dir.filePath(QStringLiteral("passwd")),
                             QString::fromUtf8(m_User), QString::fromUtf8(m_Password)});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        m_Error = QStringLiteral("htpasswd failed");
        return false;
    }
    ::chmod(m_Dir.filePath(QStringLiteral("passwd")).toLocal8Bit().constData(), 0644);
    return true;
}

QStringList CDavServer::prepareNginx()
{
    const QString dir = m_Dir.path();
    QDir().mkpath(dir + QStringLiteral("/tmp"));
    own(dir + QStringLiteral("/tmp"));
    QString auth;
    if (!m_User.isEmpty()) {
        if (!writePasswords())
            return {};
        auth = QStringLiteral("      auth_basic kltest;\n      auth_basic_user_file %1/passwd;\n").arg(dir);
    }
    const bool locking = m_Kind == Nginx;
    QString config = QStringLiteral("load_module %1;\n").arg(QLatin1String(kNginxModule));
    if (isRoot())
        config += QStringLiteral("user www-data www-data;\n");
    config += QStringLiteral("daemon off;\n"
                             "worker_processes 1;\n"
                             "pid %1/nginx.pid;\n"
                             "error_log %1/error.log warn;\n"
                             "events { worker_connections 256; }\n"
                             "http {\n"
                             "  log_format kl '$request $status If=\"$http_if\" "
                             "Destination=\"$http_destination\" Overwrite=\"$http_overwrite\" "
                             "Lock-Token=\"$http_lock_token\"';\n"
                             "  access_log %1/access.log kl;\n"
                             "  client_body_temp_path %1/tmp/body;\n"
                             "  proxy_temp_path %1/tmp/proxy;\n"
                             "  fastcgi_temp_path %1/tmp/fastcgi;\n"
                             "  uwsgi_temp_path %1/tmp/uwsgi;\n"
                             "  scgi_temp_path %1/tmp/scgi;\n"
                             "  client_max_body_size 0;\n"
                             "%4"
                             "  server {\n"
                             "    listen 127.0.0.1:%2;\n"
                             "    root %1/root;\n"
                             "    location /dav/ {\n"
                             "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
                             "      dav_ext_methods PROPFIND OPTIONS%5;\n"
                             "      dav_access user:rw group:rw all:r;\n"
                             "%3"
                             "    }\n"
                             "  }\n"
                             "}\n")
                  .arg(dir)
                  .arg(m_Port)
                  .arg(auth, locking ? QStringLiteral("  dav_ext_lock_zone zone=kl:1m;\n") : QString(),
                       locking ? QStringLiteral(" LOCK UNLOCK;\n      dav_ext_lock zone=kl") : QString());
    if (!writeFile(QStringLiteral("nginx.conf"), config.toUtf8()))
        return {};
    return {QStringLiteral("-p"), dir, QStringLiteral("-c"), m_Dir.filePath(QStringLiteral("nginx.conf")),
            QStringLiteral("-e"), m_Dir.filePath(QStringLiteral("error.log"))};
}

QStringList CDavServer::prepareLighttpd()
{
    const QString dir = m_Dir.path();
    QDir().mkpath(dir + QStringLiteral("/tmp"));
    QDir().mkpath(dir + QStringLiteral("/lock"));
    own(dir + QStringLiteral("/tmp"));
    own(dir + QStringLiteral("/lock"));
    // lighttpd opens its logs after giving up root: they are the serving
    // user's from the start.
    for (const char* log : {"error.log", "access.log"}) {
        if (!writeFile(QLatin1String(log), QByteArray()))
            return {};
        own(m_Dir.filePath(QLatin1String(log)));
    }
    QString auth;
    QString modules = QStringLiteral("\"mod_webdav\", \"mod_accesslog\"");
    if (!m_User.isEmpty()) {
        if (!writePasswords())
            return {};
        modules = QStringLiteral("\"mod_auth\", \"mod_authn_file\", ") + modules;
        auth = QStringLiteral("auth.backend = \"htpasswd\"\n"
                              "auth.backend.htpasswd.userfile = \"%1/passwd\"\n"
                              "auth.require = ( \"/dav/\" => ( \"method\" => \"basic\", \"realm\" => \"kltest\", "
                              "\"require\" => \"valid-user\" ) )\n")
                   .arg(dir);
    }
    QString config = QStringLiteral("server.document-root = \"%1/root\"\n"
                                    "server.bind = \"127.0.0.1\"\n"
                                    "server.port = %2\n"
                                    "server.pid-file = \"%1/lighttpd.pid\"\n"
                                    "server.errorlog = \"%1/error.log\"\n"
                                    "server.upload-dirs = ( \"%1/tmp\" )\n"
                                    "server.modules = ( %3 )\n"
                                    "accesslog.filename = \"%1/access.log\"\n"
                                    "accesslog.format = \"%r %>s If=\\\"%{If}i\\\" "
                                    "Destination=\\\"%{Destination}i\\\" Overwrite=\\\"%{Overwrite}i\\\" "
                                    "Lock-Token=\\\"%{Lock-Token}i\\\"\"\n"
                                    "$HTTP[\"url\"] =~ \"^/dav($|/)\" {\n"
                                    "  webdav.activate = \"enable\"\n"
                                    "  webdav.is-readonly = \"disable\"\n"
                                    "  webdav.sqlite-db-name = \"%1/lock/webdav.db\"\n"
                                    "}\n"
                                    "%4")
                         .arg(dir)
                         .arg(m_Port)
                         .arg(modules, auth);
    if (isRoot())
        config += QStringLiteral("server.username = \"www-data\"\nserver.groupname = \"www-data\"\n");
    if (!writeFile(QStringLiteral("lighttpd.conf"), config.toUtf8()))
        return {};
    return {QStringLiteral("-D"), QStringLiteral("-f"), m_Dir.filePath(QStringLiteral("lighttpd.conf")),
            QStringLiteral("-m"), QLatin1String(kLighttpdModules)};
}

QStringList CDavServer::prepareRclone()
{
    // An empty configuration of its own: nothing from the home folder.
    if (!writeFile(QStringLiteral("rclone.conf"), QByteArray()))
        return {};
    QStringList arguments{QStringLiteral("serve"),
                          QStringLiteral("webdav"),
                          root(),
                          QStringLiteral("--addr"),
                          QStringLiteral("127.0.0.1:%1").arg(m_Port),
                          QStringLiteral("--baseurl"),
                          QStringLiteral("/dav"),
                          QStringLiteral("--config"),
                          m_Dir.filePath(QStringLiteral("rclone.conf")),
                          QStringLiteral("--cache-dir"),
                          m_Dir.filePath(QStringLiteral("cache")),
                          QStringLiteral("--log-file"),
                          m_Dir.filePath(QStringLiteral("error.log"))};
    if (!m_User.isEmpty())
        arguments << QStringLiteral("--user") << QString::fromUtf8(m_User) << QStringLiteral("--pass")
                  << QString::fromUtf8(m_Password);
    return arguments;
}

bool CDavServer::start(const QByteArray& user, const QByteArray& password)
{
    if (!isInstalled(m_Kind)) {
        m_Error = QStringLiteral("%1 is not installed (package %2)").arg(name(m_Kind), package(m_Kind));
        return false;
    }
    if (!m_Dir.isValid() || !QDir().mkpath(root())) {
        m_Error = QStringLiteral("no temporary folder");
        return false;
    }
    m_User = user;
    m_Password = password;
    ::chmod(m_Dir.path().toLocal8Bit().constData(), 0755);
    own(m_Dir.filePath(QStringLiteral("root")));

    CLoopbackServerStart start;
    start.m_Name = name(m_Kind);
    start.m_ErrorLog = [this] { return errorLog(); };
    start.m_Prepare = [this](quint16 port) {
        m_Port = port;
        QStringList command = m_Kind == Nginx || m_Kind == NginxWithoutLock ? prepareNginx()
                              : m_Kind == Lighttpd ? prepareLighttpd()
                                                   : prepareRclone();
        if (!command.isEmpty())
            command.prepend(binary(m_Kind));
        return command;
    };
    return startLoopbackServer(m_Process, start, m_Port, m_Error);
}

void CDavServer::stop()
{
    if (m_Process.state() == QProcess::NotRunning)
        return;
    m_Process.terminate();
    if (!m_Process.waitForFinished(15000)) {
        m_Process.kill();
        m_Process.waitForFinished(5000);
    }
}
