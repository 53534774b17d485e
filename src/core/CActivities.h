// The activity feed of all Spaces. Declared here with what the activity log
// asks of it; the feed itself comes with the activity views. Until then the
// answers go to the installed feed service, whose default does nothing (no
// feed is shown, so no range needs refreshing).
#pragma once

#include "misc/CInstalledService.h"

#include <QFlags>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QRecursiveMutex>
#include <QSet>
#include <QVariant>

// One activity row: values keyed by CActivityListModel::Role.
using CActivityRow = QMap<int, QVariant>;
// Rows grouped by Space ID (0 for activities outside any Space).
using CActivityRowsBySpace = QMap<unsigned int, QList<CActivityRow>>;

class AActivityFeed
{
public:
    virtual ~AActivityFeed() = default;
    virtual void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay) = 0;

    // The e-mail side of the feed. Until the feed exists nothing is pending.
    // The categories are CDBLogType::LogCategories bits.
    virtual CActivityRowsBySpace getImmediateEmailNotifications(int /*categories*/, bool /*grouped*/) { return {}; }
    virtual CActivityRowsBySpace getDailyEmailNotifications(int /*categories*/, bool /*grouped*/) { return {}; }
    virtual void initNotifications(const QSet<unsigned int>& /*spaceIDs*/) {}
    virtual void invalidateImmediateEmailNotificationsAndMarkAsProcessed(int /*categories*/) {}
    virtual void invalidateDailyEmailNotificationsAndMarkAsProcessed(int /*categories*/) {}
};

class CNoActivityFeed : public AActivityFeed
{
public:
    void accumulateChangedActivityRange(unsigned int, long long) override {}
};

using CActivityFeedService = CInstalledService<AActivityFeed, CNoActivityFeed>;

class CActivities
{
    Q_GADGET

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

    static CActivities* instance();
    // While the program runs; long reads of the feed stop once it does not.
    static bool isRunnable();

    // The activities of this Space on this day (a Julian day number)
    // changed, so the feed refreshes them.
    void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay);

    // Pending activities of these categories for e-mail, grouped by Space.
    CActivityRowsBySpace getImmediateEmailNotifications(int categories, bool grouped);
    CActivityRowsBySpace getDailyEmailNotifications(int categories, bool grouped);
    // Fills the caches of these Spaces and computes the first notifications.
    void initNotifications(const QSet<unsigned int>& spaceIDs);
    void invalidateImmediateEmailNotificationsAndMarkAsProcessed(int categories);
    void invalidateDailyEmailNotificationsAndMarkAsProcessed(int categories);
    // Order of two rows by a role; for Qt::DescendingOrder true when a comes
    // after b. Rows of equal value compare false both ways (stable sorts keep
    // their order).
    static bool comparator(const CActivityRow& a, const CActivityRow& b, int role, Qt::SortOrder order);

    // The feed's mutex. Lock order: the database lock comes first; whoever
    // holds both takes the database (a transaction) before this mutex.
    QRecursiveMutex* mutex() { return &m_Mutex; }

private:
    QRecursiveMutex m_Mutex;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CActivities::Filters)
