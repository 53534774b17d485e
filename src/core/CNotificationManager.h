// Turns new activities into notices: desktop notifications (through the
// desktop subclass), e-mails at once and one e-mail a day, optionally also
// to the other administrators of a Space. It holds the rules that decide
// whether an activity is notified at all; the activity log asks them for
// every new entry (the static ignore... forms).
#pragma once

#include "db/CDBLogType.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CInstalledService.h"

#include <QDate>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTimer>

class CSpace;

// The rules behind the ignore... forms. The program installs the real ones
// at start; without them nothing is ignored, so every entry is stored as
// still to be notified and tests see the plain entries.
class ANotificationPolicy
{
public:
    virtual ~ANotificationPolicy() = default;
    virtual bool ignoreNotification(unsigned int spaceID, CDBLogType::LogType type) = 0;
    virtual bool ignoreNotification(CSpace* space, CDBLogType::LogType type) = 0;
    virtual bool ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type) = 0;
    virtual bool ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type) = 0;
    virtual bool ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type) = 0;
    virtual bool ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type) = 0;
};

// The user's chosen categories (settings 123 to 125) against the type's
// categories, and the Space's phase.
class CNotificationRules : public ANotificationPolicy
{
public:
    bool ignoreNotification(unsigned int spaceID, CDBLogType::LogType type) override;
    bool ignoreNotification(CSpace* space, CDBLogType::LogType type) override;
    bool ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type) override;
    bool ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type) override;
    bool ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type) override;
    bool ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type) override;
};

class CNoNotificationPolicy : public ANotificationPolicy
{
public:
    bool ignoreNotification(unsigned int, CDBLogType::LogType) override { return false; }
    bool ignoreNotification(CSpace*, CDBLogType::LogType) override { return false; }
    bool ignoreImmediateEmailNotification(unsigned int, CDBLogType::LogType) override { return false; }
    bool ignoreImmediateEmailNotification(CSpace*, CDBLogType::LogType) override { return false; }
    bool ignoreDailyEmailNotification(unsigned int, CDBLogType::LogType) override { return false; }
    bool ignoreDailyEmailNotification(CSpace*, CDBLogType::LogType) override { return false; }
};

using CNotificationPolicyService = CInstalledService<ANotificationPolicy, CNoNotificationPolicy>;



class CNotificationManager : public QObject, protected CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CNotificationManager)

public:
    // The same bits as CDBLogType::LogCategories.
    enum NotificationType {
        None = 0,
        ConflictsAndErrors = 1,
        InvitationsAndMembers = 2,
        FilesAndVersions = 4,
        Comments = 8,
        PublishedFiles = 16,
        LockedFiles = 32,
        All = 63
    };
    Q_DECLARE_FLAGS(NotificationTypes, NotificationType)
    Q_ENUM(NotificationType)
    Q_FLAG(NotificationTypes)

    ~CNotificationManager() override;

    Q_INVOKABLE virtual bool supportsNotificationCenter() const;
    Q_INVOKABLE virtual bool supportsTrayMessages() const;
    Q_INVOKABLE virtual bool supportsEmailNotification() const;
    virtual void showNotification(const QString& title, const QString& message, const QString& extra);
    virtual bool sendEmailNotification(unsigned int spaceID, const QString& title, const QString& message,
                                       const QString& footer, const QStringList& receivers);
    virtual void processNotifications();
    virtual void processImmediateEmailNotifications();
    virtual void processDailyEmailNotifications();
    virtual void showTrayMessage(const QString& title, const QString& message);

    Q_INVOKABLE static QString displayTextByType(NotificationType type);
    // The window in which the daily e-mails go out, in the GUI's time format.
    Q_INVOKABLE static QString getMinEmailSendTimeString();
    Q_INVOKABLE static QString getMaxEmailSendTimeString();

    // Settings 123 (0 for a daemon), 124 and 125.
    static int getNotificationTypes();
    static int getImmediateEmailNotificationTypes();
    static int getDailyEmailNotificationTypes();

    static bool isNotificationEnabledSpace(unsigned int spaceID);
    // A Space pointer is judged by its phase alone.
    static bool isNotificationEnabledPhase(int phase);

    // True when an entry of this type in this Space is not to be notified on
    // the desktop, in an immediate e-mail or in the daily e-mail.
    static bool ignoreNotification(unsigned int spaceID, CDBLogType::LogType type);
    static bool ignoreNotification(CSpace* space, CDBLogType::LogType type);
    static bool ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type);
    static bool ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type);
    static bool ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type);
    static bool ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type);

    QString generateEmailFooter(bool forAdministrators) const;
    // Writes and queues the e-mails of the pending activities of these
    // categories; false when nothing was committed (nothing pending counts
    // as done).
    bool processEmailNotification(NotificationTypes types, bool daily);

    // Seconds after midnight (0..3600) at which this user's daily e-mail
    // goes out, so the users of a server do not all send at once.
    quint64 getEmailDelayInSeconds();

    JulianDayRange getPendingRange() const { return m_PendingRange; }
    const QTimer& collectionTimer() const { return m_CollectionTimer; }
    const QTimer& dailyReportTimer() const { return m_DailyReportTimer; }

public slots:
    void onNewNotifications(JulianDayRange changedRange);

protected slots:
    void onCollectionTimeout();
    void onDailyReportCheck();
    void onCurrentDateChanged(QDate old);
    void onSystemTimeChanged();
    void init();

protected:
    CNotificationManager();

    // The Space's administrators other than the local user, by registration
    // name; false when the Space or one of its users is missing.
    virtual bool getSpaceAdministrators(unsigned int spaceID, QStringList& administrators);

private:
    static QDate today();
    static int secondsSinceMidnight();

    JulianDayRange m_PendingRange{0, 0};
    int m_CollectionTimeout = 10000;
    QTimer m_CollectionTimer;
    QTimer m_DailyReportTimer;
    quint64 m_EmailDelay = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CNotificationManager::NotificationTypes)

// Which form of the manager the start-up makes: the plain one (e-mails only,
// as the web GUI's program needs) unless the window's library installs its
// desktop form first. A program has exactly one: two managers would each
// mail the same activities.
class ANotificationManagerMaker
{
public:
    virtual ~ANotificationManagerMaker() = default;
    // Made on the first call, on the calling thread (the application's).
    virtual CNotificationManager* manager() = 0;
    virtual bool exists() const = 0;
};

class CPlainNotificationManagerMaker : public ANotificationManagerMaker
{
public:
    CNotificationManager* manager() override { return CNotificationManager::instance(); }
    bool exists() const override { return CNotificationManager::exists(); }
};

using CNotificationManagerMakerService = CInstalledService<ANotificationManagerMaker, CPlainNotificationManagerMaker>;
