// The private parts of the application event filters: the clock watch's
// state and the hooks a platform may fill; on this one they do nothing.
#pragma once

#include <QDate>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QWindow>

class KLApplicationEventFilter;

class KLApplicationEventFilterPrivate
{
public:
    KLApplicationEventFilterPrivate();
    virtual ~KLApplicationEventFilterPrivate();
    KLApplicationEventFilterPrivate(const KLApplicationEventFilterPrivate&) = delete;
    KLApplicationEventFilterPrivate& operator=(const KLApplicationEventFilterPrivate&) = delete;

    // Run by the filter's construction, before the watch starts.
    virtual void initialize() {}
    virtual void initializePlatform() {}
    // An event of the X connection (an xcb_generic_event_t); declined.
    virtual bool x11NativeEventFilter(void* /*xcbEvent*/) { return false; }

    // The milliseconds from `local` to the next local midnight.
    static qint64 msecsToNextMidnight(const QDateTime& local);

    KLApplicationEventFilter* q_ptr = nullptr;
    // The local date last seen.
    QDate m_CurrentDate;
    // The zone last seen; a change is told once.
    QTimeZone m_TimeZone;
    // Single-shot at the next local midnight, re-armed each time.
    QTimer m_DateTimer;
    // Every minute: a check whose distance from the last one is not about
    // a minute means the clock was set.
    QTimer m_ReferenceTimer;

    // The time of the last system-time check (milliseconds since 1970, 0
    // before the first), shared by every filter of the process. Main thread
    // only.
    static qint64 s_ReferenceTime;
};

class KLGuiApplicationEventFilterPrivate : public KLApplicationEventFilterPrivate
{
public:
    void initialize() override {}
    bool x11NativeEventFilter(void* /*xcbEvent*/) override { return false; }

    QPointer<QWindow> m_Window;
    bool m_MinimizeOnClose = false;
};
