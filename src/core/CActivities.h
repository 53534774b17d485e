// The activity feed of all Spaces. It reads the activity log (entries,
// detail texts, metas) and keeps per Space grouped copies of what its
// clients asked for: the feed's days for the list and the API, the pending
// notifications for the tray and the e-mails. New entries are reported by
// Space and day; the feed refreshes those days at most once a second.
//
// Threads and locks: the object, its refresh timer and its queued slots
// live on the kernel thread; the refreshes they start run on the feed's
// refresh thread, one after the other. Clients call from their own threads under the
// main lock, which is the object itself (a recursive QMutex), so a client
// can hold it across several calls. Lock order: the main lock first, then
// the database lock (every statement takes it), then a Space lock. Reports
// of new entries, also from inside a database transaction, take only the
// separate refresh lock and never wait for the main lock.
//
// Callers outside the feed reach it through the two services below, whose
// defaults forward to the feed once it exists; tests install doubles.
#pragma once

#include "core/AActivityExport.h"
#include "core/CActivityID.h"
#include "db/CDBLogType.h"
#include "misc/CInstalledService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <functional>

class CActivityDataCache;
class CDBLog;

// One activity row: values keyed by CActivityListModel::Role.
using CActivityRow = QMap<int, QVariant>;
// The same row under the name the list models use.
using CModelData = CActivityRow;
// Rows grouped by Space ID (0 for activities outside any Space).
using CActivityRowsBySpace = QMap<unsigned int, QList<CActivityRow>>;

// What the rest of the program asks of the feed.
class AActivityFeed
{
public:
    virtual ~AActivityFeed() = default;
    // The activities of this Space on this UTC day (a Julian day number)
    // changed. Any thread, also inside a transaction.
    virtual void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay) = 0;
    // The same for several days; the Space counts as changed also without
    // days.
    virtual void accumulateChangedActivityDays(unsigned int spaceID, const QSet<qint64>& julianDays)
    {
        for (const qint64 day : julianDays)
            accumulateChangedActivityRange(spaceID, day);
    }
    // A new entry (its ID) of this Space on this UTC day; nothing else of
    // the day changed. Any thread, also inside a transaction.
    virtual void accumulateAddedActivity(unsigned int spaceID, long long julianDay, unsigned int /*logID*/)
    {
        accumulateChangedActivityRange(spaceID, julianDay);
    }
    // The Space is gone: its cached activities go with it.
    virtual void invalidateCache(unsigned int /*spaceID*/) {}
    // The clock or the time zone changed: date labels are built afresh.
    virtual void invalidateLocalDateStrings() {}
    // The main lock, for callers that make several calls one step; null
    // while there is no feed.
    virtual QMutex* feedMutex() { return nullptr; }

    // The e-mail side of the feed. The categories are
    // CDBLogType::LogCategories bits.
    virtual CActivityRowsBySpace getImmediateEmailNotifications(int /*categories*/, bool /*grouped*/) { return {}; }
    virtual CActivityRowsBySpace getDailyEmailNotifications(int /*categories*/, bool /*grouped*/) { return {}; }
    virtual void initNotifications(const QSet<unsigned int>& /*spaceIDs*/) {}
    virtual void invalidateImmediateEmailNotificationsAndMarkAsProcessed(int /*categories*/) {}
    virtual void invalidateDailyEmailNotificationsAndMarkAsProcessed(int /*categories*/) {}
    // The desktop side: the pending rows and their marking.
    virtual CActivityRowsBySpace getNotifications(int /*categories*/, bool /*withDetails*/) { return {}; }
    virtual void invalidateNotificationsAndMarkAsProcessed(int /*categories*/) {}
};

// Hands every call to the feed once it exists; before that no Space has
// cached activities, so a report has nothing to refresh.
class CActivityFeedForwarder : public AActivityFeed
{
public:
    void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay) override;
    void accumulateChangedActivityDays(unsigned int spaceID, const QSet<qint64>& julianDays) override;
    void accumulateAddedActivity(unsigned int spaceID, long long julianDay, unsigned int logID) override;
    void invalidateCache(unsigned int spaceID) override;
    void invalidateLocalDateStrings() override;
    QMutex* feedMutex() override;
    CActivityRowsBySpace getImmediateEmailNotifications(int categories, bool grouped) override;
    CActivityRowsBySpace getDailyEmailNotifications(int categories, bool grouped) override;
    void initNotifications(const QSet<unsigned int>& spaceIDs) override;
    void invalidateImmediateEmailNotificationsAndMarkAsProcessed(int categories) override;
    void invalidateDailyEmailNotificationsAndMarkAsProcessed(int categories) override;
    CActivityRowsBySpace getNotifications(int categories, bool withDetails) override;
    void invalidateNotificationsAndMarkAsProcessed(int categories) override;

    // Where the feed's long reads at start run: the list models install
    // their fetch thread, so that the window's thread never waits on the
    // database or the feed's lock while the notifications are read and the
    // unwanted kinds marked in the log. The work runs only while the guard
    // exists. Unset (an empty function), the work runs at once where it is
    // asked for.
    using Worker = std::function<void(QObject* guard, std::function<void()> work)>;
    static void setWorker(Worker worker);
    // Hands other long work on the feed (a step of the desktop notices) to
    // the same place while the guard exists; false, and nothing run, where
    // no worker is installed.
    static bool handOn(QObject* guard, std::function<void()> work);
};

using CActivityFeedService = CInstalledService<AActivityFeed, CActivityFeedForwarder>;

class CActivities : public QObject, public QMutex, public AActivityFeed, public AActivityExport
{
    Q_OBJECT
    Q_PROPERTY(unsigned int newActivitiesCount READ newActivitiesCount NOTIFY newActivitiesCountChanged)

public:
    // The categories of log types a search or a notification setting
    // selects; each bit has the value of the log category of the same
    // meaning. All also sets 32, which selects no type here.
    enum FilterType {
        NoFilter = 0,
        ConflictAndErrorFilter = 1,
        InvitationAndMemberFilter = 2,
        FileAndVersionFilter = 4,
        CommentFilter = 8,
        PublishFilter = 16,
        All = 63,
    };
    Q_DECLARE_FLAGS(Filters, FilterType)
    Q_FLAG(Filters)

    // Whose entries a search keeps.
    enum UserFilter {
        NoUserFilter = 0,
        MyUserFilter = 1,
        OthersUserFilter = 2,
        SpaceMemberFilter = 3,
        UserAddressFilter = 4,
    };
    Q_ENUM(UserFilter)

    // All search settings of one client, set in one step.
    struct SearchSettings
    {
        QString term;
        Filters filters;
        unsigned int fileID = 0;
        UserFilter userFilter = NoUserFilter;
        unsigned int userID = 0;
        unsigned int addressID = 0;
    };

    // Rows of a page of the log read at once.
    static constexpr int kPageSize = 4000;
    // Log types the loader knows (0 to 86); rows above are skipped.
    static constexpr int kLastLogType = 86;

    // Made on the calling thread; the process-wide one comes from
    // instance(), which the boot sequence calls on the kernel thread.
    CActivities();
    ~CActivities() override;

    // ---- Life cycle ----
    // Made on the first call; null once destroyed at exit.
    static CActivities* instance();
    static bool exists();
    static bool isInitialized() { return exists(); }
    static bool isDestroyed();
    // While the program runs; loads stop at the next row once it does not.
    static bool isRunnable();

    // ---- Feed (the caller holds the main lock) ----
    // Makes the feed (false) or the notification caches (true) hold exactly
    // these days of these Spaces, loading only the days the request adds.
    // A failed load clears the whole data cache.
    bool updateCache(const QSet<unsigned int>& spaceIDs, JulianDayRange range, bool notifications);
    // Loads log entries of the Spaces and days into the caches, for the
    // feed's kinds, the notification kinds or both.
    // From a non-zero afterLogID on only entries with greater IDs are read.
    bool fetch(const QSet<unsigned int>& activitySpaceIDs, JulianDayRange activityFetchRange,
               const QSet<unsigned int>& notificationSpaceIDs, JulianDayRange notificationFetchRange,
               unsigned int afterLogID = 0);
    // The cached activities of one kind in these Spaces between the days,
    // earliest entry of each first (no lock; the caller holds the main lock).
    QList<CActivityID> getActivityIDs(const QSet<unsigned int>& spaceIDs, JulianDayRange range,
                                      unsigned int kind) const;

    void invalidateTempCaches();
    unsigned int newActivitiesCount() const;
    void resetNewActivitiesCount();
    QString getLocalDateString(const QDate& date);
    bool detailsRequested(const CActivityID& id) const;
    void setDetailsRequested(const QList<CActivityID>& ids);
    // The data cache, for the row and notification operations and checks.
    CActivityDataCache* dataCache() const { return m_DataCache; }

    // ---- Search and filters ----
    void setSearchTerm(const QString& term);
    void setSearchFilterOptions(Filters filters, unsigned int fileID);
    void setUserFilterOptions(UserFilter filter, unsigned int userID, unsigned int addressID);
    QString getSearchTerm() const;
    Filters getSearchFilter() const;
    unsigned int getFileFilterID() const;
    UserFilter getUserFilter() const;
    unsigned int getUserFilterUserID() const;
    unsigned int getUserFilterAddressID() const;
    bool isSearch() const;
    bool isSearchDirty() const;
    void resetSearchDirty();
    static QSet<CDBLogType::LogType> getTypesForFilter(Filters filters);
    // Adds the Spaces, members and address-book entries whose names contain
    // the term (any case).
    static void getIDsBySearchTerm(const QSet<unsigned int>& spaceIDs, const QString& term,
                                   QSet<unsigned int>& searchSpaceIDs, QSet<unsigned int>& searchUserIDs,
                                   QSet<unsigned int>& searchAddressIDs);
    // The activities a client's search finds in the Spaces between the two
    // date-times: its settings are set and the feed read under one holding
    // of the main lock, so that no other client's settings come between.
    // Each activity as getForApi below gives it.
    QList<QVariant> getForApi(const SearchSettings& search, const QSet<unsigned int>& spaceIDs,
                              const QDateTime& from, const QDateTime& to);
    // The activities of the current settings as maps for the JSON API:
    // "type" (its name), "activityId" (text), "spaceId", "dateTime" (latest
    // entry, UTC), "hasDetails", "count", "message", "subMessage".
    QList<QVariant> getForApi(const QSet<unsigned int>& spaceIDs, const QDateTime& from, const QDateTime& to);
    // The entries of an activity given as text: a list of maps "type",
    // "activityId", "spaceId", "message", "subMessage"; empty for an ID that
    // does not read.
    QVariant getDetailsForApi(const QString& activityId);
    // The metas of the entry an ID text names (an activity's first entry):
    // "type" ("none" without entry), "activityId" (the text as given),
    // "spaceId", and per meta type its name with the list of its values.
    QVariant getMetasForApi(const QString& activityId);

    // ---- Notifications (each under the main lock) ----
    // The filters are FilterType bits. Loads the pending entries of the
    // three kinds in the Spaces that may notify (and Space 0), applies the
    // settings and announces what it found.
    void initNotifications(const QSet<unsigned int>& spaceIDs) override;
    // The pending rows of a kind of the filters' types, by Space. What a
    // read hands out is what the kind's next marking marks.
    CActivityRowsBySpace getNotifications(int filters, bool withDetails) override;
    CActivityRowsBySpace getImmediateEmailNotifications(int filters, bool withDetails) override;
    CActivityRowsBySpace getDailyEmailNotifications(int filters, bool withDetails) override;
    // Drops the entries of the filters' types that the kind's last read
    // handed out and marks them processed in the database; entries that
    // arrived since stay pending.
    void invalidateNotificationsAndMarkAsProcessed(int filters) override;
    void invalidateImmediateEmailNotificationsAndMarkAsProcessed(int filters) override;
    void invalidateDailyEmailNotificationsAndMarkAsProcessed(int filters) override;
    // Applies the current settings of the marked kinds: types no longer
    // chosen leave the kind and count as processed in the database.
    virtual void checkNotifications(bool notification, bool immediateEmail, bool dailyEmail);

    // ---- Refresh ----
    void accumulateChangedActivityRange(unsigned int spaceID, const QSet<qint64>& julianDays);
    void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay) override;
    void accumulateChangedActivityDays(unsigned int spaceID, const QSet<qint64>& julianDays) override;
    void accumulateAddedActivity(unsigned int spaceID, long long julianDay, unsigned int logID) override;
    void notificationSettingsChanged(bool notification, bool immediateEmail, bool dailyEmail);
    // Reloads the changed days of the Spaces that are cached and announces
    // the range, on the calling thread. The feed's own refreshes of reported
    // changes run it on the refresh thread. With a non-zero afterLogID the
    // days only gained entries, all with greater IDs: the cache keeps what it
    // holds and reads only those entries, so that the cost follows what was
    // added and not the size of the day.
    void refreshCache(QSet<unsigned int> spaceIDs, JulianDayRange changedRange, unsigned int afterLogID = 0);
    void invalidateCache(unsigned int spaceID) override;
    void invalidateLocalDateStrings() override;
    void clear();
    QMutex* feedMutex() override { return this; }
    // The minimum time between two refreshes.
    int refreshInterval() const { return m_RefreshInterval; }
    // Whether changes wait for a refresh (a check queued, the timer running
    // or a refresh under way), so that a caller can let the feed settle
    // first.
    bool refreshPending();
    // Waits until every refresh handed to the refresh thread (of any feed)
    // has ended. Whoever lets the database connections go calls it first,
    // on the thread the feeds live on, so that no refresh starts meanwhile.
    static void waitForRefreshes();

    // ---- Export ----
    QMutex* mutex() override { return this; }
    bool exportSpaceActivities(quint32 spaceID, qint64 firstJulianDay, qint64 lastJulianDay,
                               QIODevice* device) override;
    // The Space's log entries of the days (both inclusive) as CSV, one row
    // per entry in time order, for an administrator of the Space. Pages
    // already written stay written when a later one fails; a range without
    // entries writes nothing.
    static bool exportSpaceActivities(quint32 spaceID, JulianDayRange range, QIODevice* target);
    static bool exportSpaceActivities(quint32 spaceID, JulianDayRange range, const QString& filePathAndName);
    // The rows, after the header and before the footer when these are not
    // empty, every field quoted; false for no rows or a failed write.
    static bool writeCSV(QIODevice* target, const QList<QStringList>& data, const QString& separator,
                         const QStringList& header, const QStringList& footer);

    // ---- Rows (each takes the main lock) ----
    // The group rows of the Spaces between the two date-times, of the search
    // while one is set; count receives the entries behind them.
    QList<CModelData> get(const QSet<unsigned int>& spaceIDs, const QDateTime& from, const QDateTime& to,
                          unsigned int& count);
    // The row of an activity (log ID 0) or of one of its entries.
    CModelData get(const CActivityID& activityID);
    // The entry rows of an activity, their texts and metas loaded first.
    QList<CModelData> getDetails(const CActivityID& activityID);
    QList<CActivityID> getDetailActivityIDs(const CActivityID& activityID);
    // The entry an ID names (an activity's first), texts and metas loaded;
    // the empty entry on failure.
    CDBLog getLogEntry(const CActivityID& activityID);

    // Icon names of the rows.
    static const QString AIUK_User;
    static const QString AIUK_UserGroup;
    static const QString AIUK_SpaceDelete;
    static const QString AIUK_Key;
    static const QString AIUK_Invite;
    static const QString AIUK_Comment;
    static const QString AIUK_File;
    static const QString AIUK_Trash;
    static const QString AIUK_Folder;
    static const QString AIUK_Error;
    static const QString AIUK_Publish;
    static const QString AIUK_Mail;
    static const QString AIUK_Setting;
    // The icon of an activity of the type with this many entries; empty for
    // no known type.
    static QString getIconName(CDBLogType::LogType type, int count);

    // Whether row a goes before row b in a list sorted by the role: an
    // activity keeps its entries directly under it, and days run latest
    // first unless the list is sorted by time.
    static bool comparator(const CActivityRow& a, const CActivityRow& b, int role, Qt::SortOrder order);

signals:
    void cacheUpdated(JulianDayRange updatedRange);
    void newNotifications(JulianDayRange updatedRange);
    void newActivitiesCountChanged(quint32 count);
    // A refresh read new or changed entries of the Space into the feed:
    // what it lists of the Space now holds them.
    void spaceActivitiesChanged(quint32 spaceID);
    void triggerCheckRefresh();

public slots:
    void onNotificationSettingsChanged();
    void onImmediateEmailNotificationSettingsChanged();
    void onDailyEmailNotificationSettingsChanged();

protected slots:
    void checkRefresh();

private:
    CActivityRowsBySpace readNotifications(int kind, int filters, bool withDetails);
    void markNotifications(int kind, int logFlag, int filters);

    // Per notification kind, the log IDs its last read handed out.
    QHash<int, QSet<unsigned int>> m_HandedOutLogIDs;
    CActivityDataCache* m_DataCache;
    JulianDayRange m_ChangedRange{0, 0};
    QSet<unsigned int> m_ChangedSpaceIDs;
    // Days that only gained entries, and the lowest new ID (0: none).
    JulianDayRange m_AddedRange{0, 0};
    QSet<unsigned int> m_AddedSpaceIDs;
    unsigned int m_FirstAddedLogID = 0;
    bool m_NotificationSettingsChanged = false;
    bool m_ImmediateEmailSettingsChanged = false;
    bool m_DailyEmailSettingsChanged = false;
    // Guards the six members above, the timers and the count below; never
    // held while another lock is taken.
    QMutex m_RefreshMutex{QMutex::Recursive};
    int m_RefreshInterval = 1000;
    QTimer m_RefreshTimer;
    QElapsedTimer m_LastRefresh;
    // Refreshes handed to the refresh thread and not yet done.
    int m_RefreshesRunning = 0;
};

// The type of the process-wide instance.
class CActivitiesSingleton : public CActivities
{
    Q_OBJECT
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CActivities::Filters)
