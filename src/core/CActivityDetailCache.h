// The activity-log entries of one Space that the feed has read, grouped
// into activities, with the detail texts and meta values once they are
// loaded. One entry can show in five places (the feed, search hits, in-app
// notifications, immediate and daily e-mails); each place has its own
// groups, chosen by a cache flag, while the entry itself is stored once with
// the flags that group it.
//
// No lock of its own: the feed's main lock guards every call. Nothing here
// reads the database; the data cache fills the detail and meta caches.
#pragma once

#include "core/CActivities.h"
#include "core/CActivityID.h"
#include "core/CUserAddress.h"
#include "core/SpaceData.h"
#include "db/CDBLog.h"

#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QPair>
#include <QSet>
#include <QVector>

#include <memory>

class CActivityDataCache;

class CActivityDetailCache
{
public:
    enum CacheFlag {
        CF_None = 0,
        CF_Activities = 1,
        CF_Search = 2,
        // The notification flags have the values of the log flags that mark
        // an entry as processed for their channel.
        CF_Notifications = 4,
        CF_ImmediateEmailNotifications = 8,
        CF_DailyEmailNotifications = 16,
    };
    Q_DECLARE_FLAGS(CacheFlags, CacheFlag)

    // One slot per log type (0 to 86), each mapping group keys to groups.
    using GroupCache = QVector<QMap<ActivityGroupKey, ActivityGroup>>;
    using RemovedLogIDs = QMap<CacheFlag, QList<unsigned int>>;
    static constexpr int kLogTypeCount = 87;
    // The five flags in ascending order, the order in which combinations
    // are visited.
    static const QList<CacheFlag> s_AllFlags;

    explicit CActivityDetailCache(unsigned int spaceID);
    ~CActivityDetailCache();
    CActivityDetailCache(const CActivityDetailCache&) = delete;
    CActivityDetailCache& operator=(const CActivityDetailCache&) = delete;

    unsigned int getSpaceID() const { return m_SpaceID; }
    // Whether the feed of this Space has been fetched; kept by the data cache.
    bool isFetched() const { return m_Fetched; }
    void setFetched(bool fetched) { m_Fetched = fetched; }

    // The groups of one flag; any other value (a combination, CF_None) is
    // misuse: an assertion and an empty cache without slots.
    GroupCache& getGroupCacheByFlag(CacheFlag flag);
    const GroupCache& getGroupCacheByFlag(CacheFlag flag) const;
    // The days the groups of one flag span; (0, 0) without groups.
    JulianDayRange getFetchedInterval(CacheFlag flag) const;

    // Stores the entry under the flags and groups it; completes its details
    // and metas from what is cached where it can (in place).
    void insert(CDBLog& entry, CacheFlags flags);
    // Takes out the groups of the days (or of the types) under the flags.
    // With dropUnreferenced the flags are cleared in the entries, and
    // entries left without flags are dropped. The removed log IDs are
    // appended per flag when asked for.
    void remove(const JulianDayRange& range, CacheFlags flags, bool dropUnreferenced,
                RemovedLogIDs* removed = nullptr);
    void remove(const QSet<CDBLogType::LogType>& types, CacheFlags flags, bool dropUnreferenced,
                RemovedLogIDs* removed = nullptr);
    // Takes the listed entries out of the flag's groups (a group left empty
    // goes) and clears the flag in them; entries left without flags are
    // dropped. The entries taken out are appended to removed.
    void removeLogs(const QSet<unsigned int>& logIDs, CacheFlag flag, QList<unsigned int>& removed);
    // Drops the entries (with their metas); detail texts stay, as other
    // entries may share them.
    void removeFromCache(const QSet<unsigned int>& logIDs);

    // Whether the activity an ID names (or the one of a detail ID) is
    // grouped under the flag.
    bool containsActivity(const CActivityID& id, CacheFlag flag) const;
    // The entry an ID names; for an activity its earliest entry. The empty
    // entry, with an assertion, when it is not cached.
    CDBLog getLogEntry(const CActivityID& id, CacheFlag flag) const;
    // One ID per entry of the activity, earliest first.
    QList<CActivityID> getDetailActivityIDs(const CActivityID& id, CacheFlag flag) const;
    QList<unsigned int> getLogIDs(const QSet<CDBLogType::LogType>& types, CacheFlag flag) const;
    QSet<qint64> getCachedDays(CacheFlags flags) const;
    // Empties the search groups; the entries keep their flags.
    void invalidateSearch();

    // A fresh snapshot of the Space (taken under its read lock); false and
    // none when the Space is gone.
    bool refreshSpaceData();
    // The kept snapshot, made first when there is none; null without Space.
    SpaceData* getSpaceData();
    // Forgets the snapshot, so that the next reader takes a fresh one.
    void invalidateSpaceData() { m_SpaceData.reset(); }

    // ---- Rows (CActivityListModel roles) ----
    // The row of the activity `id` whose entries are `logs` (first entry
    // first), shown at `time`; empty without entries.
    CModelData getActivity(const QMap<unsigned int, CUserAddress>* addressBook, const CActivityID& id,
                           const QList<CDBLog>& logs, const QDateTime& time);
    // The row of one entry of a group, under the group's row.
    CModelData getActivityDetail(const QMap<unsigned int, CUserAddress>* addressBook, const ActivityGroup& group,
                                 const CDBLog& log, const QDateTime& time, const QString& groupMessage);
    // The entry rows of the activity `id` in the flag's groups.
    QList<CModelData> getDetails(const QMap<unsigned int, CUserAddress>* addressBook, const CActivityID& id,
                                 CacheFlag flag);
    // One row per activity of the flag between the two date-times (the
    // end days filtered by time of day); count grows by their entries.
    QList<CModelData> get(const QMap<unsigned int, CUserAddress>* addressBook, const QDateTime& from,
                          const QDateTime& to, CacheFlag flag, unsigned int& count);
    // The activities of the types, each followed by its entries' rows when
    // withDetails.
    QList<CModelData> get(const QMap<unsigned int, CUserAddress>* addressBook,
                          const QSet<CDBLogType::LogType>& types, CacheFlag flag, bool withDetails);
    // The row of an activity (log ID 0) or of one entry; empty when unknown.
    CModelData get(const QMap<unsigned int, CUserAddress>* addressBook, const CActivityID& id, CacheFlag flag);

    // What is stored, for the data cache and for checks.
    bool containsLog(unsigned int logID) const { return m_Logs.contains(logID); }
    CDBLog getCachedLog(unsigned int logID) const { return m_Logs.value(logID).first; }
    CacheFlags getLogFlags(unsigned int logID) const { return m_Logs.value(logID).second; }
    bool containsDetail(unsigned int detailID) const { return m_Details.contains(detailID); }
    bool containsMeta(unsigned int metaID) const { return m_Metas.contains(metaID); }
    // The metas cached for an entry, by type.
    CDBLog::Metas getCachedMetas(unsigned int logID) const;
    bool hasCachedMetas(unsigned int logID) const { return m_LogMetaIDs.contains(logID); }
    // Keeps a loaded detail text (by its row) and a loaded meta of an entry.
    void storeDetail(const CDBLogDetail& detail) { m_Details.insert(detail.getID(), detail); }
    void storeMeta(unsigned int logID, const CDBLogMeta& meta);

private:
    friend class CActivityDataCache;

    // The details of the entry from the detail cache (the empty detail for
    // a slot without row or not cached, which leaves the slot as it is).
    void setDetailsFromCache(CDBLog& entry) const;
    // Takes out the groups in [first, last) of each slot of the flag.
    template <class Select>
    void removeGroups(CacheFlags flags, bool dropUnreferenced, RemovedLogIDs* removed, Select select);

    // Who names the group of a row: the Space member or address-book entry
    // of its first entry.
    QString actorName(const QMap<unsigned int, CUserAddress>* addressBook, const CDBLog& entry);
    // The group of an ID in the flag's groups, null (with an assertion) when
    // it is not there.
    const ActivityGroup* findGroup(const CActivityID& id, CacheFlag flag) const;
    QString localDateString(const QDate& date);

    // The data cache that made this one, for date labels and open groups;
    // null for a cache made on its own.
    CActivityDataCache* m_Owner = nullptr;
    unsigned int m_SpaceID;
    bool m_Fetched = false;
    // One group cache per flag, in flag order 1, 2, 4, 8, 16.
    GroupCache m_GroupCaches[5];
    QHash<unsigned int, QPair<CDBLog, CacheFlags>> m_Logs;
    QHash<unsigned int, CDBLogDetail> m_Details;
    QHash<unsigned int, CDBLogMeta> m_Metas;
    // Log ID to the row IDs of its metas.
    QMultiHash<unsigned int, unsigned int> m_LogMetaIDs;
    std::unique_ptr<SpaceData> m_SpaceData;

    // Handed out for a flag that is not one of the five; emptied each time.
    static GroupCache s_DummyGroupCache;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CActivityDetailCache::CacheFlags)
