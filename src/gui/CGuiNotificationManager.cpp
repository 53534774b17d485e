#include "gui/CGuiNotificationManager.h"

#include "core/CActivities.h"
#include "gui/CSystemTray.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStopwatch.h"
#include "models/CActivityListModel.h"
#include "models/CModelDataFetcherController.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

QBasicMutex s_GuiNotificationManagerMutex;
CGuiNotificationManagerSingleton* s_GuiNotificationManager = nullptr;
bool s_GuiNotificationManagerDestroyed = false;

// Deletes the object at process exit when the entry did not.
struct CGuiNotificationManagerExitGuard
{
    ~CGuiNotificationManagerExitGuard() { CGuiNotificationManager::release(); }
} s_GuiNotificationManagerExitGuard;

class CGuiNotificationManagerMaker : public ANotificationManagerMaker
{
public:
    CNotificationManager* manager() override { return CGuiNotificationManager::instance(); }
    bool exists() const override { return CGuiNotificationManager::exists(); }
};

} // namespace

// ---- Singleton ------------------------------------------------------------------

CGuiNotificationManagerSingleton::~CGuiNotificationManagerSingleton() = default;

CGuiNotificationManager* CGuiNotificationManager::instance()
{
    QMutexLocker lock(&s_GuiNotificationManagerMutex);
    if (!s_GuiNotificationManager && !s_GuiNotificationManagerDestroyed)
        s_GuiNotificationManager = new CGuiNotificationManagerSingleton;
    return s_GuiNotificationManager;
}

bool CGuiNotificationManager::exists()
{
    QMutexLocker lock(&s_GuiNotificationManagerMutex);
    return s_GuiNotificationManager != nullptr;
}

bool CGuiNotificationManager::isDestroyed()
{
    QMutexLocker lock(&s_GuiNotificationManagerMutex);
    return s_GuiNotificationManagerDestroyed;
}

void CGuiNotificationManager::release()
{
    CGuiNotificationManagerSingleton* doomed = nullptr;
    {
        QMutexLocker lock(&s_GuiNotificationManagerMutex);
        doomed = s_GuiNotificationManager;
        s_GuiNotificationManager = nullptr;
        s_GuiNotificationManagerDestroyed = true;
    }
    delete doomed;
}

void CGuiNotificationManager::installAsProgramManager()
{
    CNotificationManagerMakerService::install(std::make_shared<CGuiNotificationManagerMaker>());
}

// ---- Object ---------------------------------------------------------------------

CGuiNotificationManager::CGuiNotificationManager()
{
    m_ThrottleTimer.setSingleShot(true);
    m_ThrottleTimer.setInterval(kThrottleIntervalMs);
    bool connect_result = connect(&m_ThrottleTimer, &QTimer::timeout, this,
                                  &CGuiNotificationManager::showNextThrottledNotification);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    connect_result = connect(this, &CGuiNotificationManager::showSystemTrayMessage, CSwitchBoard::instance(),
                             &CSwitchBoard::showSystemTrayMessage, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CGuiNotificationManager::~CGuiNotificationManager() = default;

bool CGuiNotificationManager::supportsNotificationCenter() const
{
    return false;
}

bool CGuiNotificationManager::supportsTrayMessages() const
{
    return CSystemTray::isSystemTrayAvailable() && CSystemTray::supportsMessages();
}

bool CGuiNotificationManager::supportsEmailNotification() const
{
    return true;
}

// ---- Desktop notices ------------------------------------------------------------

namespace {

// The pending activities of the types as notices, one per activity, each
// Space's oldest first, lower Space IDs first; marked as shown in the log.
// The feed's lock is held from the read to the marking: what is marked is
// what was read, and nothing read here is reported by the next step.
QList<CGuiNotification> takePendingActivityNotices(int types)
{
    QList<CGuiNotification> notices;
    const std::shared_ptr<AActivityFeed> feed = CActivityFeedService::current();
    QMutexLocker feedLock(feed->feedMutex());
    const CActivityRowsBySpace pending = feed->getNotifications(types, false);
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        QList<CActivityRow> rows = it.value();
        if (rows.isEmpty())
            continue;
        std::stable_sort(rows.begin(), rows.end(), [](const CActivityRow& a, const CActivityRow& b) {
            return CActivities::comparator(a, b, CActivityListModel::Timestamp, Qt::AscendingOrder);
        });
        const QString spaceName = rows.first().value(CActivityListModel::SpaceName).toString();
        const QString title = spaceName.isEmpty()
            ? QCoreApplication::translate("CActivities", "General Activity")
            : QCoreApplication::translate("CActivities", "Activity in Space '%1'", "SPACEFOLDER").arg(spaceName);
        for (const CActivityRow& row : rows)
            notices.append(CGuiNotification{title, row.value(CActivityListModel::Message).toString(), QString()});
    }
    feed->invalidateNotificationsAndMarkAsProcessed(types);
    return notices;
}

} // namespace

void CGuiNotificationManager::processNotifications()
{
    const int types = getNotificationTypes();
    // Reading a thousand pending activities and marking them in the log
    // holds the thread for a tenth of a second: where the feed's long work
    // goes to FETCH (the window's program), this goes there too and only
    // the notices come back to be queued.
    const QPointer<QObject> guard(this);
    const bool handedOn = CActivityFeedForwarder::handOn(this, [guard, types]() {
        const QList<CGuiNotification> notices = takePendingActivityNotices(types);
        if (notices.isEmpty())
            return;
        CModelDataFetcherController::execCallback(guard, [guard, notices]() {
            if (auto* self = qobject_cast<CGuiNotificationManager*>(guard.data()))
                self->queueNotices(notices);
        });
    });
    if (!handedOn)
        queueNotices(takePendingActivityNotices(types));
}

void CGuiNotificationManager::queueNotices(const QList<CGuiNotification>& notices)
{
    for (const CGuiNotification& notice : notices)
        showNotification(notice.title, notice.message, notice.extra);
}

void CGuiNotificationManager::showNotification(const QString& title, const QString& message, const QString& extra)
{
    m_Queue.append(CGuiNotification{title, message, extra});
    // A clock set back since the last one tells nothing of the interval:
    // that counts as a quiet period.
    const qint64 since = CStopwatch::now() - m_LastTaken;
    if (m_LastTaken < 0 || since < 0 || since > kThrottleIntervalMs) {
        showNextThrottledNotification();
        return;
    }
    if (!m_ThrottleTimer.isActive())
        m_ThrottleTimer.start();
}

void CGuiNotificationManager::showNextThrottledNotification()
{
    if (m_Queue.isEmpty())
        return;
    const CGuiNotification notification = m_Queue.takeFirst();
    m_LastTaken = CStopwatch::now();
    if (!m_Queue.isEmpty() && !m_ThrottleTimer.isActive())
        m_ThrottleTimer.start();
    // Titles and texts carry Space and file names of other members: the
    // balloon shows them as plain text.
    if (supportsTrayMessages())
        showTrayMessage(notification.title, notification.message);
    else
        KL_INFO << "notification:" << notification.title << notification.message;
}

void CGuiNotificationManager::showTrayMessage(const QString& title, const QString& message)
{
    if (!supportsTrayMessages()) {
        klPrintAssert("supportsTrayMessages()", __FILE__, __LINE__);
        return;
    }
    emit showSystemTrayMessage(title, message);
}
