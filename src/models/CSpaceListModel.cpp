#include "models/CSpaceListModel.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePathKey.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"
#include "misc/CStringHelper.h"
#include "models/CErrorList.h"
#include "models/CFileListModel.h"
#include "models/CModelDataFetcherController.h"
#include "models/CSpaceModelDataFetcher.h"

#include <QMetaEnum>
#include <QMetaType>
#include <QPointer>
#include <QQmlEngine>

void registerSpaceFilterData()
{
    if (QMetaType::type("SpaceFilterData") != QMetaType::UnknownType)
        return;
    qRegisterMetaType<CSpaceListModel::SpaceFilters>("CSpaceListModel::SpaceFilters");
    // The pair conversion comes with the registration of a QPair; keys in a
    // QVariant compare equal only with a registered comparator.
    qRegisterMetaType<SpaceFilterData>("SpaceFilterData");
    if (!QMetaType::hasRegisteredComparators<SpaceFilterData>() &&
        !QMetaType::registerComparators<SpaceFilterData>())
        klPrintAssert("ok", __FILE__, __LINE__);
}

namespace {

QVariant mkSpaceListKey(CSpaceListModel::SpaceFilters filters)
{
    registerSpaceFilterData();
    return QVariant::fromValue(SpaceFilterData(filters, 0));
}

CModelDataFetcher* mkSpaceListFetcher()
{
    return CModelDataFetcherController::registerFetcher(new CSpaceModelDataFetcher());
}

}  // namespace

CSpaceListModel::CSpaceListModel(SpaceFilters filters, bool followInitialization,
                                 CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                                 QObject* parent)
    : CDataListModel(scope, mkRoles<CSpaceListModel>("Role", scope), mkSpaceListFetcher(), AlphabeticalAsc,
                     sortSettingsID, mkSpaceListKey(filters), parent)
    , m_HasTrashedPaths(filters.testFlag(HasTrashedPaths))
{
    CSwitchBoard* board = CSwitchBoard::instance();
    bool connect_result = bool(connect(board, &CSwitchBoard::doNewActivities, this, &CSpaceListModel::onNewActivities));
    const auto throttled = [this]() { refreshThrottled(); };
    // The Spaces are read from the database once the login is through,
    // which after an automatic login can be after the models started.
    connect_result &= bool(connect(board, &CSwitchBoard::doSpaceManagerInitialized, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::doSpaceAdded, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::doSpaceDeleted, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::doSpaceDeletedOnServer, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::doSpaceModified, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::doUserModified, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::snapshotRequested, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::snapshotInProgress, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::recoverToPointInTimeSnapshotRequested, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::syncNetworkConnectionSettingChanged, this, throttled));
    if (followInitialization)
        connect_result &= bool(connect(board, &CSwitchBoard::initializeDataModels, this, [this]() { init(); }));
    KL_ASSERT(connect_result);
}

CSpaceListModel::~CSpaceListModel() = default;

CSpaceListModel::SpaceFilters CSpaceListModel::spaceFilters() const
{
    return m_Key.value<SpaceFilterData>().first;
}

QVariant CSpaceListModel::data(const QModelIndex& index, int role) const
{
    // The base reports the role Invalid and answers it.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_FilteredData.size()) {
        klPrintAssert("index.isValid() && (index.row() >= 0) && (index.row() < m_FilteredData.size())", __FILE__,
                      __LINE__);
        return QVariant();
    }
    if (role == Section) {
        const QMetaEnum types = QMetaEnum::fromType<SpaceType>();
        return QString::fromLatin1(types.valueToKey(m_FilteredData.at(index.row()).value(Type).toInt()));
    }
    return CDataListModel::data(index, role);
}

int CSpaceListModel::sortRole() const
{
    switch (m_SortType) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return Name;
    case NumericalAsc:
    case NumericalDesc:
        return RecentActivityTime;
    }
    return Invalid;
}

bool CSpaceListModel::isNaturalStrCompareRole(int role) const
{
    return role == Name || role == SubTitle || role == OwnerDisplayName;
}

bool CSpaceListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == QLatin1String("Name") || roleName == QLatin1String("SubTitle") ||
           roleName == QLatin1String("Owner");
}

void CSpaceListModel::dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const
{
    if (!spaceFilters().testFlag(InactiveSpaces)) {
        dataSortByFavorites(rows, sortRole, order);
        return;
    }
    CModelDataList parts[3];
    for (const CModelData& row : rows) {
        const int type = row.value(Type).toInt();
        if (type >= ActiveSpace && type <= ArchivedSpace)
            parts[type].append(row);
    }
    rows.clear();
    for (CModelDataList& part : parts) {
        dataSortByFavorites(part, sortRole, order);
        rows.append(part);
    }
}

int CSpaceListModel::sortGroup(const CModelData& row) const
{
    // As dataSort orders them: by type where the list shows inactive
    // Spaces (leaving out a row of no known type), favourites first.
    const int favourite = row.value(IsFavorite).toBool() ? 0 : 1;
    if (!spaceFilters().testFlag(InactiveSpaces))
        return favourite;
    const int type = row.value(Type).toInt();
    if (type < ActiveSpace || type > ArchivedSpace)
        return -1;
    return type * 2 + favourite;
}

void CSpaceListModel::dataSortByFavorites(CModelDataList& rows, int sortRole, Qt::SortOrder order) const
{
    CModelDataList favourites;
    CModelDataList others;
    for (const CModelData& row : rows)
        (row.value(IsFavorite).toBool() ? favourites : others).append(row);
    CDataListModel::dataSort(favourites, sortRole, order);
    CDataListModel::dataSort(others, sortRole, order);
    rows = favourites + others;
}

bool CSpaceListModel::onNewData(CFetchResult fetchResult)
{
    if (!CDataListModel::onNewData(fetchResult))
        return false;
    if (fetchResult.fetchType() == CFetchInfo::FullFetch) {
        const bool zoda = fetchResult.fetchResultProperty(0).toBool();
        if (zoda != m_AnySpaceSupportsZODa3) {
            m_AnySpaceSupportsZODa3 = zoda;
            emit anySpaceSupportsZODa3Changed(zoda);
        }
        const bool outlook = fetchResult.fetchResultProperty(1).toBool();
        if (outlook != m_OutlookAddInInstalled) {
            m_OutlookAddInInstalled = outlook;
            emit outlookAddInInstalledChanged(outlook);
        }
    }
    if (spaceFilters().testFlag(InactiveSpaces)) {
        const int before = m_UnreadArchivedSpaces.size();
        m_UnreadArchivedSpaces.clear();
        for (const CModelData& row : m_FilteredData) {
            if (!row.value(Unread).toBool())
                continue;
            bool ok = false;
            const unsigned id = row.value(ID).toUInt(&ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
            m_UnreadArchivedSpaces.append(id);
        }
        if (m_UnreadArchivedSpaces.size() != before)
            emit unreadArchivedSpacesCountChanged(unreadArchivedSpacesCount());
    }
    return true;
}

void CSpaceListModel::onStartSearch()
{
    filter(Name, m_SearchString);
}

void CSpaceListModel::applyFilter()
{
    // A search meant for other rows (files, through the facade) hides every
    // Space; the fetched rows stay.
    if (m_SearchFilter != 0) {
        applyNewData(m_FilteredIDRoleLookup, m_FilteredData, CModelDataList(), true);
        return;
    }
    CDataListModel::applyFilter();
}

void CSpaceListModel::onNewActivities(quint32 spaceID)
{
    Q_UNUSED(spaceID)
    if (m_HasTrashedPaths)
        return;
    if (spaceFilters() & (ActiveSpaces | InactiveSpaces))
        refreshThrottled();
}

void CSpaceListModel::markAsRead()
{
    if (m_UnreadArchivedSpaces.isEmpty())
        return;
    const QList<unsigned> ids = m_UnreadArchivedSpaces;
    const SpaceFilters filters = spaceFilters();
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [ids, filters]() {
        if (!filters.testFlag(InactiveSpaces)) {
            klPrintAssert("spaceFilters.testFlag(InactiveSpaces)", __FILE__, __LINE__);
            return;
        }
        if (!CSpaceManager::exists())
            return;
        for (const unsigned id : ids) {
            const CSpaceUnlockingPointer space(
                CSpaceManager::instance()->debug_getSpace(id, CSpace::LK_DatabaseWrite, __FILE__, __LINE__));
            if (space)
                space->setSpaceFlags(space->getSpaceFlags() & ~CSpace::SpaceFlags(CSpace::SF_Unread));
        }
    });
}

void CSpaceListModel::refreshRequested()
{
    if (!spaceFilters().testFlag(ActiveSpaces)) {
        refresh();
        return;
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard]() {
        if (CSpaceManager::exists()) {
            CSpaceManager* manager = CSpaceManager::instance();
            for (const quint32 id : manager->getActiveSpaces(true, false)) {
                const QSharedPointer<CSpace> space = manager->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
                if (space)
                    space->scheduleLogPollerAsap();
            }
        }
        CModelDataFetcherController::execCallback(guard, [guard]() {
            if (auto* model = qobject_cast<CSpaceListModel*>(guard.data()))
                model->refresh();
        });
    });
}

void CSpaceListModel::refreshByAddressID(uint addressID)
{
    if (m_Key.isNull() || !m_Key.isValid() || !m_Key.canConvert<SpaceFilterData>()) {
        klPrintAssert("!key().isNull() && key().isValid() && key().canConvert<SpaceFilterData>()", __FILE__,
                      __LINE__);
        return;
    }
    refresh(QVariant::fromValue(SpaceFilterData(spaceFilters(), addressID)));
}

void CSpaceListModel::fetchSizeInfo(int idx)
{
    const unsigned spaceID = data(index(idx, 0), ID).toUInt();
    if (spaceID == 0 || !CSpaceManager::exists())
        return;
    const QSharedPointer<CSpace> space =
        CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return;
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, space, spaceID]() {
        if (!space->refreshTotalFileCountAndSize() || !space->refreshLocalFileCountAndSize() ||
            !space->refreshTrashedFileCountAndSize() || !space->refreshPointInTimeSnapshotCountAndSize()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
        QList<QPair<int, QVariant>> values;
        values << qMakePair(int(TotalFileCount), QVariant(quint64(space->getTotalFileCount())))
               << qMakePair(int(LocalFileCount), QVariant(quint64(space->getLocalFileCount())))
               << qMakePair(int(TrashedFileCount), QVariant(quint64(space->getTrashedFileCount())))
               << qMakePair(int(PointInTimeSnapshotCount), QVariant(quint64(space->getPointInTimeSnapshotCount())));
        for (const auto& size : {qMakePair(int(TotalSize), space->getTotalSize()),
                                 qMakePair(int(LocalSize), space->getLocalSize()),
                                 qMakePair(int(TrashedSize), space->getTrashedSize()),
                                 qMakePair(int(PointInTimeSnapshotSize), space->getPointInTimeSnapshotSize())})
            values << qMakePair(size.first, QVariant(CStringHelper::bytesToTextRepresentation(size.second, 0, 'f', 1,
                                                                                               QLatin1Char(' '))));
        for (const int role : {int(HasTotalCountAndSizeInfo), int(HasLocalCountAndSizeInfo),
                               int(HasTrashedCountAndSizeInfo), int(HasPointInTimeCountAndSizeInfo)})
            values << qMakePair(role, QVariant(true));
        CModelDataFetcherController::execCallback(guard, [guard, spaceID, values]() {
            auto* model = qobject_cast<CSpaceListModel*>(guard.data());
            if (!model)
                return;
            // The row is looked up again: a refresh in the meantime may have
            // moved it, or removed the Space.
            const QModelIndex row = model->getModelIndexByIDRole(spaceID);
            if (!row.isValid())
                return;
            for (const auto& value : values)
                model->setData(row, value.second, value.first);
        });
    });
}

void CSpaceListModel::showSpaceError(uint spaceId)
{
    const QSharedPointer<CSpace> s =
        CSpaceManager::exists() ? CSpaceManager::instance()->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__)
                                : QSharedPointer<CSpace>();
    if (s.isNull()) {
        klPrintAssert("!s.isNull()", __FILE__, __LINE__);
        return;
    }
    CSpace::Icon icon = CSpace::I_OK;
    CSpace::StatusCode status = CSpace::SC_Ok;
    const QString message = s->getStatusMessage(icon, status);
    int code = status;
    if (code == 0)
        return;
    if ((code >= CSpace::SC_Deleted && code <= CSpace::SC_ReadOnly) || code == CSpace::SC_Error ||
        code == CSpace::SC_Offline)
        code = 0;
    CErrorList::instance()->setError(CErrorInfo(QStringLiteral("ic_alert"), tr("Error"), code, message));
}

CFileListModel* CSpaceListModel::createChildModel(uint id, int filter)
{
    return makeChildModel(id, filter, m_HasTrashedPaths);
}

CFileListModel* CSpaceListModel::createTrashModel(uint id)
{
    return makeChildModel(id, 0, true);
}

CFileListModel* CSpaceListModel::makeChildModel(uint id, int filter, bool trash)
{
    const CModelData space = getModelDataByIDRole(id);
    if (!space.contains(Name)) {
        klPrintAssert("space.contains(CSpaceListModel::Name)", __FILE__, __LINE__);
        return nullptr;
    }
    if (!m_Key.canConvert<SpaceFilterData>()) {
        klPrintAssert("key().canConvert<SpaceFilterData>()", __FILE__, __LINE__);
        return nullptr;
    }
    const QString name = space.value(Name).toString();
    auto* model = new CFileListModel(space.value(RootFileId).toUInt(), name, name, name,
                                     static_cast<SpaceType>(space.value(Type).toInt()), trash,
                                     spaceFilters(), m_SortSettingsID, QStringLiteral("file"));
    model->refresh(QVariant::fromValue(CSpaceModelKey(CSpacePathKey(id, CPath("/"), trash),
                                                      spaceFilters(), filter, QString())));
    // QML deletes it when no binding holds it any more.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

bool CSpaceListModel::isActiveOrUnpurgingPhase(int p) const
{
    return p == 5 || p == 23 || p == 24 || p == 26;
}

bool CSpaceListModel::isLeavingOrDeletePhase(int p) const
{
    return (p >= 8 && p <= 22) || p == 25 || p == 27 || p < 0 || p > 29;
}

bool CSpaceListModel::isActivePhase(int p) const
{
    return p == 5 || p == 23;
}

bool CSpaceListModel::isExistingFolder(const QString& pathAndName) const
{
    return CPath::isAbsolutePath(pathAndName) && CDir(CPath(pathAndName)).exists();
}
