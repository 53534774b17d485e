#include "core/CNotificationManager.h"

#include "IniFile/CVersionNumber.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CSendMessage.h"
#include "core/CActivities.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "models/CActivityListModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <algorithm>

KL_DEFINE_SINGLETON(CNotificationManager, klNotificationManager)

namespace {

// Notification e-mails as the registration server's message rows know them.
constexpr unsigned int c_NotificationEmailType = 3;
// Detail lines of one run of details shown before "...".
constexpr int c_MaxDetailLines = 50;
constexpr quint64 c_MaxEmailDelay = 3600;

bool ignoreByID(int chosen, unsigned int spaceID, CDBLogType::LogType type)
{
    if (!(int(CDBLogType::logCategoriesByLogType(type)) & chosen))
        return true;
    if (spaceID == 0)
        return false;
    return !CNotificationManager::isNotificationEnabledSpace(spaceID);
}

bool ignoreBySpace(int chosen, CSpace* space, CDBLogType::LogType type)
{
    if (!(int(CDBLogType::logCategoriesByLogType(type)) & chosen))
        return true;
    if (!space)
        return false;
    return !CNotificationManager::isNotificationEnabledPhase(int(space->getPhase()));
}

} // namespace

// ---- Rules -------------------------------------------------------------------------------

bool CNotificationRules::ignoreNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return ignoreByID(CNotificationManager::getNotificationTypes(), spaceID, type);
}

bool CNotificationRules::ignoreNotification(CSpace* space, CDBLogType::LogType type)
{
    return ignoreBySpace(CNotificationManager::getNotificationTypes(), space, type);
}

bool CNotificationRules::ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return ignoreByID(CNotificationManager::getImmediateEmailNotificationTypes(), spaceID, type);
}

bool CNotificationRules::ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type)
{
    return ignoreBySpace(CNotificationManager::getImmediateEmailNotificationTypes(), space, type);
}

bool CNotificationRules::ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return ignoreByID(CNotificationManager::getDailyEmailNotificationTypes(), spaceID, type);
}

bool CNotificationRules::ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type)
{
    return ignoreBySpace(CNotificationManager::getDailyEmailNotificationTypes(), space, type);
}

bool CNotificationManager::ignoreNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreNotification(spaceID, type);
}

bool CNotificationManager::ignoreNotification(CSpace* space, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreNotification(space, type);
}

bool CNotificationManager::ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreImmediateEmailNotification(spaceID, type);
}

bool CNotificationManager::ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreImmediateEmailNotification(space, type);
}

bool CNotificationManager::ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreDailyEmailNotification(spaceID, type);
}

bool CNotificationManager::ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreDailyEmailNotification(space, type);
}

bool CNotificationManager::isNotificationEnabledPhase(int phase)
{
    switch (phase) {
    case CSpace::P_INIT_JOIN:
    case CSpace::P_INIT_RECOVER:
    case CSpace::P_JOINING:
    case CSpace::P_RECOVERING:
    case CSpace::P_JOINING_FROM_SNAPSHOT:
    case CSpace::P_RECOVERING_FROM_SNAPSHOT:
    case CSpace::P_PIT_RECOVERED:
    case CSpace::P_ARCHIVED:
        return false;
    default:
        return true;
    }
}

bool CNotificationManager::isNotificationEnabledSpace(unsigned int spaceID)
{
    if (!spaceID || !CKernel::isSpaceManagerInitialized()) {
        klPrintAssert("spaceID && CKernel().isSpaceManagerInitialized()", __FILE__, __LINE__);
        return false;
    }
    const QSharedPointer<CSpace> space =
        CKernel::sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    return isNotificationEnabledPhase(int(space->getPhase()));
}

// ---- Object ------------------------------------------------------------------------------

CNotificationManager::CNotificationManager()
{
    m_CollectionTimer.setSingleShot(true);
    m_CollectionTimer.setInterval(m_CollectionTimeout);
    m_DailyReportTimer.setSingleShot(true);
    connect(&m_CollectionTimer, &QTimer::timeout, this, &CNotificationManager::onCollectionTimeout);
    connect(&m_DailyReportTimer, &QTimer::timeout, this, &CNotificationManager::onDailyReportCheck);

    CSwitchBoard* board = CSwitchBoard::instance();
    bool connect_result = connect(board, &CSwitchBoard::newNotifications, this,
                                  &CNotificationManager::onNewNotifications, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    connect_result = connect(board, &CSwitchBoard::initializeDataModels, this, &CNotificationManager::init,
                             Qt::AutoConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CNotificationManager::~CNotificationManager() = default;

bool CNotificationManager::supportsNotificationCenter() const
{
    return false;
}

bool CNotificationManager::supportsTrayMessages() const
{
    return false;
}

bool CNotificationManager::supportsEmailNotification() const
{
    return true;
}

void CNotificationManager::showNotification(const QString&, const QString&, const QString&)
{
    klPrintAssert("false", __FILE__, __LINE__);
}

void CNotificationManager::processNotifications()
{
    klPrintAssert("false", __FILE__, __LINE__);
}

void CNotificationManager::showTrayMessage(const QString&, const QString&)
{
    klPrintAssert("false", __FILE__, __LINE__);
}

QString CNotificationManager::displayTextByType(NotificationType type)
{
    switch (type) {
    case None:
        return tr("None");
    case ConflictsAndErrors:
        return tr("Conflicts and Errors");
    case InvitationsAndMembers:
        return tr("Invitations and Members");
    case FilesAndVersions:
        return tr("Files and Versions");
    case Comments:
        return tr("Comments");
    case PublishedFiles:
        return tr("Published Files");
    case LockedFiles:
        return tr("Locked Files");
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return QString();
    }
}

QString CNotificationManager::getMinEmailSendTimeString()
{
    return CDateTimeHelper::timeToGuiString(QTime(0, 0));
}

QString CNotificationManager::getMaxEmailSendTimeString()
{
    return CDateTimeHelper::timeToGuiString(QTime(1, 0));
}

int CNotificationManager::getNotificationTypes()
{
    CSettings* settings = CKernel::sSettings();
    if (!settings || settings->isDaemon())
        return 0;
    return int(settings->getSettingAsInt(CSetting::NotificationTypes));
}

int CNotificationManager::getImmediateEmailNotificationTypes()
{
    CSettings* settings = CKernel::sSettings();
    return settings ? int(settings->getSettingAsInt(CSetting::ImmediateEmailNotificationTypes)) : 0;
}

int CNotificationManager::getDailyEmailNotificationTypes()
{
    CSettings* settings = CKernel::sSettings();
    return settings ? int(settings->getSettingAsInt(CSetting::DailyEmailNotificationTypes)) : 0;
}

QDate CNotificationManager::today()
{
    return CDBAPI::nowDateTime().date();
}

int CNotificationManager::secondsSinceMidnight()
{
    return CDBAPI::nowDateTime().time().msecsSinceStartOfDay() / 1000;
}

quint64 CNotificationManager::getEmailDelayInSeconds()
{
    if (m_EmailDelay == 0) {
        CRegServer* login = sRegServer();
        if (!login)
            return 0;
        const QString text = QStringLiteral("%1%2%3%4%5%6")
                                 .arg(login->getLocalUserPasswordMD5(), login->getRegEmail(),
                                      QString::number(login->getRegServerDeviceID()), CRegServer::getDeviceName(),
                                      login->getUserKeyGlobalID(), login->getRegistrationSession());
        quint64 sum = 0;
        for (const char byte : text.toUtf8())
            sum += quint64(qint64(qint8(byte)));
        m_EmailDelay = sum % (c_MaxEmailDelay + 1);
    }
    return m_EmailDelay;
}

// ---- Collecting changes ------------------------------------------------------------------

void CNotificationManager::onNewNotifications(JulianDayRange changedRange)
{
    if (m_PendingRange == JulianDayRange(0, 0)) {
        m_PendingRange = changedRange;
    } else {
        m_PendingRange.first = std::min(m_PendingRange.first, changedRange.first);
        m_PendingRange.second = std::max(m_PendingRange.second, changedRange.second);
    }
    // A burst is collected once, 10 s after its first announcement.
    if (!m_CollectionTimer.isActive())
        m_CollectionTimer.start();
}

void CNotificationManager::onCollectionTimeout()
{
    if (m_PendingRange == JulianDayRange(0, 0))
        return;
    if (getDailyEmailNotificationTypes() != 0 && m_PendingRange.first < today().toJulianDay())
        processDailyEmailNotifications();
    // Desktop notices need a desktop to show them on: this manager without
    // the desktop subclass (the web GUI's and the daemon's program) has none.
    if (getNotificationTypes() != 0 && (supportsNotificationCenter() || supportsTrayMessages()))
        processNotifications();
    if (getImmediateEmailNotificationTypes() != 0)
        processImmediateEmailNotifications();
    m_PendingRange = JulianDayRange(0, 0);
}

// ---- Daily timing ------------------------------------------------------------------------

void CNotificationManager::processDailyEmailNotifications()
{
    CSettings* settings = sSettings();
    const qint64 last = settings->getSettingAsInt(CSetting::LastDailyEmailNotificationTime);
    if (last == 0) {
        // The first start ever: the first report goes out on the next day.
        const qint64 startOfToday = QDateTime(today(), QTime(0, 0)).toMSecsSinceEpoch();
        settings->setSetting(CSetting::LastDailyEmailNotificationTime, static_cast<long long>(startOfToday));
        return;
    }
    if (QDateTime::fromMSecsSinceEpoch(last).date() < today())
        processEmailNotification(NotificationTypes(getDailyEmailNotificationTypes()), true);
}

void CNotificationManager::onCurrentDateChanged(QDate old)
{
    const QDate now = today();
    if (now < old) {
        // The clock went back.
        m_DailyReportTimer.stop();
        m_DailyReportTimer.setInterval(0);
        processDailyEmailNotifications();
        return;
    }
    const quint64 delay = getEmailDelayInSeconds();
    const int seconds = secondsSinceMidnight();
    if (now == old.addDays(1) && quint64(seconds) < delay) {
        m_DailyReportTimer.start(int((delay - quint64(seconds)) * 1000));
        return;
    }
    processDailyEmailNotifications();
}

void CNotificationManager::onSystemTimeChanged()
{
    if (!m_DailyReportTimer.isActive())
        return;
    const quint64 delay = getEmailDelayInSeconds();
    const int seconds = secondsSinceMidnight();
    if (quint64(seconds) < delay)
        m_DailyReportTimer.start(int((delay - quint64(seconds)) * 1000));
    else
        processDailyEmailNotifications();
}

void CNotificationManager::onDailyReportCheck()
{
    if (getDailyEmailNotificationTypes() != 0)
        processDailyEmailNotifications();
}

void CNotificationManager::processImmediateEmailNotifications()
{
    processEmailNotification(NotificationTypes(getImmediateEmailNotificationTypes()), false);
}

void CNotificationManager::init()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    // The data models are initialised again after each log-in: what the
    // last round connected goes first, so that a refused connection still
    // means a fault and not a second round.
    disconnect(board, &CSwitchBoard::currentDateChanged, this, &CNotificationManager::onCurrentDateChanged);
    disconnect(board, &CSwitchBoard::systemTimeChanged, this, &CNotificationManager::onSystemTimeChanged);
    bool connect_result = connect(board, &CSwitchBoard::currentDateChanged, this,
                                  &CNotificationManager::onCurrentDateChanged,
                                  Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    connect_result = connect(board, &CSwitchBoard::systemTimeChanged, this,
                             &CNotificationManager::onSystemTimeChanged,
                             Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);

    QSet<unsigned int> spaceIDs;
    if (isSpaceManagerInitialized()) {
        for (const quint32 id : sSpaceManager()->getNotificationEnabledSpaceIDs())
            spaceIDs.insert(id);
    }
    spaceIDs.insert(0);
    CActivityFeedService::current()->initNotifications(spaceIDs);
}

// ---- E-mails -----------------------------------------------------------------------------

QString CNotificationManager::generateEmailFooter(bool forAdministrators) const
{
    QString signature = QStringLiteral("-- \n%1\n%2")
                            .arg(tr("This message was sent by Keldarine"), CVersionNumber().toGuiString(true));
    CRegServer* login = sRegServer();
    if (forAdministrators)
        signature += QStringLiteral("\n") + tr("From user: %1").arg(login ? login->getRegUserName() : QString());
    signature += QStringLiteral("\n") + tr("From device: %1").arg(CRegServer::getDeviceName());

    const int immediate = getImmediateEmailNotificationTypes();
    const int daily = getDailyEmailNotificationTypes();
    QStringList subscriptions{tr("You are currently receiving notifications for:")};
    // Locked files are never mailed, whatever was chosen.
    for (const NotificationType type : {ConflictsAndErrors, InvitationsAndMembers, FilesAndVersions, Comments,
                                        PublishedFiles}) {
        if (immediate & type)
            subscriptions.append(QStringLiteral(" * %1 -- %2").arg(displayTextByType(type), tr("immediately")));
        else if (daily & type)
            subscriptions.append(QStringLiteral(" * %1 -- %2").arg(displayTextByType(type), tr("once a day")));
    }

    const QString closing = forAdministrators
        ? tr("because the sender configured to notify all administrators of that Space.\nTo stop receiving this "
             "type of message, please contact the sender to disable this option.",
             "SPACEFOLDER")
        : tr("To disable or configure this type of message, edit the email notification settings in your "
             "Keldarine client.");
    return QStringList{signature, subscriptions.join(QLatin1Char('\n')), closing}.join(QStringLiteral("\n\n"));
}

bool CNotificationManager::sendEmailNotification(unsigned int spaceID, const QString& title, const QString& message,
                                                 const QString& footer, const QStringList& receivers)
{
    if (title.isEmpty()) {
        klPrintAssert("!title.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (message.isEmpty()) {
        klPrintAssert("!msg.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (receivers.isEmpty()) {
        klPrintAssert("!receivers.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!supportsEmailNotification()) {
        klPrintAssert("supportsEmailNotification()", __FILE__, __LINE__);
        return false;
    }
    const QString text = footer.isEmpty() ? message : QStringLiteral("%1\n\n%2").arg(message, footer);
    return CSendMessage::sendEmail(CSendMessage::NotificationType(c_NotificationEmailType), spaceID, 0, 0, 0, title,
                                   text, receivers, false);
}

bool CNotificationManager::getSpaceAdministrators(unsigned int spaceID, QStringList& administrators)
{
    const QSharedPointer<CSpace> space =
        isSpaceManagerInitialized() ? sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__)
                                    : QSharedPointer<CSpace>();
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    const quint32 localUser = space->getLocalUser();
    const quint32 owner = space->getSpaceOwner();
    const QMap<quint32, CSpaceUser*> users = space->getUsers();
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        if (it.key() == localUser)
            continue;
        const CSpaceUser* user = it.value();
        if (!user) {
            klPrintAssert("user", __FILE__, __LINE__);
            return false;
        }
        // Inbox user Read/Write, a master user its own rights, the owner
        // Administrator, everybody else the stored rights.
        if (CRightMap::isAdmin(user->getUserRights(owner, true)))
            administrators.append(user->getUserName());
    }
    return true;
}

namespace {

struct SSpaceText
{
    QString text;
    QStringList administrators;
};

QString rowsSpaceText(QList<CActivityRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const CActivityRow& a, const CActivityRow& b) {
        return CActivities::comparator(a, b, CActivityListModel::Timestamp, Qt::DescendingOrder);
    });
    const QString name = rows.isEmpty() ? QString() : rows.first().value(CActivityListModel::SpaceName).toString();
    QStringList lines{QStringLiteral("=====")};
    lines.append(name.isEmpty()
                     ? QCoreApplication::translate("CActivities", "General Activities:")
                     : QCoreApplication::translate("CActivities", "Activities in Space '%1':", "SPACEFOLDER").arg(name));
    lines.append(QStringLiteral("====="));

    QString section;
    int details = 0;
    for (const CActivityRow& row : rows) {
        const QString rowSection = row.value(CActivityListModel::DateSectionString).toString();
        if (rowSection != section) {
            section = rowSection;
            lines.append(QString());
            lines.append(QStringLiteral("  %1").arg(section));
        }
        if (row.value(CActivityListModel::IsDetail).toBool()) {
            if (details < c_MaxDetailLines) {
                const QString time = row.value(CActivityListModel::TimeString).toString();
                lines.append(QStringLiteral("[%1] %2").arg(time, row.value(CActivityListModel::Message).toString()));
                if (row.value(CActivityListModel::HasSubDetail).toBool())
                    lines.append(QString(time.size() + 3, QLatin1Char(' ')) +
                                 row.value(CActivityListModel::SubMessage).toString());
            } else if (details == c_MaxDetailLines) {
                lines.append(QStringLiteral("..."));
            }
            ++details;
        } else {
            lines.append(QString());
            lines.append(QStringLiteral("- %1").arg(row.value(CActivityListModel::Message).toString()));
            details = 0;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

bool CNotificationManager::processEmailNotification(NotificationTypes types, bool daily)
{
    // Lock order: the feed's main lock before the database lock, so this
    // run takes the feed's lock first and opens its transaction inside it.
    // The activities are marked as processed inside the transaction: a
    // failed commit leaves them pending and queues nothing.
    const std::shared_ptr<AActivityFeed> feed = CActivityFeedService::current();
    QMutexLocker feedLock(feed->feedMutex());
    CDBTransactionGuard transaction;
    if (!transaction.begin()) {
        KL_WARNING << "Notification e-mails not sent: no transaction";
        return false;
    }

    const int categories = int(types);
    const CActivityRowsBySpace pending = daily ? feed->getDailyEmailNotifications(categories, true)
                                               : feed->getImmediateEmailNotifications(categories, true);
    if (pending.isEmpty())
        return true;

    const bool adminEmails = sSettings()->getSettingAsBool(CSetting::AdminEmailNotification);
    QMap<unsigned int, SSpaceText> texts;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        SSpaceText entry;
        entry.text = rowsSpaceText(it.value());
        if (adminEmails && it.key() != 0 && !getSpaceAdministrators(it.key(), entry.administrators))
            return false;
        texts.insert(it.key(), entry);
    }

    const QString receiver = sRegServer() ? sRegServer()->getRegUserName() : QString();
    QString combined;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const unsigned int spaceID = it.key();
        const SSpaceText& entry = it.value();
        if (spaceID == 0 || daily) {
            if (!combined.isEmpty())
                combined += QStringLiteral("\n\n");
            combined += entry.text;
        }
        if (spaceID == 0)
            continue;
        const bool toAdministrators = adminEmails && !entry.administrators.isEmpty();
        if (daily && !toAdministrators)
            continue;
        bool found = false;
        const QString spaceName = sSpaceManager()->getSpaceNameForSpace(spaceID, &found);
        if (!found) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (toAdministrators) {
            const QString subject = daily
                ? tr("Keldarine Administrator Activity Report for Space: %1", "SPACEFOLDER").arg(spaceName)
                : tr("Keldarine Administrator Notification for Space: %1", "SPACEFOLDER").arg(spaceName);
            if (!sendEmailNotification(spaceID, subject, entry.text, generateEmailFooter(true),
                                       entry.administrators))
                return false;
        }
        if (!daily &&
            !sendEmailNotification(spaceID, tr("Keldarine Notification for Space: %1", "SPACEFOLDER").arg(spaceName),
                                   entry.text, generateEmailFooter(false), QStringList{receiver}))
            return false;
    }
    if (!combined.isEmpty() &&
        !sendEmailNotification(0, daily ? tr("Keldarine Activity Report") : tr("Keldarine Notification"), combined,
                               generateEmailFooter(false), QStringList{receiver}))
        return false;

    if (daily)
        feed->invalidateDailyEmailNotificationsAndMarkAsProcessed(categories);
    else
        feed->invalidateImmediateEmailNotificationsAndMarkAsProcessed(categories);
    if (!transaction.commit()) {
        KL_WARNING << "Notification e-mails not committed; the activities stay pending";
        return false;
    }
    feedLock.unlock();
    if (CRegServer* client = sRegServer())
        client->scheduleSendMessageAsap();
    if (daily)
        sSettings()->setSetting(CSetting::LastDailyEmailNotificationTime,
                                static_cast<long long>(CDBAPI::nowDateTime().toMSecsSinceEpoch()));
    return true;
}
