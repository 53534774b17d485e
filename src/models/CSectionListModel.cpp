#include "models/CSectionListModel.h"

#include <algorithm>

namespace {

// The first free combined role number: 1 to 3 are shared, 4 is unused here.
constexpr int kSectionListFirstRole = 5;

} // namespace

CSectionListModel::CSectionListModel(const QList<CDataListModel*>& sectionModels, QObject* parent)
    : CAbstractListModel(parent), m_SectionModels(sectionModels)
{
    int nextRole = kSectionListFirstRole;
    QSet<QByteArray> roleNames;
    for (int i = 0; i < m_SectionModels.size(); ++i) {
        CDataListModel* sectionModel = m_SectionModels.at(i);
        if (!sectionModel) {
            klPrintAssert("sectionModel", __FILE__, __LINE__);
            continue;
        }
        connectSection(sectionModel);
        if (sectionModel->getScope().isEmpty())
            klPrintAssert("!sectionModel->getScope().isEmpty()", __FILE__, __LINE__);
        const QHash<int, QByteArray> roles = sectionModel->roleNames();
        // Walk the roles in number order, so combined numbers do not depend
        // on the hash's order.
        QList<int> sectionRoles = roles.keys();
        std::sort(sectionRoles.begin(), sectionRoles.end());
        for (const int r : sectionRoles) {
            if (r == Invalid)
                klPrintAssert("r != Invalid", __FILE__, __LINE__);
            if (r == Scope || r == Section || r == Selected)
                continue;
            if (roleNames.contains(roles[r]))
                klPrintAssert("!roleNames.contains(roles[r])", __FILE__, __LINE__);
            roleNames.insert(roles[r]);
            m_SectionRoleMapping.insert(nextRole, qMakePair(i, r));
            m_ReverseSectionRoleMapping.insert(qMakePair(static_cast<const QObject*>(sectionModel), r), nextRole);
            m_Roles.insert(nextRole, roles[r]);
            ++nextRole;
        }
    }
    if (m_Roles.contains(Invalid))
        klPrintAssert("!m_Roles.contains(Invalid)", __FILE__, __LINE__);
    if (m_Roles.contains(Scope))
        klPrintAssert("!m_Roles.contains(Scope)", __FILE__, __LINE__);
    if (m_Roles.contains(Section))
        klPrintAssert("!m_Roles.contains(Section)", __FILE__, __LINE__);
    if (m_Roles.contains(Selected))
        klPrintAssert("!m_Roles.contains(Selected)", __FILE__, __LINE__);
    m_Roles.insert(Scope, QByteArrayLiteral("scope"));
    m_Roles.insert(Section, QByteArrayLiteral("section"));
    m_Roles.insert(Selected, QByteArrayLiteral("selected"));
}

CSectionListModel::~CSectionListModel()
{
    // Sections first stop talking to us, then go.
    for (CDataListModel* sectionModel : qAsConst(m_SectionModels)) {
        if (sectionModel) {
            disconnect(sectionModel, nullptr, this, nullptr);
            delete sectionModel;
        }
    }
    m_SectionModels.clear();
}

void CSectionListModel::connectSection(CDataListModel* s)
{
    const auto check = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    check(connect(s, &CAbstractListModel::fetchResultEmptyChanged, this, &CAbstractListModel::fetchResultEmptyChanged));
    check(connect(s, &CAbstractListModel::busyChanged, this, &CAbstractListModel::busyChanged));
    check(connect(s, &QAbstractItemModel::dataChanged, this, &CSectionListModel::sectionDataChanged));
    check(connect(s, &QAbstractItemModel::layoutAboutToBeChanged, this,
                  &CSectionListModel::sectionLayoutAboutToBeChanged));
    check(connect(s, &QAbstractItemModel::layoutChanged, this, &CSectionListModel::sectionLayoutChanged));
    check(connect(s, &QAbstractItemModel::modelAboutToBeReset, this, &CSectionListModel::sectionModelAboutToBeReset));
    check(connect(s, &QAbstractItemModel::modelReset, this, &CSectionListModel::sectionModelReset));
    check(connect(s, &QAbstractItemModel::rowsAboutToBeInserted, this,
                  &CSectionListModel::sectionRowsAboutToBeInserted));
    check(connect(s, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                  &CSectionListModel::sectionRowsAboutToBeRemoved));
    check(connect(s, &QAbstractItemModel::rowsInserted, this, &CSectionListModel::sectionRowsInserted));
    check(connect(s, &QAbstractItemModel::rowsRemoved, this, &CSectionListModel::sectionRowsRemoved));
    check(connect(s, &CAbstractListModel::currentIndexChanged, this, &CSectionListModel::sectionCurrentIndexChanged));
    check(connect(s, &CAbstractListModel::sortTypeChanged, this, &CAbstractListModel::sortTypeChanged));
    check(connect(s, &CAbstractListModel::dataFetched, this, &CAbstractListModel::dataFetched));
    check(connect(s, &CAbstractListModel::currentModelDataChanged, this,
                  &CAbstractListModel::currentModelDataChanged));
    check(connect(s, &CAbstractListModel::countChanged, this, &CAbstractListModel::countChanged));
    check(connect(s, &CAbstractListModel::selectionCountChanged, this, &CAbstractListModel::selectionCountChanged));
    check(connect(s, &CAbstractListModel::allSelectedChanged, this, &CAbstractListModel::allSelectedChanged));
}

// ---- Checks and mapping ----

bool CSectionListModel::checkSectionIndex(int sectionIndex) const
{
    if (sectionIndex >= 0 && sectionIndex < m_SectionModels.size() && m_SectionModels.at(sectionIndex))
        return true;
    klPrintAssert("(sectionIndex >= 0) && (sectionIndex < m_SectionModels.size())", __FILE__, __LINE__);
    return false;
}

CDataListModel* CSectionListModel::sectionAt(int sectionIndex) const
{
    return checkSectionIndex(sectionIndex) ? m_SectionModels.at(sectionIndex) : nullptr;
}

void CSectionListModel::mapRowToSectionModel(int row, int* sectionIndex, int* sectionModelRow) const
{
    if (!sectionIndex) {
        klPrintAssert("sectionIndex", __FILE__, __LINE__);
        return;
    }
    if (!sectionModelRow) {
        klPrintAssert("sectionModelRow", __FILE__, __LINE__);
        return;
    }
    *sectionIndex = -1;
    *sectionModelRow = -1;
    int begin = 0;
    for (int i = 0; i < m_SectionModels.size(); ++i) {
        const CDataListModel* s = m_SectionModels.at(i);
        const int end = begin + (s ? s->rowCount() : 0);
        if (row >= begin && row < end) {
            *sectionIndex = i;
            *sectionModelRow = row - begin;
            return;
        }
        begin = end;
    }
    klPrintAssert("*sectionIndex != -1", __FILE__, __LINE__);
}

void CSectionListModel::mapIndexToSectionModel(const QModelIndex& index, int* sectionIndex,
                                               QModelIndex* sectionModelIndex) const
{
    if (!sectionIndex) {
        klPrintAssert("sectionIndex", __FILE__, __LINE__);
        return;
    }
    if (!sectionModelIndex) {
        klPrintAssert("sectionModelIndex", __FILE__, __LINE__);
        return;
    }
    *sectionIndex = -1;
    *sectionModelIndex = QModelIndex();
    int sectionRow = -1;
    mapRowToSectionModel(index.row(), sectionIndex, &sectionRow);
    if (*sectionIndex >= 0 && *sectionIndex < m_SectionModels.size())
        *sectionModelIndex = m_SectionModels.at(*sectionIndex)->index(sectionRow, index.column());
    else
        klPrintAssert("(*sectionIndex >= 0) && (*sectionIndex < m_SectionModels.size())", __FILE__, __LINE__);
}

int CSectionListModel::mapRowFromSectionModel(const QObject* sectionModel, int row) const
{
    int offset = 0;
    for (const CDataListModel* s : m_SectionModels) {
        if (s == sectionModel)
            break;
        offset += s ? s->rowCount() : 0;
    }
    return row + offset;
}

QModelIndex CSectionListModel::mapIndexFromSectionModel(const QObject* sectionModel, const QModelIndex& index) const
{
    return this->index(mapRowFromSectionModel(sectionModel, index.row()), index.column());
}

void CSectionListModel::logRoleMappingMiss(int role, int sectionIndex) const
{
    QStringList table;
    QList<int> roles = m_SectionRoleMapping.keys();
    std::sort(roles.begin(), roles.end());
    for (const int r : roles) {
        const QPair<int, int> target = m_SectionRoleMapping.value(r);
        table.append(QStringLiteral("%1->(%2,%3)").arg(r).arg(target.first).arg(target.second));
    }
    KL_CRITICAL << "no role mapping for role" << role << "of section" << sectionIndex << "in"
                << table.join(QLatin1Char(' '));
    klPrintAssert("false", __FILE__, __LINE__);
}

int CSectionListModel::selectableRoleAt(const QVariantList& roles, int sectionIndex)
{
    return roles.isEmpty() ? int(Invalid) : roles.at(sectionIndex).toInt();
}

// ---- The item model ----

int CSectionListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    int rows = 0;
    for (const CDataListModel* s : m_SectionModels)
        rows += s ? s->rowCount() : 0;
    return rows;
}

QVariant CSectionListModel::data(const QModelIndex& idx, int role) const
{
    if (role == Invalid)
        klPrintAssert("role != Invalid", __FILE__, __LINE__);
    if (!idx.isValid()) {
        klPrintAssert("idx.isValid()", __FILE__, __LINE__);
        return QVariant();
    }
    int s = -1;
    QModelIndex sectionIndex;
    mapIndexToSectionModel(idx, &s, &sectionIndex);
    if (s < 0 || s >= m_SectionModels.size()) {
        logRoleMappingMiss(role, s);
        return QVariant();
    }
    if (role == Scope || role == Section || role == Selected)
        return m_SectionModels.at(s)->data(sectionIndex, role);
    const auto it = m_SectionRoleMapping.constFind(role);
    if (it == m_SectionRoleMapping.constEnd()) {
        klPrintAssert("m_SectionRoleMapping.contains(role)", __FILE__, __LINE__);
        logRoleMappingMiss(role, s);
        return QVariant();
    }
    // A row answers the roles of another section with nothing: QML sees
    // undefined, which the delegates expect.
    if (it->first != s)
        return QVariant();
    return m_SectionModels.at(s)->data(sectionIndex, it->second);
}

bool CSectionListModel::setData(const QModelIndex& idx, const QVariant& value, int role)
{
    if (role == Invalid)
        klPrintAssert("role != Invalid", __FILE__, __LINE__);
    if (idx.isValid()) {
        int s = -1;
        QModelIndex sectionIndex;
        mapIndexToSectionModel(idx, &s, &sectionIndex);
        if (s >= 0 && s < m_SectionModels.size()) {
            if (role == Scope || role == Section || role == Selected)
                return m_SectionModels.at(s)->setData(sectionIndex, value, role);
            const auto it = m_SectionRoleMapping.constFind(role);
            if (it == m_SectionRoleMapping.constEnd())
                klPrintAssert("m_SectionRoleMapping.contains(role)", __FILE__, __LINE__);
            else if (it->first == s)
                return m_SectionModels.at(s)->setData(sectionIndex, value, it->second);
        }
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return false;
}

QHash<int, QByteArray> CSectionListModel::roleNames() const
{
    return m_Roles;
}

// ---- The shared interface ----

bool CSectionListModel::isFetchResultEmpty() const
{
    for (const CDataListModel* s : m_SectionModels) {
        if (s && !s->isFetchResultEmpty())
            return false;
    }
    return true;
}

bool CSectionListModel::isBusy() const
{
    for (const CDataListModel* s : m_SectionModels) {
        if (s && s->isBusy())
            return true;
    }
    return false;
}

CModelData CSectionListModel::getModelData(int row) const
{
    int s = -1;
    int sectionRow = -1;
    mapRowToSectionModel(row, &s, &sectionRow);
    return s >= 0 ? m_SectionModels.at(s)->getModelData(sectionRow) : CModelData();
}

QVariantMap CSectionListModel::getVariant(int row, bool invalidateIndex) const
{
    int s = -1;
    int sectionRow = -1;
    mapRowToSectionModel(row, &s, &sectionRow);
    return s >= 0 ? m_SectionModels.at(s)->getVariant(sectionRow, invalidateIndex) : QVariantMap();
}

CModelData CSectionListModel::getModelDataCurrentIndex() const
{
    return m_CurrentIndexSectionModel ? m_CurrentIndexSectionModel->getModelDataCurrentIndex() : CModelData();
}

QVariantMap CSectionListModel::getVariantCurrentIndex() const
{
    return m_CurrentIndexSectionModel ? m_CurrentIndexSectionModel->getVariantCurrentIndex() : QVariantMap();
}

int CSectionListModel::getCount() const
{
    int count = 0;
    for (const CDataListModel* s : m_SectionModels)
        count += s ? s->getCount() : 0;
    return count;
}

CModelDataList CSectionListModel::getModelDataSelection() const
{
    CModelDataList selection;
    for (const CDataListModel* s : m_SectionModels) {
        if (s)
            selection.append(s->getModelDataSelection());
    }
    return selection;
}

QVariantList CSectionListModel::getVariantSelection() const
{
    QVariantList selection;
    for (const CDataListModel* s : m_SectionModels) {
        if (s)
            selection.append(s->getVariantSelection());
    }
    return selection;
}

int CSectionListModel::getSelectionCount() const
{
    int count = 0;
    for (const CDataListModel* s : m_SectionModels)
        count += s ? s->getSelectionCount() : 0;
    return count;
}

void CSectionListModel::clearSelection()
{
    for (CDataListModel* s : qAsConst(m_SectionModels)) {
        if (s)
            s->clearSelection();
    }
}

void CSectionListModel::setCurrentIndex(int row, int column)
{
    int s = -1;
    int sectionRow = -1;
    mapRowToSectionModel(row, &s, &sectionRow);
    if (s >= 0)
        m_SectionModels.at(s)->setCurrentIndex(sectionRow, column);
}

void CSectionListModel::clearCurrentIndex()
{
    if (m_CurrentIndexSectionModel)
        m_CurrentIndexSectionModel->clearCurrentIndex();
}

void CSectionListModel::sort(CAbstractListModel::SortType sortType, bool updateSortSettings)
{
    for (CDataListModel* s : qAsConst(m_SectionModels)) {
        if (s)
            s->sort(sortType, updateSortSettings);
    }
}

void CSectionListModel::search(const QString& searchString, int searchFilter, int additionalFilter)
{
    for (CDataListModel* s : qAsConst(m_SectionModels)) {
        if (s)
            s->search(searchString, searchFilter, additionalFilter);
    }
}

void CSectionListModel::startSearch()
{
    for (CDataListModel* s : qAsConst(m_SectionModels)) {
        if (s)
            s->startSearch();
    }
}

QString CSectionListModel::getCurrentScope() const
{
    const bool inside = m_CurrentSectionIndex >= 0 && m_CurrentSectionIndex < m_SectionModels.size()
                        && m_SectionModels.at(m_CurrentSectionIndex);
    return inside ? m_SectionModels.at(m_CurrentSectionIndex)->getCurrentScope() : QString();
}

QVariant CSectionListModel::getCurrentID() const
{
    const bool inside = m_CurrentSectionIndex >= 0 && m_CurrentSectionIndex < m_SectionModels.size()
                        && m_SectionModels.at(m_CurrentSectionIndex);
    return inside ? m_SectionModels.at(m_CurrentSectionIndex)->getCurrentID() : QVariant();
}

QVariantMap CSectionListModel::getCurrentModelData() const
{
    const bool inside = m_CurrentSectionIndex >= 0 && m_CurrentSectionIndex < m_SectionModels.size()
                        && m_SectionModels.at(m_CurrentSectionIndex);
    return inside ? m_SectionModels.at(m_CurrentSectionIndex)->getCurrentModelData() : QVariantMap();
}

void CSectionListModel::setcurrentID(const QVariant& id)
{
    if (m_CurrentSectionIndex < 0 || m_CurrentSectionIndex >= m_SectionModels.size()) {
        klPrintAssert("(m_CurrentSectionIndex >= 0) && (m_CurrentSectionIndex < m_SectionModels.size())", __FILE__,
                      __LINE__);
        return;
    }
    // At most one section has a current ID.
    for (int i = 0; i < m_SectionModels.size(); ++i) {
        if (m_SectionModels.at(i))
            m_SectionModels.at(i)->setcurrentID(i == m_CurrentSectionIndex ? id : QVariant());
    }
}

// ---- Sections ----

int CSectionListModel::getSectionCount() const
{
    return m_SectionModels.size();
}

QString CSectionListModel::getSectionname(int sectionIndex) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->getScope() : QString();
}

int CSectionListModel::getSectionIndex(const QString& sectionName) const
{
    int found = -1;
    for (int i = 0; i < m_SectionModels.size(); ++i) {
        if (m_SectionModels.at(i) && m_SectionModels.at(i)->getScope() == sectionName)
            found = i;
    }
    return found;
}

QVariant CSectionListModel::key(int sectionIndex) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->key() : QVariant();
}

int CSectionListModel::getRowByIDRole(int sectionIndex, const QVariant& id) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    if (!s)
        return -1;
    const int row = s->getRowByIDRole(id);
    return row == -1 ? -1 : mapRowFromSectionModel(s, row);
}

CModelData CSectionListModel::getModelDataByIDRole(int sectionIndex, const QVariant& id) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->getModelDataByIDRole(id) : CModelData();
}

CModelDataList CSectionListModel::getModelDataByIDRoles(int sectionIndex, const QVariantList& ids) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->getModelDataByIDRoles(ids) : CModelDataList();
}

QVariantMap CSectionListModel::getVariantByIDRole(int sectionIndex, const QVariant& id) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->getVariantByIDRole(id) : QVariantMap();
}

QVariantList CSectionListModel::getVariantByIDRoles(int sectionIndex, const QVariantList& ids) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->getVariantByIDRoles(ids) : QVariantList();
}

CModelDataList CSectionListModel::getModelDataSelection(int sectionIndex) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->getModelDataSelection() : CModelDataList();
}

QVariantList CSectionListModel::getVariantSelection(int sectionIndex) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->getVariantSelection() : QVariantList();
}

int CSectionListModel::getSelectionCount(int sectionIndex) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->getSelectionCount() : 0;
}

bool CSectionListModel::isAllSelected(const QList<int>& selectableRoles) const
{
    if (!selectableRoles.isEmpty() && selectableRoles.size() != m_SectionModels.size()) {
        klPrintAssert("selectableRoles.isEmpty() || selectableRoles.size() == m_SectionModels.size()", __FILE__,
                      __LINE__);
        return false;
    }
    bool anySelectable = false;
    for (int i = 0; i < m_SectionModels.size(); ++i) {
        const CDataListModel* s = m_SectionModels.at(i);
        if (!s)
            continue;
        bool sectionSelectable = false;
        const int role = selectableRoles.isEmpty() ? int(Invalid) : selectableRoles.at(i);
        if (!s->isAllSelected(role, sectionSelectable))
            return false;
        anySelectable = anySelectable || sectionSelectable;
    }
    return anySelectable;
}

void CSectionListModel::selectAll(bool select, const QVariantList& selectableRoles)
{
    if (!selectableRoles.isEmpty() && selectableRoles.size() != m_SectionModels.size()) {
        klPrintAssert("selectableRoles.isEmpty() || selectableRoles.size() == m_SectionModels.size()", __FILE__,
                      __LINE__);
        return;
    }
    for (int i = 0; i < m_SectionModels.size(); ++i) {
        if (m_SectionModels.at(i))
            m_SectionModels.at(i)->selectAll(select, selectableRoleAt(selectableRoles, i));
    }
}

void CSectionListModel::filter(int sectionIndex, int matchRole, bool expected)
{
    if (CDataListModel* s = sectionAt(sectionIndex))
        s->filter(matchRole, expected);
}

void CSectionListModel::filter(int sectionIndex, int matchRole, const QString& searchString)
{
    if (CDataListModel* s = sectionAt(sectionIndex))
        s->filter(matchRole, searchString);
}

void CSectionListModel::setEnabled(int sectionIndex, bool enabled)
{
    if (CDataListModel* s = sectionAt(sectionIndex))
        s->setEnabled(enabled);
}

bool CSectionListModel::enabled(int sectionIndex) const
{
    const CDataListModel* s = sectionAt(sectionIndex);
    return s ? s->isEnabled() : false;
}

// ---- Slots ----

void CSectionListModel::init()
{
    for (CDataListModel* s : qAsConst(m_SectionModels)) {
        if (s)
            s->init();
    }
}

void CSectionListModel::refresh()
{
    for (CDataListModel* s : qAsConst(m_SectionModels)) {
        if (s)
            s->refresh();
    }
}

void CSectionListModel::refresh(int sectionIndex)
{
    if (CDataListModel* s = sectionAt(sectionIndex))
        s->refresh();
}

void CSectionListModel::refresh(int sectionIndex, const QVariant& key)
{
    if (CDataListModel* s = sectionAt(sectionIndex))
        s->refresh(key);
}

void CSectionListModel::refresh(const QVariantList& keys)
{
    if (keys.size() != m_SectionModels.size()) {
        klPrintAssert("keys.size() == m_SectionModels.size()", __FILE__, __LINE__);
        return;
    }
    for (int i = 0; i < m_SectionModels.size(); ++i) {
        if (m_SectionModels.at(i))
            m_SectionModels.at(i)->refresh(keys.at(i));
    }
}

void CSectionListModel::refreshThrottled()
{
    for (CDataListModel* s : qAsConst(m_SectionModels)) {
        if (s)
            s->refreshThrottled();
    }
}

void CSectionListModel::refreshThrottled(int sectionIndex)
{
    if (CDataListModel* s = sectionAt(sectionIndex))
        s->refreshThrottled();
}

void CSectionListModel::refreshThrottled(int sectionIndex, const QVariant& key)
{
    if (CDataListModel* s = sectionAt(sectionIndex))
        s->refreshThrottled(key);
}

void CSectionListModel::refreshThrottled(const QVariantList& keys)
{
    if (keys.size() != m_SectionModels.size()) {
        klPrintAssert("keys.size() == m_SectionModels.size()", __FILE__, __LINE__);
        return;
    }
    for (int i = 0; i < m_SectionModels.size(); ++i) {
        if (m_SectionModels.at(i))
            m_SectionModels.at(i)->refreshThrottled(keys.at(i));
    }
}

void CSectionListModel::clear()
{
    for (CDataListModel* s : qAsConst(m_SectionModels)) {
        if (s)
            s->clear();
    }
}

void CSectionListModel::clear(int sectionIndex)
{
    if (CDataListModel* s = sectionAt(sectionIndex))
        s->clear();
}

// ---- Notifications of the sections ----

void CSectionListModel::sectionDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                           const QVector<int>& roles)
{
    const QObject* s = sender();
    QVector<int> combinedRoles;
    combinedRoles.reserve(roles.size());
    for (const int role : roles) {
        if (role == Scope || role == Section || role == Selected) {
            combinedRoles.append(role);
            continue;
        }
        if (role == Invalid)
            klPrintAssert("role != Invalid", __FILE__, __LINE__);
        const auto it = m_ReverseSectionRoleMapping.constFind(qMakePair(s, role));
        if (it == m_ReverseSectionRoleMapping.constEnd()) {
            klPrintAssert("m_ReverseSectionRoleMapping.contains(qMakePair(sender(),role))", __FILE__, __LINE__);
            return;
        }
        combinedRoles.append(*it);
    }
    emit dataChanged(mapIndexFromSectionModel(s, topLeft), mapIndexFromSectionModel(s, bottomRight), combinedRoles);
}

void CSectionListModel::sectionLayoutAboutToBeChanged(const QList<QPersistentModelIndex>&,
                                                      QAbstractItemModel::LayoutChangeHint hint)
{
    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(), hint);
    m_LayoutChangePersistentIndexes = persistentIndexList();
    m_LayoutChangeSectionIndexes.clear();
    for (const QModelIndex& index : qAsConst(m_LayoutChangePersistentIndexes)) {
        int s = -1;
        QModelIndex sectionIndex;
        mapIndexToSectionModel(index, &s, &sectionIndex);
        m_LayoutChangeSectionIndexes.append(QPersistentModelIndex(sectionIndex));
    }
}

void CSectionListModel::sectionLayoutChanged(const QList<QPersistentModelIndex>&,
                                             QAbstractItemModel::LayoutChangeHint hint)
{
    // Every section keeps its own persistent indexes, so all are carried
    // over, not only those of the sender.
    QModelIndexList newIndexes;
    newIndexes.reserve(m_LayoutChangeSectionIndexes.size());
    for (const QPersistentModelIndex& sectionIndex : qAsConst(m_LayoutChangeSectionIndexes)) {
        newIndexes.append(sectionIndex.isValid() ? mapIndexFromSectionModel(sectionIndex.model(), sectionIndex)
                                                 : QModelIndex());
    }
    changePersistentIndexList(m_LayoutChangePersistentIndexes, newIndexes);
    m_LayoutChangePersistentIndexes.clear();
    m_LayoutChangeSectionIndexes.clear();
    emit layoutChanged(QList<QPersistentModelIndex>(), hint);
}

void CSectionListModel::sectionModelAboutToBeReset()
{
    beginResetModel();
}

void CSectionListModel::sectionModelReset()
{
    endResetModel();
}

void CSectionListModel::sectionRowsAboutToBeInserted(const QModelIndex& parent, int start, int end)
{
    // The sender has not changed its count yet; the offsets are those of the
    // sections before it, which stay.
    const QObject* s = sender();
    beginInsertRows(parent.isValid() ? mapIndexFromSectionModel(s, parent) : QModelIndex(),
                    mapRowFromSectionModel(s, start), mapRowFromSectionModel(s, end));
}

void CSectionListModel::sectionRowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const QObject* s = sender();
    beginRemoveRows(parent.isValid() ? mapIndexFromSectionModel(s, parent) : QModelIndex(),
                    mapRowFromSectionModel(s, start), mapRowFromSectionModel(s, end));
}

void CSectionListModel::sectionRowsInserted(const QModelIndex&, int, int)
{
    endInsertRows();
}

void CSectionListModel::sectionRowsRemoved(const QModelIndex&, int, int)
{
    endRemoveRows();
}

void CSectionListModel::sectionCurrentIndexChanged(int row, int column)
{
    CDataListModel* sendingModel = qobject_cast<CDataListModel*>(sender());
    if (!sendingModel) {
        klPrintAssert("sendingModel", __FILE__, __LINE__);
        return;
    }
    if (row == -1) {
        if (sendingModel == m_CurrentIndexSectionModel)
            emit currentIndexChanged(-1, -1);
        return;
    }
    CDataListModel* previous = m_CurrentIndexSectionModel;
    m_CurrentIndexSectionModel = sendingModel;
    if (previous && previous != sendingModel)
        previous->clearCurrentIndex();
    emit currentIndexChanged(mapRowFromSectionModel(sendingModel, row), column);
}
