#include "core/CActivities.h"

#include "core/CActivitiesNames.h"
#include "core/CActivitiesTexts.h"
#include "core/CActivityDataCache.h"
#include "core/CActivityDetailCache.h"
#include "core/CNotificationManager.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CFormatsLocale.h"
#include "misc/CVariantHelper.h"
#include "models/CActivityListModel.h"
#include "platform/csv/CCsvWriter.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutexLocker>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <mutex>

namespace {

const JulianDayRange kNoDays(0, 0);

// The thread the feeds' refreshes run on: one for the process, so that
// refreshes keep their order and whoever lets the database go waits for one
// place.
class CActivityRefreshThread : public QThreadPool
{
public:
    CActivityRefreshThread() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(CActivityRefreshThread, activityRefreshThread)

bool dayWithin(qint64 day, const JulianDayRange& range)
{
    return day >= range.first && day <= range.second;
}

// The process-wide instance: 0 not made yet, 1 alive, 2 destroyed at exit.
std::atomic<int> s_ActivitiesInstanceState{0};

struct CActivitiesInstanceHolder
{
    CActivitiesInstanceHolder() : instance(new CActivitiesSingleton) { s_ActivitiesInstanceState.store(1); }
    ~CActivitiesInstanceHolder()
    {
        s_ActivitiesInstanceState.store(2);
        delete instance;
    }
    CActivitiesSingleton* instance;
};

// The feed if it exists, never making it.
CActivities* existingActivities()
{
    return CActivities::exists() ? CActivities::instance() : nullptr;
}

} // namespace

// ---- Services ---------------------------------------------------------------------------

void CActivityFeedForwarder::accumulateChangedActivityRange(unsigned int spaceID, long long julianDay)
{
    if (CActivities* feed = existingActivities())
        feed->accumulateChangedActivityRange(spaceID, julianDay);
}

void CActivityFeedForwarder::accumulateChangedActivityDays(unsigned int spaceID, const QSet<qint64>& julianDays)
{
    if (CActivities* feed = existingActivities())
        feed->accumulateChangedActivityRange(spaceID, julianDays);
}

void CActivityFeedForwarder::accumulateAddedActivity(unsigned int spaceID, long long julianDay, unsigned int logID)
{
    if (CActivities* feed = existingActivities())
        feed->accumulateAddedActivity(spaceID, julianDay, logID);
}

void CActivityFeedForwarder::invalidateCache(unsigned int spaceID)
{
    if (CActivities* feed = existingActivities())
        feed->invalidateCache(spaceID);
}

void CActivityFeedForwarder::invalidateLocalDateStrings()
{
    if (CActivities* feed = existingActivities())
        feed->invalidateLocalDateStrings();
}

QMutex* CActivityFeedForwarder::feedMutex()
{
    return existingActivities();
}

CActivityRowsBySpace CActivityFeedForwarder::getImmediateEmailNotifications(int categories, bool grouped)
{
    CActivities* feed = CActivities::instance();
    return feed ? feed->getImmediateEmailNotifications(categories, grouped) : CActivityRowsBySpace();
}

CActivityRowsBySpace CActivityFeedForwarder::getDailyEmailNotifications(int categories, bool grouped)
{
    CActivities* feed = CActivities::instance();
    return feed ? feed->getDailyEmailNotifications(categories, grouped) : CActivityRowsBySpace();
}

namespace {

std::mutex s_FeedWorkerMutex;
CActivityFeedForwarder::Worker s_FeedWorker;

CActivityFeedForwarder::Worker currentFeedWorker()
{
    std::lock_guard<std::mutex> lock(s_FeedWorkerMutex);
    return s_FeedWorker;
}

} // namespace

void CActivityFeedForwarder::setWorker(Worker worker)
{
    std::lock_guard<std::mutex> lock(s_FeedWorkerMutex);
    s_FeedWorker = std::move(worker);
}

bool CActivityFeedForwarder::handOn(QObject* guard, std::function<void()> work)
{
    const Worker worker = currentFeedWorker();
    if (!worker || !guard)
        return false;
    worker(guard, std::move(work));
    return true;
}

void CActivityFeedForwarder::initNotifications(const QSet<unsigned int>& spaceIDs)
{
    CActivities* feed = CActivities::instance();
    if (!feed)
        return;
    // Reading every pending entry and marking the unwanted kinds in the log
    // takes the feed's lock for as long as the log is large (half a second
    // at 100,000 entries): the window's thread hands it on.
    if (const Worker worker = currentFeedWorker()) {
        worker(feed, [spaceIDs]() {
            if (CActivities* alive = CActivities::instance())
                alive->initNotifications(spaceIDs);
        });
        return;
    }
    feed->initNotifications(spaceIDs);
}

void CActivityFeedForwarder::invalidateImmediateEmailNotificationsAndMarkAsProcessed(int categories)
{
    if (CActivities* feed = CActivities::instance())
        feed->invalidateImmediateEmailNotificationsAndMarkAsProcessed(categories);
}

void CActivityFeedForwarder::invalidateDailyEmailNotificationsAndMarkAsProcessed(int categories)
{
    if (CActivities* feed = CActivities::instance())
        feed->invalidateDailyEmailNotificationsAndMarkAsProcessed(categories);
}

CActivityRowsBySpace CActivityFeedForwarder::getNotifications(int categories, bool withDetails)
{
    CActivities* feed = CActivities::instance();
    return feed ? feed->getNotifications(categories, withDetails) : CActivityRowsBySpace();
}

void CActivityFeedForwarder::invalidateNotificationsAndMarkAsProcessed(int categories)
{
    if (CActivities* feed = CActivities::instance())
        feed->invalidateNotificationsAndMarkAsProcessed(categories);
}

QMutex* CActivityExportForwarder::mutex()
{
    return existingActivities();
}

bool CActivityExportForwarder::exportSpaceActivities(quint32 spaceID, qint64 firstJulianDay, qint64 lastJulianDay,
                                                     QIODevice* device)
{
    // The export needs no feed object, so none is made for it here.
    return CActivities::exportSpaceActivities(spaceID, JulianDayRange(firstJulianDay, lastJulianDay), device);
}

// ---- Life cycle -------------------------------------------------------------------------

CActivities::CActivities() : QObject(nullptr), QMutex(QMutex::Recursive), m_DataCache(new CActivityDataCache(0))
{
    m_DataCache->setCountNotifier([this](quint32 count) { emit newActivitiesCountChanged(count); });
    m_RefreshTimer.setSingleShot(true);
    m_RefreshTimer.setInterval(m_RefreshInterval);

    CActivityID::registerMetaType();

    auto check = [](bool connect_result) {
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    check(connect(&m_RefreshTimer, &QTimer::timeout, this, &CActivities::checkRefresh, Qt::QueuedConnection));
    check(connect(this, &CActivities::triggerCheckRefresh, this, &CActivities::checkRefresh, Qt::QueuedConnection));
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    check(connect(board, &CSwitchBoard::notificationSettingsChanged, this,
                  &CActivities::onNotificationSettingsChanged, Qt::QueuedConnection));
    check(connect(board, &CSwitchBoard::immediateEmailNotificationSettingsChanged, this,
                  &CActivities::onImmediateEmailNotificationSettingsChanged, Qt::QueuedConnection));
    check(connect(board, &CSwitchBoard::dailyEmailNotificationSettingsChanged, this,
                  &CActivities::onDailyEmailNotificationSettingsChanged, Qt::QueuedConnection));
    check(connect(this, &CActivities::newNotifications, board, &CSwitchBoard::newNotifications,
                  Qt::QueuedConnection));
    check(connect(this, &CActivities::cacheUpdated, board, &CSwitchBoard::cacheUpdated, Qt::QueuedConnection));
    check(connect(this, &CActivities::newActivitiesCountChanged, board, &CSwitchBoard::newActivitiesCountChanged,
                  Qt::QueuedConnection));
    check(connect(this, &CActivities::spaceActivitiesChanged, board, &CSwitchBoard::spaceActivitiesChanged,
                  Qt::QueuedConnection));
    // "Today" and the other date labels follow the clock.
    check(connect(board, &CSwitchBoard::systemTimeChanged, this, &CActivities::invalidateLocalDateStrings,
                  Qt::QueuedConnection));
}

CActivities::~CActivities()
{
    // A refresh still running ends first (at its next row once the program
    // stops); one not yet begun finds the program stopping or runs to its
    // end.
    waitForRefreshes();
    {
        QMutexLocker lock(this);
        m_DataCache->setCountNotifier(nullptr);
        m_DataCache->clear();
    }
    m_RefreshTimer.stop();
    delete m_DataCache;
}

CActivities* CActivities::instance()
{
    if (s_ActivitiesInstanceState.load() == 2)
        return nullptr;
    static CActivitiesInstanceHolder holder;
    return s_ActivitiesInstanceState.load() == 1 ? holder.instance : nullptr;
}

bool CActivities::exists()
{
    return s_ActivitiesInstanceState.load() == 1;
}

bool CActivities::isDestroyed()
{
    return s_ActivitiesInstanceState.load() == 2;
}

bool CActivities::isRunnable()
{
    return CTask::s_AppState.load() == 0;
}

// ---- Range management -------------------------------------------------------------------

bool CActivities::updateCache(const QSet<unsigned int>& spaceIDs, JulianDayRange range, bool notifications)
{
    using CF = CActivityDetailCache;
    if (spaceIDs.isEmpty()) {
        klPrintAssert("!spaceIDs.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (range.first > range.second) {
        klPrintAssert("range.first <= range.second", __FILE__, __LINE__);
        return false;
    }

    const CF::CacheFlags kinds = notifications
        ? CF::CacheFlags(CF::CF_Notifications | CF::CF_ImmediateEmailNotifications | CF::CF_DailyEmailNotifications)
        : CF::CacheFlags(CF::CF_Activities | CF::CF_Search);
    const QSet<unsigned int> cached = notifications ? m_DataCache->getSpaceIDs() : m_DataCache->getFetchedSpaceIDs();
    const JulianDayRange current = notifications
        ? maxJulianDayRange({m_DataCache->getFetchedInterval(CF::CF_Notifications),
                             m_DataCache->getFetchedInterval(CF::CF_ImmediateEmailNotifications),
                             m_DataCache->getFetchedInterval(CF::CF_DailyEmailNotifications)})
        : m_DataCache->getFetchedInterval(CF::CF_Activities);

    auto load = [&](const QSet<unsigned int>& ids, const JulianDayRange& days) {
        return notifications ? fetch({}, kNoDays, ids, days) : fetch(ids, days, {}, kNoDays);
    };

    bool ok = true;
    if (current == kNoDays) {
        ok = load(spaceIDs, range);
    } else {
        QSet<unsigned int> newSpaces = spaceIDs;
        newSpaces.subtract(cached);
        const qint64 cMin = current.first;
        const qint64 cMax = current.second;
        if (cMin > cMax) {
            klPrintAssert("cMin <= cMax", __FILE__, __LINE__);
            return false;
        }
        const qint64 first = range.first;
        const qint64 last = range.second;
        auto drop = [&](qint64 a, qint64 b) { m_DataCache->invalidate(cached, JulianDayRange(a, b), kinds, true); };

        JulianDayRange loadRange = range;
        bool cachedNeedLoad = true;
        if (first > cMax || last < cMin || (!notifications && m_DataCache->isSearchDirty())) {
            drop(cMin, cMax);
        } else if (first < cMin) {
            if (last <= cMax) {
                loadRange = JulianDayRange(first, cMin - 1);
                if (last < cMax)
                    drop(last + 1, cMax);
            }
        } else {
            if (last > cMax)
                loadRange = JulianDayRange(cMax + 1, last);
            else
                cachedNeedLoad = false;
            if (first > cMin)
                drop(cMin, first - 1);
            if (last < cMax)
                drop(last + 1, cMax);
        }

        bool loadNew = !newSpaces.isEmpty();
        if (cachedNeedLoad) {
            if (notifications) {
                if (!cached.isEmpty())
                    ok = load(cached, loadRange);
            } else if (spaceIDs.size() == 1 && cached.size() >= 2) {
                // One Space asks for days the others do not have: rather
                // than loading them for all, the others start over later.
                QSet<unsigned int> others = cached;
                others.subtract(spaceIDs);
                m_DataCache->invalidate(others, current, kinds, true);
                m_DataCache->setFetchedSpaceIDs(others, false);
                ok = load(spaceIDs, loadRange);
            } else if (!cached.isEmpty()) {
                ok = load(cached, loadRange);
            }
            if (!ok)
                loadNew = false;
        }
        if (loadNew)
            ok = load(newSpaces, range);
    }

    if (!ok) {
        m_DataCache->clear();
        return false;
    }
    m_DataCache->setNewActivitiesCounts({});
    if (!notifications) {
        m_DataCache->setFetchedInterval(CF::CF_Activities, range);
    } else if (current == kNoDays) {
        m_DataCache->updateFetchedIntervals(kinds);
    } else {
        m_DataCache->setFetchedInterval(CF::CF_Notifications, range);
        m_DataCache->setFetchedInterval(CF::CF_ImmediateEmailNotifications, range);
        m_DataCache->setFetchedInterval(CF::CF_DailyEmailNotifications, range);
    }
    return true;
}

// ---- Loading ----------------------------------------------------------------------------

bool CActivities::fetch(const QSet<unsigned int>& activitySpaceIDs, JulianDayRange activityFetchRange,
                        const QSet<unsigned int>& notificationSpaceIDs, JulianDayRange notificationFetchRange,
                        unsigned int afterLogID)
{
    using CF = CActivityDetailCache;
    if (activitySpaceIDs.isEmpty() && notificationSpaceIDs.isEmpty()) {
        klPrintAssert("!activitySpaceIDs.isEmpty() || !notificationSpaceIDs.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!activitySpaceIDs.isEmpty() && activityFetchRange == kNoDays) {
        klPrintAssert("(activityFetchRange != JulianDayRange(0,0))", __FILE__, __LINE__);
        return false;
    }
    if (!isRunnable())
        return false;

    const bool notificationsOnly = activitySpaceIDs.isEmpty() && activityFetchRange == kNoDays;
    const bool search = !notificationsOnly && isSearch();

    const QSet<CDBLogType::LogType> inAppTypes =
        getTypesForFilter(Filters(CNotificationManager::getNotificationTypes()));
    const QSet<CDBLogType::LogType> immediateTypes =
        getTypesForFilter(Filters(CNotificationManager::getImmediateEmailNotificationTypes()));
    const QSet<CDBLogType::LogType> dailyTypes =
        getTypesForFilter(Filters(CNotificationManager::getDailyEmailNotificationTypes()));
    const bool anyNotificationTypes = !inAppTypes.isEmpty() || !immediateTypes.isEmpty() || !dailyTypes.isEmpty();
    if (notificationsOnly && !anyNotificationTypes)
        return true;

    const QSet<unsigned int> spaces = QSet<unsigned int>(activitySpaceIDs).unite(notificationSpaceIDs);
    JulianDayRange days;
    if (activityFetchRange == kNoDays)
        days = notificationFetchRange;
    else if (notificationFetchRange == kNoDays)
        days = activityFetchRange;
    else
        days = JulianDayRange(qMin(activityFetchRange.first, notificationFetchRange.first),
                              qMax(activityFetchRange.second, notificationFetchRange.second));

    // The search arguments.
    QSet<CDBLogType::LogType> searchTypes;
    QSet<unsigned int> searchSpaceIDs;
    QSet<unsigned int> searchUserIDs;
    QSet<unsigned int> searchAddressIDs;
    QVarLengthArray<QSet<CDBLogType::LogType>, 4> detailTypes;
    QPair<unsigned int, bool> addressIDFilter(0, false);
    QPair<unsigned int, bool> userIDFilter(0, false);
    QPair<CDBLogMetaType::LogMetaType, unsigned long long> metaFilter(CDBLogMetaType::LMT_None, 0);
    if (search) {
        searchTypes = getTypesForFilter(getSearchFilter());
        if (getFileFilterID() != 0)
            searchTypes.subtract(CDBLogType::s_NonFileLogTypes);
        getIDsBySearchTerm(spaces, getSearchTerm(), searchSpaceIDs, searchUserIDs, searchAddressIDs);
        for (int k = 1; k <= 4; ++k) {
            QSet<CDBLogType::LogType> types;
            for (const CDBLogType::LogType type : CDBLogType::logTypesForSearchableDetail(k)) {
                if (searchTypes.isEmpty() || searchTypes.contains(type))
                    types.insert(type);
            }
            detailTypes.append(types);
        }
        switch (getUserFilter()) {
        case SpaceMemberFilter:
            userIDFilter = qMakePair(getUserFilterUserID(), true);
            break;
        case UserAddressFilter:
            addressIDFilter = qMakePair(getUserFilterAddressID(), true);
            break;
        case MyUserFilter:
        case OthersUserFilter: {
            CUserManager* users = CUserManager::instance();
            const unsigned int ownAddressID = users ? users->getSelf().getID() : 0;
            const QSet<quint32> ownUserIDs = users ? users->getUserIDsByAddressID(ownAddressID) : QSet<quint32>();
            if (getUserFilter() == MyUserFilter) {
                searchUserIDs.clear();
                searchAddressIDs.clear();
            } else {
                for (const quint32 id : ownUserIDs)
                    searchUserIDs.remove(id);
                searchAddressIDs.remove(ownAddressID);
            }
            addressIDFilter = qMakePair(ownAddressID, getUserFilter() == MyUserFilter);
            break;
        }
        case NoUserFilter:
            break;
        }
        if (getFileFilterID() != 0)
            metaFilter = qMakePair(CDBLogMetaType::LMT_FileID, static_cast<unsigned long long>(getFileFilterID()));
    }

    const QSet<CDBLogType::LogType>& excluded = CDBLogType::s_ExcludeLogTypes;
    const QSet<CDBLogType::LogType> notificationTypes =
        QSet<CDBLogType::LogType>(inAppTypes).unite(immediateTypes).unite(dailyTypes);

    unsigned int cursor = afterLogID;
    for (;;) {
        CDBQuery query;
        if (notificationsOnly) {
            query = CDBAPI().getLogForNotifications(days.first, days.second, spaces, notificationTypes, excluded,
                                                   true, CDBGlobal::LIMIT_4000, cursor);
        } else if (search) {
            query = CDBAPI().getLogAndSearch(days.first, days.second, spaces, addressIDFilter, userIDFilter,
                                             metaFilter, getSearchTerm(), CDBGlobal::LOC_Anywhere,
                                             Qt::CaseInsensitive, searchSpaceIDs, searchUserIDs, searchAddressIDs,
                                             searchTypes, excluded, detailTypes, true, CDBGlobal::LIMIT_4000,
                                             cursor);
        } else {
            query = CDBAPI().getLog(days.first, days.second, spaces, excluded, true, CDBGlobal::LIMIT_4000, cursor,
                                    afterLogID != 0);
        }

        // Ascending by ID, so the map keeps the order of insertion.
        std::map<unsigned int, QPair<CDBLog, CF::CacheFlags>> collected;
        QList<unsigned int> metaLogIDs;
        int rows = 0;
        while (query.next()) {
            ++rows;
            if (!isRunnable())
                return false;
            CDBLog entry;
            if (!entry.fromQuery(query, false))
                return false;
            // The cursor passes every row read, also one skipped for its
            // type: a full page of unknown types must not be read again.
            cursor = entry.getID();
            const int type = static_cast<int>(entry.getType());
            if (type > kLastLogType)
                continue;
            const bool hit = search && query.valueAsBool(QStringLiteral("Search"), nullptr, true);
            const qint64 day = activityJulianDay(entry);
            CF::CacheFlags kinds;
            if (activitySpaceIDs.contains(entry.getSpaceID()) && dayWithin(day, activityFetchRange))
                kinds = hit ? CF::CacheFlags(CF::CF_Activities | CF::CF_Search) : CF::CacheFlags(CF::CF_Activities);
            if (anyNotificationTypes &&
                (notificationsOnly ||
                 (notificationSpaceIDs.contains(entry.getSpaceID()) && dayWithin(day, notificationFetchRange)))) {
                const CDBLogFlags::LogFlags flags = entry.getFlags();
                if (!flags.testFlag(CDBLogFlags::LF_NotificationShown) && inAppTypes.contains(entry.getType()))
                    kinds |= CF::CF_Notifications;
                if (!flags.testFlag(CDBLogFlags::LF_ImmediateNotificationEmailSent) &&
                    immediateTypes.contains(entry.getType()))
                    kinds |= CF::CF_ImmediateEmailNotifications;
                if (!flags.testFlag(CDBLogFlags::LF_DailyNotificationEmailSent) && dailyTypes.contains(entry.getType()))
                    kinds |= CF::CF_DailyEmailNotifications;
            }
            if (!kinds)
                continue;
            if (type == CDBLogType::LT_None)
                klPrintAssert("false", __FILE__, __LINE__);
            if (type >= CDBLogType::LT_UserInvited && type <= CDBLogType::LT_UserRegEmailChanged)
                metaLogIDs.append(entry.getID());
            collected.emplace(entry.getID(), qMakePair(entry, kinds));
        }
        if (rows == 0)
            break;

        if (!metaLogIDs.isEmpty()) {
            bool ok = false;
            const QList<CDBLogMeta> metas = CDBLogMeta::getEntriesByLogIDs(metaLogIDs, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
            QHash<unsigned int, CDBLog::Metas> byLog;
            for (const CDBLogMeta& meta : metas)
                byLog[meta.getLogID()].insert(meta.getType(), meta);
            for (const unsigned int id : qAsConst(metaLogIDs)) {
                auto it = collected.find(id);
                if (it != collected.end())
                    it->second.first.setMetas(byLog.value(id));
            }
        }

        for (auto& item : collected) {
            if (!isRunnable())
                return false;
            CActivityDetailCache* cache = m_DataCache->get(item.second.first.getSpaceID());
            if (!cache) {
                klPrintAssert("cache", __FILE__, __LINE__);
                return false;
            }
            cache->insert(item.second.first, item.second.second);
        }

        if (rows != kPageSize)
            break;
    }

    if (!notificationsOnly)
        resetSearchDirty();
    if (!activitySpaceIDs.isEmpty()) {
        // A Space without entries on these days is loaded too: it must not
        // be read again as new, and its first entry must be refreshed in.
        for (const unsigned int spaceID : activitySpaceIDs)
            m_DataCache->get(spaceID);
        m_DataCache->setFetchedSpaceIDs(activitySpaceIDs, true);
    }
    return true;
}

QList<CActivityID> CActivities::getActivityIDs(const QSet<unsigned int>& spaceIDs, JulianDayRange range,
                                               unsigned int kind) const
{
    QList<CActivityID> ids;
    const QSet<unsigned int> cached = m_DataCache->getSpaceIDs();
    for (const unsigned int spaceID : spaceIDs) {
        if (!cached.contains(spaceID))
            continue;
        const CActivityDetailCache::GroupCache& groups =
            m_DataCache->get(spaceID)->getGroupCacheByFlag(CActivityDetailCache::CacheFlag(kind));
        for (const auto& slot : groups) {
            for (const ActivityGroup& group : slot) {
                if (dayWithin(group.id.getJulianDay(), range))
                    ids.append(group.id);
            }
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void CActivities::invalidateTempCaches()
{
    m_DataCache->invalidateTempCaches();
}

unsigned int CActivities::newActivitiesCount() const
{
    return m_DataCache->getNewActivitiesCount();
}

void CActivities::resetNewActivitiesCount()
{
    QMutexLocker lock(this);
    m_DataCache->resetNewActivitiesCounts();
}

QString CActivities::getLocalDateString(const QDate& date)
{
    return m_DataCache->getLocalDateString(date);
}

bool CActivities::detailsRequested(const CActivityID& id) const
{
    return m_DataCache->detailsRequested(id);
}

void CActivities::setDetailsRequested(const QList<CActivityID>& ids)
{
    QMutexLocker lock(this);
    m_DataCache->setDetailsRequested(ids);
}

// ---- Search and filters -----------------------------------------------------------------

void CActivities::setSearchTerm(const QString& term)
{
    QMutexLocker lock(this);
    m_DataCache->setSearchTerm(term);
}

void CActivities::setSearchFilterOptions(Filters filters, unsigned int fileID)
{
    QMutexLocker lock(this);
    m_DataCache->setSearchFilterOptions(filters, fileID);
}

void CActivities::setUserFilterOptions(UserFilter filter, unsigned int userID, unsigned int addressID)
{
    QMutexLocker lock(this);
    m_DataCache->setUserFilterOptions(filter, userID, addressID);
}

QString CActivities::getSearchTerm() const { return m_DataCache->getSearchTerm(); }
CActivities::Filters CActivities::getSearchFilter() const { return m_DataCache->getSearchFilter(); }
unsigned int CActivities::getFileFilterID() const { return m_DataCache->getFileFilterID(); }
CActivities::UserFilter CActivities::getUserFilter() const { return m_DataCache->getUserFilter(); }
unsigned int CActivities::getUserFilterUserID() const { return m_DataCache->getUserFilterUserID(); }
unsigned int CActivities::getUserFilterAddressID() const { return m_DataCache->getUserFilterAddressID(); }
bool CActivities::isSearch() const { return m_DataCache->isSearch(); }
bool CActivities::isSearchDirty() const { return m_DataCache->isSearchDirty(); }
void CActivities::resetSearchDirty() { m_DataCache->resetSearchDirty(); }

QSet<CDBLogType::LogType> CActivities::getTypesForFilter(Filters filters)
{
    QSet<CDBLogType::LogType> types;
    for (const FilterType bit :
         {ConflictAndErrorFilter, InvitationAndMemberFilter, FileAndVersionFilter, CommentFilter, PublishFilter}) {
        if (!filters.testFlag(bit))
            continue;
        for (const CDBLogType::LogType type :
             CDBLogType::logTypesByLogCategory(static_cast<CDBLogType::LogCategory>(int(bit))))
            types.insert(type);
    }
    return types;
}

void CActivities::getIDsBySearchTerm(const QSet<unsigned int>& spaceIDs, const QString& term,
                                     QSet<unsigned int>& searchSpaceIDs, QSet<unsigned int>& searchUserIDs,
                                     QSet<unsigned int>& searchAddressIDs)
{
    if (term.isEmpty())
        return;
    auto contains = [&term](const QString& name) { return name.indexOf(term, 0, Qt::CaseInsensitive) != -1; };
    CSpaceManager* manager = CKernel::isSpaceManagerInitialized() ? CKernel::sSpaceManager() : nullptr;
    for (const unsigned int spaceID : spaceIDs) {
        QSharedPointer<CSpace> space =
            manager ? manager->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__) : nullptr;
        if (!space)
            continue;
        if (contains(space->getLocalName()))
            searchSpaceIDs.insert(spaceID);
        QHash<quint32, QPair<QString, quint32>> members;
        const QMap<quint32, CSpaceUser*> users = space->getUsers();
        for (auto it = users.cbegin(); it != users.cend(); ++it) {
            if (it.value())
                members.insert(it.key(), qMakePair(it.value()->getDisplayName(spaceID), it.value()->getAddressID()));
        }
        space->unlockSpace();
        space.reset();
        for (auto it = members.cbegin(); it != members.cend(); ++it) {
            if (contains(it.value().first)) {
                searchUserIDs.insert(it.key());
                searchAddressIDs.insert(it.value().second);
            }
        }
    }
    CUserManager* users = CUserManager::instance();
    if (!users)
        return;
    for (const CUserAddress& address : users->getAllAddressEntries()) {
        if (!searchAddressIDs.contains(address.getID()) && contains(address.getDisplayName()))
            searchAddressIDs.insert(address.getID());
    }
}

QList<QVariant> CActivities::getForApi(const SearchSettings& search, const QSet<unsigned int>& spaceIDs,
                                       const QDateTime& from, const QDateTime& to)
{
    // One holding of the main lock from the settings to the last group
    // read: another client's settings cannot slip in between.
    QMutexLocker lock(this);
    QList<QVariant> result;
    if (spaceIDs.isEmpty()) {
        klPrintAssert("!spaceIDs.isEmpty()", __FILE__, __LINE__);
        return result;
    }
    if (!from.isValid()) {
        klPrintAssert("from.isValid()", __FILE__, __LINE__);
        return result;
    }
    if (!to.isValid()) {
        klPrintAssert("to.isValid()", __FILE__, __LINE__);
        return result;
    }
    m_DataCache->setSearchTerm(search.term);
    m_DataCache->setSearchFilterOptions(search.filters, search.fileID);
    m_DataCache->setUserFilterOptions(search.userFilter, search.userID, search.addressID);
    return getForApi(spaceIDs, from, to);
}

QList<QVariant> CActivities::getForApi(const QSet<unsigned int>& spaceIDs, const QDateTime& from, const QDateTime& to)
{
    using R = CActivityListModel;
    unsigned int count = 0;
    const QList<CModelData> rows = get(spaceIDs, from, to, count);
    QList<QVariant> result;
    for (const CModelData& row : rows) {
        const QVariant typeValue = row.value(R::Type);
        bool converted = false;
        const int type = typeValue.toInt(&converted);
        const CActivityID id = row.value(R::ActivityID).value<CActivityID>();
        const int detailCount = row.value(R::DetailCount).toInt();
        QVariantMap object;
        object.insert(QStringLiteral("type"), logTypeToString(static_cast<CDBLogType::LogType>(converted ? type : 0)));
        object.insert(QStringLiteral("activityId"), id.toString());
        object.insert(QStringLiteral("spaceId"), id.getSpaceID());
        object.insert(QStringLiteral("dateTime"), row.value(R::GroupTimestamp).toDateTime());
        object.insert(QStringLiteral("hasDetails"), detailCount != 0);
        object.insert(QStringLiteral("count"), detailCount);
        object.insert(QStringLiteral("message"), row.value(R::Message).toString());
        object.insert(QStringLiteral("subMessage"), row.value(R::SubMessage).toString());
        result.append(object);
    }
    return result;
}

QVariant CActivities::getDetailsForApi(const QString& activityId)
{
    using R = CActivityListModel;
    QVariantList result;
    for (const CModelData& row : getDetails(CActivityID(activityId))) {
        const CActivityID id = row.value(R::ActivityID).value<CActivityID>();
        QVariantMap object;
        object.insert(QStringLiteral("type"), logTypeToString(row.value(R::Type).value<CDBLogType::LogType>()));
        object.insert(QStringLiteral("activityId"), id.toString());
        object.insert(QStringLiteral("spaceId"), id.getSpaceID());
        object.insert(QStringLiteral("message"), row.value(R::Message).toString());
        object.insert(QStringLiteral("subMessage"), row.value(R::SubMessage).toString());
        result.append(object);
    }
    return result;
}

QVariant CActivities::getMetasForApi(const QString& activityId)
{
    const CActivityID id(activityId);
    const CDBLog entry = getLogEntry(id);
    QVariantMap object;
    // An entry that was not found has no type to name.
    object.insert(QStringLiteral("type"),
                  entry.isEmpty() ? QStringLiteral("none") : logTypeToString(entry.getType()));
    object.insert(QStringLiteral("activityId"), activityId);
    object.insert(QStringLiteral("spaceId"), id.getSpaceID());
    const CDBLog::Metas metas = entry.getMetas();
    for (const CDBLogMetaType::LogMetaType type : metas.uniqueKeys()) {
        QVariantList values;
        // values() of a multi-map gives the latest insertion first; the
        // map's own order is that of its iterators.
        for (auto it = metas.constFind(type); it != metas.constEnd() && it.key() == type; ++it)
            values.append(QVariant::fromValue<quint64>(it.value().getValue()));
        object.insert(logMetaTypeToString(type), values);
    }
    return object;
}

// ---- Refresh ----------------------------------------------------------------------------

static void widenChangedActivityRange(JulianDayRange& range, const JulianDayRange& days)
{
    if (days == kNoDays)
        return;
    if (range == kNoDays)
        range = days;
    else
        range = JulianDayRange(qMin(range.first, days.first), qMax(range.second, days.second));
}

void CActivities::accumulateChangedActivityRange(unsigned int spaceID, const QSet<qint64>& julianDays)
{
    QMutexLocker lock(&m_RefreshMutex);
    for (const qint64 day : julianDays)
        widenChangedActivityRange(m_ChangedRange, JulianDayRange(day, day));
    m_ChangedSpaceIDs.insert(spaceID);
    // A running timer makes the pending check that picks this up.
    if (!m_RefreshTimer.isActive())
        emit triggerCheckRefresh();
}

void CActivities::accumulateChangedActivityRange(unsigned int spaceID, long long julianDay)
{
    accumulateChangedActivityRange(spaceID, QSet<qint64>{julianDay});
}

void CActivities::accumulateChangedActivityDays(unsigned int spaceID, const QSet<qint64>& julianDays)
{
    accumulateChangedActivityRange(spaceID, julianDays);
}

void CActivities::accumulateAddedActivity(unsigned int spaceID, long long julianDay, unsigned int logID)
{
    if (logID == 0) {
        accumulateChangedActivityRange(spaceID, julianDay);
        return;
    }
    QMutexLocker lock(&m_RefreshMutex);
    widenChangedActivityRange(m_AddedRange, JulianDayRange(julianDay, julianDay));
    m_AddedSpaceIDs.insert(spaceID);
    if (m_FirstAddedLogID == 0 || logID < m_FirstAddedLogID)
        m_FirstAddedLogID = logID;
    if (!m_RefreshTimer.isActive())
        emit triggerCheckRefresh();
}

void CActivities::notificationSettingsChanged(bool notification, bool immediateEmail, bool dailyEmail)
{
    if (!notification && !immediateEmail && !dailyEmail)
        return;
    if (!CTask::getTasksMayStart())
        return;
    QMutexLocker lock(&m_RefreshMutex);
    if (notification)
        m_NotificationSettingsChanged = true;
    if (immediateEmail)
        m_ImmediateEmailSettingsChanged = true;
    if (dailyEmail)
        m_DailyEmailSettingsChanged = true;
    if (!m_RefreshTimer.isActive())
        emit triggerCheckRefresh();
}

void CActivities::onNotificationSettingsChanged()
{
    notificationSettingsChanged(true, false, false);
}

void CActivities::onImmediateEmailNotificationSettingsChanged()
{
    notificationSettingsChanged(false, true, false);
}

void CActivities::onDailyEmailNotificationSettingsChanged()
{
    notificationSettingsChanged(false, false, true);
}

void CActivities::waitForRefreshes()
{
    if (!activityRefreshThread.isDestroyed())
        activityRefreshThread()->waitForDone();
}

bool CActivities::refreshPending()
{
    QMutexLocker lock(&m_RefreshMutex);
    return m_RefreshTimer.isActive() || m_ChangedRange != kNoDays || m_AddedRange != kNoDays ||
           m_NotificationSettingsChanged ||
           m_ImmediateEmailSettingsChanged || m_DailyEmailSettingsChanged || m_RefreshesRunning > 0;
}

void CActivities::checkRefresh()
{
    if (!isRunnable())
        return;
    JulianDayRange range = kNoDays;
    QSet<unsigned int> spaceIDs;
    bool notification = false;
    bool immediateEmail = false;
    bool dailyEmail = false;
    unsigned int afterLogID = 0;
    {
        QMutexLocker lock(&m_RefreshMutex);
        if (m_RefreshTimer.isActive())
            m_RefreshTimer.stop();
        // Reports that arrive while a refresh runs wait for it and are
        // taken together by one refresh after it, rather than queueing one
        // refresh each behind it.
        if (m_RefreshesRunning > 0 ||
            (m_LastRefresh.isValid() && !m_LastRefresh.hasExpired(m_RefreshInterval))) {
            m_RefreshTimer.start(m_RefreshInterval);
        } else {
            range = m_ChangedRange;
            spaceIDs = m_ChangedSpaceIDs;
            notification = m_NotificationSettingsChanged;
            immediateEmail = m_ImmediateEmailSettingsChanged;
            dailyEmail = m_DailyEmailSettingsChanged;
            // Days that only gained entries are read from the first new
            // one on; any other change (or a change of settings) in the
            // same refresh reads its days whole, and those days with them.
            const bool onlyAdded = range == kNoDays && !notification && !immediateEmail && !dailyEmail;
            widenChangedActivityRange(range, m_AddedRange);
            spaceIDs.unite(m_AddedSpaceIDs);
            if (onlyAdded)
                afterLogID = m_FirstAddedLogID > 0 ? m_FirstAddedLogID - 1 : 0;
            m_ChangedRange = kNoDays;
            m_ChangedSpaceIDs.clear();
            m_AddedRange = kNoDays;
            m_AddedSpaceIDs.clear();
            m_FirstAddedLogID = 0;
            m_LastRefresh.invalidate();
            m_LastRefresh.start();
        }
    }
    if (!isRunnable())
        return;
    const bool settings = notification || immediateEmail || dailyEmail;
    const bool changes = range != kNoDays && !spaceIDs.isEmpty();
    if (!settings && !changes)
        return;
    // A refresh reads every entry of the changed days, and a folder of
    // thousands of files moved at once makes thousands of them. It runs on
    // the feed's refresh thread, so that this object's own thread (which
    // also serves the local API) goes on answering; readers of the feed
    // wait on the main lock as they always did, refreshes one after the
    // other in the order they were taken.
    {
        QMutexLocker lock(&m_RefreshMutex);
        ++m_RefreshesRunning;
    }
    activityRefreshThread()->start([this, spaceIDs, range, notification, immediateEmail, dailyEmail, settings, changes,
                                    afterLogID]() {
        if (isRunnable()) {
            if (settings)
                checkNotifications(notification, immediateEmail, dailyEmail);
            if (changes)
                refreshCache(spaceIDs, range, afterLogID);
        }
        QMutexLocker lock(&m_RefreshMutex);
        --m_RefreshesRunning;
    });
}

// ---- Notifications -----------------------------------------------------------------------

void CActivities::initNotifications(const QSet<unsigned int>& spaceIDs)
{
    using CF = CActivityDetailCache;
    JulianDayRange range = kNoDays;
    {
        QMutexLocker lock(this);
        if (!updateCache(spaceIDs, kNoDays, true))
            return;
        checkNotifications(true, true, true);
        range = maxJulianDayRange({m_DataCache->getFetchedInterval(CF::CF_Notifications),
                                   m_DataCache->getFetchedInterval(CF::CF_ImmediateEmailNotifications),
                                   m_DataCache->getFetchedInterval(CF::CF_DailyEmailNotifications)});
    }
    if (range != kNoDays)
        emit newNotifications(range);
}

CActivityRowsBySpace CActivities::readNotifications(int kind, int filters, bool withDetails)
{
    QMutexLocker lock(this);
    const CActivityDetailCache::CacheFlag flag = static_cast<CActivityDetailCache::CacheFlag>(kind);
    QSet<unsigned int>& handedOut = m_HandedOutLogIDs[kind];
    handedOut.clear();
    const QSet<CDBLogType::LogType> types = getTypesForFilter(Filters(filters));
    if (types.isEmpty())
        return {};
    const CActivityRowsBySpace rows = m_DataCache->get(types, flag, withDetails);
    // Exactly what the rows stand for; an entry that a refresh brings in
    // after this read waits for the next one.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        for (const unsigned int logID : m_DataCache->get(it.key())->getLogIDs(types, flag))
            handedOut.insert(logID);
    }
    return rows;
}

void CActivities::markNotifications(int kind, int logFlag, int filters)
{
    QMutexLocker lock(this);
    if (filters == 0)
        return;
    const CActivityDetailCache::CacheFlag flag = static_cast<CActivityDetailCache::CacheFlag>(kind);
    const QSet<CDBLogType::LogType> types = getTypesForFilter(Filters(filters));
    if (types.isEmpty()) {
        klPrintAssert("!types.isEmpty()", __FILE__, __LINE__);
        return;
    }
    QSet<unsigned int>& handedOut = m_HandedOutLogIDs[kind];
    QSet<unsigned int> marked;
    for (const unsigned int spaceID : m_DataCache->getSpaceIDs()) {
        for (const unsigned int logID : m_DataCache->get(spaceID)->getLogIDs(types, flag)) {
            if (handedOut.contains(logID))
                marked.insert(logID);
        }
    }
    handedOut.subtract(marked);
    m_DataCache->invalidateLogsAndSetLogFlagInDB(marked, flag, static_cast<CDBLogFlags::LogFlag>(logFlag));
}

CActivityRowsBySpace CActivities::getNotifications(int filters, bool withDetails)
{
    return readNotifications(CActivityDetailCache::CF_Notifications, filters, withDetails);
}

CActivityRowsBySpace CActivities::getImmediateEmailNotifications(int filters, bool withDetails)
{
    return readNotifications(CActivityDetailCache::CF_ImmediateEmailNotifications, filters, withDetails);
}

CActivityRowsBySpace CActivities::getDailyEmailNotifications(int filters, bool withDetails)
{
    return readNotifications(CActivityDetailCache::CF_DailyEmailNotifications, filters, withDetails);
}

void CActivities::invalidateNotificationsAndMarkAsProcessed(int filters)
{
    markNotifications(CActivityDetailCache::CF_Notifications, CDBLogFlags::LF_NotificationShown, filters);
}

void CActivities::invalidateImmediateEmailNotificationsAndMarkAsProcessed(int filters)
{
    markNotifications(CActivityDetailCache::CF_ImmediateEmailNotifications,
                      CDBLogFlags::LF_ImmediateNotificationEmailSent, filters);
}

void CActivities::invalidateDailyEmailNotificationsAndMarkAsProcessed(int filters)
{
    markNotifications(CActivityDetailCache::CF_DailyEmailNotifications, CDBLogFlags::LF_DailyNotificationEmailSent,
                      filters);
}

void CActivities::checkNotifications(bool notification, bool immediateEmail, bool dailyEmail)
{
    using CF = CActivityDetailCache;
    if (!notification && !immediateEmail && !dailyEmail)
        return;
    QMutexLocker lock(this);
    const struct
    {
        bool asked;
        int setting;
        CF::CacheFlag kind;
        CDBLogFlags::LogFlag logFlag;
    } kinds[] = {
        {notification, CNotificationManager::getNotificationTypes(), CF::CF_Notifications,
         CDBLogFlags::LF_NotificationShown},
        {immediateEmail, CNotificationManager::getImmediateEmailNotificationTypes(),
         CF::CF_ImmediateEmailNotifications, CDBLogFlags::LF_ImmediateNotificationEmailSent},
        {dailyEmail, CNotificationManager::getDailyEmailNotificationTypes(), CF::CF_DailyEmailNotifications,
         CDBLogFlags::LF_DailyNotificationEmailSent},
    };
    for (const auto& kind : kinds) {
        if (!kind.asked || kind.setting == All)
            continue;
        QSet<CDBLogType::LogType> unselected = CDBLogType::s_AllLogTypes;
        if (kind.setting != 0)
            unselected.subtract(getTypesForFilter(Filters(kind.setting)));
        if (unselected.isEmpty())
            continue;
        m_DataCache->invalidateAndSetLogFlagInDB(unselected, kind.kind, kind.logFlag, true);
    }
}

void CActivities::refreshCache(QSet<unsigned int> spaceIDs, JulianDayRange changedRange, unsigned int afterLogID)
{
    using CF = CActivityDetailCache;
    if (changedRange == kNoDays)
        return;
    bool loaded = false;
    QSet<unsigned int> refreshed;
    {
        QMutexLocker lock(this);
        invalidateTempCaches();
        const JulianDayRange fetched = m_DataCache->getFetchedInterval(CF::CF_Activities);
        const JulianDayRange feedRange(qMax(changedRange.first, fetched.first),
                                       qMin(changedRange.second, fetched.second));
        const bool notificationsWanted = CNotificationManager::getNotificationTypes() != 0 ||
                                         CNotificationManager::getImmediateEmailNotificationTypes() != 0 ||
                                         CNotificationManager::getDailyEmailNotificationTypes() != 0;
        QSet<unsigned int> feedSpaces = m_DataCache->getFetchedSpaceIDs();
        feedSpaces.intersect(spaceIDs);
        const bool refreshFeed = !feedSpaces.isEmpty() && feedRange.first <= feedRange.second;
        if (refreshFeed || notificationsWanted) {
            // Entries only added: what the cache holds of the days stays.
            if (afterLogID == 0) {
                if (!feedSpaces.isEmpty())
                    m_DataCache->invalidate(feedSpaces, changedRange,
                                            CF::CacheFlags(CF::CF_Activities | CF::CF_Search), false);
                m_DataCache->invalidate(spaceIDs, changedRange,
                                        CF::CacheFlags(CF::CF_Notifications | CF::CF_ImmediateEmailNotifications |
                                                       CF::CF_DailyEmailNotifications),
                                        false);
            }
            QSet<unsigned int> notifySpaces;
            if (notificationsWanted) {
                if (CKernel::isSpaceManagerInitialized()) {
                    for (const quint32 id : CKernel::sSpaceManager()->getNotificationEnabledSpaceIDs())
                        notifySpaces.insert(id);
                }
                notifySpaces.insert(0);
            }
            loaded = fetch(refreshFeed ? feedSpaces : QSet<unsigned int>(), refreshFeed ? feedRange : kNoDays,
                           notifySpaces, notificationsWanted ? changedRange : kNoDays, afterLogID);
            if (!loaded)
                klPrintAssert("updated", __FILE__, __LINE__);
            else if (refreshFeed)
                refreshed = feedSpaces;
            invalidateTempCaches();
            if (notificationsWanted)
                m_DataCache->updateFetchedIntervals(CF::CacheFlags(
                    CF::CF_Notifications | CF::CF_ImmediateEmailNotifications | CF::CF_DailyEmailNotifications));
        }
        m_DataCache->setNewActivitiesCounts(spaceIDs);
    }
    if (loaded) {
        emit cacheUpdated(changedRange);
        emit newNotifications(changedRange);
        // Told once the feed holds the entries, not with the new counts
        // (those are read from the log and may run ahead of it): a reader
        // told now finds them.
        for (const unsigned int spaceID : qAsConst(refreshed))
            emit spaceActivitiesChanged(spaceID);
    }
}

void CActivities::invalidateCache(unsigned int spaceID)
{
    QMutexLocker lock(this);
    if (spaceID == 0) {
        klPrintAssert("id", __FILE__, __LINE__);
        return;
    }
    m_DataCache->invalidate(spaceID);
}

void CActivities::invalidateLocalDateStrings()
{
    QMutexLocker lock(this);
    m_DataCache->invalidateLocalDateStrings({});
}

void CActivities::clear()
{
    QMutexLocker lock(this);
    m_DataCache->clear();
}

// ---- Export -----------------------------------------------------------------------------

namespace {

const QStringList& activityCsvHeader()
{
    static const QStringList header{
        QStringLiteral("Date"),     QStringLiteral("Time"),     QStringLiteral("Type"),
        QStringLiteral("Username"), QStringLiteral("Devicename"), QStringLiteral("Target_Username"),
        QStringLiteral("Detail_1"), QStringLiteral("Detail_2"), QStringLiteral("Detail_3"),
        QStringLiteral("Detail_4"), QStringLiteral("Message"),  QStringLiteral("Sub_Message"),
        QStringLiteral("Metas_JSON")};
    return header;
}

// Adds the metas of the entries to the table, one read for them all.
bool loadActivityCsvMetas(const QList<unsigned int>& logIDs, QHash<unsigned int, CDBLog::Metas>& metas)
{
    if (logIDs.isEmpty())
        return true;
    bool ok = false;
    const QList<CDBLogMeta> read = CDBLogMeta::getEntriesByLogIDs(logIDs, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    for (const CDBLogMeta& meta : read)
        metas[meta.getLogID()].insert(meta.getType(), meta);
    return true;
}

// The view the list reads: the search results while a search is set.
CActivityDetailCache::CacheFlag activitiesViewOf(bool searching)
{
    return searching ? CActivityDetailCache::CF_Search : CActivityDetailCache::CF_Activities;
}

} // namespace

bool CActivities::exportSpaceActivities(quint32 spaceID, qint64 firstJulianDay, qint64 lastJulianDay,
                                        QIODevice* device)
{
    return exportSpaceActivities(spaceID, JulianDayRange(firstJulianDay, lastJulianDay), device);
}

bool CActivities::exportSpaceActivities(quint32 spaceID, JulianDayRange range, const QString& filePathAndName)
{
    if (filePathAndName.isEmpty()) {
        klPrintAssert("!filePathAndName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    QFile file(filePathAndName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = exportSpaceActivities(spaceID, range, &file);
    file.close();
    return written;
}

bool CActivities::exportSpaceActivities(quint32 spaceID, JulianDayRange range, QIODevice* target)
{
    if (spaceID == 0) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return false;
    }
    if (range == kNoDays) {
        klPrintAssert("(range != JulianDayRange(0, 0))", __FILE__, __LINE__);
        return false;
    }
    if (!target) {
        klPrintAssert("target", __FILE__, __LINE__);
        return false;
    }
    CSpaceManager* manager = CKernel::isSpaceManagerInitialized() ? CKernel::sSpaceManager() : nullptr;
    // No Space lock: callers may hold it already (the archive export), and
    // each getter takes it for its read.
    QSharedPointer<CSpace> space =
        manager ? manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : nullptr;
    if (!space)
        return false;
    if (!CRightMap::isAdmin(space->getLocalUserRights(true))) {
        klPrintAssert("CRightMap::isAdmin(space->getLocalUserRights())", __FILE__, __LINE__);
        return false;
    }
    const SpaceData spaceData(*space, true);
    space.reset();
    CUserManager* users = CUserManager::instance();
    const QMap<unsigned int, CUserAddress> addressBook = users ? users->getAddressBook() : QMap<unsigned int, CUserAddress>();
    const QString dateFormat = CDateTimeHelper::getDateFormatString(QLocale::ShortFormat, true, false);
    const QString timeFormat = CDateTimeHelper::getTimeFormatString(QLocale::ShortFormat, true, false);
    const QLocale locale = CFormatsLocale::locale();

    qint64 lastDay = 0;
    unsigned int lastTime = 0;
    unsigned int lastID = 0;
    bool headerWritten = false;
    for (;;) {
        CDBQuery query = CDBAPI().getLogAndDetailsOrderedByTimestamp(range.first, range.second, spaceID,
                                                                     CDBGlobal::LIMIT_4000, lastDay, lastTime, lastID);
        QHash<unsigned int, CDBLog::Metas> metas;
        QList<unsigned int> batch;
        int rows = 0;
        while (query.next()) {
            ++rows;
            if (!isRunnable())
                return false;
            batch.append(query.valueAsUInt(QStringLiteral("ID"), nullptr, true));
            if (batch.size() == CActivityDataCache::kSliceSize) {
                if (!loadActivityCsvMetas(batch, metas)) {
                    klPrintAssert("ok", __FILE__, __LINE__);
                    return false;
                }
                batch.clear();
            }
        }
        if (rows == 0)
            return true;
        if (!loadActivityCsvMetas(batch, metas)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (!query.beforeFirst()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }

        QList<QStringList> page;
        while (query.next()) {
            if (!isRunnable())
                return false;
            lastDay = query.valueAsLongLong(QStringLiteral("Date"), nullptr, true);
            lastTime = query.valueAsUInt(QStringLiteral("Time"), nullptr, true);
            lastID = query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
            CDBLog entry;
            if (!entry.fromQuery(query, true))
                return false;
            if (static_cast<int>(entry.getType()) > kLastLogType)
                continue;
            const QString actor = entry.getUserID() != 0
                ? spaceData.userDisplayNames.value(entry.getUserID())
                : addressBook.value(entry.getAddressID()).getDisplayName();
            const QString device = entry.getUserID() != 0 && entry.getDeviceID() != 0
                ? spaceData.userDeviceNames.value(qMakePair(entry.getUserID(), entry.getDeviceID()))
                : QString();
            QString targetName;
            QString metasJson;
            const auto found = metas.constFind(entry.getID());
            if (found != metas.constEnd()) {
                entry.setMetas(found.value());
                targetName = activityTargetUserName(&addressBook, &spaceData, entry);
                metasJson = logMetasToJSON(found.value());
            }
            const QPair<QString, QString> texts = detailMessage(&addressBook, &spaceData, entry, 1, actor);
            const QDateTime local = entry.getTimestamp().toLocalTime();
            page.append(QStringList{locale.toString(local.date(), dateFormat), locale.toString(local.time(), timeFormat),
                                    logTypeToString(entry.getType()), actor, device, targetName,
                                    entry.getDetail(0).getDetail(), entry.getDetail(1).getDetail(),
                                    entry.getDetail(2).getDetail(), entry.getDetail(3).getDetail(), texts.first,
                                    texts.second, metasJson});
        }
        // A page whose entries were all skipped for their type has nothing
        // to write; the export goes on with the next one.
        if (!page.isEmpty()) {
            const QString separator = CKernel::sSettings() ? CKernel::sSettings()->getCsvSeparator() : QStringLiteral(",");
            if (!writeCSV(target, page, separator, headerWritten ? QStringList() : activityCsvHeader(), QStringList())) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
            headerWritten = true;
        }
        if (rows != kPageSize)
            return true;
    }
}

bool CActivities::writeCSV(QIODevice* target, const QList<QStringList>& data, const QString& separator,
                           const QStringList& header, const QStringList& footer)
{
    if (!target) {
        klPrintAssert("target", __FILE__, __LINE__);
        return false;
    }
    if (data.isEmpty()) {
        klPrintAssert("!data.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    CCsvWriter writer(target, separator, CCsvWriter::Q_Always);
    if (!header.isEmpty() && !writer.writeRow(header))
        return false;
    if (!writer.writeRows(data))
        return false;
    return footer.isEmpty() || writer.writeRow(footer);
}

// ---- Rows ------------------------------------------------------------------------------

const QString CActivities::AIUK_User = QStringLiteral("ic_activ_user");
const QString CActivities::AIUK_UserGroup = QStringLiteral("ic_activ_group");
const QString CActivities::AIUK_SpaceDelete = QStringLiteral("ic_space_delete");
const QString CActivities::AIUK_Key = QStringLiteral("ic_flaeche_key");
const QString CActivities::AIUK_Invite = QStringLiteral("ic_kontext_invite");
const QString CActivities::AIUK_Comment = QStringLiteral("ic_kontext_comment");
const QString CActivities::AIUK_File = QStringLiteral("icon_file_type_default");
const QString CActivities::AIUK_Trash = QStringLiteral("ic_kontext_trash");
const QString CActivities::AIUK_Folder = QStringLiteral("ic_folder");
const QString CActivities::AIUK_Error = QStringLiteral("ic_alert");
const QString CActivities::AIUK_Publish = QStringLiteral("ic_kontext_link");
const QString CActivities::AIUK_Mail = QStringLiteral("envelope");
const QString CActivities::AIUK_Setting = QStringLiteral("ic_bar_gear");

QString CActivities::getIconName(CDBLogType::LogType type, int count)
{
    using L = CDBLogType;
    const int value = static_cast<int>(type);
    if (value == L::LT_None) {
        klPrintAssert("false", __FILE__, __LINE__);
        return QString();
    }
    if (value < 0 || value > kLastLogType)
        return QString();
    if (value >= L::LT_UserInvited && value <= L::LT_UserRegEmailChanged)
        return count > 1 ? AIUK_UserGroup : AIUK_User;
    switch (type) {
    case L::LT_SpaceDeletedOnServer:
    case L::LT_SpaceUnDeletedOnServer:
        return AIUK_SpaceDelete;
    case L::LT_ServerAccessSent:
    case L::LT_ServerAccessFailedToSend:
    case L::LT_ServerAccessReceived:
    case L::LT_ServerAccessDeleted:
        return AIUK_Key;
    case L::LT_InvitationSent:
    case L::LT_InvitationFailed:
    case L::LT_InvitationDeclined:
    case L::LT_InvitationReceived:
        return AIUK_Invite;
    case L::LT_CommentCreated:
    case L::LT_CommentDeleted:
    case L::LT_SpaceCommentCreated:
    case L::LT_SpaceCommentDeleted:
        return AIUK_Comment;
    case L::LT_FileAdded:
    case L::LT_FileRenamed:
    case L::LT_FileMoved:
    case L::LT_FileDeleted:
    case L::LT_FileChanged:
    case L::LT_FileCurrentVersionChanged:
    case L::LT_VersionAdded:
    case L::LT_VersionDeleted:
    case L::LT_VersionExpired:
    case L::LT_VersionExported:
    case L::LT_FileDocumentDateChanged:
    case L::LT_FileDeleteBlockerChanged:
        return AIUK_File;
    case L::LT_FileTrashed:
    case L::LT_FileUntrashed:
    case L::LT_FolderTrashed:
    case L::LT_FolderUntrashed:
        return AIUK_Trash;
    case L::LT_FolderAdded:
    case L::LT_FolderRenamed:
    case L::LT_FolderMoved:
    case L::LT_FolderDeleted:
    case L::LT_FolderChanged:
        return AIUK_Folder;
    case L::LT_FileNameConflict:
    case L::LT_FileNameConflictResolved:
    case L::LT_FilePathInvalid:
    case L::LT_FilePathInvalidResolved:
    case L::LT_VersionConflict:
    case L::LT_VersionConflictResolved:
    case L::LT_WorkingDirFull:
    case L::LT_RunningOutOfDiskSpace:
    case L::LT_NoDiskFreeSpace:
    case L::LT_TemporaryError:
    case L::LT_DailyEmailQuotaExceeded:
    case L::LT_SpaceRecoveryRequired:
    case L::LT_ActivityAutoExportFailed:
    case L::LT_ReadConfirmationAutoExportFailed:
        return AIUK_Error;
    case L::LT_VersionPublished:
    case L::LT_VersionUnpublished:
    case L::LT_VersionPublishMetaChanged:
    case L::LT_InboxCreated:
    case L::LT_InboxDeleted:
    case L::LT_InboxChanged:
        return AIUK_Publish;
    case L::LT_EmailNotificationSent:
    case L::LT_EmailNotificationFailedToSend:
        return AIUK_Mail;
    default:
        return AIUK_Setting;
    }
}

QList<CModelData> CActivities::get(const QSet<unsigned int>& spaceIDs, const QDateTime& from, const QDateTime& to,
                                   unsigned int& count)
{
    QMutexLocker lock(this);
    count = 0;
    if (spaceIDs.isEmpty()) {
        klPrintAssert("!spaceIDs.isEmpty()", __FILE__, __LINE__);
        return {};
    }
    if (!from.isValid()) {
        klPrintAssert("from.isValid()", __FILE__, __LINE__);
        return {};
    }
    if (!to.isValid()) {
        klPrintAssert("to.isValid()", __FILE__, __LINE__);
        return {};
    }
    invalidateTempCaches();
    if (!updateCache(spaceIDs, JulianDayRange(from.date().toJulianDay(), to.date().toJulianDay()), false))
        return {};
    const CActivityDetailCache::CacheFlag kind = activitiesViewOf(isSearch());
    QList<CModelData> rows;
    for (const unsigned int spaceID : spaceIDs) {
        if (!isRunnable()) {
            count = 0;
            return {};
        }
        rows.append(m_DataCache->get(spaceID)->get(m_DataCache->getAddressBookCache(), from, to, kind, count));
    }
    invalidateTempCaches();
    return rows;
}

CModelData CActivities::get(const CActivityID& activityID)
{
    QMutexLocker lock(this);
    if (!activityID.isValid()) {
        klPrintAssert("activityID.isValid()", __FILE__, __LINE__);
        return CModelData();
    }
    const CActivityDetailCache::CacheFlag kind = activitiesViewOf(isSearch());
    return m_DataCache->get(activityID.getSpaceID())->get(m_DataCache->getAddressBookCache(), activityID, kind);
}

QList<CModelData> CActivities::getDetails(const CActivityID& activityID)
{
    QMutexLocker lock(this);
    if (!activityID.isValid()) {
        klPrintAssert("activityID.isValid()", __FILE__, __LINE__);
        return {};
    }
    const CActivityDetailCache::CacheFlag kind = activitiesViewOf(isSearch());
    // An open group whose Space was deleted, or whose day left the cache, has
    // no details any more; the list drops it as stale.
    if (!m_DataCache->containsActivity(activityID, kind))
        return {};
    if (!m_DataCache->updateLogDetailsAndMetas(activityID.getSpaceID(), activityID.getType(),
                                               activityID.getJulianDay(), activityID.getAddressID(),
                                               activityID.getUserID(), kind)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return {};
    }
    return m_DataCache->get(activityID.getSpaceID())->getDetails(m_DataCache->getAddressBookCache(), activityID, kind);
}

QList<CActivityID> CActivities::getDetailActivityIDs(const CActivityID& activityID)
{
    QMutexLocker lock(this);
    if (!activityID.isValid()) {
        klPrintAssert("activityID.isValid()", __FILE__, __LINE__);
        return {};
    }
    const CActivityDetailCache::CacheFlag kind = activitiesViewOf(isSearch());
    return m_DataCache->get(activityID.getSpaceID())->getDetailActivityIDs(activityID, kind);
}

CDBLog CActivities::getLogEntry(const CActivityID& activityID)
{
    QMutexLocker lock(this);
    if (!activityID.isValid()) {
        klPrintAssert("activityID.isValid()", __FILE__, __LINE__);
        return CDBLog::s_Empty;
    }
    const CActivityDetailCache::CacheFlag kind = activitiesViewOf(isSearch());
    // A row still shown after its Space was deleted, or after its day left
    // the cache, names an activity that is gone: no entry, and no fault.
    if (!m_DataCache->containsActivity(activityID, kind))
        return CDBLog::s_Empty;
    if (!m_DataCache->updateLogDetailsAndMetas(activityID.getSpaceID(), activityID.getType(),
                                               activityID.getJulianDay(), activityID.getAddressID(),
                                               activityID.getUserID(), kind)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return CDBLog::s_Empty;
    }
    return m_DataCache->get(activityID.getSpaceID())->getLogEntry(activityID, kind);
}

namespace {

// 1 when row a goes first by the role in the sort order, -1 when b does, 0
// for equal values.
int activityRowRoleOrder(const CActivityRow& a, const CActivityRow& b, int role, Qt::SortOrder order)
{
    const QVariant left = a.value(role);
    const QVariant right = b.value(role);
    if (left == right)
        return 0;
    const bool before = order == Qt::AscendingOrder ? CVariantHelper::lessThan(left, right)
                                                    : CVariantHelper::greaterThan(left, right);
    return before ? 1 : -1;
}

} // namespace

bool CActivities::comparator(const CActivityRow& a, const CActivityRow& b, int role, Qt::SortOrder order)
{
    using R = CActivityListModel;
    const CActivityID ida = a.value(R::ActivityID).value<CActivityID>();
    const CActivityID idb = b.value(R::ActivityID).value<CActivityID>();
    const bool detailA = ida.getLogID() != 0;
    const bool detailB = idb.getLogID() != 0;

    // By a role; when the values are equal, messages fall back to the Space
    // name, and everything at last to the IDs, so the order is total.
    auto byRole = [&](int r) {
        const int decided = activityRowRoleOrder(a, b, r, order);
        if (decided != 0)
            return decided > 0;
        if (role == R::Message) {
            const int bySpace = activityRowRoleOrder(a, b, R::SpaceName, order);
            if (bySpace != 0)
                return bySpace > 0;
        }
        return ida < idb;
    };
    const int groupRole = role == R::Message ? int(R::GroupMessage) : int(R::GroupTimestamp);

    const bool sameGroup = ida.activity() == idb.activity();
    if (sameGroup) {
        if (detailA != detailB)
            return !detailA;
        if (!detailA)
            return byRole(groupRole);
        return byRole(role);
    }
    if (ida.getJulianDay() != idb.getJulianDay()) {
        if (role == R::Timestamp || role == R::GroupTimestamp)
            return order == Qt::AscendingOrder ? ida.getJulianDay() < idb.getJulianDay()
                                               : ida.getJulianDay() > idb.getJulianDay();
        return ida.getJulianDay() > idb.getJulianDay();
    }
    if (detailA || detailB)
        return byRole(groupRole);
    return byRole(role);
}
