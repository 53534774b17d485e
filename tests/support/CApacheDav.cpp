#include "support/CApacheDav.h"

#include "support/EventWait.h"
#include "support/LoopbackServerStart.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

const char* const kModules = "/usr/lib/apache2/modules";

QString apacheBinary()
{
    if (QFile::exists(QStringLiteral("/usr/sbin/apache2")))
        return QStringLiteral("/usr/sbin/apache2");
    return QStandardPaths::findExecutable(QStringLiteral("apache2"));
}

// The log's fields, tab-separated, in this order after method, path and
// status; "-" for a header not sent. The answer's body bytes and the
// request's forensic id follow them.
const char* const kHeaderFields[] = {"Overwrite", "Depth", "Range", "Destination", "If", "Lock-Token"};
const int kBodyField = 4 + int(sizeof(kHeaderFields) / sizeof(kHeaderFields[0]));
const int kIdField = kBodyField + 1;

// Generous: the wait ends as soon as apache wrote the last line, and only a
// request the server is still working on keeps it going.
const int kLogWaitMs = 30000;

// The complete lines of a file apache appends to (each line in one write; a
// line without its end is still being written).
QList<QByteArray> completeLines(const QString& path)
{
    QList<QByteArray> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QByteArray bytes = file.readAll();
    const int end = bytes.lastIndexOf('\n');
    if (end >= 0)
        lines = bytes.left(end).split('\n');
    return lines;
}

void chownTree(const QString& path, uid_t uid, gid_t gid)
{
    if (::chown(path.toLocal8Bit().constData(), uid, gid) != 0)
        return;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        (void)::lchown(entry.toLocal8Bit().constData(), uid, gid);
    }
}

} // namespace

CApacheDav::CApacheDav() = default;

CApacheDav::~CApacheDav()
{
    stop();
}

bool CApacheDav::isInstalled()
{
    return !apacheBinary().isEmpty() && QFile::exists(QString::fromLatin1(kModules) + "/mod_dav_fs.so") &&
           !QStandardPaths::findExecutable(QStringLiteral("htpasswd")).isEmpty();
}

QString CApacheDav::root() const
{
    return m_Dir.filePath(QStringLiteral("root/dav"));
}

QUrl CApacheDav::url(const QString& path, bool withUser) const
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

void CApacheDav::own(const QString& path) const
{
    if (::geteuid() != 0)
        return;
    if (const passwd* user = ::getpwnam("www-data"))
        chownTree(path, user->pw_uid, user->pw_gid);
}

bool CApacheDav::start(const QByteArray& user, const QByteArray& password)
{
    if (!isInstalled()) {
        m_Error = QStringLiteral("apache2 (package apache2) or htpasswd (apache2-utils) is not installed");
        return false;
    }
    if (!m_Dir.isValid() || !QDir().mkpath(root())) {
        m_Error = QStringLiteral("no temporary folder");
        return false;
    }
    m_User = user;
    m_Password = password;
    const QString dir = m_Dir.path();
    ::chmod(dir.toLocal8Bit().constData(), 0755);

    QString auth;
    if (!user.isEmpty()) {
        QProcess passwd;
        passwd.start(QStandardPaths::findExecutable(QStringLiteral("htpasswd")),
                     {QStringLiteral("-b"), QStringLiteral("-c"), m_Dir.filePath(QStringLiteral("passwd")),
                      QString::fromUtf8(user), QString::fromUtf8(password)});
        if (!passwd.waitForFinished(30000) || passwd.exitCode() != 0) {
            m_Error = QStringLiteral("htpasswd failed");
            return false;
        }
        ::chmod(m_Dir.filePath(QStringLiteral("passwd")).toLocal8Bit().constData(), 0644);
        auth = QStringLiteral("    AuthType Basic\n    AuthName kltest\n    AuthUserFile %1/passwd\n"
                              "    Require valid-user\n")
                   .arg(dir);
    } else {
        auth = QStringLiteral("    Require all granted\n");
    }

    CLoopbackServerStart start;
    start.m_Name = QStringLiteral("apache2");
    start.m_ErrorLog = [this] { return errorLog(); };
    start.m_Prepare = [this, dir, auth](quint16 port) {
        QString format = QStringLiteral("%{usec}t\\t%m\\t%U\\t%>s");
        for (const char* header : kHeaderFields)
            format += QStringLiteral("\\t%{%1}i").arg(QLatin1String(header));
        format += QStringLiteral("\\t%B\\t%{forensic-id}n");
        const QString modules = QString::fromLatin1(kModules);
        QString config = QStringLiteral("ServerRoot \"%1\"\n"
                                        "ServerName 127.0.0.1\n"
                                        "Listen 127.0.0.1:%2\n"
                                        "PidFile %1/apache.pid\n"
                                        "DefaultRuntimeDir %1\n"
                                        "Mutex file:%1 default\n"
                                        "ErrorLog %1/error.log\n"
                                        "LogLevel warn\n"
                                        "LoadModule mpm_event_module %3/mod_mpm_event.so\n"
                                        "LoadModule authz_core_module %3/mod_authz_core.so\n"
                                        "LoadModule authn_core_module %3/mod_authn_core.so\n"
                                        "LoadModule authn_file_module %3/mod_authn_file.so\n"
                                        "LoadModule auth_basic_module %3/mod_auth_basic.so\n"
                                        "LoadModule authz_user_module %3/mod_authz_user.so\n"
                                        "LoadModule dav_module %3/mod_dav.so\n"
                                        "LoadModule dav_fs_module %3/mod_dav_fs.so\n"
                                        "LoadModule log_forensic_module %3/mod_log_forensic.so\n"
                                        "ForensicLog %1/forensic.log\n"
                                        "StartServers 1\n"
                                        "ServerLimit 2\n"
                                        "ThreadsPerChild 32\n"
                                        "MaxRequestWorkers 64\n"
                                        "KeepAliveTimeout 30\n"
                                        "LogFormat \"%4\" kl\n"
                                        "CustomLog %1/access.log kl\n"
                                        "DAVLockDB %1/lock/davlock\n"
                                        "DocumentRoot %1/root\n"
                                        "<Directory />\n    Require all denied\n</Directory>\n"
                                        "<Directory %1/root/dav>\n    Dav On\n%5</Directory>\n")
                             .arg(dir)
                             .arg(port)
                             .arg(modules, format, auth);
        if (m_RateLimit > 0)
            config += QStringLiteral("LoadModule ratelimit_module %1/mod_ratelimit.so\n"
                                     "LoadModule env_module %1/mod_env.so\n"
                                     "<Directory %2/root/dav>\n    SetOutputFilter RATE_LIMIT\n"
                                     "    SetEnv rate-limit %3\n</Directory>\n")
                          .arg(modules, dir)
                          .arg(m_RateLimit);
        if (m_RequestBodyLimit > 0)
            config += QStringLiteral("LimitRequestBody %1\n").arg(m_RequestBodyLimit);
        if (::geteuid() == 0)
            config += QStringLiteral("User www-data\nGroup www-data\n");
        // Requests cut off by a stop never reach the access log: only those
        // of this run are waited for.
        QFile::remove(m_Dir.filePath(QStringLiteral("forensic.log")));
        QDir().mkpath(m_Dir.filePath(QStringLiteral("lock")));
        own(m_Dir.filePath(QStringLiteral("lock")));
        own(m_Dir.filePath(QStringLiteral("root")));
        QFile file(m_Dir.filePath(QStringLiteral("apache.conf")));
        const QByteArray bytes = config.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            m_Error = QStringLiteral("cannot write the configuration");
            return QStringList();
        }
        file.close();
        return QStringList{apacheBinary(), QStringLiteral("-f"), file.fileName(), QStringLiteral("-DFOREGROUND")};
    };
    start.m_Port = m_SamePort;
    return startLoopbackServer(m_Process, start, m_Port, m_Error);
}

bool CApacheDav::restart()
{
    if (!m_Port) {
        m_Error = QStringLiteral("apache never started");
        return false;
    }
    stop();
    m_SamePort = m_Port;
    const bool started = start(m_User, m_Password);
    m_SamePort = 0;
    return started;
}

void CApacheDav::stop()
{
    if (m_Process.state() == QProcess::NotRunning)
        return;
    m_Process.terminate();
    if (!m_Process.waitForFinished(15000)) {
        m_Process.kill();
        m_Process.waitForFinished(5000);
    }
}

bool CApacheDav::logHoldsAllStarted(QList<QByteArray>& lines) const
{
    lines = completeLines(m_Dir.filePath(QStringLiteral("access.log")));
    QSet<QByteArray> logged;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > kIdField)
            logged.insert(fields.at(kIdField));
    }
    // The forensic log has "+<id>|<request line>|..." from before the
    // request is served.
    for (const QByteArray& line : completeLines(m_Dir.filePath(QStringLiteral("forensic.log")))) {
        if (line.startsWith('+') && !logged.contains(line.mid(1, line.indexOf('|') - 1)))
            return false;
    }
    return true;
}

QList<CApacheDav::CRequest> CApacheDav::requests() const
{
    QList<CRequest> result;
    QList<QByteArray> lines;
    // apache writes a request's access line after its answer went out, but
    // its forensic line before it serves it: once every request begun has
    // its access line, so has every request a client has had an answer to.
    // A server that is not running writes no more.
    if (!logHoldsAllStarted(lines) && m_Process.state() == QProcess::Running &&
        !serveEventsUntil([&] { return logHoldsAllStarted(lines); }, kLogWaitMs))
        qWarning("apache still serves a request after %d ms; its line is missing", kLogWaitMs);
    QList<QPair<qint64, CRequest>> started;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < kBodyField)
            continue;
        // Lines are written when answers went out; the start time orders
        // them and tells those after the mark.
        const qint64 start = fields.at(0).toLongLong();
        if (start < m_LogMark)
            continue;
        CRequest request;
        request.method = fields.at(1);
        request.path = QString::fromUtf8(fields.at(2));
        request.status = fields.at(3).toInt();
        for (int h = 0; h < int(sizeof(kHeaderFields) / sizeof(kHeaderFields[0])); ++h) {
            if (fields.at(4 + h) != "-")
                request.headers.insert(kHeaderFields[h], fields.at(4 + h));
        }
        if (fields.size() > kBodyField)
            request.bodyBytes = fields.at(kBodyField).toLongLong();
        started.append(qMakePair(start, request));
    }
    std::stable_sort(started.begin(), started.end(),
                     [](const QPair<qint64, CRequest>& a, const QPair<qint64, CRequest>& b) { return a.first < b.first; });
    for (const auto& entry : started)
        result.append(entry.second);
    return result;
}

void CApacheDav::markLog()
{
    // In microseconds, as apache stamps a request's start: a mark in whole
    // milliseconds would list a request that began earlier in its
    // millisecond, and whose answer the client already had.
    m_LogMark = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
}

QByteArray CApacheDav::errorLog() const
{
    QFile log(m_Dir.filePath(QStringLiteral("error.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}
