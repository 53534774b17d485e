#include "core/CActivityDataCache.h"

#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBLogDetail.h"
#include "db/CDBLogMeta.h"
#include "kernel/CKernel.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"

#include <algorithm>

using CacheFlag = CActivityDetailCache::CacheFlag;
using CacheFlags = CActivityDetailCache::CacheFlags;

namespace {

// Merges a cache's range into a flag's result: (0, 0) counts for nothing.
void widen(JulianDayRange& result, const JulianDayRange& range)
{
    const JulianDayRange none(0, 0);
    if (range == none)
        return;
    if (result == none) {
        result = range;
        return;
    }
    result.first = qMin(result.first, range.first);
    result.second = qMax(result.second, range.second);
}

// The IDs of a queue that keeps each one once, in the order first queued.
class CIDQueue
{
public:
    void add(unsigned int id)
    {
        if (!m_Seen.contains(id)) {
            m_Seen.insert(id);
            m_Order.append(id);
        }
    }
    bool contains(unsigned int id) const { return m_Seen.contains(id); }
    const QList<unsigned int>& ids() const { return m_Order; }

private:
    QSet<unsigned int> m_Seen;
    QList<unsigned int> m_Order;
};

} // namespace

CActivityDataCache::CActivityDataCache(int capacity)
{
    if (capacity > 0)
        m_Caches.reserve(capacity);
}

CActivityDataCache::~CActivityDataCache()
{
    clear();
}

CActivityDetailCache* CActivityDataCache::get(unsigned int spaceID)
{
    CActivityDetailCache*& cache = m_Caches[spaceID];
    if (!cache) {
        cache = new CActivityDetailCache(spaceID);
        cache->m_Owner = this;
    }
    return cache;
}

bool CActivityDataCache::containsActivity(const CActivityID& id, CActivityDetailCache::CacheFlag flag) const
{
    const CActivityDetailCache* cache = m_Caches.value(id.getSpaceID());
    return cache && cache->containsActivity(id, flag);
}

void CActivityDataCache::invalidate(unsigned int spaceID)
{
    if (spaceID == 0) {
        klPrintAssert("id", __FILE__, __LINE__);
        return;
    }
    delete m_Caches.take(spaceID);
    // Its entries may have gone with it, or come back anew.
    forgetCountedActivities();
}

QSet<unsigned int> CActivityDataCache::getSpaceIDs() const
{
    const QList<unsigned int> ids = m_Caches.keys();
    return QSet<unsigned int>(ids.begin(), ids.end());
}

QSet<unsigned int> CActivityDataCache::getFetchedSpaceIDs() const
{
    QSet<unsigned int> result;
    for (auto it = m_Caches.cbegin(); it != m_Caches.cend(); ++it) {
        if (it.value()->isFetched())
            result.insert(it.key());
    }
    return result;
}

void CActivityDataCache::setFetchedSpaceIDs(const QSet<unsigned int>& spaceIDs, bool fetched)
{
    if (spaceIDs.isEmpty()) {
        klPrintAssert("!spaceIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    for (const unsigned int spaceID : spaceIDs) {
        if (CActivityDetailCache* cache = m_Caches.value(spaceID))
            cache->setFetched(fetched);
    }
}

JulianDayRange CActivityDataCache::getFetchedInterval(CacheFlag flag) const
{
    switch (flag) {
    case CActivityDetailCache::CF_Activities:
    case CActivityDetailCache::CF_Search:
        return m_ActivityInterval;
    case CActivityDetailCache::CF_Notifications:
        return m_NotificationInterval;
    case CActivityDetailCache::CF_ImmediateEmailNotifications:
        return m_ImmediateEmailInterval;
    case CActivityDetailCache::CF_DailyEmailNotifications:
        return m_DailyEmailInterval;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return JulianDayRange(0, 0);
    }
}

void CActivityDataCache::setFetchedInterval(CacheFlag flag, const JulianDayRange& range)
{
    switch (flag) {
    case CActivityDetailCache::CF_Activities:
    case CActivityDetailCache::CF_Search:
        m_ActivityInterval = range;
        break;
    case CActivityDetailCache::CF_Notifications:
        m_NotificationInterval = range;
        break;
    case CActivityDetailCache::CF_ImmediateEmailNotifications:
        m_ImmediateEmailInterval = range;
        break;
    case CActivityDetailCache::CF_DailyEmailNotifications:
        m_DailyEmailInterval = range;
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        break;
    }
}

void CActivityDataCache::updateFetchedIntervals(CacheFlags flags)
{
    QMap<CacheFlag, JulianDayRange> results;
    for (const CActivityDetailCache* cache : qAsConst(m_Caches)) {
        for (const CacheFlag flag : CActivityDetailCache::s_AllFlags) {
            if (!flags.testFlag(flag))
                continue;
            JulianDayRange& result = results[flag]; // a result from the first cache on
            widen(result, cache->getFetchedInterval(flag));
        }
    }
    const bool activities = results.contains(CActivityDetailCache::CF_Activities);
    const bool search = results.contains(CActivityDetailCache::CF_Search);
    // The two share one interval: only both results together make it.
    if (activities && search) {
        JulianDayRange both = results.value(CActivityDetailCache::CF_Activities);
        widen(both, results.value(CActivityDetailCache::CF_Search));
        m_ActivityInterval = both;
    }
    for (const CacheFlag flag : {CActivityDetailCache::CF_Notifications, CActivityDetailCache::CF_ImmediateEmailNotifications,
                                 CActivityDetailCache::CF_DailyEmailNotifications}) {
        if (results.contains(flag))
            setFetchedInterval(flag, results.value(flag));
    }
}

bool CActivityDataCache::detailsRequested(const CActivityID& id) const
{
    return std::binary_search(m_DetailsRequested.cbegin(), m_DetailsRequested.cend(), id);
}

void CActivityDataCache::setDetailsRequested(const QList<CActivityID>& ids)
{
    m_DetailsRequested = ids;
    std::sort(m_DetailsRequested.begin(), m_DetailsRequested.end());
}

namespace {

using CActivityLogCounts = QMap<QPair<unsigned int, CDBLogType::LogType>, QPair<unsigned int, QDateTime>>;

// Adds the counts of entries after those of `counts` to them.
void addActivityCounts(CActivityLogCounts& counts, const CActivityLogCounts& added)
{
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        auto held = counts.find(it.key());
        if (held == counts.end()) {
            counts.insert(it.key(), it.value());
            continue;
        }
        held->first += it.value().first;
        if (it.value().second.isValid() && (!held->second.isValid() || held->second < it.value().second))
            held->second = it.value().second;
    }
}

void dropSpaceActivityCounts(CActivityLogCounts& counts, unsigned int spaceID)
{
    for (auto it = counts.begin(); it != counts.end();) {
        if (it.key().first == spaceID)
            it = counts.erase(it);
        else
            ++it;
    }
}

} // namespace

void CActivityDataCache::setNewActivitiesCounts(const QSet<unsigned int>& spaceIDs)
{
    const QSet<CDBLogType::LogType>& excluded = CDBLogType::s_ExcludeLogTypes;
    CDBAPI api;
    const QSet<unsigned int> spaces = spaceIDs.isEmpty() ? getSpaceIDs() : spaceIDs;
    // The counts are kept with what they were counted from, and a refresh
    // after new entries counts only those: counting the whole unviewed log
    // again each time grows with it. A view time that moved, a Space whose
    // feed was dropped or a log that lost its newest entries is counted
    // again from the start.
    bool ok = false;
    const unsigned int newest = api.getLastLogID(&ok);
    const CSettings* settings = CSettings::instance();
    const qint64 viewTime = settings ? settings->getSettingAsInt(CSetting::LastActivityViewTime) : 0;
    QSet<unsigned int> asked = spaces;
    for (auto it = m_CountedViewTimes.cbegin(); it != m_CountedViewTimes.cend(); ++it)
        asked.insert(it.key());
    bool timesRead = false;
    const QMap<unsigned int, double> viewTimes = api.getSpaceLastViewTimes(asked, &timesRead);
    // Entries that went (a Space's shared log read again from a snapshot
    // is deleted and written anew) leave fewer rows than were counted plus
    // those added; the count of all rows is cheap, the added are a range of
    // the key.
    bool rowsRead = false;
    bool addedRead = false;
    const qint64 rows = api.getLogRowCount(0, 0, &rowsRead);
    // Rows written since the newest ID was read are counted next time.
    const qint64 rowsAbove = newest != 0 ? api.getLogRowCount(newest, 0) : rows;
    const qint64 added = m_Counted ? api.getLogRowCount(m_CountedThroughLogID, newest, &addedRead) : 0;
    if (!ok || !timesRead || !rowsRead || newest < m_CountedThroughLogID ||
        (m_Counted && (!addedRead || rows - rowsAbove != m_CountedRows + added)))
        forgetCountedActivities();
    const bool onwards = m_Counted;
    const unsigned int after = m_CountedThroughLogID;
    if (!onwards || viewTime != m_CountedViewTime) {
        m_NewActivityCounts = api.getLogCountsSinceLastViewTime(QSet<unsigned int>(), excluded, 0, newest);
        m_CountedViewTime = viewTime;
    } else if (newest > after) {
        addActivityCounts(m_NewActivityCounts, api.getLogCountsSinceLastViewTime(QSet<unsigned int>(), excluded, after, newest));
    }
    // Each Space counts from its own view time: the ones counted before
    // with an unchanged time take the new entries, the others start over.
    QSet<unsigned int> afresh;
    QSet<unsigned int> onward;
    for (auto it = m_CountedViewTimes.begin(); it != m_CountedViewTimes.end();) {
        const auto stored = viewTimes.constFind(it.key());
        if (stored == viewTimes.constEnd() || stored.value() != it.value()) {
            dropSpaceActivityCounts(m_SpaceActivityCounts, it.key());
            it = m_CountedViewTimes.erase(it);
        } else {
            onward.insert(it.key());
            ++it;
        }
    }
    for (const unsigned int spaceID : spaces) {
        if (!onward.contains(spaceID) && viewTimes.contains(spaceID))
            afresh.insert(spaceID);
    }
    if (!onward.isEmpty() && newest > after)
        addActivityCounts(m_SpaceActivityCounts, api.getLogCountsSinceLastViewTime(onward, excluded, after, newest));
    if (!afresh.isEmpty())
        addActivityCounts(m_SpaceActivityCounts, api.getLogCountsSinceLastViewTime(afresh, excluded, 0, newest));
    for (const unsigned int spaceID : afresh)
        m_CountedViewTimes.insert(spaceID, viewTimes.value(spaceID));
    m_Counted = ok && timesRead && rowsRead;
    m_CountedThroughLogID = newest;
    m_CountedRows = rows - rowsAbove;

    quint32 total = 0;
    for (auto it = m_NewActivityCounts.cbegin(); it != m_NewActivityCounts.cend(); ++it) {
        if (it.key().second <= CDBLogType::LT_DefaultJoinModeChanged)
            total += it.value().first;
    }

    QMap<unsigned int, Values> bySpace;
    for (auto it = m_SpaceActivityCounts.cbegin(); it != m_SpaceActivityCounts.cend(); ++it) {
        const CDBLogType::LogType type = it.key().second;
        if (type > CDBLogType::LT_DefaultJoinModeChanged || !spaces.contains(it.key().first))
            continue;
        Values& values = bySpace[it.key().first];
        values.activities += it.value().first;
        if (type == CDBLogType::LT_SpaceCommentCreated || type == CDBLogType::LT_SpaceCommentDeleted)
            values.comments += it.value().first;
        const QDateTime& newestTime = it.value().second;
        if (newestTime.isValid() && (!values.recentActivityTime.isValid() || values.recentActivityTime < newestTime))
            values.recentActivityTime = newestTime;
    }

    CSpaceManager* manager = CKernel::sSpaceManager();
    for (auto it = bySpace.cbegin(); it != bySpace.cend(); ++it) {
        if (!CActivities::isRunnable())
            return;
        const QSharedPointer<CSpace> space =
            manager ? manager->debug_getSpace(it.key(), CSpace::LK_None, __FILE__, __LINE__) : nullptr;
        // A Space deleted since its entries were counted has no badge to
        // show; the others and the total must not wait for it.
        if (!space)
            continue;
        space->setRecentActivityTime(it.value().recentActivityTime, true);
        space->setNewCommentsCount(it.value().comments, true);
        space->setNewActivitiesCount(it.value().activities, true);
    }
    setNewActivitiesCount(total);
}

void CActivityDataCache::forgetCountedActivities()
{
    m_Counted = false;
    m_CountedThroughLogID = 0;
    m_CountedRows = 0;
    m_CountedViewTimes.clear();
    m_SpaceActivityCounts.clear();
}

void CActivityDataCache::resetNewActivitiesCounts()
{
    m_NewActivityCounts.clear();
    forgetCountedActivities();
    setNewActivitiesCount(0);
}

void CActivityDataCache::setNewActivitiesCount(quint32 count)
{
    if (count == m_NewActivitiesCount)
        return;
    m_NewActivitiesCount = count;
    if (m_CountNotifier)
        m_CountNotifier(count);
}

QMap<unsigned int, CUserAddress>* CActivityDataCache::getAddressBookCache()
{
    if (!m_AddressBook) {
        CUserManager* users = CUserManager::instance();
        m_AddressBook.reset(new QMap<unsigned int, CUserAddress>(users ? users->getAddressBook()
                                                                        : QMap<unsigned int, CUserAddress>()));
    }
    return m_AddressBook.get();
}

void CActivityDataCache::invalidateTempCaches()
{
    m_AddressBook.reset();
    for (CActivityDetailCache* cache : qAsConst(m_Caches))
        cache->invalidateSpaceData();
}

QString CActivityDataCache::getLocalDateString(const QDate& date)
{
    auto label = m_LocalDateStrings.constFind(date);
    if (label == m_LocalDateStrings.constEnd())
        label = m_LocalDateStrings.insert(date, CDateTimeHelper::dateToGuiString(date, QLocale::LongFormat));
    return *label;
}

void CActivityDataCache::invalidateLocalDateStrings(const QSet<qint64>& daysToKeep)
{
    if (m_LocalDateStrings.isEmpty())
        return;
    if (daysToKeep.isEmpty()) {
        m_LocalDateStrings.clear();
        return;
    }
    for (auto it = m_LocalDateStrings.begin(); it != m_LocalDateStrings.end();) {
        if (daysToKeep.contains(it.key().toJulianDay()))
            ++it;
        else
            it = m_LocalDateStrings.erase(it);
    }
}

bool CActivityDataCache::updateLogDetailsAndMetas(const QHash<unsigned int, QList<unsigned int>>& logIDsBySpace)
{
    QHash<unsigned int, QList<unsigned int>> listed;
    CIDQueue detailQueue;
    CIDQueue metaQueue;
    // Where each loaded row goes: details and metas are kept per Space.
    QHash<unsigned int, unsigned int> detailSpaces;
    QHash<unsigned int, unsigned int> metaSpaces;

    for (auto space = logIDsBySpace.cbegin(); space != logIDsBySpace.cend(); ++space) {
        CActivityDetailCache* cache = m_Caches.value(space.key());
        if (!cache)
            continue;
        QList<unsigned int> keep;
        for (const unsigned int logID : space.value()) {
            const auto stored = cache->m_Logs.constFind(logID);
            if (stored == cache->m_Logs.constEnd())
                continue;
            const CDBLog& entry = stored->first;
            bool detailsLoaded = false;
            bool metasLoaded = false;
            entry.hasDetails(&detailsLoaded);
            entry.hasMetas(&metasLoaded);
            if (detailsLoaded && metasLoaded) {
                keep.append(logID);
                continue;
            }
            bool needsDetails = false;
            if (!detailsLoaded) {
                for (unsigned int i = 0; i < 4; ++i) {
                    const unsigned int detailID = entry.getDetail(i).getID();
                    if (detailID == 0)
                        continue;
                    needsDetails = true;
                    // Entries share detail rows; one read serves them all.
                    if (!cache->m_Details.contains(detailID)) {
                        detailQueue.add(detailID);
                        detailSpaces.insert(detailID, space.key());
                    }
                }
            }
            if (!metasLoaded && !cache->m_LogMetaIDs.contains(logID)) {
                metaQueue.add(logID);
                metaSpaces.insert(logID, space.key());
                keep.append(logID);
            } else if (needsDetails) {
                keep.append(logID);
            }
        }
        if (!keep.isEmpty())
            listed.insert(space.key(), keep);
    }
    if (listed.isEmpty())
        return true;

    const QList<unsigned int>& detailIDs = detailQueue.ids();
    for (int start = 0; start < detailIDs.size(); start += kSliceSize) {
        if (!CActivities::isRunnable())
            return false;
        bool ok = false;
        const QList<CDBLogDetail> details = CDBLogDetail::getEntriesByIDs(detailIDs.mid(start, kSliceSize), &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        for (const CDBLogDetail& detail : details) {
            if (CActivityDetailCache* cache = m_Caches.value(detailSpaces.value(detail.getID())))
                cache->storeDetail(detail);
        }
    }

    const QList<unsigned int>& metaLogIDs = metaQueue.ids();
    for (int start = 0; start < metaLogIDs.size(); start += kSliceSize) {
        if (!CActivities::isRunnable())
            return false;
        bool ok = false;
        const QList<CDBLogMeta> metas = CDBLogMeta::getEntriesByLogIDs(metaLogIDs.mid(start, kSliceSize), &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        for (const CDBLogMeta& meta : metas) {
            if (CActivityDetailCache* cache = m_Caches.value(metaSpaces.value(meta.getLogID())))
                cache->storeMeta(meta.getLogID(), meta);
        }
    }

    for (auto space = listed.cbegin(); space != listed.cend(); ++space) {
        CActivityDetailCache* cache = m_Caches.value(space.key());
        for (const unsigned int logID : space.value()) {
            auto stored = cache->m_Logs.find(logID);
            if (stored == cache->m_Logs.end())
                continue;
            CDBLog& entry = stored->first;
            cache->setDetailsFromCache(entry);
            if (metaQueue.contains(logID))
                entry.setMetas(cache->getCachedMetas(logID));
        }
    }
    return true;
}

bool CActivityDataCache::updateLogDetailsAndMetas(const QSet<CDBLogType::LogType>& types, CacheFlag flag)
{
    QHash<unsigned int, QList<unsigned int>> logIDsBySpace;
    for (auto it = m_Caches.cbegin(); it != m_Caches.cend(); ++it) {
        const QList<unsigned int> logIDs = it.value()->getLogIDs(types, flag);
        if (!logIDs.isEmpty())
            logIDsBySpace.insert(it.key(), logIDs);
    }
    if (logIDsBySpace.isEmpty())
        return true;
    return updateLogDetailsAndMetas(logIDsBySpace);
}

bool CActivityDataCache::updateLogDetailsAndMetas(unsigned int spaceID, CDBLogType::LogType type, qint64 julianDay,
                                                  unsigned int addressID, unsigned int userID, CacheFlag flag)
{
    const CActivityDetailCache::GroupCache& gc = get(spaceID)->getGroupCacheByFlag(flag);
    const ActivityGroupKey groupKey(julianDay, qMakePair(addressID, userID));
    if (type < 0 || type >= gc.size() || !gc[type].contains(groupKey)) {
        klPrintAssert("gc[type].contains(groupKey)", __FILE__, __LINE__);
        return false;
    }
    const ActivityGroup& group = gc[type][groupKey];
    if (group.details.isEmpty())
        return true;
    return updateLogDetailsAndMetas(QHash<unsigned int, QList<unsigned int>>{{spaceID, group.details.values()}});
}

QSet<qint64> CActivityDataCache::allCachedDays() const
{
    const CacheFlags all = CacheFlags(CActivityDetailCache::CF_Activities) | CActivityDetailCache::CF_Search |
                           CActivityDetailCache::CF_Notifications |
                           CActivityDetailCache::CF_ImmediateEmailNotifications |
                           CActivityDetailCache::CF_DailyEmailNotifications;
    QSet<qint64> days;
    for (const CActivityDetailCache* cache : m_Caches)
        days.unite(cache->getCachedDays(all));
    return days;
}

void CActivityDataCache::invalidate(const QSet<unsigned int>& spaceIDs, const JulianDayRange& range, CacheFlags flags,
                                    bool dropUnreferenced)
{
    for (const unsigned int spaceID : spaceIDs) {
        if (CActivityDetailCache* cache = m_Caches.value(spaceID))
            cache->remove(range, flags, dropUnreferenced);
    }
    invalidateLocalDateStrings(allCachedDays());
}

void CActivityDataCache::invalidateAndSetLogFlagInDB(const QSet<CDBLogType::LogType>& types, CacheFlag flag,
                                                     CDBLogFlags::LogFlag logFlag, bool markByTypes)
{
    if (types.isEmpty()) {
        klPrintAssert("!types.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CActivityDetailCache::RemovedLogIDs removed;
    if (flag != CActivityDetailCache::CF_None && getFetchedInterval(flag) != JulianDayRange(0, 0)) {
        for (CActivityDetailCache* cache : qAsConst(m_Caches))
            cache->remove(types, flag, true, &removed);
        const QSet<qint64> days = allCachedDays();
        updateFetchedIntervals(flag);
        invalidateLocalDateStrings(days);
    }
    if (logFlag == CDBLogFlags::LF_None)
        return;
    CDBAPI api;
    if (markByTypes) {
        if (!api.setLogFlagByTypes(types, logFlag, true))
            klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    const QList<unsigned int> logIDs = removed.value(flag);
    for (int start = 0; start < logIDs.size(); start += kSliceSize) {
        if (!CActivities::isRunnable())
            return;
        if (!api.setLogFlagByIDs(logIDs.mid(start, kSliceSize), logFlag, true)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
    }
}

void CActivityDataCache::invalidateLogsAndSetLogFlagInDB(const QSet<unsigned int>& logIDs, CacheFlag flag,
                                                         CDBLogFlags::LogFlag logFlag)
{
    if (logIDs.isEmpty())
        return;
    QList<unsigned int> removed;
    for (CActivityDetailCache* cache : qAsConst(m_Caches))
        cache->removeLogs(logIDs, flag, removed);
    const QSet<qint64> days = allCachedDays();
    updateFetchedIntervals(flag);
    invalidateLocalDateStrings(days);
    if (logFlag == CDBLogFlags::LF_None)
        return;
    CDBAPI api;
    for (int start = 0; start < removed.size(); start += kSliceSize) {
        if (!CActivities::isRunnable())
            return;
        if (!api.setLogFlagByIDs(removed.mid(start, kSliceSize), logFlag, true)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
    }
}

bool CActivityDataCache::isSearch() const
{
    return !m_SearchTerm.isEmpty() || m_SearchFilter != CActivities::NoFilter ||
           m_UserFilter != CActivities::NoUserFilter;
}

void CActivityDataCache::setSearchTerm(const QString& term)
{
    if (term == m_SearchTerm)
        return;
    invalidateSearch();
    m_SearchTerm = term;
    m_SearchDirty = isSearch();
}

void CActivityDataCache::setSearchFilterOptions(CActivities::Filters filters, unsigned int fileFilterID)
{
    if (filters == m_SearchFilter && fileFilterID == m_FileFilterID)
        return;
    invalidateSearch();
    m_SearchFilter = filters;
    m_FileFilterID = fileFilterID;
    m_SearchDirty = isSearch();
}

void CActivityDataCache::setUserFilterOptions(CActivities::UserFilter filter, unsigned int userID,
                                              unsigned int addressID)
{
    if (filter == m_UserFilter && userID == m_UserFilterUserID && addressID == m_UserFilterAddressID)
        return;
    invalidateSearch();
    m_UserFilter = filter;
    m_UserFilterUserID = userID;
    m_UserFilterAddressID = addressID;
    m_SearchDirty = isSearch();
}

void CActivityDataCache::invalidateSearch()
{
    for (CActivityDetailCache* cache : qAsConst(m_Caches))
        cache->invalidateSearch();
}

void CActivityDataCache::clear()
{
    qDeleteAll(m_Caches);
    m_Caches.clear();
    m_LocalDateStrings.clear();
    m_DetailsRequested.clear();
    m_ActivityInterval = JulianDayRange(0, 0);
    m_NotificationInterval = JulianDayRange(0, 0);
    m_ImmediateEmailInterval = JulianDayRange(0, 0);
    m_DailyEmailInterval = JulianDayRange(0, 0);
    m_NewActivityCounts.clear();
    forgetCountedActivities();
    m_NewActivitiesCount = 0;
    m_SearchTerm.clear();
    m_SearchFilter = CActivities::Filters();
    m_UserFilter = CActivities::NoUserFilter;
    m_UserFilterUserID = 0;
    m_UserFilterAddressID = 0;
    m_FileFilterID = 0;
    m_SearchDirty = false;
    m_AddressBook.reset();
}

QMap<unsigned int, QList<CModelData>> CActivityDataCache::get(const QSet<CDBLogType::LogType>& types, CacheFlag flag,
                                                              bool withDetails)
{
    QMap<unsigned int, QList<CModelData>> result;
    if (withDetails && !updateLogDetailsAndMetas(types, flag)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return result;
    }
    invalidateTempCaches();
    QMap<unsigned int, CUserAddress>* addressBook = getAddressBookCache();
    for (auto it = m_Caches.cbegin(); it != m_Caches.cend(); ++it) {
        if (!CActivities::isRunnable()) {
            result.clear();
            break;
        }
        const QList<CModelData> rows = it.value()->get(addressBook, types, flag, withDetails);
        if (!rows.isEmpty())
            result.insert(it.key(), rows);
    }
    invalidateTempCaches();
    return result;
}
