// The application-wide event filters. The plain one watches the clock for the
// whole program: it notices a new calendar day, a jump of the system time and
// a new time zone, and tells the switchboard, whose consumers (activity
// texts, models, caches) refresh what they show. The GUI one, which the
// screen manager makes once the list of Spaces shows, also keeps the program
// running when the user closes the window (it hides or minimises it instead)
// and tells the registration client and the application state when the
// program goes to the background or comes back.
//
// Both live in the main thread, with their timers; the switchboard carries
// their signals on, queued.
#pragma once

#include "kernel/CKernel.h"

#include <QAbstractNativeEventFilter>
#include <QDate>
#include <QDateTime>
#include <QObject>

#include <functional>

class QTimer;
class QWindow;
class KLApplicationEventFilterPrivate;
class KLGuiApplicationEventFilterPrivate;

class KLApplicationEventFilter : public QObject, public QAbstractNativeEventFilter, public CKernel
{
    Q_OBJECT

public:
    KLApplicationEventFilter();
    ~KLApplicationEventFilter() override;
    KLApplicationEventFilter(const KLApplicationEventFilter&) = delete;
    KLApplicationEventFilter& operator=(const KLApplicationEventFilter&) = delete;

    // On the application object; without one the assertion "qApp".
    // uninstall() also stops the clock watch.
    void install();
    void uninstall();
    bool isInstalled() const { return m_Installed; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    // The program does not register it as a native filter; X events are
    // declined.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // "Now" (UTC) for the clock watch: the system clock unless a test
    // installs another. Returns the one before.
    using Clock = std::function<QDateTime()>;
    static Clock setClock(Clock clock);
    static QDateTime currentDateTime();

    // The watch's timers: the one of the next local midnight and the
    // minute's reference.
    const QTimer* dateTimer() const;
    const QTimer* referenceTimer() const;

signals:
    void systemTimeChanged();
    void currentDateChanged(const QDate& old);
    void timeZoneChanged();
    // Relayed for the screens; this platform never emits it.
    void darkModeChanged();

protected:
    // Takes the private part, which it deletes.
    explicit KLApplicationEventFilter(KLApplicationEventFilterPrivate& dd);

    KLApplicationEventFilterPrivate* const d_ptr;

private slots:
    void checkDateChange();
    void checkSystemTime();

private:
    void initialize();
    void handleSystemTimeChange();

    bool m_Installed = false;
};

class KLGuiApplicationEventFilter : public KLApplicationEventFilter
{
    Q_OBJECT

public:
    KLGuiApplicationEventFilter();

    // The window whose close requests are handled.
    void setWindow(QWindow* window);
    QWindow* window() const;
    // Whether closing minimises the window instead of hiding it.
    void setMinimizeWindowOnClose(bool minimize);
    bool minimizeWindowOnClose() const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    KLGuiApplicationEventFilterPrivate* guiPrivate() const;
};
