#include "models/CDataListModel.h"

#include "misc/CFormatsLocale.h"
#include "misc/CVariantHelper.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QLocale>
#include <QSettings>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString dataListSortSettingsKey(CAbstractListModel::SortSettingsID id)
{
    return QStringLiteral("qmlSortSettings_%1").arg(static_cast<int>(id));
}

// A row ID as the key of a hash: QVariant has no hash of its own, and
// ordering QVariants for a QMap costs most of a merge of long lists. The
// hash is that of the ID's text, which IDs equal by QVariant's equality
// share (an int and a uint of one value, a number and its text); the
// equality test stays QVariant's.
struct CDataListRowID
{
    QVariant id;
    bool operator==(const CDataListRowID& other) const { return id == other.id; }
};

uint qHash(const CDataListRowID& key, uint seed = 0)
{
    return ::qHash(key.id.toString(), seed);
}

// Lists of a natural-order role from this many rows on sort by collation
// keys, shorter ones by pairwise natural comparison.
const int kCollationKeyRows = 100;

// The collator of natural order. The C locale's collator compares code
// units: neither numeric nor case-blind, so a long list would order
// differently from a short one (sorted by natural comparison). English
// rules give both orders alike.
QCollator dataListNaturalCollator()
{
    const QLocale formats = CFormatsLocale::locale();
    const QLocale locale = formats.language() == QLocale::C ? QLocale(QLocale::English) : formats;
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// The selection in row order, so that an action over the selected rows
// meets them as the user sees them.
QList<int> dataListSortedSelection(const QSet<int>& selection)
{
    QList<int> rows = selection.values();
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

// ---- Construction ------------------------------------------------------------------

CDataListModel::CDataListModel(const QString& scope, const QHash<int, QByteArray>& roles, CModelDataFetcher* fetcher,
                               SortType sortType, SortSettingsID sortSettingsID, const QVariant& key, QObject* parent)
    : CAbstractListModel(parent)
    , m_Scope(scope)
    , m_Roles(roles)
    , m_Fetcher(fetcher)
    , m_Key(key)
    , m_SortType(sortType)
    , m_SortSettingsID(sortSettingsID)
{
    m_SearchTimer.setSingleShot(true);
    m_SearchTimer.setInterval(1000);
    connect(&m_SearchTimer, &QTimer::timeout, this, &CDataListModel::onStartSearch);

    if (m_Roles.contains(Invalid))
        klPrintAssert("!m_Roles.contains(Invalid)", __FILE__, __LINE__);
    if (m_Roles.contains(Section))
        klPrintAssert("!m_Roles.contains(Section)", __FILE__, __LINE__);
    if (m_Roles.contains(Selected))
        klPrintAssert("!m_Roles.contains(Selected)", __FILE__, __LINE__);
    if (!m_Roles.contains(ID))
        klPrintAssert("m_Roles.contains(ID)", __FILE__, __LINE__);
    m_Roles.insert(Scope, QByteArrayLiteral("scope"));
    m_Roles.insert(Section, QByteArrayLiteral("section"));
    m_Roles.insert(Selected, QByteArrayLiteral("selected"));

    if (m_Fetcher) {
        bool connect_result = connect(this, SIGNAL(fetchNewData(CFetchRequest)), m_Fetcher,
                                      SLOT(onFetchNewData(CFetchRequest)));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
        connect_result = connect(m_Fetcher, SIGNAL(fetcherBusyChanged(bool)), this, SLOT(onFetcherBusyChanged(bool)));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
        connect_result = connect(m_Fetcher, SIGNAL(newData(CFetchResult)), this, SLOT(onNewData(CFetchResult)));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
        connect_result = static_cast<bool>(connect(this, &QObject::destroyed, m_Fetcher, &QObject::deleteLater));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }

    m_ThrottleTimer.setSingleShot(true);
    m_ThrottleTimer.setInterval(m_ThrottleInterval);
    connect(&m_ThrottleTimer, &QTimer::timeout, this, &CDataListModel::onThrottledRefreshTimeout);
    m_BusyTimer.setSingleShot(true);
    m_BusyTimer.setInterval(m_BusyTimeout);
    connect(&m_BusyTimer, &QTimer::timeout, this, &CDataListModel::onCheckBusyTimeout);

    if (m_SortSettingsID != SSID_None) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("qml"));
        m_SortType = static_cast<SortType>(
            settings.value(dataListSortSettingsKey(m_SortSettingsID), static_cast<int>(m_SortType)).toInt());
    }

    connect(this, &QAbstractItemModel::dataChanged, this, &CDataListModel::onDataChanged);
    connect(this, &CAbstractListModel::countChanged, this, &CAbstractListModel::allSelectedChanged,
            Qt::QueuedConnection);
    connect(this, &CAbstractListModel::selectionCountChanged, this, &CAbstractListModel::allSelectedChanged,
            Qt::QueuedConnection);
}

CDataListModel::~CDataListModel() = default;

// ---- The item model ------------------------------------------------------------------

int CDataListModel::rowCount(const QModelIndex& parent) const
{
    // A list's rows have no children; answering the total here would make
    // every row its own parent's child to a view or proxy that asks.
    if (parent.isValid())
        return 0;
    return m_FilteredData.size();
}

QVariant CDataListModel::data(const QModelIndex& index, int role) const
{
    if (role == Invalid)
        klPrintAssert("role != Invalid", __FILE__, __LINE__);
    if (!index.isValid() || index.row() < 0 || index.row() >= m_FilteredData.size()) {
        klPrintAssert("false", __FILE__, __LINE__);
        return QVariant();
    }
    switch (role) {
    case Scope:
    case Section:
        return m_Scope;
    case Selected:
        return m_Selection.contains(index.row());
    default:
        return m_FilteredData.at(index.row()).value(role);
    }
}

bool CDataListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role == Invalid)
        klPrintAssert("role != Invalid", __FILE__, __LINE__);
    if (!index.isValid() || index.row() < 0 || index.row() >= m_FilteredData.size()) {
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    const int row = index.row();
    if (role == Selected) {
        if (value.toBool())
            m_Selection.insert(row);
        else
            m_Selection.remove(row);
        emit dataChanged(index, index, {Selected});
        m_CurrentIndex = QPersistentModelIndex(index);
        signalSelectionChanged();
        signalCurrentIndexChanged();
        return true;
    }
    int dataRow = -1;
    return setShownRowData(index, dataRow, value, role);
}

bool CDataListModel::setShownRowData(const QModelIndex& index, int& dataRow, const QVariant& value, int role)
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= m_FilteredData.size()) {
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    const QVariant id = m_FilteredData.at(row).value(ID);
    // One comparison where the caller's place is right, the ID index (a
    // search of compared variants) only where it is not.
    if (dataRow < 0 || dataRow >= m_Data.size() || m_Data.at(dataRow).value(ID) != id) {
        const auto found = m_IDRoleLookup.constFind(id);
        if (found == m_IDRoleLookup.constEnd() || found.value() < 0 || found.value() >= m_Data.size()) {
            klPrintAssert("m_IDRoleLookup.contains(m_FilteredData[index.row()][ID])", __FILE__, __LINE__);
            dataRow = -1;
            return false;
        }
        dataRow = found.value();
    }
    // All rows stay in sort order unless the value is one the sort reads.
    const int groupBefore = sortGroup(m_Data.at(dataRow));
    CModelData& stored = m_Data[dataRow];
    CModelData& shown = m_FilteredData[row];
    if (stored.isSharedWith(shown)) {
        // Both lists hold the one map of the row: with the stored list's
        // share dropped first, the change goes in place instead of copying
        // the whole row, and the two share the changed map again.
        stored = CModelData();
        shown.insert(role, value);
        stored = shown;
    } else {
        stored.insert(role, value);
        shown.insert(role, value);
    }
    if (role == sortRole() || sortGroup(stored) != groupBefore)
        m_DataInSortOrder = false;
    emit dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> CDataListModel::roleNames() const
{
    return m_Roles;
}

// ---- Rows ------------------------------------------------------------------------------

bool CDataListModel::isFetchResultEmpty() const
{
    if (!m_Enabled)
        return true;
    if (!m_HasFetchResult)
        return false;
    return m_FilteredData.isEmpty();
}

CModelData CDataListModel::getModelData(int row) const
{
    if (row < 0 || row >= m_FilteredData.size())
        return CModelData();
    return m_FilteredData.at(row);
}

QVariantMap CDataListModel::getVariant(int row, bool invalidateIndex) const
{
    if (row < 0 || row >= m_FilteredData.size())
        return QVariantMap();
    QVariantMap map = getVariantByModelData(m_FilteredData.at(row));
    map.insert(QStringLiteral("index"), invalidateIndex ? -1 : row);
    return map;
}

CModelData CDataListModel::getModelDataCurrentIndex() const
{
    if (!m_CurrentIndex.isValid())
        return CModelData();
    return getModelData(m_CurrentIndex.row());
}

QVariantMap CDataListModel::getVariantCurrentIndex() const
{
    if (!m_CurrentIndex.isValid())
        return QVariantMap();
    return getVariant(m_CurrentIndex.row(), false);
}

int CDataListModel::getCount() const
{
    return m_FilteredData.size();
}

int CDataListModel::getRowByIDRole(const QVariant& id) const
{
    return m_FilteredIDRoleLookup.value(id, -1);
}

bool CDataListModel::containsIndexByIDRole(const QVariant& id) const
{
    return m_FilteredIDRoleLookup.contains(id);
}

QModelIndex CDataListModel::getModelIndexByIDRole(const QVariant& id) const
{
    const int row = getRowByIDRole(id);
    return row < 0 ? QModelIndex() : index(row, 0);
}

CModelData CDataListModel::getModelDataByIDRole(const QVariant& id) const
{
    return getModelData(getRowByIDRole(id));
}

CModelDataList CDataListModel::getModelDataByIDRoles(const QVariantList& ids) const
{
    CModelDataList rows;
    rows.reserve(ids.size());
    for (const QVariant& id : ids)
        rows.append(getModelDataByIDRole(id));
    return rows;
}

QVariantMap CDataListModel::getVariantByIDRole(const QVariant& id) const
{
    return getVariant(getRowByIDRole(id), false);
}

QVariantList CDataListModel::getVariantByIDRoles(const QVariantList& ids) const
{
    QVariantList rows;
    rows.reserve(ids.size());
    for (const QVariant& id : ids)
        rows.append(getVariantByIDRole(id));
    return rows;
}

QVariantMap CDataListModel::getVariantByModelData(const CModelData& data) const
{
    QVariantMap map;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const auto name = m_Roles.constFind(it.key());
        if (name == m_Roles.constEnd()) {
            klPrintAssert("m_Roles.contains(key)", __FILE__, __LINE__);
            break;
        }
        map.insert(QString::fromLatin1(name.value()), it.value());
    }
    return map;
}

// ---- Selection and current row ----------------------------------------------------------

CModelDataList CDataListModel::getModelDataSelection() const
{
    CModelDataList rows;
    for (const int row : dataListSortedSelection(m_Selection))
        rows.append(getModelData(row));
    return rows;
}

QVariantList CDataListModel::getVariantSelection() const
{
    QVariantList rows;
    for (const int row : dataListSortedSelection(m_Selection))
        rows.append(getVariant(row, false));
    return rows;
}

int CDataListModel::getSelectionCount() const
{
    return m_Selection.size();
}

void CDataListModel::clearSelection()
{
    if (m_Selection.isEmpty())
        return;
    const QList<int> rows = dataListSortedSelection(m_Selection);
    m_Selection.clear();
    for (const int row : rows) {
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed, {Selected});
    }
    signalSelectionChanged();
}

void CDataListModel::selectAll(bool select, int selectableRole)
{
    for (int row = 0; row < m_FilteredData.size(); ++row) {
        if (!select)
            m_Selection.remove(row);
        else if (selectableRole != Invalid && !m_FilteredData.at(row).value(selectableRole).toBool())
            m_Selection.remove(row);
        else
            m_Selection.insert(row);
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed, {Selected});
    }
    signalSelectionChanged();
}

bool CDataListModel::isAllSelected(int selectableRole, bool& anySelectable) const
{
    anySelectable = false;
    for (int row = 0; row < m_FilteredData.size(); ++row) {
        if (selectableRole != Invalid && !m_FilteredData.at(row).value(selectableRole).toBool())
            continue;
        anySelectable = true;
        if (!m_Selection.contains(row))
            return false;
    }
    return true;
}

bool CDataListModel::isAllSelected(int selectableRole) const
{
    bool anySelectable = false;
    return isAllSelected(selectableRole, anySelectable) && anySelectable;
}

void CDataListModel::signalSelectionChanged()
{
    if (m_Selection == m_SignalledSelection)
        return;
    const bool sizeChanged = m_Selection.size() != m_SignalledSelection.size();
    m_SignalledSelection = m_Selection;
    emit selectionChanged(m_Selection);
    if (sizeChanged)
        emit selectionCountChanged();
}

void CDataListModel::setCurrentIndex(int row, int column)
{
    m_CurrentIndex = QPersistentModelIndex(index(row, column));
    signalCurrentIndexChanged();
}

void CDataListModel::clearCurrentIndex()
{
    m_CurrentIndex = QPersistentModelIndex();
    signalCurrentIndexChanged();
}

void CDataListModel::signalCurrentIndexChanged()
{
    const QModelIndex current = m_CurrentIndex;
    if (current == m_SignalledCurrentIndex)
        return;
    m_SignalledCurrentIndex = current;
    if (current.isValid())
        emit currentIndexChanged(current.row(), current.column());
    else
        emit currentIndexChanged(-1, -1);
}

void CDataListModel::dropSelectedRow(int row)
{
    if (m_Selection.isEmpty())
        return;
    QSet<int> renumbered;
    renumbered.reserve(m_Selection.size());
    for (const int selected : qAsConst(m_Selection)) {
        if (selected < row)
            renumbered.insert(selected);
        else if (selected > row)
            renumbered.insert(selected - 1);
    }
    m_Selection = renumbered;
}

// ---- Current item by ID -----------------------------------------------------------------

QString CDataListModel::getCurrentScope() const
{
    return m_CurrentID.isValid() ? m_Scope : QString();
}

void CDataListModel::setcurrentID(const QVariant& id)
{
    m_CurrentID = id;
    emit currentModelDataChanged();
}

QVariantMap CDataListModel::getCurrentModelData() const
{
    return getVariantByIDRole(m_CurrentID);
}

void CDataListModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    Q_UNUSED(roles)
    if (m_CurrentID.isNull() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    if (bottomRight.row() < topLeft.row() || bottomRight.row() >= m_FilteredData.size())
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (m_FilteredData.at(row).value(ID) == m_CurrentID) {
            emit currentModelDataChanged();
            return;
        }
    }
}

// ---- Search ------------------------------------------------------------------------------

void CDataListModel::search(const QString& searchString, int searchFilter, int additionalFilter)
{
    m_SearchString = searchString;
    m_SearchFilter = searchFilter;
    m_AdditionalFilter = additionalFilter;
    if (!searchString.isEmpty()) {
        m_SearchTimer.start();
        return;
    }
    m_SearchTimer.stop();
    onStartSearch();
}

void CDataListModel::startSearch()
{
    m_SearchTimer.stop();
    onStartSearch();
}

void CDataListModel::onStartSearch()
{
    // A model that offers search turns the stored arguments into a filter.
    klPrintAssert("false", __FILE__, __LINE__);
}

// ---- Filter -------------------------------------------------------------------------------

void CDataListModel::filter(int matchRole, bool expected)
{
    m_Filter = mkBooleanFilter(matchRole, expected);
    applyFilter();
}

void CDataListModel::filter(int matchRole, const QString& searchString)
{
    m_Filter = mkRegExFilter(matchRole, searchString);
    applyFilter();
}

void CDataListModel::filter(int matchRole, const QRegularExpression& expression)
{
    m_Filter = mkRegExFilter(matchRole, expression);
    applyFilter();
}

void CDataListModel::filter(const CModelDataFilter& function)
{
    m_Filter = function;
    applyFilter();
}

void CDataListModel::clearFilter()
{
    m_Filter = CModelDataFilter();
    applyFilter();
}

bool CDataListModel::isFiltered() const
{
    return static_cast<bool>(m_Filter);
}

void CDataListModel::applyFilter()
{
    CModelDataList shown;
    if (!m_Filter) {
        shown = m_Data;
    } else {
        for (int i = 0; i < m_Data.size(); ++i) {
            CModelData row = m_Data.at(i);
            if (m_Filter(row))
                shown.append(m_Data.at(i));
        }
    }
    applyNewData(m_FilteredIDRoleLookup, m_FilteredData, shown, true);
}

// ---- Taking data ----------------------------------------------------------------------------

void CDataListModel::setEnabled(bool isEnabled)
{
    if (isEnabled == m_Enabled)
        return;
    const bool wasEmpty = isFetchResultEmpty();
    if (!isEnabled) {
        clear();
        m_Enabled = false;
    } else {
        m_Enabled = true;
        refresh();
    }
    if (isFetchResultEmpty() != wasEmpty)
        emit fetchResultEmptyChanged();
}

void CDataListModel::clear()
{
    resetPartialRefresh();
    CFetchResult empty(CFetchInfo::FullFetch);
    empty.setKey(m_Key);
    onNewData(empty, true);
}

bool CDataListModel::acceptsNewDataFromResult(const CFetchResult& result) const
{
    return result.isValid() && result.key() == m_Key;
}

bool CDataListModel::onNewData(CFetchResult fetchResult)
{
    if (!m_Enabled)
        return false;
    return onNewData(fetchResult, false);
}

bool CDataListModel::onNewData(const CFetchResult& fetchResult, bool cleared)
{
    if (!acceptsNewDataFromResult(fetchResult))
        return false;
    const bool wasEmpty = isFetchResultEmpty();
    m_HasFetchResult = !cleared;
    switch (fetchResult.fetchType()) {
    case CFetchInfo::FullFetch:
        if (!takeRowsInOrder(fetchResult))
            applyNewData(m_IDRoleLookup, m_Data, fetchResult.fullFetchResult(), false);
        applyFilter();
        break;
    case CFetchInfo::PartialFetch:
        applyUpdatedData(fetchResult.partialFetchResult());
        applyFilter();
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    if (isFetchResultEmpty() != wasEmpty)
        emit fetchResultEmptyChanged();
    emit dataFetched();
    return true;
}

bool CDataListModel::takeRowsInOrder(const CFetchResult& fetchResult)
{
    // What applyNewData does with a first result, but the sort and the ID
    // map, the costly parts of a long list, were done on FETCH.
    const int sortBy = sortRole();
    if (!m_Data.isEmpty() || sortBy == Invalid || !fetchResult.isInRowOrder(sortBy, sortOrder()))
        return false;
    const CModelDataList rows = fetchResult.fullFetchResult();
    if (rows.isEmpty())
        return false;
    m_Data = rows;
    m_IDRoleLookup = fetchResult.rowPositions();
    m_DataInSortOrder = true;
    m_SortedRole = sortBy;
    m_SortedOrder = sortOrder();
    return true;
}

void CDataListModel::rebuildIDLookup(QMap<QVariant, int>& idLookup, const CModelDataList& rows,
                                     const char* emptyRowCheck)
{
    idLookup.clear();
    for (int i = 0; i < rows.size(); ++i) {
        const CModelData& row = rows.at(i);
        if (row.isEmpty())
            klPrintAssert(emptyRowCheck, __FILE__, __LINE__);
        idLookup.insert(row.value(ID), i);
    }
}

void CDataListModel::applyNewData(QMap<QVariant, int>& idLookup, CModelDataList& currentData, CModelDataList newData,
                                  bool shown)
{
    const CModelData rememberedCurrent =
        shown && m_CurrentIndex.isValid() ? getModelDataCurrentIndex() : CModelData();

    if (currentData.isEmpty() != newData.isEmpty()) {
        // Held rows arrive sorted. (A merge sorts at its end, whatever the
        // order of the new rows, so only this path sorts them first.)
        if (!shown && !newData.isEmpty())
            dataSort(newData, sortRole(), sortOrder());
        if (shown)
            beginResetModel();
        currentData = newData;
        if (&currentData == &m_Data) {
            m_DataInSortOrder = true;
            // Sorted as a merge sorts, so that the next merge need not sort
            // all rows again to know the order it keeps.
            m_SortedRole = sortRole();
            m_SortedOrder = sortOrder();
        }
        // The shown rows are often all rows: their positions are known then.
        if (shown && currentData.isSharedWith(m_Data) && m_IDRoleLookup.size() == m_Data.size())
            idLookup = m_IDRoleLookup;
        else
            rebuildIDLookup(idLookup, currentData, "!currentData.at(i).isEmpty()");
        if (shown) {
            m_Selection.clear();
            m_CurrentIndex = QPersistentModelIndex();
            endResetModel();
            signalSelectionChanged();
            signalCurrentIndexChanged();
            emit currentIndexModelDataChanged(CModelData());
            emit currentIndexVariantChanged(QVariantMap());
            // QML's count follows this signal only.
            emit countChanged();
        }
        return;
    }

    // Rows at the same place in both lists that are the very same row (the
    // shown rows after all rows, a result after the one before) are
    // unchanged: only the rows between need finding by ID.
    int same = 0;
    const int shorter = qMin(currentData.size(), newData.size());
    while (same < shorter && currentData.at(same).isSharedWith(newData.at(same)))
        ++same;
    int sameAtEnd = 0;
    while (sameAtEnd < shorter - same &&
           currentData.at(currentData.size() - 1 - sameAtEnd).isSharedWith(newData.at(newData.size() - 1 - sameAtEnd)))
        ++sameAtEnd;

    QHash<CDataListRowID, int> newPositions;
    newPositions.reserve(newData.size() - same - sameAtEnd);
    for (int i = same; i < newData.size() - sameAtEnd; ++i) {
        if (newData.at(i).isEmpty()) {
            klPrintAssert("!newData.at(i).isEmpty()", __FILE__, __LINE__);
            continue;
        }
        newPositions.insert(CDataListRowID{newData.at(i).value(ID)}, i);
    }

    // Whether any row went, came or changed: all rows unchanged stay in the
    // order of their last sort.
    bool rowsChanged = false;
    // All rows in the order of the current sort take the changed rows into
    // place and keep their ID map, changed where rows went, came or moved.
    const bool intoPlace = !shown && &currentData == &m_Data && m_DataInSortOrder && m_SortedRole == sortRole() &&
                           m_SortedOrder == sortOrder() && idLookup.size() == currentData.size();
    QVector<int> changedRows;
    QVector<int> leftGroups;
    int firstShifted = -1;
    for (int i = same; i < currentData.size() - sameAtEnd;) {
        const auto found = newPositions.find(CDataListRowID{currentData.at(i).value(ID)});
        if (found == newPositions.end()) {
            if (shown)
                beginRemoveRows(QModelIndex(), i, i);
            if (intoPlace) {
                leftGroups.append(sortGroup(currentData.at(i)));
                idLookup.remove(currentData.at(i).value(ID));
                if (firstShifted < 0)
                    firstShifted = i;
            }
            currentData.removeAt(i);
            rowsChanged = true;
            if (shown) {
                // The selection names rows by position: those behind the
                // removed row move up with it.
                dropSelectedRow(i);
                endRemoveRows();
            }
            continue;
        }
        const CModelData& incoming = newData.at(found.value());
        const CModelData& held = currentData.at(i);
        if (held.size() < incoming.size())
            klPrintAssert("d.size() >= n.size()", __FILE__, __LINE__);
        // The shown rows share their maps with all rows: nothing to compare.
        QVector<int> changedRoles;
        bool sameRoles = held.size() == incoming.size();
        if (!held.isSharedWith(incoming)) {
            for (auto role = held.constBegin(); role != held.constEnd(); ++role) {
                const auto value = incoming.constFind(role.key());
                if (value == incoming.constEnd()) {
                    sameRoles = false;
                    changedRoles.append(role.key());
                } else if (role.value() != value.value()) {
                    changedRoles.append(role.key());
                }
            }
        }
        if (!changedRoles.isEmpty()) {
            rowsChanged = true;
            if (intoPlace) {
                leftGroups.append(sortGroup(held));
                changedRows.append(i);
            }
            if (sameRoles) {
                // The same roles, so the new row as it is (and shared).
                currentData[i] = incoming;
            } else {
                CModelData& row = currentData[i];
                for (const int role : qAsConst(changedRoles))
                    row.insert(role, incoming.value(role));
            }
            if (shown)
                emit dataChanged(index(i, 0), index(i, 0), changedRoles);
        }
        newPositions.erase(found);
        ++i;
    }

    if (!newPositions.isEmpty()) {
        rowsChanged = true;
        const int size = currentData.size();
        if (shown)
            beginInsertRows(QModelIndex(), size, size + newPositions.size() - 1);
        for (auto it = newPositions.constBegin(); it != newPositions.constEnd(); ++it) {
            if (intoPlace) {
                changedRows.append(currentData.size());
                if (firstShifted < 0)
                    firstShifted = currentData.size();
            }
            currentData.append(newData.at(it.value()));
        }
        if (shown)
            endInsertRows();
    }

    // All rows as they were, in the order of the current sort: sorting them
    // again (collation keys of every row) would give the same order and ID
    // map. The shown rows always go through the sort, which tells the view.
    const bool inOrder = !shown && !rowsChanged && &currentData == &m_Data && m_DataInSortOrder &&
                         m_SortedRole == sortRole() && m_SortedOrder == sortOrder();
    int firstMoved = -1;
    int lastMoved = -1;
    if (intoPlace && rowsChanged &&
        sortChangedRowsIntoPlace(currentData, changedRows, leftGroups, firstMoved, lastMoved)) {
        // Only the rows behind a row that went or came and those that moved
        // changed position.
        int from = firstShifted;
        int to = firstShifted < 0 ? -1 : currentData.size() - 1;
        if (firstMoved >= 0) {
            from = from < 0 ? firstMoved : qMin(from, firstMoved);
            to = qMax(to, lastMoved);
        }
        for (int i = qMax(from, 0); i <= to; ++i)
            idLookup.insert(currentData.at(i).value(ID), i);
        m_DataInSortOrder = true;
    } else if (!inOrder) {
        applySort(idLookup, currentData, shown);
    }

    if (shown) {
        if (m_CurrentIndex.isValid()) {
            const CModelData current = getModelDataCurrentIndex();
            if (current != rememberedCurrent) {
                emit currentIndexModelDataChanged(current);
                emit currentIndexVariantChanged(getVariantCurrentIndex());
            }
        }
        emit countChanged();
    }
}

bool CDataListModel::sortShownByDataOrder(CModelDataList& rows, QVector<int>& newRowOf, bool& allRowsInOrder)
{
    // The shown rows are a part of all rows with the same content; while all
    // rows are in sort order, their positions there give the shown order
    // without sorting by the role again (collation keys on long lists).
    allRowsInOrder = false;
    if (&rows != &m_FilteredData || !m_DataInSortOrder)
        return false;
    // Without a filter they are usually all rows, in their order apart from
    // the few rows that moved: those between the first and the last row
    // not at its place in all rows are the only ones to look up.
    newRowOf.resize(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        newRowOf[i] = i;
    int first = 0;
    int end = rows.size();
    const bool allRows = rows.size() == m_Data.size();
    if (allRows) {
        while (first < end && rows.at(first).isSharedWith(m_Data.at(first)))
            ++first;
        while (end > first && rows.at(end - 1).isSharedWith(m_Data.at(end - 1)))
            --end;
        if (first == end) {
            allRowsInOrder = true;
            return true;
        }
    }
    std::vector<std::pair<int, int>> order;
    order.reserve(static_cast<size_t>(end - first));
    for (int i = first; i < end; ++i) {
        const auto found = m_IDRoleLookup.constFind(rows.at(i).value(ID));
        if (found == m_IDRoleLookup.constEnd())
            return false;
        order.emplace_back(found.value(), i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
    // All rows with the rows between in their places: the shown rows are
    // all rows in their order, ID map included.
    bool samePlaces = allRows;
    CModelDataList sorted;
    sorted.reserve(rows.size());
    for (int i = 0; i < first; ++i)
        sorted.append(rows.at(i));
    for (const auto& entry : order) {
        samePlaces = samePlaces && entry.first == sorted.size();
        newRowOf[entry.second] = sorted.size();
        sorted.append(rows.at(entry.second));
    }
    for (int i = end; i < rows.size(); ++i)
        sorted.append(rows.at(i));
    rows.swap(sorted);
    allRowsInOrder = samePlaces;
    return true;
}

bool CDataListModel::sortShownByID(CModelDataList& rows, QVector<int>& newRowOf) const
{
    // Rows of distinct IDs are found again after the sort by their ID.
    // Marking each row with its position instead would copy the whole map
    // of every row shared with all rows (and with the fetcher's last
    // result, so that the next merge would compare every role again).
    QHash<CDataListRowID, int> oldRows;
    oldRows.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        oldRows.insert(CDataListRowID{rows.at(i).value(ID)}, i);
    if (oldRows.size() != rows.size())
        return false;
    CModelDataList sorted = rows;
    if (!sorted.isEmpty())
        dataSort(sorted, sortRole(), sortOrder());
    if (sorted.size() != rows.size())
        return false;
    QVector<int> rowOf(rows.size(), -1);
    for (int i = 0; i < sorted.size(); ++i) {
        const int old = oldRows.value(CDataListRowID{sorted.at(i).value(ID)}, -1);
        // The very row, each once: a sort that changed or doubled rows is
        // left to the marked sort.
        if (old < 0 || rowOf.at(old) >= 0 || !sorted.at(i).isSharedWith(rows.at(old)))
            return false;
        rowOf[old] = i;
    }
    rows.swap(sorted);
    newRowOf.swap(rowOf);
    return true;
}

void CDataListModel::applySort(QMap<QVariant, int>& idLookup, CModelDataList& rows, bool shown)
{
    // Old row to new row of the shown rows, for the selection and the
    // persistent indexes.
    QVector<int> newRowOf;
    bool allRowsInOrder = false;
    if (shown) {
        emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
        if (!sortShownByDataOrder(rows, newRowOf, allRowsInOrder) && !sortShownByID(rows, newRowOf)) {
            for (int i = 0; i < rows.size(); ++i)
                rows[i].insert(DataIndex, i);
            if (!rows.isEmpty())
                dataSort(rows, sortRole(), sortOrder());
            newRowOf.resize(rows.size());
            for (int i = 0; i < rows.size(); ++i) {
                const int old = rows[i].take(DataIndex).toInt();
                if (old >= 0 && old < newRowOf.size())
                    newRowOf[old] = i;
            }
        }
    } else if (!rows.isEmpty()) {
        dataSort(rows, sortRole(), sortOrder());
    }
    if (allRowsInOrder)
        idLookup = m_IDRoleLookup;
    else
        rebuildIDLookup(idLookup, rows, "!rows.at(i).isEmpty()");
    if (&rows == &m_Data)
        m_DataInSortOrder = true;
    m_SortedRole = sortRole();
    m_SortedOrder = sortOrder();
    if (!shown)
        return;

    QSet<int> movedSelection;
    for (const int old : qAsConst(m_Selection)) {
        if (old >= 0 && old < newRowOf.size())
            movedSelection.insert(newRowOf.at(old));
    }
    m_Selection = movedSelection;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& persistent : from) {
        const int row = persistent.row();
        to.append(row >= 0 && row < newRowOf.size() ? index(newRowOf.at(row), persistent.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
    signalSelectionChanged();
    signalCurrentIndexChanged();
}

void CDataListModel::applyUpdatedData(const QMap<QVariant, CModelData>& updatedData)
{
    // All rows in the order of the current sort take the replaced and added
    // rows into place; otherwise replaced rows may order differently by
    // what a subclass's sort reads beside the sort role.
    const int sortBy = sortRole();
    const bool intoPlace = m_DataInSortOrder && sortBy != Invalid && m_SortedRole == sortBy &&
                           m_SortedOrder == sortOrder() && m_IDRoleLookup.size() == m_Data.size();
    m_DataInSortOrder = false;
    bool resort = false;
    QSet<int> removedRows;
    QVector<int> changedRows;
    QVector<int> leftGroups;
    for (auto it = updatedData.constBegin(); it != updatedData.constEnd(); ++it) {
        const auto known = m_IDRoleLookup.constFind(it.key());
        if (known == m_IDRoleLookup.constEnd()) {
            if (it.value().isEmpty())
                continue;
            m_IDRoleLookup.insert(it.key(), m_Data.size());
            changedRows.append(m_Data.size());
            m_Data.append(it.value());
            if (sortBy != Invalid)
                resort = true;
            continue;
        }
        const int row = known.value();
        if (row < 0 || row >= m_Data.size()) {
            klPrintAssert("(row >= 0) && (row < m_Data.size())", __FILE__, __LINE__);
            return;
        }
        if (intoPlace)
            leftGroups.append(sortGroup(m_Data.at(row)));
        if (it.value().isEmpty()) {
            removedRows.insert(row);
            continue;
        }
        if (!resort && sortBy != Invalid && m_Data.at(row).value(sortBy) != it.value().value(sortBy))
            resort = true;
        changedRows.append(row);
        m_Data[row] = it.value();
    }

    if (!removedRows.isEmpty()) {
        int removed = 0;
        for (int i = 0; i < m_Data.size();) {
            const QVariant id = m_Data.at(i).value(ID);
            const auto entry = m_IDRoleLookup.find(id);
            if (entry == m_IDRoleLookup.end()) {
                klPrintAssert("m_IDRoleLookup.contains(id)", __FILE__, __LINE__);
                return;
            }
            if (removedRows.contains(i + removed)) {
                m_IDRoleLookup.erase(entry);
                m_Data.removeAt(i);
                ++removed;
                continue;
            }
            entry.value() -= removed;
            ++i;
        }
    }

    if (intoPlace) {
        // The changed rows' positions once the removed rows are gone.
        std::sort(changedRows.begin(), changedRows.end());
        if (!removedRows.isEmpty()) {
            QList<int> gone = removedRows.values();
            std::sort(gone.begin(), gone.end());
            int before = 0;
            for (int& row : changedRows) {
                while (before < gone.size() && gone.at(before) < row)
                    ++before;
                row -= before;
            }
        }
        int firstMoved = -1;
        int lastMoved = -1;
        if (sortChangedRowsIntoPlace(m_Data, changedRows, leftGroups, firstMoved, lastMoved)) {
            for (int i = qMax(firstMoved, 0); i <= lastMoved; ++i)
                m_IDRoleLookup.insert(m_Data.at(i).value(ID), i);
            m_DataInSortOrder = true;
            return;
        }
        resort = true;
    }

    if (resort && !m_Data.isEmpty()) {
        dataSort(m_Data, sortBy, sortOrder());
        rebuildIDLookup(m_IDRoleLookup, m_Data, "!m_Data.at(j).isEmpty()");
        m_DataInSortOrder = true;
    }
}

// ---- Sorting ---------------------------------------------------------------------------------

Qt::SortOrder CDataListModel::sortOrder() const
{
    return m_SortType == AlphabeticalDesc || m_SortType == NumericalDesc ? Qt::DescendingOrder : Qt::AscendingOrder;
}

void CDataListModel::sort(CAbstractListModel::SortType sortType, bool updateSortSettings)
{
    const SortType oldSortType = m_SortType;
    m_SortType = sortType;
    if (updateSortSettings && m_SortSettingsID != SSID_None) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("qml"));
        settings.setValue(dataListSortSettingsKey(m_SortSettingsID), static_cast<int>(sortType));
    }
    if (sortType != oldSortType)
        emit sortTypeChanged(sortType);
    if (m_SortedOrder == sortOrder() && m_SortedRole == sortRole())
        return;
    // All rows are in the old order now.
    m_DataInSortOrder = false;
    if (m_Filter) {
        applySort(m_IDRoleLookup, m_Data, false);
        applySort(m_FilteredIDRoleLookup, m_FilteredData, true);
    } else {
        applySort(m_FilteredIDRoleLookup, m_FilteredData, true);
        m_Data = m_FilteredData;
        m_IDRoleLookup = m_FilteredIDRoleLookup;
        m_DataInSortOrder = true;
    }
}

void CDataListModel::dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const
{
    // A model's own sort runs here as it runs on FETCH.
    if (const CRowSorter sorter = rowSorter(sortRole, order)) {
        sorter(rows);
        return;
    }
    if (sortRole == Invalid) {
        klPrintAssert("sortRole != Invalid", __FILE__, __LINE__);
        return;
    }
    sortRowsByRole(rows, sortRole, order, isNaturalStrCompareRole(sortRole));
}

void CDataListModel::sortRowsByRole(CModelDataList& rows, int sortRole, Qt::SortOrder order, bool naturalOrder)
{
    if (naturalOrder && rows.size() >= kCollationKeyRows) {
        naturalStringSort(rows, sortRole, order);
        return;
    }
    std::stable_sort(rows.begin(), rows.end(), [sortRole, order](const CModelData& a, const CModelData& b) {
        return comparator(a, b, sortRole, order);
    });
}

CRowSorter CDataListModel::rowSorter(int sortRole, Qt::SortOrder order) const
{
    Q_UNUSED(sortRole)
    Q_UNUSED(order)
    return CRowSorter();
}

int CDataListModel::sortGroup(const CModelData& row) const
{
    Q_UNUSED(row)
    return 0;
}

bool CDataListModel::sortChangedRowsIntoPlace(CModelDataList& rows, const QVector<int>& changed,
                                              const QVector<int>& leftGroups, int& firstMoved, int& lastMoved) const
{
    firstMoved = -1;
    lastMoved = -1;
    if (changed.isEmpty() && leftGroups.isEmpty())
        return true;
    const int role = sortRole();
    const Qt::SortOrder order = sortOrder();
    const int count = rows.size();
    if (role == Invalid)
        return false;

    // Rows compare as dataSort compares them within the group they are in,
    // which depends on the group's size for a natural-order role: a group
    // crossing that size was in another order before.
    std::vector<int> groups(static_cast<size_t>(count));
    QHash<int, int> sizes;
    for (int i = 0; i < count; ++i) {
        const int group = sortGroup(rows.at(i));
        if (group < 0)
            return false;
        groups[static_cast<size_t>(i)] = group;
        ++sizes[group];
    }
    const bool natural = isNaturalStrCompareRole(role);
    if (natural) {
        QHash<int, int> before = sizes;
        for (const int i : changed)
            --before[groups[static_cast<size_t>(i)]];
        for (const int group : leftGroups) {
            if (group < 0)
                return false;
            ++before[group];
        }
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            if ((it.value() >= kCollationKeyRows) != (sizes.value(it.key()) >= kCollationKeyRows))
                return false;
        }
    }
    if (changed.isEmpty())
        return true;
    std::unique_ptr<QCollator> collator;
    const auto less = [&](int a, int b) {
        const int groupA = groups[static_cast<size_t>(a)];
        const int groupB = groups[static_cast<size_t>(b)];
        if (groupA != groupB)
            return groupA < groupB;
        if (!natural || sizes.value(groupA) < kCollationKeyRows)
            return comparator(rows.at(a), rows.at(b), role, order);
        if (!collator)
            collator = std::make_unique<QCollator>(dataListNaturalCollator());
        const int compared = collator->compare(getStringByRole(rows.at(a), role), getStringByRole(rows.at(b), role));
        return order == Qt::DescendingOrder ? compared > 0 : compared < 0;
    };

    // A run of changed rows in order with the rows around it stays where it
    // is; the runs out of order move. Every other pair of neighbours is
    // still in its sorted order.
    std::vector<int> moving;
    for (int k = 0; k < changed.size();) {
        const int start = changed.at(k);
        if (start < 0 || start >= count)
            return false;
        int end = start;
        ++k;
        while (k < changed.size() && changed.at(k) == end + 1)
            end = changed.at(k++);
        bool inOrder = true;
        for (int p = qMax(start, 1); inOrder && p <= qMin(end + 1, count - 1); ++p)
            inOrder = !less(p, p - 1);
        if (!inOrder) {
            for (int p = start; p <= end; ++p)
                moving.push_back(p);
        }
    }
    if (moving.empty())
        return true;
    // Each moving row costs a binary search and a pass over the list; many
    // of them cost more than sorting all rows by their collation keys.
    if (static_cast<int>(moving.size()) > qMax(8, count / 8))
        return false;

    // The order a stable full sort gives: by the row order, rows that tie
    // in the order of their positions now. The rows that stay are in it.
    std::vector<char> isMoving(static_cast<size_t>(count), 0);
    for (const int p : moving)
        isMoving[static_cast<size_t>(p)] = 1;
    std::vector<int> staying;
    staying.reserve(static_cast<size_t>(count) - moving.size());
    for (int i = 0; i < count; ++i) {
        if (!isMoving[static_cast<size_t>(i)])
            staying.push_back(i);
    }
    std::stable_sort(moving.begin(), moving.end(), less);
    std::vector<int> from;
    from.reserve(static_cast<size_t>(count));
    auto next = staying.cbegin();
    for (const int p : moving) {
        const auto place = std::partition_point(
            next, staying.cend(), [&](int q) { return less(q, p) || (!less(p, q) && q < p); });
        from.insert(from.end(), next, place);
        from.push_back(p);
        next = place;
    }
    from.insert(from.end(), next, staying.cend());

    CModelDataList sorted;
    sorted.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int old = from[static_cast<size_t>(i)];
        sorted.append(rows.at(old));
        if (old != i) {
            if (firstMoved < 0)
                firstMoved = i;
            lastMoved = i;
        }
    }
    rows.swap(sorted);
    return true;
}

bool CDataListModel::comparator(const CModelData& a, const CModelData& b, int role, Qt::SortOrder order)
{
    const QVariant valueA = a.value(role);
    const QVariant valueB = b.value(role);
    return order == Qt::DescendingOrder ? CVariantHelper::greaterThan(valueA, valueB)
                                        : CVariantHelper::lessThan(valueA, valueB);
}

QString CDataListModel::getStringByRole(const CModelData& row, int role)
{
    const auto found = row.constFind(role);
    return found == row.constEnd() ? QString() : found.value().toString();
}

void CDataListModel::naturalStringSort(CModelDataList& rows, int role, Qt::SortOrder order)
{
    const QCollator collator = dataListNaturalCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(rows.size()));
    for (const CModelData& row : qAsConst(rows))
        keys.push_back(collator.sortKey(getStringByRole(row, role)));
    std::vector<int> positions(static_cast<size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        positions[static_cast<size_t>(i)] = i;
    const bool descending = order == Qt::DescendingOrder;
    std::stable_sort(positions.begin(), positions.end(), [&keys, descending](int a, int b) {
        const QCollatorSortKey& keyA = keys[static_cast<size_t>(a)];
        const QCollatorSortKey& keyB = keys[static_cast<size_t>(b)];
        return descending ? keyB.compare(keyA) < 0 : keyA.compare(keyB) < 0;
    });
    CModelDataList sorted;
    sorted.reserve(rows.size());
    for (const int position : positions)
        sorted.append(rows.at(position));
    rows.swap(sorted);
}

// ---- Refresh pacing --------------------------------------------------------------------------

void CDataListModel::init()
{
    resetPartialRefresh();
    refresh();
}

void CDataListModel::refresh()
{
    resetPartialRefresh();
    refresh(m_Key);
}

void CDataListModel::refresh(const QVariant& key)
{
    resetPartialRefresh();
    CFetchRequest request(CFetchInfo::FullFetch);
    request.setKey(key);
    refresh(request);
}

void CDataListModel::refreshThrottled()
{
    resetPartialRefresh();
    refreshThrottled(m_Key);
}

void CDataListModel::refreshThrottled(const QVariant& key)
{
    resetPartialRefresh();
    CFetchRequest request(CFetchInfo::FullFetch);
    request.setKey(key);
    refreshThrottled(request);
}

void CDataListModel::refresh(const QList<QVariant>& ids)
{
    refreshThrottled(ids);
}

void CDataListModel::refreshThrottled(const QList<QVariant>& ids)
{
    CFetchRequest request(CFetchInfo::PartialFetch);
    request.setKey(m_Key);
    request.setPartialFetchIDs(ids);
    refreshThrottled(request);
}

void CDataListModel::refresh(const CFetchRequest& request)
{
    m_Key = request.key();
    m_LastRequest = request;
    m_LastRefreshTime = QDateTime::currentMSecsSinceEpoch();
    if (!m_Enabled)
        return;
    // Without a fetcher nobody would ever report the queue empty again.
    if (m_Fetcher)
        onFetcherBusyChanged(true);
    CFetchRequest asked = request;
    if (asked.fetchType() == CFetchInfo::FullFetch && sortRole() != Invalid) {
        const CRowSorter sorter = rowSorter(sortRole(), sortOrder());
        if (sorter)
            asked.setRowOrder(sortRole(), sortOrder(), sorter);
    }
    emit fetchNewData(asked);
}

void CDataListModel::refreshThrottled(const CFetchRequest& request)
{
    if (request.fetchType() == CFetchInfo::FullFetch) {
        resetPartialRefresh();
        checkRefreshThrottled(request);
        return;
    }
    for (const QVariant& id : request.partialFetchIDs()) {
        if (!m_PartialRefreshIDs.contains(id))
            m_PartialRefreshIDs.append(id);
    }
    if (m_PartialRefreshTimer.isValid()) {
        m_PartialRefreshAge = m_PartialRefreshTimer.elapsed();
        return;
    }
    m_PartialRefreshTimer.start();
    m_PartialRefreshAge = 0;
    QTimer::singleShot(250, this, &CDataListModel::onPartialRefreshTimeout);
}

void CDataListModel::checkRefreshThrottled(const CFetchRequest& request)
{
    m_ThrottleTimer.stop();
    if (m_PendingRequest.isValid() && m_PendingRequest != request)
        refresh(m_PendingRequest);
    m_PendingRequest = request;
    if (request == m_LastRequest &&
        QDateTime::currentMSecsSinceEpoch() - m_LastRefreshTime <= m_ThrottleInterval) {
        m_ThrottleTimer.start(m_ThrottleInterval);
        return;
    }
    refresh(request);
    m_PendingRequest = CFetchRequest();
}

void CDataListModel::resetPartialRefresh()
{
    m_PartialRefreshTimer.invalidate();
    m_PartialRefreshIDs.clear();
    m_PartialRefreshAge = 0;
}

void CDataListModel::onThrottledRefreshTimeout()
{
    if (m_PendingRequest.isValid())
        refresh(m_PendingRequest);
    m_PendingRequest = CFetchRequest();
}

void CDataListModel::onPartialRefreshTimeout()
{
    if (!m_PartialRefreshTimer.isValid() || m_PartialRefreshIDs.isEmpty()) {
        resetPartialRefresh();
        return;
    }
    if (m_PartialRefreshTimer.elapsed() > 1000 || m_PartialRefreshAge > 200) {
        CFetchRequest request(CFetchInfo::PartialFetch);
        request.setKey(m_Key);
        request.setPartialFetchIDs(m_PartialRefreshIDs);
        checkRefreshThrottled(request);
        resetPartialRefresh();
        return;
    }
    QTimer::singleShot(200, this, &CDataListModel::onPartialRefreshTimeout);
}

// ---- Busy --------------------------------------------------------------------------------------

void CDataListModel::onFetcherBusyChanged(bool busy)
{
    const bool wasBusy = m_FetcherBusy || m_Busy;
    m_FetcherBusy = busy;
    if (busy && !wasBusy)
        m_BusyTimer.start(m_BusyTimeout);
    if (!busy)
        m_BusyTimer.stop();
    if (m_Busy && !m_FetcherBusy) {
        m_Busy = false;
        emit busyChanged(false);
    }
}

void CDataListModel::onCheckBusyTimeout()
{
    if (!m_Busy && m_FetcherBusy) {
        m_Busy = true;
        emit busyChanged(true);
    }
}
