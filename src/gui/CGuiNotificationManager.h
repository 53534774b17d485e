// The desktop form of the notification manager. The pending new activities
// become one notice per activity, titled by its Space, and every notice (the
// screen manager's soft-lock notices as well) passes one queue that lets at
// most one through every 3000 ms, so that a burst of activities is spread
// over time. A notice taken off the queue is shown as a balloon of the tray
// where the desktop offers balloons, and only logged where it does not.
//
// One object per process, on the main thread; in the window's program it is
// the only notification manager (installAsProgramManager() before the
// start-up object is made), or the e-mails of an activity would go twice.
#pragma once

#include "core/CNotificationManager.h"

#include <QList>
#include <QString>
#include <QTimer>

struct CGuiNotification
{
    QString title;
    QString message;
    // Carried along; nothing reads it here.
    QString extra;
};

class CGuiNotificationManager : public CNotificationManager
{
    Q_OBJECT

public:
    // The least time between two notices taken off the queue.
    static constexpr int kThrottleIntervalMs = 3000;

    // Made on the first call (on the application's thread, where the base
    // class's timers run); null once released.
    static CGuiNotificationManager* instance();
    static bool exists();
    static bool isDestroyed();
    // Deletes the object now; the entry calls it after the QML engine has
    // gone and before the application object.
    static void release();
    // Makes the start-up create this form instead of the plain one.
    static void installAsProgramManager();

    ~CGuiNotificationManager() override;

    bool supportsNotificationCenter() const override;
    // A tray that shows balloons.
    bool supportsTrayMessages() const override;
    bool supportsEmailNotification() const override;
    void showNotification(const QString& title, const QString& message, const QString& extra) override;
    // Where the feed's long work goes to FETCH (the window's program), the
    // pending activities are read and marked there and their notices queued
    // once back on this thread; elsewhere all of it happens at once.
    void processNotifications() override;
    void showTrayMessage(const QString& title, const QString& message) override;

    const QTimer& throttleTimer() const { return m_ThrottleTimer; }
    QList<CGuiNotification> queuedNotifications() const { return m_Queue; }

signals:
    // Relayed, queued, by the switchboard to the tray's balloon.
    void showSystemTrayMessage(const QString& title, const QString& msg);

private slots:
    void showNextThrottledNotification();

protected:
    CGuiNotificationManager();

private:
    // Each notice in turn through showNotification().
    void queueNotices(const QList<CGuiNotification>& notices);

    QTimer m_ThrottleTimer;
    // When the last notice was taken off the queue (CStopwatch's clock, so
    // that tests can move it); negative before the first.
    qint64 m_LastTaken = -1;
    QList<CGuiNotification> m_Queue;
};

class CGuiNotificationManagerSingleton final : public CGuiNotificationManager
{
public:
    ~CGuiNotificationManagerSingleton() override;
};
