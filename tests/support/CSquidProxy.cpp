#include "support/CSquidProxy.h"

#include "support/EventWait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/stat.h>

CSquidProxy::CSquidProxy(const QHostAddress& address)
    : m_Address(address)
{
}

CSquidProxy::~CSquidProxy()
{
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.terminate();
        if (!m_Process.waitForFinished(10000)) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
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

    m_Process.setProcessChannelMode(QProcess::MergedChannels);
    m_Process.start(squid, {QStringLiteral("-N"), QStringLiteral("-f"), file.fileName()});
    if (!m_Process.waitForStarted(10000)) {
        m_Error = QStringLiteral("squid did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        if (m_Process.state() == QProcess::NotRunning) {
            m_Error = QStringLiteral("squid ended: ") + QString::fromLocal8Bit(m_Process.readAll());
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(m_Address, m_Port);
        if (socket.waitForConnected(500))
            return true;
        QThread::msleep(100);
    }
    m_Error = QStringLiteral("squid did not listen");
    return false;
}
