#include "models/CVersionListModel.h"

#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "models/CVersionModelDataFetcher.h"
#include "transfer/CTransferManager.h"

#include <QQmlEngine>

#include <algorithm>
#include <vector>

namespace {

// The roles whose texts sort as natural strings.
const char* const kVersionListNaturalRoles[] = {"CreatorDisplayName", "DeleterDisplayName", "VersionDisplayNumber",
                                                 "ParentVersionDisplayNumber"};

} // namespace

CVersionListModel::CVersionListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                                     QObject* parent)
    : CDataListModel(scope, mkRoles<CVersionListModel>("Role", scope),
                     CModelDataFetcherController::registerFetcher(new CVersionModelDataFetcher()), NumericalDesc,
                     sortSettingsID, QVariant(), parent)
{
    registerSortPairType();
    CSwitchBoard* board = CSwitchBoard::instance();
    bool connect_result = connect(board, &CSwitchBoard::fileEntryChanged, this, &CVersionListModel::maybeRefresh);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    connect_result =
        connect(board, &CSwitchBoard::versionEntryChanged, this, &CVersionListModel::onVersionEntryChanged);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    // The progress comes from the transfer threads and is delivered here
    // queued. Late in the process the manager may be gone; a model made then
    // has no transfers to follow.
    if (!CTransferManager::isDestroyed())
        connect(CTransferManager::instance(), &CTransferManager::doProgressChanged, this,
                &CVersionListModel::onProgressChanged);
    connect_result = connect(this, &QAbstractItemModel::dataChanged, this,
                             &CVersionListModel::currentVersionModelDataChanged);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CVersionListModel::~CVersionListModel() = default;

void CVersionListModel::registerSortPairType()
{
    qRegisterMetaType<SortPair>("UInt32Pair");
    if (!QMetaType::hasRegisteredComparators<SortPair>() && !QMetaType::registerComparators<SortPair>())
        klPrintAssert("QMetaType::registerComparators<SortPair>()", __FILE__, __LINE__);
}

void CVersionListModel::registerQmlTypes()
{
    registerSortPairType();
    qRegisterMetaType<CDBFile>("CDBFile");
    qRegisterMetaType<CDBVersion>("CDBVersion");
    qRegisterMetaType<CTransferActivityID>("CTransferActivityID");
    qRegisterMetaType<CTransferActivityIDList>("CTransferActivityIDList");
    qRegisterMetaType<CVersionListModel*>("CVersionListModel*");
    qmlRegisterUncreatableType<CVersionListModel>("com.keldarine.versionlistmodel", 1, 0, "VersionListModel",
                                                  QStringLiteral("Error! Can't create type CVersionListModel!"));
}

// ---- Values ----

QVariant CVersionListModel::data(const QModelIndex& index, int role) const
{
    if (role == Invalid)
        klPrintAssert("role != Invalid", __FILE__, __LINE__);
    if (!index.isValid() || index.row() < 0 || index.row() >= m_FilteredData.size()) {
        klPrintAssert("index.isValid() && (index.row() >= 0) && (index.row() < m_FilteredData.size())", __FILE__,
                      __LINE__);
        return QVariant();
    }
    // A list sectioned by "section" shows the current version under "true".
    if (role == Section)
        return m_FilteredData.at(index.row()).value(Current);
    return CDataListModel::data(index, role);
}

bool CVersionListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (data(index, role) == value)
        return true;
    return CDataListModel::setData(index, value, role);
}

// ---- Sorting ----

int CVersionListModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return CreatorDisplayName;
    case NumericalAsc:
    case NumericalDesc:
        return VersionSortRole;
    }
    return Invalid;
}

bool CVersionListModel::isNaturalStrCompareRole(int role) const
{
    return role == CreatorDisplayName || role == DeleterDisplayName || role == VersionDisplayNumber ||
           role == ParentVersionDisplayNumber;
}

bool CVersionListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    for (const char* name : kVersionListNaturalRoles) {
        if (roleName == QLatin1String(name))
            return true;
    }
    return false;
}

CRowSorter CVersionListModel::rowSorter(int sortRole, Qt::SortOrder order) const
{
    // The framework reports a sort by no role.
    if (sortRole == Invalid)
        return CRowSorter();
    if (sortRole == VersionSortRole)
        return [order](CModelDataList& rows) { sortVersionRowsByPair(rows, order); };
    const bool naturalOrder = isNaturalStrCompareRole(sortRole);
    return [sortRole, order, naturalOrder](CModelDataList& rows) {
        CModelDataList current;
        CModelDataList others;
        for (const CModelData& row : qAsConst(rows))
            (row.value(Current).toBool() ? current : others).append(row);
        sortRowsByRole(current, sortRole, order, naturalOrder);
        sortRowsByRole(others, sortRole, order, naturalOrder);
        rows = current + others;
    };
}

void CVersionListModel::sortVersionRowsByPair(CModelDataList& rows, Qt::SortOrder order)
{
    // The pair of each row is read once: comparing the variants themselves
    // goes through the meta type's comparator on every comparison, which
    // makes a file of many versions slow to show.
    struct Key
    {
        bool current;
        SortPair pair;
        int position;
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const CModelData& row = rows.at(i);
        keys.push_back({row.value(Current).toBool(), row.value(VersionSortRole).value<SortPair>(), i});
    }
    const bool descending = order == Qt::DescendingOrder;
    std::stable_sort(keys.begin(), keys.end(), [descending](const Key& a, const Key& b) {
        if (a.current != b.current)
            return a.current;
        return descending ? b.pair < a.pair : a.pair < b.pair;
    });
    CModelDataList sorted;
    sorted.reserve(rows.size());
    for (const Key& key : keys)
        sorted.append(rows.at(key.position));
    rows = sorted;
}

int CVersionListModel::sortGroup(const CModelData& row) const
{
    return row.value(Current).toBool() ? 0 : 1;
}

// ---- Refresh triggers ----

void CVersionListModel::maybeRefresh(CDBFile file)
{
    if (!m_Key.isValid())
        return;
    bool ok = false;
    const unsigned int shown = m_Key.toUInt(&ok);
    if (!ok || shown == 0 || shown != file.getID())
        return;
    refreshThrottled();
}

void CVersionListModel::onVersionEntryChanged(CDBVersion versionEntry)
{
    if (getModelDataByIDRole(QVariant(versionEntry.getID())).isEmpty())
        return;
    refreshThrottled(QVariant(versionEntry.getFileID()));
}

void CVersionListModel::onProgressChanged(CTransferActivityID groupID, qint64 groupDone, qint64 groupTotal,
                                          CTransferActivityIDList transfers, qint64 done, qint64 total)
{
    Q_UNUSED(groupID)
    Q_UNUSED(groupDone)
    Q_UNUSED(groupTotal)
    Q_UNUSED(done)
    Q_UNUSED(total)
    // The fetcher reads the progress itself; one shown version is enough to
    // ask for the whole file again.
    for (const CTransferActivityID& transfer : qAsConst(transfers)) {
        if (containsIndexByIDRole(QVariant(transfer.getVersionID()))) {
            refreshThrottled(m_Key);
            return;
        }
    }
}
