// A private D-Bus session bus (a dbus-daemon of the test's own) with the
// stand-ins a desktop keeps on it: a notification server
// (org.freedesktop.Notifications) that announces the capabilities it is
// given and keeps each notice it is handed, and a StatusNotifier watcher
// with a host registered, the sign by which Qt's tray sends its balloons to
// that server. The stand-ins answer on a thread of their own, so a blocking
// call from the test's thread is served.
#pragma once

#include "support/CChildProcess.h"

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>

// What a notice handed to the stand-in server held.
struct CStandInNotice
{
    QString summary;
    QString body;
};

class CStandInNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    void setCapabilities(const QStringList& capabilities);
    QList<CStandInNotice> notices() const;

public slots:
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints,
                             int expireTimeout);

private:
    mutable QMutex m_Mutex;
    QStringList m_Capabilities;
    QList<CStandInNotice> m_Notices;
};

class CStandInTrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)

public:
    bool isStatusNotifierHostRegistered() const { return true; }
};

class CSessionBusStandIn
{
public:
    CSessionBusStandIn();
    ~CSessionBusStandIn();

    // Starts the bus; false with errorString() where dbus-daemon cannot run.
    bool start();
    QString errorString() const { return m_Error; }
    QString address() const { return m_Address; }

    // The notification server with these capabilities on the bus (again:
    // new capabilities).
    bool offerNotificationServer(const QStringList& capabilities);
    bool withdrawNotificationServer();
    bool offerTrayWatcher();
    CStandInNotificationServer* notificationServer() const { return m_Server.get(); }

    // A connection of a client of its own to the bus.
    QDBusConnection clientConnection();

private:
    QString m_Error;
    QString m_Address;
    CChildProcess m_Daemon;
    QThread m_Thread;
    QString m_ServerName;
    QString m_ClientName;
    std::unique_ptr<CStandInNotificationServer> m_Server;
    std::unique_ptr<CStandInTrayWatcher> m_Watcher;
};
