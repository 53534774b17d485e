#include "models/CActivityListModel.h"

#include "core/CActivities.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStopwatch.h"
#include "models/CActivityModelDataFetcher.h"
#include "models/CFetchKeyMetaTypes.h"
#include "models/CModelDataFetcherController.h"

#include <QQmlEngine>

#include <algorithm>

CActivityListModel::CActivityListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                                       QObject* parent)
    : CDataListModel(scope, mkRoles<CActivityListModel>("Role", scope),
                     CModelDataFetcherController::registerFetcher(new CActivityModelDataFetcher()), NumericalDesc,
                     sortSettingsID, QVariant(), parent)
{
    registerFetchKeyMetaTypes();
    qRegisterMetaType<CTransferActivityListModel::Mode>("CTransferActivityListModel::Mode");
    const QDateTime now = currentDateTime();
    m_MinActivityViewDateTime = intervalStart(now.date(), viewIntervalDays());
    m_MaxActivityViewDateTime = now;
    m_MinActivityDateTime = QDateTime(QDate(2012, 1, 1), QTime(0, 0), Qt::LocalTime);

    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        const bool connected =
            connect(board, &CSwitchBoard::settingChanged, this, &CActivityListModel::onSettingChanged) &&
            connect(board, &CSwitchBoard::settingsReset, this, &CActivityListModel::onSettingsReset) &&
            connect(board, &CSwitchBoard::cacheUpdated, this, &CActivityListModel::onCacheUpdated) &&
            connect(board, &CSwitchBoard::doSpaceModified, this, &CActivityListModel::onSpaceModified) &&
            connect(board, &CSwitchBoard::doSpaceManagerInitialized, this,
                    &CActivityListModel::onSpacesRead) &&
            connect(board, &CSwitchBoard::doSpaceAdded, this, &CActivityListModel::refreshWhenSpaceSetChanged) &&
            connect(board, &CSwitchBoard::doSpaceDeleted, this, &CActivityListModel::refreshWhenSpaceSetChanged) &&
            connect(board, &CSwitchBoard::newActivitiesCountChanged, this,
                    &CActivityListModel::newActivitiesCountChanged);
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    if (!QMetaType::hasRegisteredComparators<CActivityPartialFetchID>())
        CActivityPartialFetchID::registerMetaType();
}

CActivityListModel::~CActivityListModel() = default;

void CActivityListModel::registerQmlTypes()
{
    registerFetchKeyMetaTypes();
    qRegisterMetaType<CTransferActivityListModel::Mode>("CTransferActivityListModel::Mode");
    qmlRegisterUncreatableType<CActivityListModel>("com.keldarine.activitylistmodel", 1, 0, "ActivityListModel",
                                                   QStringLiteral("Error! Can't create type ActivityListModel!"));
}

// ---- Clock ---------------------------------------------------------------------------------

static CActivityListModel::Clock& activityListClock()
{
    static CActivityListModel::Clock s_Clock;
    return s_Clock;
}

CActivityListModel::Clock CActivityListModel::setClock(Clock clock)
{
    Clock previous = std::move(activityListClock());
    activityListClock() = std::move(clock);
    return previous;
}

QDateTime CActivityListModel::currentDateTime()
{
    if (const Clock& clock = activityListClock())
        return clock().toLocalTime();
    return QDateTime::fromMSecsSinceEpoch(CStopwatch::now(), Qt::LocalTime);
}

// ---- Properties -----------------------------------------------------------------------------

uint CActivityListModel::newActivitiesCount() const
{
    if (!CActivities::isInitialized())
        return 0;
    CActivities* feed = CActivities::instance();
    return feed ? feed->newActivitiesCount() : 0;
}

void CActivityListModel::setActivityResultCount(uint count)
{
    m_ActivityResultCount = count;
    emit activityResultCountChanged(count);
}

// Each subject of the list: a new value empties the list; the view refreshes
// once it has set all it needs.
#define KL_ACTIVITY_SUBJECT_SETTER(setter, member, type, signal) \
    void CActivityListModel::setter(type value)                   \
    {                                                             \
        if (member == value)                                      \
            return;                                               \
        clear();                                                  \
        member = value;                                           \
        emit signal(member);                                      \
    }

KL_ACTIVITY_SUBJECT_SETTER(setSpaceID, m_SpaceID, uint, spaceIDChanged)
KL_ACTIVITY_SUBJECT_SETTER(setUserID, m_UserID, uint, userIDChanged)
KL_ACTIVITY_SUBJECT_SETTER(setAddressID, m_AddressID, uint, addressIDChanged)
KL_ACTIVITY_SUBJECT_SETTER(setFileID, m_FileID, uint, fileIDChanged)
KL_ACTIVITY_SUBJECT_SETTER(setSpaceName, m_SpaceName, const QString&, spaceNameChanged)
KL_ACTIVITY_SUBJECT_SETTER(setFilePath, m_FilePath, const QString&, filePathChanged)
KL_ACTIVITY_SUBJECT_SETTER(setFileName, m_FileName, const QString&, fileNameChanged)

#undef KL_ACTIVITY_SUBJECT_SETTER

void CActivityListModel::setMode(CTransferActivityListModel::Mode mode)
{
    if (mode == m_Mode)
        return;
    m_OpenActivities.clear();
    clear();
    m_Mode = mode;
    const QDateTime firstDay(QDate(2012, 1, 1), QTime(0, 0), Qt::LocalTime);
    switch (mode) {
    case CTransferActivityListModel::Global:
        m_SearchFilter = NoFilter;
        m_AdditionalFilter = NoUserFilter;
        setMinActivityDateTime(firstDay);
        resetActivityViewInterval();
        break;
    case CTransferActivityListModel::SingleSpace:
    case CTransferActivityListModel::SingleSpaceUnViewed:
    case CTransferActivityListModel::File:
        m_SearchFilter = mode == CTransferActivityListModel::File ? FileAndVersionFilter : NoFilter;
        m_AdditionalFilter = NoUserFilter;
        setMinActivityDateTime(m_MinActivityViewDateTime);
        break;
    case CTransferActivityListModel::SpaceMember:
        m_SearchFilter = NoFilter;
        m_AdditionalFilter = SpaceMemberFilter;
        setMinActivityDateTime(m_MinActivityViewDateTime);
        emit minActivityViewDateTimeChanged(m_MinActivityViewDateTime);
        break;
    case CTransferActivityListModel::User:
        m_SearchFilter = NoFilter;
        m_AdditionalFilter = UserAddressFilter;
        m_MinActivityViewDateTime = firstDay;
        setMinActivityDateTime(firstDay);
        emit minActivityViewDateTimeChanged(m_MinActivityViewDateTime);
        break;
    }
    emit modeChanged(m_Mode);
}

void CActivityListModel::setMinActivityDateTime(const QDateTime& dt)
{
    m_MinActivityDateTime = dt;
    emit minActivityDateTimeChanged(dt);
}

// ---- Item model -------------------------------------------------------------------------------

QVariant CActivityListModel::data(const QModelIndex& index, int role) const
{
    // The view's sections are days.
    if (role == Section && index.isValid() && index.row() >= 0 && index.row() < m_FilteredData.size())
        return m_FilteredData.at(index.row()).value(DateSectionString);
    return CDataListModel::data(index, role);
}

void CActivityListModel::clear()
{
    CDataListModel::clear();
    setActivityResultCount(0);
}

// ---- Fetch keys -----------------------------------------------------------------------------

CActivityFetchKey CActivityListModel::mkCurrentFetchKey()
{
    switch (m_Mode) {
    case CTransferActivityListModel::SingleSpace:
        return mkFetchKey(CActivityFetchKey::SingleSpaceFetch, m_SpaceID, 0, 0, 0);
    case CTransferActivityListModel::SingleSpaceUnViewed:
        return mkFetchKey(CActivityFetchKey::SingleSpaceUnViewedFetch, m_SpaceID, 0, 0, 0);
    case CTransferActivityListModel::SpaceMember:
        return mkFetchKey(CActivityFetchKey::SpaceMemberFetch, m_SpaceID, m_UserID, m_AddressID, 0);
    case CTransferActivityListModel::User:
        return mkFetchKey(CActivityFetchKey::UserFetch, 0, 0, m_AddressID, 0);
    case CTransferActivityListModel::File:
        return mkFetchKey(CActivityFetchKey::FileFetch, m_SpaceID, 0, 0, m_FileID);
    case CTransferActivityListModel::Global:
    default:
        return mkFetchKey(CActivityFetchKey::GlobalFetch, 0, 0, 0, 0);
    }
}

// The Space's last view time; false for a Space that does not exist.
static bool activitySpaceLastViewTime(uint spaceID, QDateTime& lastViewTime)
{
    if (spaceID == 0 || !CSpaceManager::exists() || CSpaceManager::isDestroyed())
        return false;
    const CSpaceUnlockingPointer space(
        CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__));
    if (!space)
        return false;
    lastViewTime = space->getLastViewTime();
    return true;
}

CActivityFetchKey CActivityListModel::mkFetchKey(CActivityFetchKey::ActivityFetchMode fetchMode, uint spaceID,
                                                 uint userID, uint addressID, uint fileID)
{
    CActivityFetchKey key;
    if (fetchMode == CActivityFetchKey::SingleSpaceUnViewedFetch) {
        QDateTime lastViewTime;
        if (!activitySpaceLastViewTime(spaceID, lastViewTime)) {
            klPrintAssert("space", __FILE__, __LINE__);
            return CActivityFetchKey();
        }
        key.minDateTime = lastViewTime.toUTC();
        key.maxDateTime = currentDateTime().toUTC();
    } else {
        // A view that ends today fetches up to the moment of the fetch.
        const QDateTime now = currentDateTime();
        if (m_MaxActivityViewDateTime.date() == now.date())
            m_MaxActivityViewDateTime.setTime(now.time());
        key.minDateTime = m_MinActivityViewDateTime.toUTC();
        key.maxDateTime = m_MaxActivityViewDateTime.toUTC();
    }

    // A group opened twice stands twice in the set (one close removes both),
    // but the fetcher appends the detail rows once per listed ID: list each
    // once, or the list would get two rows of one ID.
    const QList<CActivityID> open = spaceID != 0 ? m_OpenActivities.values(spaceID) : m_OpenActivities.values();
    for (const CActivityID& id : open) {
        if (!key.idsToFetchDetails.contains(id))
            key.idsToFetchDetails.append(id);
    }

    key.fetchMode = fetchMode;
    key.spaceID = spaceID;
    key.userID = userID;
    key.addressID = addressID;
    key.fileID = fileID;
    key.searchTerm = m_SearchString;
    key.searchFilter = quint32(m_SearchFilter);
    key.searchUserFilter = m_AdditionalFilter;
    if (fetchMode == CActivityFetchKey::SingleSpaceFetch && spaceID == 0)
        klPrintAssert("(fetchMode != SingleSpaceFetch) || (sID != 0)", __FILE__, __LINE__);
    return key;
}

// ---- Fetching ---------------------------------------------------------------------------------

void CActivityListModel::init()
{
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        const auto type = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
        const bool dateConnected =
            connect(board, &CSwitchBoard::currentDateChanged, this, &CActivityListModel::onCurrentDateChanged, type);
        const bool timeConnected =
            connect(board, &CSwitchBoard::systemTimeChanged, this, &CActivityListModel::onSystemTimeChanged, type);
        // A second init finds both connected already; that is no failure.
        Q_UNUSED(dateConnected)
        Q_UNUSED(timeConnected)
    }
    refresh();
}

void CActivityListModel::refresh()
{
    CDataListModel::refresh(QVariant::fromValue(mkCurrentFetchKey()));
}

void CActivityListModel::refreshThrottled()
{
    CDataListModel::refreshThrottled(QVariant::fromValue(mkCurrentFetchKey()));
}

void CActivityListModel::refreshThrottled(const QList<QVariant>& ids)
{
    CFetchRequest request(CFetchInfo::PartialFetch);
    request.setKey(m_Key);
    request.setPartialFetchIDs(ids);
    CDataListModel::refreshThrottled(request);
}

bool CActivityListModel::onNewData(CFetchResult fetchResult)
{
    if (!CDataListModel::onNewData(fetchResult))
        return false;
    if (fetchResult.fetchType() != CFetchInfo::FullFetch)
        return true;
    const QVariant unknown = fetchResult.fetchResultProperty(CActivityModelDataFetcher::UnknownActivityIDs);
    ActivityIDSet unknownIDs;
    if (unknown.canConvert<ActivityIDSet>())
        unknownIDs = unknown.value<ActivityIDSet>();
    else
        klPrintAssert("fetchResult.fetchResultProperty(UnknownActivityIDs).canConvert<ActivityIDSet>()", __FILE__,
                      __LINE__);
    for (const CActivityID& id : qAsConst(unknownIDs)) {
        if (m_OpenActivities.contains(id.getSpaceID(), id)) {
            KL_WARNING << "stale open activity" << id.toString();
            m_OpenActivities.remove(id.getSpaceID(), id);
        }
    }
    m_FetchedSpaceIDs =
        fetchResult.fetchResultProperty(CActivityModelDataFetcher::FetchedSpaceIDs).value<QSet<unsigned int>>();
    setActivityResultCount(fetchResult.fetchResultProperty(CActivityModelDataFetcher::ActivityCount).toUInt());
    return true;
}

void CActivityListModel::onStartSearch()
{
    QString oldTerm;
    int oldFilter = 0;
    int oldUserFilter = 0;
    if (m_Key.isValid() && m_Key.canConvert<CActivityFetchKey>()) {
        const CActivityFetchKey old = m_Key.value<CActivityFetchKey>();
        oldTerm = old.searchTerm;
        oldFilter = int(old.searchFilter);
        oldUserFilter = old.searchUserFilter;
    }
    if (oldTerm == m_SearchString && oldFilter == m_SearchFilter && oldUserFilter == m_AdditionalFilter)
        return;
    m_OpenActivities.clear();
    // Entering or leaving a search empties the list at once; one search to
    // another keeps the rows until the new ones come.
    const bool noSearchBefore = oldTerm.isEmpty() && oldFilter == 0 && oldUserFilter == 0;
    const bool noSearchNow = m_SearchString.isEmpty() && m_SearchFilter == 0 && m_AdditionalFilter == 0;
    if (noSearchBefore || noSearchNow)
        clear();
    refresh();
}

void CActivityListModel::onCacheUpdated(JulianDayRange updatedRange)
{
    if (!m_Key.isValid() || !m_Key.canConvert<CActivityFetchKey>())
        return;
    const CActivityFetchKey old = m_Key.value<CActivityFetchKey>();
    const JulianDayRange shown = getFetchRange(old.fetchMode, old.spaceID);
    if (qMax(updatedRange.first, shown.first) > qMin(updatedRange.second, shown.second))
        return;
    CDataListModel::refresh(
        QVariant::fromValue(mkFetchKey(old.fetchMode, old.spaceID, old.userID, old.addressID, old.fileID)));
}

bool CActivityListModel::readsAllSpaces() const
{
    return m_Mode == CTransferActivityListModel::Global || m_Mode == CTransferActivityListModel::User ||
           int(m_Mode) > int(CTransferActivityListModel::File);
}

void CActivityListModel::onSpacesRead()
{
    // A fetch made before the start-up read the Spaces was not answered (a
    // Global list), or asked for a Space not known then: at once, not held
    // back behind that unanswered one. A list that never fetched waits
    // until it is asked, and so does one waiting for its Space.
    if (m_Key.isValid() && (readsAllSpaces() || m_SpaceID != 0))
        refresh();
}

void CActivityListModel::refreshWhenSpaceSetChanged(uint spaceID)
{
    if (!readsAllSpaces() || !m_Key.isValid())
        return;
    // The Spaces the list reads are those the fetcher reads: a Space that
    // came, went, was archived or taken back changes what the list shows. A
    // deleted Space is still found by its ID for a while, but is no longer
    // read; asking the same list the fetcher asks keeps the two alike.
    bool read = false;
    if (CSpaceManager::exists() && !CSpaceManager::isDestroyed())
        read = CSpaceManager::instance()->getAllNonArchivedSpaceIDs().contains(spaceID);
    if (read != m_FetchedSpaceIDs.contains(spaceID))
        refreshThrottled();
}

void CActivityListModel::onSpaceModified(uint spaceID)
{
    if (!CSpaceManager::exists() || CSpaceManager::isDestroyed())
        return;
    CSpace::Phase phase;
    if (CSpaceManager::instance()->getPhaseForSpace(spaceID, phase)) {
        switch (phase) {
        case CSpace::P_ACTIVE:
        case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
        case CSpace::P_UNPURGING_SPACE_IN_FS:
        case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
            break;
        default:
            m_OpenActivities.remove(spaceID);
        }
    }
    // After the open groups, so that a fetch asks for none of a Space gone.
    refreshWhenSpaceSetChanged(spaceID);
}

void CActivityListModel::onSettingChanged(int id)
{
    if (id == CSetting::ActivityViewInterval)
        resetActivityViewInterval();
}

void CActivityListModel::onSettingsReset()
{
    resetActivityViewInterval();
}

void CActivityListModel::onSystemTimeChanged()
{
    m_OpenActivities.clear();
    clear();
    refreshThrottled();
}

// ---- Groups -----------------------------------------------------------------------------------

void CActivityListModel::activityOpened(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CActivityID id = item.value(ActivityID).value<CActivityID>();
    m_OpenActivities.insert(id.getSpaceID(), id);
    const QModelIndex row = getModelIndexByIDRole(QVariant::fromValue(id));
    if (row.isValid())
        setData(row, true, IsOpenRequested);
    refreshThrottled(QList<QVariant>{QVariant::fromValue(CActivityPartialFetchID(id, true))});
}

void CActivityListModel::activityClosed(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CActivityID id = item.value(ActivityID).value<CActivityID>();
    m_OpenActivities.remove(id.getSpaceID(), id);
    const QModelIndex row = getModelIndexByIDRole(QVariant::fromValue(id));
    if (row.isValid())
        setData(row, false, IsOpenRequested);
    refreshThrottled(QList<QVariant>{QVariant::fromValue(CActivityPartialFetchID(id, false))});
}

// ---- Last view --------------------------------------------------------------------------------

void CActivityListModel::updateLastViewTime()
{
    CModelDataFetcherController::execAsync(this, []() {
        CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
        if (!settings)
            return;
        const qint64 nowMs = currentDateTime().toMSecsSinceEpoch();
        if (settings->setSetting(CSetting::LastActivityViewTime, static_cast<long long>(nowMs)) &&
            CActivities::isInitialized()) {
            if (CActivities* feed = CActivities::instance())
                feed->resetNewActivitiesCount();
        }
    });
}

// ---- Order ------------------------------------------------------------------------------------

int CActivityListModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return Message;
    case NumericalAsc:
    case NumericalDesc:
        return Timestamp;
    default:
        return Invalid;
    }
}

CRowSorter CActivityListModel::rowSorter(int sortRole, Qt::SortOrder order) const
{
    // Detail rows come after all group rows from the fetcher; the feed's
    // order puts each under its group.
    return [sortRole, order](CModelDataList& rows) {
        std::stable_sort(rows.begin(), rows.end(), [sortRole, order](const CModelData& a, const CModelData& b) {
            return CActivities::comparator(a, b, sortRole, order);
        });
    };
}

bool CActivityListModel::isNaturalStrCompareRole(int role) const
{
    return role == SpaceName || role == Message;
}

bool CActivityListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == QLatin1String("SpaceName") || roleName == QLatin1String("Message");
}
