#include "core/CActivityDetailCache.h"

#include "core/CActivitiesTexts.h"
#include "core/CActivityDataCache.h"
#include "core/CSpaceManager.h"
#include "misc/CDateTimeHelper.h"
#include "models/CActivityListModel.h"
#include "kernel/CKernel.h"
#include "kernel/CLog.h"

#include <limits>

const QList<CActivityDetailCache::CacheFlag> CActivityDetailCache::s_AllFlags = {
    CF_Activities, CF_Search, CF_Notifications, CF_ImmediateEmailNotifications, CF_DailyEmailNotifications};

CActivityDetailCache::GroupCache CActivityDetailCache::s_DummyGroupCache;

namespace {

int flagIndex(CActivityDetailCache::CacheFlag flag)
{
    switch (flag) {
    case CActivityDetailCache::CF_Activities:
        return 0;
    case CActivityDetailCache::CF_Search:
        return 1;
    case CActivityDetailCache::CF_Notifications:
        return 2;
    case CActivityDetailCache::CF_ImmediateEmailNotifications:
        return 3;
    case CActivityDetailCache::CF_DailyEmailNotifications:
        return 4;
    default:
        return -1;
    }
}

bool knownSlot(int type)
{
    return type >= 0 && type < CActivityDetailCache::kLogTypeCount;
}

} // namespace

CActivityDetailCache::CActivityDetailCache(unsigned int spaceID)
    : m_SpaceID(spaceID)
{
    for (GroupCache& cache : m_GroupCaches)
        cache.resize(kLogTypeCount);
}

CActivityDetailCache::~CActivityDetailCache() = default;

CActivityDetailCache::GroupCache& CActivityDetailCache::getGroupCacheByFlag(CacheFlag flag)
{
    const int index = flagIndex(flag);
    if (index < 0) {
        klPrintAssert("false", __FILE__, __LINE__);
        // Whatever a caller put into the dummy last time is gone.
        s_DummyGroupCache.clear();
        return s_DummyGroupCache;
    }
    return m_GroupCaches[index];
}

const CActivityDetailCache::GroupCache& CActivityDetailCache::getGroupCacheByFlag(CacheFlag flag) const
{
    return const_cast<CActivityDetailCache*>(this)->getGroupCacheByFlag(flag);
}

JulianDayRange CActivityDetailCache::getFetchedInterval(CacheFlag flag) const
{
    JulianDayRange result(0, 0);
    bool any = false;
    for (const auto& slot : getGroupCacheByFlag(flag)) {
        if (slot.isEmpty())
            continue;
        const qint64 first = slot.firstKey().first;
        const qint64 last = slot.lastKey().first;
        if (!any) {
            result = JulianDayRange(first, last);
            any = true;
        } else {
            result.first = qMin(result.first, first);
            result.second = qMax(result.second, last);
        }
    }
    return result;
}

void CActivityDetailCache::insert(CDBLog& entry, CacheFlags flags)
{
    if (flags == CF_None) {
        klPrintAssert("flags != CF_None", __FILE__, __LINE__);
        return;
    }
    const int type = entry.getType();
    // The loader skips types it does not know; one that slips through must
    // not index past the slots.
    if (!knownSlot(type)) {
        klPrintAssert("type <= CDBLogType::LT_DefaultJoinModeChanged", __FILE__, __LINE__);
        return;
    }
    const bool byUser = groupActivityByUser(entry.getType());
    const unsigned int logID = entry.getID();

    bool metasLoaded = false;
    if (entry.hasMetas(&metasLoaded)) {
        const CDBLog::Metas metas = entry.getMetas();
        for (auto it = metas.cbegin(); it != metas.cend(); ++it)
            storeMeta(logID, it.value());
    }

    bool detailsLoaded = false;
    entry.hasDetails(&detailsLoaded);
    if (!detailsLoaded) {
        bool allCached = true;
        for (unsigned int i = 0; i < 4 && allCached; ++i) {
            const unsigned int detailID = entry.getDetail(i).getID();
            allCached = detailID == 0 || m_Details.contains(detailID);
        }
        if (allCached)
            setDetailsFromCache(entry);
    }
    if (!metasLoaded && m_LogMetaIDs.contains(logID))
        entry.setMetas(getCachedMetas(logID));

    auto& stored = m_Logs[logID];
    stored.first = entry;
    stored.second |= flags;

    const ActivityGroupKey key(activityJulianDay(entry),
                               byUser ? qMakePair(entry.getAddressID(), entry.getUserID()) : qMakePair(0u, 0u));
    const int timeOfDay = activityTimeOfDay(entry);
    for (const CacheFlag flag : s_AllFlags) {
        if (!flags.testFlag(flag))
            continue;
        auto& slot = getGroupCacheByFlag(flag)[type];
        auto group = slot.find(key);
        if (group == slot.end()) {
            ActivityGroup created;
            created.id = CActivityID(entry.getType(), m_SpaceID, key.first, key.second.first, key.second.second, 0);
            group = slot.insert(key, created);
        }
        // Once per entry, whatever its time of day: an entry stored again
        // with a corrected time must not appear twice.
        group->addDetail(timeOfDay, logID);
    }
}

template <class Select>
void CActivityDetailCache::removeGroups(CacheFlags flags, bool dropUnreferenced, RemovedLogIDs* removed,
                                        Select select)
{
    QSet<unsigned int> unreferenced;
    for (const CacheFlag flag : s_AllFlags) {
        if (!flags.testFlag(flag))
            continue;
        GroupCache& cache = getGroupCacheByFlag(flag);
        for (int type = 0; type < cache.size(); ++type) {
            auto& slot = cache[type];
            auto range = select(type, slot);
            for (auto it = range.first; it != range.second;) {
                QList<unsigned int> logIDs = it->details.values();
                if (removed)
                    (*removed)[flag].append(logIDs);
                if (dropUnreferenced) {
                    for (const unsigned int logID : qAsConst(logIDs)) {
                        auto stored = m_Logs.find(logID);
                        if (stored == m_Logs.end())
                            continue;
                        stored->second &= ~CacheFlags(flag);
                        if (stored->second == CF_None)
                            unreferenced.insert(logID);
                    }
                }
                it = slot.erase(it);
            }
        }
    }
    if (dropUnreferenced && !unreferenced.isEmpty())
        removeFromCache(unreferenced);
}

void CActivityDetailCache::remove(const JulianDayRange& range, CacheFlags flags, bool dropUnreferenced,
                                  RemovedLogIDs* removed)
{
    if (range.first > range.second)
        return;
    const unsigned int most = std::numeric_limits<unsigned int>::max();
    const ActivityGroupKey from(range.first, qMakePair(0u, 0u));
    const ActivityGroupKey to(range.second, qMakePair(most, most));
    using Slot = QMap<ActivityGroupKey, ActivityGroup>;
    removeGroups(flags, dropUnreferenced, removed, [&from, &to](int, Slot& slot) {
        return qMakePair(slot.lowerBound(from), slot.upperBound(to));
    });
}

void CActivityDetailCache::remove(const QSet<CDBLogType::LogType>& types, CacheFlags flags, bool dropUnreferenced,
                                  RemovedLogIDs* removed)
{
    using Slot = QMap<ActivityGroupKey, ActivityGroup>;
    removeGroups(flags, dropUnreferenced, removed, [&types](int type, Slot& slot) {
        if (types.contains(static_cast<CDBLogType::LogType>(type)))
            return qMakePair(slot.begin(), slot.end());
        return qMakePair(slot.end(), slot.end());
    });
}

void CActivityDetailCache::removeLogs(const QSet<unsigned int>& logIDs, CacheFlag flag, QList<unsigned int>& removed)
{
    if (logIDs.isEmpty())
        return;
    QSet<unsigned int> unreferenced;
    for (auto& slot : getGroupCacheByFlag(flag)) {
        for (auto group = slot.begin(); group != slot.end();) {
            auto& details = group->details;
            for (auto detail = details.begin(); detail != details.end();) {
                const unsigned int logID = detail.value();
                if (!logIDs.contains(logID)) {
                    ++detail;
                    continue;
                }
                detail = group->eraseDetail(detail);
                removed.append(logID);
                auto stored = m_Logs.find(logID);
                if (stored == m_Logs.end())
                    continue;
                stored->second &= ~CacheFlags(flag);
                if (stored->second == CF_None)
                    unreferenced.insert(logID);
            }
            if (details.isEmpty())
                group = slot.erase(group);
            else
                ++group;
        }
    }
    if (!unreferenced.isEmpty())
        removeFromCache(unreferenced);
}

void CActivityDetailCache::removeFromCache(const QSet<unsigned int>& logIDs)
{
    for (const unsigned int logID : logIDs) {
        auto stored = m_Logs.find(logID);
        if (stored == m_Logs.end())
            continue;
        const bool flagged = stored->second != CF_None;
        const CDBLog entry = stored->first;
        m_Logs.erase(stored);
        if (flagged) {
            // Still shown somewhere; its metas stay for that view.
            klPrintAssert("false", __FILE__, __LINE__);
            continue;
        }
        const CDBLog::Metas metas = entry.getMetas();
        for (auto it = metas.cbegin(); it != metas.cend(); ++it)
            m_Metas.remove(it.value().getID());
        const QList<unsigned int> metaIDs = m_LogMetaIDs.values(logID);
        for (const unsigned int metaID : metaIDs)
            m_Metas.remove(metaID);
        m_LogMetaIDs.remove(logID);
    }
}

bool CActivityDetailCache::containsActivity(const CActivityID& id, CacheFlag flag) const
{
    const GroupCache& gc = getGroupCacheByFlag(flag);
    const int type = id.getType();
    return type >= 0 && type < gc.size() && gc[type].contains(id.getGroupKey());
}

CDBLog CActivityDetailCache::getLogEntry(const CActivityID& id, CacheFlag flag) const
{
    unsigned int logID = id.getLogID();
    if (logID == 0) {
        const GroupCache& gc = getGroupCacheByFlag(flag);
        const int type = id.getType();
        const ActivityGroupKey groupKey = id.getGroupKey();
        if (type < 0 || type >= gc.size() || !gc[type].contains(groupKey)) {
            klPrintAssert("gc[id.getType()].contains(groupKey)", __FILE__, __LINE__);
            return CDBLog::s_Empty;
        }
        const ActivityGroup& group = gc[type][groupKey];
        if (group.details.isEmpty()) {
            klPrintAssert("group.details.size() > 0", __FILE__, __LINE__);
            return CDBLog::s_Empty;
        }
        logID = group.details.first();
    }
    const auto stored = m_Logs.constFind(logID);
    if (logID == 0 || stored == m_Logs.constEnd()) {
        klPrintAssert("logID && m_Logs.contains(logID)", __FILE__, __LINE__);
        return CDBLog::s_Empty;
    }
    return stored->first;
}

QList<CActivityID> CActivityDetailCache::getDetailActivityIDs(const CActivityID& id, CacheFlag flag) const
{
    QList<CActivityID> result;
    const GroupCache& gc = getGroupCacheByFlag(flag);
    const int type = id.getType();
    const ActivityGroupKey groupKey = id.getGroupKey();
    if (type < 0 || type >= gc.size() || !gc[type].contains(groupKey)) {
        klPrintAssert("gc[id.getType()].contains(groupKey)", __FILE__, __LINE__);
        return result;
    }
    const ActivityGroup& group = gc[type][groupKey];
    for (auto it = group.details.cbegin(); it != group.details.cend(); ++it)
        result.append(group.id.detail(it.value()));
    return result;
}

QList<unsigned int> CActivityDetailCache::getLogIDs(const QSet<CDBLogType::LogType>& types, CacheFlag flag) const
{
    QList<unsigned int> result;
    const GroupCache& gc = getGroupCacheByFlag(flag);
    for (const CDBLogType::LogType type : types) {
        if (type < 0 || type >= gc.size())
            continue;
        for (const ActivityGroup& group : gc[type])
            result.append(group.details.values());
    }
    return result;
}

QSet<qint64> CActivityDetailCache::getCachedDays(CacheFlags flags) const
{
    QSet<qint64> days;
    for (const CacheFlag flag : s_AllFlags) {
        if (!flags.testFlag(flag))
            continue;
        for (const auto& slot : getGroupCacheByFlag(flag)) {
            for (auto it = slot.keyBegin(); it != slot.keyEnd(); ++it)
                days.insert(it->first);
        }
    }
    return days;
}

void CActivityDetailCache::invalidateSearch()
{
    for (auto& slot : getGroupCacheByFlag(CF_Search))
        slot.clear();
}

bool CActivityDetailCache::refreshSpaceData()
{
    std::unique_ptr<SpaceData> fresh;
    if (CSpaceManager* manager = CKernel::sSpaceManager()) {
        const QSharedPointer<CSpace> space = manager->debug_getSpace(m_SpaceID, CSpace::LK_Read, __FILE__, __LINE__);
        if (space) {
            fresh.reset(new SpaceData(*space, false));
            space->unlockSpace();
        }
    }
    m_SpaceData = std::move(fresh);
    return m_SpaceData != nullptr;
}

SpaceData* CActivityDetailCache::getSpaceData()
{
    if (!m_SpaceData)
        refreshSpaceData();
    return m_SpaceData.get();
}

CDBLog::Metas CActivityDetailCache::getCachedMetas(unsigned int logID) const
{
    CDBLog::Metas metas;
    const QList<unsigned int> metaIDs = m_LogMetaIDs.values(logID);
    for (const unsigned int metaID : metaIDs) {
        const auto meta = m_Metas.constFind(metaID);
        if (meta != m_Metas.constEnd())
            metas.insert(meta->getType(), *meta);
    }
    return metas;
}

void CActivityDetailCache::setDetailsFromCache(CDBLog& entry) const
{
    CDBLogDetail details[4];
    for (unsigned int i = 0; i < 4; ++i) {
        const unsigned int detailID = entry.getDetail(i).getID();
        details[i] = detailID == 0 ? CDBLogDetail::s_Empty : m_Details.value(detailID, CDBLogDetail::s_Empty);
    }
    entry.setDetails(details[0], details[1], details[2], details[3]);
}

void CActivityDetailCache::storeMeta(unsigned int logID, const CDBLogMeta& meta)
{
    m_Metas.insert(meta.getID(), meta);
    if (!m_LogMetaIDs.contains(logID, meta.getID()))
        m_LogMetaIDs.insert(logID, meta.getID());
}

// ---- Rows -------------------------------------------------------------------------------

QString CActivityDetailCache::actorName(const QMap<unsigned int, CUserAddress>* addressBook, const CDBLog& entry)
{
    const SpaceData* spaceData = getSpaceData();
    if (spaceData && entry.getUserID() != 0)
        return spaceData->userDisplayNames.value(entry.getUserID());
    if (addressBook) {
        const auto address = addressBook->constFind(entry.getAddressID());
        if (address != addressBook->constEnd())
            return address->getDisplayName();
    }
    return CUserAddress().getDisplayName();
}

const ActivityGroup* CActivityDetailCache::findGroup(const CActivityID& id, CacheFlag flag) const
{
    const GroupCache& gc = getGroupCacheByFlag(flag);
    const int type = id.getType();
    if (type >= 0 && type < gc.size()) {
        const auto group = gc[type].constFind(id.getGroupKey());
        if (group != gc[type].constEnd())
            return &group.value();
    }
    klPrintAssert("gc[id.getType()].contains(groupKey)", __FILE__, __LINE__);
    return nullptr;
}

QString CActivityDetailCache::localDateString(const QDate& date)
{
    return m_Owner ? m_Owner->getLocalDateString(date) : CDateTimeHelper::dateToGuiString(date, QLocale::LongFormat);
}

CModelData CActivityDetailCache::getActivity(const QMap<unsigned int, CUserAddress>* addressBook,
                                             const CActivityID& id, const QList<CDBLog>& logs, const QDateTime& time)
{
    CModelData row;
    if (logs.isEmpty()) {
        klPrintAssert("!logs.isEmpty()", __FILE__, __LINE__);
        return row;
    }
    using R = CActivityListModel;
    const SpaceData* spaceData = getSpaceData();
    const QDateTime local = time.toTimeSpec(Qt::LocalTime);
    const CDBLog& first = logs.first();
    const int count = logs.size();
    row.insert(R::IsDetail, false);
    row.insert(R::IsOpen, m_Owner && m_Owner->detailsRequested(id));
    row.insert(R::IsOpenRequested, false);
    row.insert(R::ActivityID, QVariant::fromValue(id));
    row.insert(R::Type, QVariant::fromValue(first.getType()));
    row.insert(R::IconUrl, CActivities::getIconName(first.getType(), count));
    row.insert(R::Timestamp, time.toUTC());
    row.insert(R::GroupTimestamp, time.toUTC());
    row.insert(R::DateSectionString, localDateString(local.date()));
    row.insert(R::TimeString, CDateTimeHelper::timeToGuiString(local.time()));
    row.insert(R::DateTimeString, CDateTimeHelper::dateTimeToGuiString(local));
    row.insert(R::SpaceName, spaceData ? spaceData->spaceName : QString());
    // A lone entry of a type gathered whoever acted needs no count; an
    // actor's activity always shows how many entries it has.
    const bool lone = count == 1 && !groupActivityByUser(first.getType());
    row.insert(R::DetailCount, lone ? 0 : count);
    const QString message = activityMessage(addressBook, spaceData, first, count, actorName(addressBook, first));
    row.insert(R::Message, message);
    row.insert(R::MessageElideMode, static_cast<int>(Qt::ElideRight));
    row.insert(R::GroupMessage, message);
    row.insert(R::SubMessage, QString());
    row.insert(R::SubMessageElideMode, static_cast<int>(Qt::ElideMiddle));
    row.insert(R::HasSubDetail, false);
    return row;
}

CModelData CActivityDetailCache::getActivityDetail(const QMap<unsigned int, CUserAddress>* addressBook,
                                                   const ActivityGroup& group, const CDBLog& log,
                                                   const QDateTime& time, const QString& groupMessage)
{
    CModelData row;
    if (log.isEmpty() || log == CDBLog::s_Empty) {
        klPrintAssert("!log.isEmpty()", __FILE__, __LINE__);
        return row;
    }
    using R = CActivityListModel;
    const SpaceData* spaceData = getSpaceData();
    const QDateTime stamp = log.getTimestamp();
    const QDateTime local = stamp.toTimeSpec(Qt::LocalTime);
    row.insert(R::IsDetail, true);
    row.insert(R::IsOpen, false);
    row.insert(R::IsOpenRequested, false);
    row.insert(R::ActivityID, QVariant::fromValue(group.id.detail(log.getID())));
    row.insert(R::Type, QVariant::fromValue(log.getType()));
    row.insert(R::IconUrl, QString());
    row.insert(R::Timestamp, stamp.toUTC());
    row.insert(R::GroupTimestamp, time.toUTC());
    row.insert(R::DateSectionString, localDateString(local.date()));
    row.insert(R::TimeString, CDateTimeHelper::timeToGuiString(local.time()));
    row.insert(R::DateTimeString, CDateTimeHelper::dateTimeToGuiString(local));
    row.insert(R::SpaceName, spaceData ? spaceData->spaceName : QString());
    row.insert(R::DetailCount, 0);
    row.insert(R::GroupMessage, groupMessage);
    const QPair<QString, QString> texts =
        detailMessage(addressBook, spaceData, log, group.details.size(), actorName(addressBook, log));
    row.insert(R::Message, texts.first);
    row.insert(R::SubMessage, texts.second);
    row.insert(R::MessageElideMode, static_cast<int>(Qt::ElideMiddle));
    row.insert(R::SubMessageElideMode, static_cast<int>(Qt::ElideMiddle));
    row.insert(R::HasSubDetail, !texts.second.isEmpty());
    return row;
}

QList<CModelData> CActivityDetailCache::getDetails(const QMap<unsigned int, CUserAddress>* addressBook,
                                                   const CActivityID& id, CacheFlag flag)
{
    QList<CModelData> rows;
    const ActivityGroup* group = findGroup(id, flag);
    if (!group || group->details.isEmpty())
        return rows;
    const ActivityGroup held = *group;
    const QList<unsigned int> logIDs = held.details.values();
    const CDBLog first = getCachedLog(logIDs.first());
    const QDateTime time = getCachedLog(logIDs.last()).getTimestamp();
    const QString groupMessage =
        activityMessage(addressBook, getSpaceData(), first, logIDs.size(), actorName(addressBook, first));
    for (const unsigned int logID : logIDs)
        rows.append(getActivityDetail(addressBook, held, getCachedLog(logID), time, groupMessage));
    return rows;
}

QList<CModelData> CActivityDetailCache::get(const QMap<unsigned int, CUserAddress>* addressBook,
                                            const QDateTime& from, const QDateTime& to, CacheFlag flag,
                                            unsigned int& count)
{
    QList<CModelData> rows;
    // The dates and times as given: group days are UTC days, and the caller
    // passes UTC date-times.
    const qint64 fromDay = from.date().toJulianDay();
    const qint64 toDay = to.date().toJulianDay();
    const int fromTime = from.time().isValid() ? from.time().msecsSinceStartOfDay() : 0;
    const int toTime = to.time().isValid() ? to.time().msecsSinceStartOfDay() : 0;
    const unsigned int most = std::numeric_limits<unsigned int>::max();
    const ActivityGroupKey lowest(fromDay, qMakePair(0u, 0u));
    const ActivityGroupKey highest(toDay, qMakePair(most, most));

    const GroupCache groups = getGroupCacheByFlag(flag);
    for (const auto& slot : groups) {
        for (auto it = slot.lowerBound(lowest); it != slot.end() && !(highest < it.key()); ++it) {
            const ActivityGroup& group = it.value();
            const qint64 day = it.key().first;
            QList<unsigned int> taken;
            if (day == fromDay || day == toDay) {
                for (auto detail = group.details.cbegin(); detail != group.details.cend(); ++detail) {
                    const int timeOfDay = detail.key();
                    if ((day != fromDay || timeOfDay >= fromTime) && (day != toDay || timeOfDay <= toTime))
                        taken.append(detail.value());
                }
            } else {
                taken = group.details.values();
            }
            QList<CDBLog> entries;
            for (const unsigned int logID : qAsConst(taken)) {
                const auto stored = m_Logs.constFind(logID);
                if (stored == m_Logs.constEnd()) {
                    klPrintAssert("m_Logs.contains(id)", __FILE__, __LINE__);
                    continue;
                }
                entries.append(stored->first);
            }
            if (entries.isEmpty())
                continue;
            count += static_cast<unsigned int>(entries.size());
            rows.append(getActivity(addressBook, group.id, entries, entries.last().getTimestamp()));
        }
    }
    return rows;
}

QList<CModelData> CActivityDetailCache::get(const QMap<unsigned int, CUserAddress>* addressBook,
                                            const QSet<CDBLogType::LogType>& types, CacheFlag flag,
                                            bool withDetails)
{
    QList<CModelData> rows;
    const GroupCache groups = getGroupCacheByFlag(flag);
    for (const CDBLogType::LogType type : types) {
        if (type < 0 || type >= groups.size())
            continue;
        for (const ActivityGroup& group : groups[type]) {
            QList<CDBLog> entries;
            for (auto detail = group.details.cbegin(); detail != group.details.cend(); ++detail) {
                const auto stored = m_Logs.constFind(detail.value());
                if (stored == m_Logs.constEnd()) {
                    klPrintAssert("m_Logs.contains(id)", __FILE__, __LINE__);
                    continue;
                }
                entries.append(stored->first);
            }
            if (entries.isEmpty())
                continue;
            const QDateTime time = entries.last().getTimestamp();
            QList<CModelData> details;
            if (withDetails) {
                const QString groupMessage = activityMessage(addressBook, getSpaceData(), entries.first(),
                                                             entries.size(), actorName(addressBook, entries.first()));
                for (const CDBLog& entry : qAsConst(entries))
                    details.append(getActivityDetail(addressBook, group, entry, time, groupMessage));
            }
            rows.append(getActivity(addressBook, group.id, entries, time));
            rows.append(details);
        }
    }
    return rows;
}

CModelData CActivityDetailCache::get(const QMap<unsigned int, CUserAddress>* addressBook, const CActivityID& id,
                                     CacheFlag flag)
{
    const ActivityGroup* found = findGroup(id, flag);
    if (!found)
        return CModelData();
    const ActivityGroup group = *found;
    const QList<unsigned int> logIDs = group.details.values();
    if (logIDs.isEmpty())
        return CModelData();
    if (id.getLogID() != 0) {
        if (!logIDs.contains(id.getLogID())) {
            klPrintAssert("group.details.values().contains(id.getLogID())", __FILE__, __LINE__);
            return CModelData();
        }
        const CDBLog first = getCachedLog(logIDs.first());
        const QDateTime time = getCachedLog(logIDs.last()).getTimestamp();
        const QString groupMessage =
            activityMessage(addressBook, getSpaceData(), first, logIDs.size(), actorName(addressBook, first));
        return getActivityDetail(addressBook, group, getCachedLog(id.getLogID()), time, groupMessage);
    }
    QList<CDBLog> entries;
    for (const unsigned int logID : logIDs) {
        const auto stored = m_Logs.constFind(logID);
        if (stored != m_Logs.constEnd())
            entries.append(stored->first);
    }
    if (entries.isEmpty())
        return CModelData();
    return getActivity(addressBook, group.id, entries, entries.last().getTimestamp());
}
