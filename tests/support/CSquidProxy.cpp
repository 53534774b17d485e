#include "support/CSquidProxy.h"

#include "support/EventWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// squid keeps tables in shared memory (/dev/shm) even as a single process,
// and opens them after it has dropped to its own user. A /dev/shm only root
// may write, as in a fresh chroot whose /dev is bound without the tmpfs
// mounted on /dev/shm, ends it at once ("shm_open(/...-cf__metadata.shm):
// Permission denied").
bool squidSharedMemoryOpen()
{
    struct stat info {};
    return ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_IWOTH) != 0 &&
           (info.st_mode & S_ISVTX) != 0;
}

// What squid said of its end: its FATAL line, or the end of its log.
QString squidLastWords(const QString& cacheLog)
{
    QFile file(cacheLog);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    for (const QByteArray& line : lines) {
        if (line.contains("FATAL"))
            return QString::fromLocal8Bit(line.trimmed());
    }
    return QString::fromLocal8Bit(lines.mid(qMax(0, lines.size() - 3)).join(' '));
}

} // namespace

CSquidProxy::CSquidProxy(const QHostAddress& address)
    : m_Address(address)
{
}

CSquidProxy::~CSquidProxy()
{
    // A test needs nothing of squid's orderly end, which takes a second and
    // more of its own (two to four on a busy machine, for every test): it
    // is killed, and the shared memory it would have removed is removed
    // here (in a namespace of its own it went with the namespace). Its
    // helpers end when their input closes.
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.kill();
        m_Process.waitForFinished(10000);
    }
    if (m_Port != 0) {
        const QDir shm(QStringLiteral("/dev/shm"));
        for (const QString& name : shm.entryList({QStringLiteral("kltest%1-*.shm").arg(m_Port)}, QDir::Files))
            QFile::remove(shm.filePath(name));
    }
}

QByteArray CSquidProxy::accessLog() const
{
    QFile log(m_Dir.filePath(QStringLiteral("access.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool CSquidProxy::logged(const QList<QByteArray>& fragments, int timeoutMs) const
{
    return serveEventsUntil(
        [this, &fragments] {
            for (const QByteArray& line : accessLog().split('\n')) {
                bool all = true;
                for (const QByteArray& fragment : fragments)
                    all = all && line.contains(fragment);
                if (all)
                    return true;
            }
            return false;
        },
        timeoutMs, 50);
}

bool CSquidProxy::start(const QByteArray& user, const QByteArray& password)
{
    const QString squid = QFile::exists(QStringLiteral("/usr/sbin/squid")) ? QStringLiteral("/usr/sbin/squid")
                                                                          : QStandardPaths::findExecutable("squid");
    const QString htpasswd = QStandardPaths::findExecutable(QStringLiteral("htpasswd"));
    const QString helper = QStringLiteral("/usr/lib/squid/basic_ncsa_auth");
    if (squid.isEmpty() || htpasswd.isEmpty() || !QFile::exists(helper)) {
        m_Error = QStringLiteral("squid, its basic_ncsa_auth or htpasswd is not installed");
        return false;
    }
    if (!m_Dir.isValid()) {
        m_Error = QStringLiteral("no temporary folder");
        return false;
    }
    // squid drops to its own user: the folder must be open to it.
    ::chmod(m_Dir.path().toLocal8Bit().constData(), 0777);

    QProcess passwd;
    passwd.start(htpasswd, {QStringLiteral("-b"), QStringLiteral("-c"), m_Dir.filePath(QStringLiteral("passwd")),
                            QString::fromUtf8(user), QString::fromUtf8(password)});
    if (!passwd.waitForFinished(30000) || passwd.exitCode() != 0) {
        m_Error = QStringLiteral("htpasswd failed");
        return false;
    }
    ::chmod(m_Dir.filePath(QStringLiteral("passwd")).toLocal8Bit().constData(), 0644);

    QTcpServer probe;
    probe.listen(m_Address, 0);
    m_Port = probe.serverPort();
    probe.close();

    const QString dir = m_Dir.path();
    const QByteArray config = QStringLiteral("http_port %1:%2\n"
                                             "pid_filename %3/squid.pid\n"
                                             "cache_log %3/cache.log\n"
                                             "access_log %3/access.log\n"
                                             // Logged URLs keep their query.
                                             "strip_query_terms off\n"
                                             "coredump_dir %3\n"
                                             "cache deny all\n"
                                             "cache_mem 4 MB\n"
                                             "shutdown_lifetime 0 seconds\n"
                                             "pinger_enable off\n"
                                             "visible_hostname kltest\n"
                                             "auth_param basic program %4 %3/passwd\n"
                                             "auth_param basic realm kltest\n"
                                             "acl authed proxy_auth REQUIRED\n"
                                             "http_access allow authed\n"
                                             "http_access deny all\n")
                                  .arg(m_Address.toString())
                                  .arg(m_Port)
                                  .arg(dir, helper)
                                  .toUtf8();
    QFile file(m_Dir.filePath(QStringLiteral("squid.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        m_Error = QStringLiteral("cannot write the configuration");
        return false;
    }
    file.close();
    ::chmod(file.fileName().toLocal8Bit().constData(), 0644);

    // A service name of its own names squid's shared memory: squids of
    // tests that run side by side do not share tables.
    QString program = squid;
    QStringList arguments = {QStringLiteral("-n"), QStringLiteral("kltest%1").arg(m_Port), QStringLiteral("-N"),
                             QStringLiteral("-f"), file.fileName()};
    if (!squidSharedMemoryOpen()) {
        // Where /dev/shm is closed to squid's user, a process that may
        // mount gives squid a /dev/shm of its own in a mount namespace of
        // its own; /dev is made private there first, so that nothing
        // mounted reaches the machine's /dev. Elsewhere squid ends at once
        // and the test is skipped with its reason.
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (::geteuid() == 0 && !unshare.isEmpty()) {
            arguments = QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("unchanged"),
                                    QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                    QStringLiteral("mount --make-rprivate /dev && "
                                                   "mount -t tmpfs -o mode=1777 kltest-shm /dev/shm && "
                                                   "exec \"$0\" \"$@\""),
                                    squid} +
                        arguments;
            program = unshare;
        }
    }
    m_Process.setProcessChannelMode(QProcess::MergedChannels);
    m_Process.start(program, arguments);
    if (!m_Process.waitForStarted(10000)) {
        m_Error = QStringLiteral("squid did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        QTcpSocket socket;
        socket.connectToHost(m_Address, m_Port);
        if (socket.waitForConnected(500))
            return true;
        // Waited for with the process itself: no event loop runs here, so
        // its state alone would never change, and a squid that ended at
        // once was waited for until the limit, a minute for every test.
        if (m_Process.state() == QProcess::NotRunning || m_Process.waitForFinished(50)) {
            m_Error = QStringLiteral("squid ended: ") + QString::fromLocal8Bit(m_Process.readAll()).trimmed() +
                      QLatin1Char(' ') + squidLastWords(m_Dir.filePath(QStringLiteral("cache.log")));
            return false;
        }
    }
    m_Error = QStringLiteral("squid did not listen");
    return false;
}
