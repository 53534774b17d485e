#include "models/CTransferListModel.h"

#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStringHelper.h"
#include "models/CModelDataFetcherController.h"
#include "models/CTransferModelDataFetcher.h"
#include "transfer/CTransferManager.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QSet>

namespace {

// Done over total as the rows show it: 0 until something is done of a
// known total, 1 once done reaches the total.
float transferListFraction(qint64 done, qint64 total)
{
    if (done < 1 || total < 1)
        return 0.0f;
    if (done >= total)
        return 1.0f;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

void registerTransferListKeyTypes()
{
    if (!registerModelKeyType<CTransferActivityID>("CTransferActivityID"))
        klPrintAssert("registerModelKeyType<CTransferActivityID>", __FILE__, __LINE__);
    qRegisterMetaType<CTransferActivityIDList>("CTransferActivityIDList");
    if (!registerModelKeyType<CTransferActivityPartialFetchID>("CTransferActivityPartialFetchID"))
        klPrintAssert("registerModelKeyType<CTransferActivityPartialFetchID>", __FILE__, __LINE__);
}

} // namespace

CTransferListModel::CTransferListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                                       QObject* parent)
    : CDataListModel(scope, mkRoles<CTransferListRoles>("Role", scope),
                     CModelDataFetcherController::registerFetcher(new CTransferModelDataFetcher()), NumericalAsc,
                     sortSettingsID, QVariant(), parent)
{
    // Without their comparators, IDs in variants would compare by bytes: the
    // framework would never see two pending partial-fetch IDs as one. (The
    // fetch key is registered with the other keys, registerFetchKeyMetaTypes.)
    registerTransferListKeyTypes();
    // The shown rows change only with these signals; the typed index of
    // them is made again when progress next needs it. Places among all rows
    // are checked on every use; those of rows that went would only grow the
    // table.
    const auto shownRowsChanged = [this]() {
        m_ShownRowsIndexed = false;
        m_DataRowsIndexed = false;
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, shownRowsChanged);
    connect(this, &QAbstractItemModel::rowsMoved, this, shownRowsChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, shownRowsChanged);
    const auto rowsWent = [this]() {
        m_ShownRowsIndexed = false;
        m_DataRowsIndexed = false;
        m_DataRowOf.clear();
    };
    connect(this, &QAbstractItemModel::modelReset, this, rowsWent);
    connect(this, &QAbstractItemModel::rowsRemoved, this, rowsWent);
}

CTransferListModel::~CTransferListModel() = default;

void CTransferListModel::registerQmlTypes()
{
    registerTransferListKeyTypes();
    qRegisterMetaType<CTransferActivityListModel::Mode>("CTransferActivityListModel::Mode");
    qmlRegisterUncreatableType<CTransferListModel>("com.keldarine.transferlistmodel", 1, 0, "TransferListModel",
                                                   QStringLiteral("Error! Can't create type TransferListModel!"));
}

// ---- Mode, Space and key -----------------------------------------------------------------------------

void CTransferListModel::setMode(CTransferActivityListModel::Mode mode)
{
    if (mode == m_Mode)
        return;
    m_OpenGroups.clear();
    clear();
    m_Mode = mode;
    setEnabled(mode <= CTransferActivityListModel::SingleSpaceUnViewed);
    emit modeChanged(mode);
}

void CTransferListModel::setSpaceID(quint32 spaceID)
{
    if (spaceID == m_SpaceID)
        return;
    clear();
    m_SpaceID = spaceID;
    emit spaceIDChanged(spaceID);
}

CTransferActivityFetchKey CTransferListModel::mkFetchKey(CTransferActivityFetchKey::ActivityFetchMode fetchMode,
                                                         quint32 spaceID) const
{
    if (fetchMode == CTransferActivityFetchKey::SingleSpaceFetch && spaceID == 0)
        klPrintAssert("(fetchMode != SingleSpaceFetch) || (sID != 0)", __FILE__, __LINE__);
    // A group opened twice is twice in the open groups (one close removes
    // both), but the fetch lists it once: the fetcher appends the details of
    // every listed group, and the same rows twice would give the model two
    // rows of one ID.
    QList<CTransferActivityID> ids;
    QSet<CTransferActivityID> listed;
    const auto add = [&ids, &listed](const CTransferActivityID& id) {
        if (!listed.contains(id)) {
            listed.insert(id);
            ids.append(id);
        }
    };
    if (spaceID != 0) {
        for (auto it = m_OpenGroups.constFind(spaceID); it != m_OpenGroups.constEnd() && it.key() == spaceID; ++it)
            add(it.value());
    } else {
        for (auto it = m_OpenGroups.constBegin(); it != m_OpenGroups.constEnd(); ++it)
            add(it.value());
    }
    return CTransferActivityFetchKey(fetchMode, spaceID, ids);
}

QVariant CTransferListModel::fullFetchKey() const
{
    switch (m_Mode) {
    case CTransferActivityListModel::SingleSpace:
    case CTransferActivityListModel::SingleSpaceUnViewed:
        return QVariant::fromValue(mkFetchKey(CTransferActivityFetchKey::SingleSpaceFetch, m_SpaceID));
    case CTransferActivityListModel::SpaceMember:
    case CTransferActivityListModel::User:
    case CTransferActivityListModel::File:
        return QVariant();
    default:
        return QVariant::fromValue(mkFetchKey(CTransferActivityFetchKey::GlobalFetch, 0));
    }
}

// ---- Fetching --------------------------------------------------------------------------------------

void CTransferListModel::init()
{
    // init() may run more than once (the switchboard's start, the combined
    // list's first refresh, QML); connected twice, every progress signal
    // would be applied twice.
    if (!m_UpdatesConnected) {
        m_UpdatesConnected = true;
        const auto throttled = static_cast<void (CTransferListModel::*)()>(&CTransferListModel::refreshThrottled);
        bool connect_result = true;
        if (CSwitchBoard* board = CSwitchBoard::instance()) {
            connect_result = connect(board, &CSwitchBoard::doSyncStateChanged, this, throttled) && connect_result;
            connect_result =
                connect(board, &CSwitchBoard::syncNetworkConnectionSettingChanged, this, throttled) && connect_result;
            connect_result = connect(board, &CSwitchBoard::downloadNetworkConnectionSettingChanged, this, throttled) &&
                             connect_result;
            connect_result =
                connect(board, &CSwitchBoard::doSpaceModified, this, &CTransferListModel::onSpaceModified) &&
                connect_result;
        }
        CTransferManager* transfers = CTransferManager::instance();
        connect_result =
            connect(transfers, &CTransferManager::doProgressChanged, this, &CTransferListModel::onProgressChanged) &&
            connect_result;
        connect_result = connect(transfers, &CTransferManager::transferCountChanged, this,
                                 &CTransferListModel::onTransferCountChanged) &&
                         connect_result;
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    refresh();
}

void CTransferListModel::refresh()
{
    const QVariant key = fullFetchKey();
    if (key.isValid())
        CDataListModel::refresh(key);
}

void CTransferListModel::refreshThrottled()
{
    const QVariant key = fullFetchKey();
    if (key.isValid())
        CDataListModel::refreshThrottled(key);
}

void CTransferListModel::refreshThrottled(const QList<QVariant>& ids)
{
    CFetchRequest request(CFetchInfo::PartialFetch);
    request.setKey(QVariant::fromValue(mkFetchKey(CTransferActivityFetchKey::GlobalFetch, 0)));
    request.setPartialFetchIDs(ids);
    CDataListModel::refreshThrottled(request);
}

void CTransferListModel::onTransferCountChanged()
{
    refreshThrottled();
}

void CTransferListModel::onSpaceModified(quint32 spaceID)
{
    // A row's status ("Offline", say) is the Space's at the fetch; a
    // paused upload changes no count when its Space is back online. Only a
    // Space that is shown is worth a fetch.
    for (int row = 0; row < rowCount(); ++row) {
        const CTransferActivityID id =
            getModelData(row).value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>();
        if (id.getSpaceID() == spaceID) {
            refreshThrottled();
            return;
        }
    }
}

// ---- Progress without a fetch ----------------------------------------------------------------------

void CTransferListModel::onProgressChanged(CTransferActivityID groupID, qint64 groupDone, qint64 groupTotal,
                                           CTransferActivityIDList transfers, qint64 done, qint64 total)
{
    if (transfers.isEmpty()) {
        klPrintAssert("!transfers.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const float fileFraction = transferListFraction(done, total);
    const int group = progressRow(groupID);
    if (group >= 0) {
        setProgressRole(groupID, group, transferListFraction(groupDone, groupTotal),
                        CTransferListRoles::TransferProgress);
        // The first change may have moved or removed rows through a
        // connected view; the row is found again, checked.
        const int again = progressRow(groupID);
        if (again >= 0)
            setProgressRole(
                groupID, again,
                CStringHelper::bytesToTextRepresentation(groupTotal - groupDone, 0, 'f', 1, QLatin1Char(' ')),
                CTransferListRoles::TransferProgressDiff);
    }
    for (const CTransferActivityID& id : qAsConst(transfers)) {
        const int detail = progressRow(id);
        if (detail >= 0)
            setProgressRole(id, detail, fileFraction, CTransferListRoles::TransferProgress);
    }
}

namespace {

// The typed ID of a row; null where the row holds none.
const CTransferActivityID* transferListRowID(const CModelData& row)
{
    const auto found = row.constFind(CDataListModel::ID);
    if (found == row.constEnd() || found.value().userType() != qMetaTypeId<CTransferActivityID>())
        return nullptr;
    return static_cast<const CTransferActivityID*>(found.value().constData());
}

} // namespace

void CTransferListModel::indexShownRows()
{
    m_ShownRowOf.clear();
    m_ShownRowOf.reserve(m_FilteredData.size());
    for (int row = 0; row < m_FilteredData.size(); ++row) {
        if (const CTransferActivityID* id = transferListRowID(m_FilteredData.at(row)))
            m_ShownRowOf.insert(*id, row);
    }
    m_ShownRowsIndexed = true;
}

int CTransferListModel::progressRow(const CTransferActivityID& id)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_ShownRowsIndexed || attempt > 0)
            indexShownRows();
        const auto known = m_ShownRowOf.constFind(id);
        if (known == m_ShownRowOf.constEnd())
            return -1;
        const int row = known.value();
        if (row >= 0 && row < m_FilteredData.size()) {
            const CTransferActivityID* shown = transferListRowID(m_FilteredData.at(row));
            if (shown && *shown == id)
                return row;
        }
        // The index no longer matches the rows: made again once.
    }
    return -1;
}

void CTransferListModel::setProgressRole(const CTransferActivityID& id, int row, const QVariant& value, int role)
{
    auto known = m_DataRowOf.constFind(id);
    if (known == m_DataRowOf.constEnd() && !m_DataRowsIndexed) {
        for (int dataRow = 0; dataRow < m_Data.size(); ++dataRow) {
            if (const CTransferActivityID* rowID = transferListRowID(m_Data.at(dataRow)))
                m_DataRowOf.insert(*rowID, dataRow);
        }
        m_DataRowsIndexed = true;
        known = m_DataRowOf.constFind(id);
    }
    int dataRow = known == m_DataRowOf.constEnd() ? -1 : known.value();
    const bool set = setShownRowData(index(row, 0), dataRow, value, role);
    if (set && dataRow >= 0)
        m_DataRowOf.insert(id, dataRow);
    else
        m_DataRowOf.remove(id);
}

// ---- Rows, order and search ------------------------------------------------------------------------

QVariant CTransferListModel::data(const QModelIndex& index, int role) const
{
    // The QML list picks the transfer delegates by this section title.
    if (role == Section)
        return QCoreApplication::translate("TransferDelegate", "Transfers");
    return CDataListModel::data(index, role);
}

int CTransferListModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return CTransferListRoles::Message;
    case NumericalAsc:
    case NumericalDesc:
        return CTransferListRoles::TransferProgress;
    default:
        return Invalid;
    }
}

void CTransferListModel::dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const
{
    std::stable_sort(rows.begin(), rows.end(), [sortRole, order](const CModelData& a, const CModelData& b) {
        return CTransferManager::comparator(a, b, sortRole, order);
    });
}

int CTransferListModel::sortGroup(const CModelData& row) const
{
    Q_UNUSED(row)
    return -1;
}

bool CTransferListModel::isNaturalStrCompareRole(int role) const
{
    return role == CTransferListRoles::SpaceName || role == CTransferListRoles::Message;
}

bool CTransferListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == QLatin1String("SpaceName") || roleName == QLatin1String("Message");
}

void CTransferListModel::onStartSearch()
{
    filter(mkRegExFilter(QList<int>{CTransferListRoles::Message, CTransferListRoles::SpaceName}, m_SearchString));
}
