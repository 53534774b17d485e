#include "app/KLApplicationEventFilter.h"

#include "RegServerCom/CRegServer.h"
#include "app/CMobileApplicationState.h"
#include "app/KLApplicationEventFilterPrivate.h"
#include "core/CActivities.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qevent.h>

namespace {

// The reference timer's period and the drift within which a check still
// counts as one period after the last: a busy main thread or a coarse timer
// may be late by a few seconds, a set clock or a suspend is not.
constexpr int kReferencePeriodMs = 60000;
constexpr qint64 kEarliestCheckMs = 56000;
constexpr qint64 kLatestCheckMs = 64000;

KLApplicationEventFilter::Clock& eventFilterClock()
{
    static KLApplicationEventFilter::Clock s_Clock;
    return s_Clock;
}

} // namespace

// ---- Private part ------------------------------------------------------------------------

qint64 KLApplicationEventFilterPrivate::s_ReferenceTime = 0;

KLApplicationEventFilterPrivate::KLApplicationEventFilterPrivate()
{
    const QDateTime local = KLApplicationEventFilter::currentDateTime().toLocalTime();
    m_CurrentDate = local.date();
    m_TimeZone = local.timeZone();
    // One wake-up a day is all a new date needs; precision is not asked.
    m_DateTimer.setSingleShot(true);
    m_DateTimer.setTimerType(Qt::VeryCoarseTimer);
    m_DateTimer.setInterval(int(msecsToNextMidnight(local)));
    m_ReferenceTimer.setSingleShot(false);
    m_ReferenceTimer.setInterval(kReferencePeriodMs);
}

KLApplicationEventFilterPrivate::~KLApplicationEventFilterPrivate() = default;

qint64 KLApplicationEventFilterPrivate::msecsToNextMidnight(const QDateTime& local)
{
    const QDateTime midnight(local.date().addDays(1), QTime(0, 0), Qt::LocalTime);
    // A zone whose clocks skip midnight puts it an hour later; never less
    // than a second, so that a late timer cannot spin.
    return qMax<qint64>(1000, local.msecsTo(midnight));
}

// ---- Clock -------------------------------------------------------------------------------

KLApplicationEventFilter::Clock KLApplicationEventFilter::setClock(Clock clock)
{
    Clock previous = std::move(eventFilterClock());
    eventFilterClock() = std::move(clock);
    return previous;
}

QDateTime KLApplicationEventFilter::currentDateTime()
{
    if (const Clock& clock = eventFilterClock())
        return clock().toUTC();
    return QDateTime::currentDateTimeUtc();
}

// ---- Plain filter ------------------------------------------------------------------------

KLApplicationEventFilter::KLApplicationEventFilter() : KLApplicationEventFilter(*new KLApplicationEventFilterPrivate)
{
}

KLApplicationEventFilter::KLApplicationEventFilter(KLApplicationEventFilterPrivate& dd) : d_ptr(&dd)
{
    d_ptr->q_ptr = this;
    initialize();
}

KLApplicationEventFilter::~KLApplicationEventFilter()
{
    if (m_Installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    delete d_ptr;
}

void KLApplicationEventFilter::initialize()
{
    d_ptr->initialize();
    CSwitchBoard* board = CSwitchBoard::instance();
    const auto relay = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    relay(board && connect(this, &KLApplicationEventFilter::systemTimeChanged, board,
                           &CSwitchBoard::systemTimeChanged, Qt::QueuedConnection));
    relay(board && connect(this, &KLApplicationEventFilter::currentDateChanged, board,
                           &CSwitchBoard::currentDateChanged, Qt::QueuedConnection));
    relay(board && connect(this, &KLApplicationEventFilter::timeZoneChanged, board, &CSwitchBoard::timeZoneChanged,
                           Qt::QueuedConnection));
    relay(board && connect(this, &KLApplicationEventFilter::darkModeChanged, board, &CSwitchBoard::darkModeChanged,
                           Qt::QueuedConnection));
    connect(&d_ptr->m_DateTimer, &QTimer::timeout, this, &KLApplicationEventFilter::checkDateChange);
    connect(&d_ptr->m_ReferenceTimer, &QTimer::timeout, this, &KLApplicationEventFilter::checkSystemTime);
    // The first check only notes the time.
    checkSystemTime();
    d_ptr->m_ReferenceTimer.start();
    d_ptr->m_DateTimer.start();
}

void KLApplicationEventFilter::install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        klPrintAssert("qApp", __FILE__, __LINE__);
        return;
    }
    app->installEventFilter(this);
    m_Installed = true;
}

void KLApplicationEventFilter::uninstall()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        klPrintAssert("qApp", __FILE__, __LINE__);
    } else {
        app->removeEventFilter(this);
        m_Installed = false;
    }
    d_ptr->m_DateTimer.stop();
    d_ptr->m_ReferenceTimer.stop();
}

bool KLApplicationEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    return QObject::eventFilter(watched, event);
}

bool KLApplicationEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* /*result*/)
{
    if (eventType == "xcb_generic_event_t")
        return d_ptr->x11NativeEventFilter(message);
    return false;
}

const QTimer* KLApplicationEventFilter::dateTimer() const
{
    return &d_ptr->m_DateTimer;
}

const QTimer* KLApplicationEventFilter::referenceTimer() const
{
    return &d_ptr->m_ReferenceTimer;
}

void KLApplicationEventFilter::checkDateChange()
{
    const QDateTime local = currentDateTime().toLocalTime();
    const QDate today = local.date();
    if (today != d_ptr->m_CurrentDate) {
        const QDate previous = d_ptr->m_CurrentDate;
        d_ptr->m_CurrentDate = today;
        emit currentDateChanged(previous);
    }
    d_ptr->m_DateTimer.setInterval(int(KLApplicationEventFilterPrivate::msecsToNextMidnight(local)));
    if (!d_ptr->m_DateTimer.isActive())
        d_ptr->m_DateTimer.start();
}

void KLApplicationEventFilter::checkSystemTime()
{
    const qint64 now = currentDateTime().toMSecsSinceEpoch();
    qint64& reference = KLApplicationEventFilterPrivate::s_ReferenceTime;
    if (reference == 0) {
        reference = now;
        return;
    }
    const qint64 difference = qAbs(now - reference);
    reference = now;
    if (difference < kEarliestCheckMs || difference > kLatestCheckMs)
        handleSystemTimeChange();
}

void KLApplicationEventFilter::handleSystemTimeChange()
{
    CActivityFeedService::current()->invalidateLocalDateStrings();
    checkDateChange();
    const QTimeZone zone = currentDateTime().toLocalTime().timeZone();
    if (zone != d_ptr->m_TimeZone) {
        // Noted, so that the next jump of the clock does not tell it again.
        d_ptr->m_TimeZone = zone;
        emit timeZoneChanged();
    }
    emit systemTimeChanged();
}

// ---- GUI filter --------------------------------------------------------------------------

KLGuiApplicationEventFilter::KLGuiApplicationEventFilter()
    : KLApplicationEventFilter(*new KLGuiApplicationEventFilterPrivate)
{
}

KLGuiApplicationEventFilterPrivate* KLGuiApplicationEventFilter::guiPrivate() const
{
    return static_cast<KLGuiApplicationEventFilterPrivate*>(d_ptr);
}

void KLGuiApplicationEventFilter::setWindow(QWindow* window)
{
    guiPrivate()->m_Window = window;
}

QWindow* KLGuiApplicationEventFilter::window() const
{
    return guiPrivate()->m_Window;
}

void KLGuiApplicationEventFilter::setMinimizeWindowOnClose(bool minimize)
{
    guiPrivate()->m_MinimizeOnClose = minimize;
}

bool KLGuiApplicationEventFilter::minimizeWindowOnClose() const
{
    return guiPrivate()->m_MinimizeOnClose;
}

bool KLGuiApplicationEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    QWindow* window = guiPrivate()->m_Window;
    if (event->type() == QEvent::Close && window && watched == window) {
        // The tray keeps the program; closing the window only puts it away.
        if (guiPrivate()->m_MinimizeOnClose) {
            window->setWindowState(Qt::WindowMinimized);
        } else {
            window->hide();
            event->ignore();
        }
        return true;
    }
    if (event->type() == QEvent::ApplicationStateChange) {
        const Qt::ApplicationState state = static_cast<QApplicationStateChangeEvent*>(event)->applicationState();
        const bool background = state != Qt::ApplicationActive;
        // The screen lock follows these changes; a lock that engages on
        // its own is explained by them.
        KL_INFO << "application state:" << int(state) << (background ? "background" : "foreground");
        if (CRegServer::exists() && !CRegServer::isDestroyed())
            CRegServer::instance()->setInBackground(background);
        if (CMobileApplicationState* appState = CMobileApplicationState::instance())
            appState->setAppState(CMobileApplicationState::appStateOf(state));
    }
    return KLApplicationEventFilter::eventFilter(watched, event);
}

bool KLGuiApplicationEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    return KLApplicationEventFilter::nativeEventFilter(eventType, message, result);
}
