// The state of the activity feed apart from its locks and timers: one
// detail cache per Space, the days fetched per cache flag, the Spaces whose
// feed was fetched, the activities whose details are open, the search and
// filter settings, the number of new activities, and the small caches the
// activity texts read (address book, date labels, Space snapshots). It also
// completes cached entries with their detail texts and metas from the
// database, drops processed notifications and marks them there, and pushes
// the new-activity counts to the Spaces.
//
// No lock of its own: the feed owns it and calls it only under its main
// lock. Database statements take the database lock themselves, so the order
// is main lock, then database lock (then a Space lock for the snapshots).
#pragma once

#include "core/CActivities.h"
#include "core/CActivityDetailCache.h"
#include "core/CActivityID.h"
#include "core/CUserAddress.h"
#include "db/CDBLogFlags.h"
#include "db/CDBLogType.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class CActivityDataCache
{
public:
    // A Space's new entries, summed for its badges.
    struct Values
    {
        quint32 activities = 0;
        quint32 comments = 0;
        QDateTime recentActivityTime;
    };
    // Told the new number of new activities whenever it changes.
    using CountNotifier = std::function<void(quint32)>;
    // Reads and marks go in slices of this many IDs.
    static constexpr int kSliceSize = 500;

    explicit CActivityDataCache(int capacity = 0);
    ~CActivityDataCache();
    CActivityDataCache(const CActivityDataCache&) = delete;
    CActivityDataCache& operator=(const CActivityDataCache&) = delete;

    void setCountNotifier(CountNotifier notifier) { m_CountNotifier = std::move(notifier); }

    // ---- Detail caches ----
    // The Space's detail cache, made on first use.
    CActivityDetailCache* get(unsigned int spaceID);
    // Whether the activity is cached under the flag; makes no cache.
    bool containsActivity(const CActivityID& id, CActivityDetailCache::CacheFlag flag) const;
    void invalidate(unsigned int spaceID);
    QSet<unsigned int> getSpaceIDs() const;
    QSet<unsigned int> getFetchedSpaceIDs() const;
    void setFetchedSpaceIDs(const QSet<unsigned int>& spaceIDs, bool fetched);

    // The rows of these types in the flag's groups, by Space (Spaces without
    // rows left out); with details each activity is followed by its
    // entries, their texts and metas loaded first. Empty when that load
    // fails or the program stops.
    QMap<unsigned int, QList<CModelData>> get(const QSet<CDBLogType::LogType>& types,
                                              CActivityDetailCache::CacheFlag flag, bool withDetails);

    // ---- Fetched days ----
    // Flags 1 and 2 share one interval; 4, 8 and 16 have one each.
    JulianDayRange getFetchedInterval(CActivityDetailCache::CacheFlag flag) const;
    void setFetchedInterval(CActivityDetailCache::CacheFlag flag, const JulianDayRange& range);
    // Recomputes the intervals of the flags from what the caches hold.
    void updateFetchedIntervals(CActivityDetailCache::CacheFlags flags);

    // ---- Open activities ----
    bool detailsRequested(const CActivityID& id) const;
    void setDetailsRequested(const QList<CActivityID>& ids);

    // ---- New activities ----
    quint32 getNewActivitiesCount() const { return m_NewActivitiesCount; }
    // Counts the new entries and hands each Space (the given ones, or those
    // with a cache) its badges; a Space that is gone is passed over. Only
    // the entries added since the last count are counted, unless a view
    // time changed or entries may have gone since.
    void setNewActivitiesCounts(const QSet<unsigned int>& spaceIDs);
    void resetNewActivitiesCounts();

    // ---- Small caches of the texts ----
    QMap<unsigned int, CUserAddress>* getAddressBookCache();
    // Drops the address-book copy and every Space snapshot.
    void invalidateTempCaches();
    QString getLocalDateString(const QDate& date);
    // Keeps only the labels of these days (all go for an empty set).
    void invalidateLocalDateStrings(const QSet<qint64>& daysToKeep);

    // ---- Completing entries ----
    // Loads the detail texts and metas the listed entries (Space ID to log
    // IDs) lack and sets them. False when the program stops or a read fails;
    // what was loaded stays cached, the entries stay as they were.
    bool updateLogDetailsAndMetas(const QHash<unsigned int, QList<unsigned int>>& logIDsBySpace);
    // The entries of these types under the flag, in every Space.
    bool updateLogDetailsAndMetas(const QSet<CDBLogType::LogType>& types, CActivityDetailCache::CacheFlag flag);
    // The entries of one activity.
    bool updateLogDetailsAndMetas(unsigned int spaceID, CDBLogType::LogType type, qint64 julianDay,
                                  unsigned int addressID, unsigned int userID,
                                  CActivityDetailCache::CacheFlag flag);

    // ---- Dropping ----
    // Takes out the groups of the days under the flags in the listed Spaces.
    void invalidate(const QSet<unsigned int>& spaceIDs, const JulianDayRange& range,
                    CActivityDetailCache::CacheFlags flags, bool dropUnreferenced);
    // Drops the processed notifications of the types from the flag's groups
    // and marks them with the log flag in the database: all entries of the
    // types (markByTypes), or only those that were dropped.
    void invalidateAndSetLogFlagInDB(const QSet<CDBLogType::LogType>& types, CActivityDetailCache::CacheFlag flag,
                                     CDBLogFlags::LogFlag logFlag, bool markByTypes);

    // Drops exactly the listed entries from the flag's groups in every Space
    // and marks those it found with the log flag in the database, in slices.
    void invalidateLogsAndSetLogFlagInDB(const QSet<unsigned int>& logIDs, CActivityDetailCache::CacheFlag flag,
                                         CDBLogFlags::LogFlag logFlag);

    // ---- Search settings ----
    void setSearchTerm(const QString& term);
    void setSearchFilterOptions(CActivities::Filters filters, unsigned int fileFilterID);
    void setUserFilterOptions(CActivities::UserFilter filter, unsigned int userID, unsigned int addressID);
    void invalidateSearch();
    QString getSearchTerm() const { return m_SearchTerm; }
    CActivities::Filters getSearchFilter() const { return m_SearchFilter; }
    CActivities::UserFilter getUserFilter() const { return m_UserFilter; }
    unsigned int getUserFilterUserID() const { return m_UserFilterUserID; }
    unsigned int getUserFilterAddressID() const { return m_UserFilterAddressID; }
    unsigned int getFileFilterID() const { return m_FileFilterID; }
    // The search settings changed while a search is in force.
    bool isSearchDirty() const { return m_SearchDirty; }
    void resetSearchDirty() { m_SearchDirty = false; }
    // A term, a category filter or a user filter; a file filter alone is none.
    bool isSearch() const;

    // Forgets everything, without telling anybody.
    void clear();

private:
    // The days still cached under any flag in any Space.
    QSet<qint64> allCachedDays() const;
    void setNewActivitiesCount(quint32 count);
    // The next count starts from the first entry.
    void forgetCountedActivities();

    QHash<unsigned int, CActivityDetailCache*> m_Caches;
    QHash<QDate, QString> m_LocalDateStrings;
    // Kept sorted, for binary search.
    QList<CActivityID> m_DetailsRequested;
    JulianDayRange m_ActivityInterval{0, 0};
    JulianDayRange m_NotificationInterval{0, 0};
    JulianDayRange m_ImmediateEmailInterval{0, 0};
    JulianDayRange m_DailyEmailInterval{0, 0};
    quint32 m_NewActivitiesCount = 0;
    // (Space, type) to (count, newest) of the entries since the setting's
    // view time, and since each counted Space's own view time.
    QMap<QPair<unsigned int, CDBLogType::LogType>, QPair<unsigned int, QDateTime>> m_NewActivityCounts;
    QMap<QPair<unsigned int, CDBLogType::LogType>, QPair<unsigned int, QDateTime>> m_SpaceActivityCounts;
    // What the counts were counted from: the entries up to this ID, the
    // setting's view time and each counted Space's stored view time.
    bool m_Counted = false;
    unsigned int m_CountedThroughLogID = 0;
    // The rows of the log up to that ID when it was counted.
    qint64 m_CountedRows = 0;
    qint64 m_CountedViewTime = 0;
    QMap<unsigned int, double> m_CountedViewTimes;
    QString m_SearchTerm;
    CActivities::Filters m_SearchFilter;
    CActivities::UserFilter m_UserFilter = CActivities::NoUserFilter;
    unsigned int m_UserFilterUserID = 0;
    unsigned int m_UserFilterAddressID = 0;
    unsigned int m_FileFilterID = 0;
    bool m_SearchDirty = false;
    std::unique_ptr<QMap<unsigned int, CUserAddress>> m_AddressBook;
    CountNotifier m_CountNotifier;
};
