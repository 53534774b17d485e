#include "support/CSessionBusStandIn.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

int s_SessionBusStandIns = 0;

} // namespace

void CStandInNotificationServer::setCapabilities(const QStringList& capabilities)
{
    QMutexLocker lock(&m_Mutex);
    m_Capabilities = capabilities;
}

QList<CStandInNotice> CStandInNotificationServer::notices() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Notices;
}

QStringList CStandInNotificationServer::GetCapabilities()
{
    QMutexLocker lock(&m_Mutex);
    return m_Capabilities;
}

uint CStandInNotificationServer::Notify(const QString&, uint, const QString&, const QString& summary,
                                        const QString& body, const QStringList&, const QVariantMap&, int)
{
    QMutexLocker lock(&m_Mutex);
    m_Notices.append(CStandInNotice{summary, body});
    return uint(m_Notices.size());
}

CSessionBusStandIn::CSessionBusStandIn()
{
    const int number = ++s_SessionBusStandIns;
    m_ServerName = QStringLiteral("kl-standin-desktop-%1").arg(number);
    m_ClientName = QStringLiteral("kl-standin-client-%1").arg(number);
}

CSessionBusStandIn::~CSessionBusStandIn()
{
    if (!m_Address.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_ClientName);
        QDBusConnection::disconnectFromBus(m_ServerName);
    }
    m_Thread.quit();
    m_Thread.wait();
    m_Server.reset();
    m_Watcher.reset();
    m_Daemon.stop();
}

bool CSessionBusStandIn::start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_Error = QStringLiteral("dbus-daemon is not installed (package dbus-daemon)");
        return false;
    }
    m_Daemon.setProgram(daemon);
    m_Daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
    m_Daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_Daemon.start();
    if (!m_Daemon.waitForStarted(5000)) {
        m_Error = QStringLiteral("dbus-daemon did not start: ") + m_Daemon.errorString();
        return false;
    }
    QByteArray printed;
    const QDeadlineTimer deadline(10000);
    while (!printed.contains('\n') && !deadline.hasExpired()) {
        if (m_Daemon.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            printed += m_Daemon.readAllStandardOutput();
        else if (m_Daemon.state() == QProcess::NotRunning)
            break;
    }
    m_Address = QString::fromUtf8(printed.left(printed.indexOf('\n'))).trimmed();
    if (m_Address.isEmpty()) {
        m_Error = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(m_Daemon.readAllStandardError());
        return false;
    }
    if (!QDBusConnection::connectToBus(m_Address, m_ServerName).isConnected()) {
        m_Error = QStringLiteral("no connection to the bus at ") + m_Address;
        return false;
    }
    m_Thread.start();
    return true;
}

bool CSessionBusStandIn::offerNotificationServer(const QStringList& capabilities)
{
    QDBusConnection bus(m_ServerName);
    if (!bus.isConnected())
        return false;
    if (!m_Server) {
        m_Server = std::make_unique<CStandInNotificationServer>();
        m_Server->moveToThread(&m_Thread);
    }
    m_Server->setCapabilities(capabilities);
    if (!bus.objectRegisteredAt(QStringLiteral("/org/freedesktop/Notifications"))
        && !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), m_Server.get(),
                               QDBusConnection::ExportScriptableSlots))
        return false;
    return bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

bool CSessionBusStandIn::withdrawNotificationServer()
{
    QDBusConnection bus(m_ServerName);
    return bus.isConnected() && bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

bool CSessionBusStandIn::offerTrayWatcher()
{
    QDBusConnection bus(m_ServerName);
    if (!bus.isConnected())
        return false;
    if (!m_Watcher) {
        m_Watcher = std::make_unique<CStandInTrayWatcher>();
        m_Watcher->moveToThread(&m_Thread);
        if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_Watcher.get(),
                                QDBusConnection::ExportAllProperties))
            return false;
    }
    return bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

QDBusConnection CSessionBusStandIn::clientConnection()
{
    const QDBusConnection existing(m_ClientName);
    if (existing.isConnected())
        return existing;
    return QDBusConnection::connectToBus(m_Address, m_ClientName);
}
