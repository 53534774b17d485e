#include "models/CReadConfirmationListModel.h"

#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"
#include "misc/CStringHelper.h"
#include "models/CModelDataFetcherController.h"
#include "models/CReadConfirmationFetchKey.h"
#include "models/CReadConfirmationModelDataFetcher.h"

#include <algorithm>

namespace {

CReadConfirmationID readConfirmationIDOfRow(const CModelData& row)
{
    const QVariant value = row.value(CReadConfirmationListModel::ReadConfirmationID);
    return value.canConvert<CReadConfirmationID>() ? value.value<CReadConfirmationID>() : CReadConfirmationID();
}

// Ascending: a below b; descending: a above b.
bool readConfirmationOrdered(int compared, Qt::SortOrder order)
{
    return order == Qt::DescendingOrder ? compared > 0 : compared < 0;
}

} // namespace

CReadConfirmationListModel::CReadConfirmationListModel(CAbstractListModel::SortSettingsID sortSettingsID,
                                                       const QString& name, QObject* parent)
    : CDataListModel(name, mkRoles<CReadConfirmationListModel>("Role", name),
                     CModelDataFetcherController::registerFetcher(new CReadConfirmationModelDataFetcher()),
                     AlphabeticalAsc, sortSettingsID, QVariant(), parent)
{
    CReadConfirmationID::registerMetaTypes();
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board || !connect(board, &CSwitchBoard::readConfirmationsChanged, this,
                           [this](quint32 spaceID, const CVersionIDList&) { onReadConfirmationsChanged(spaceID); }))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CReadConfirmationListModel::~CReadConfirmationListModel() = default;

// ---- Properties ------------------------------------------------------------------------------

void CReadConfirmationListModel::setMode(Mode mode)
{
    // A screen that sets the mode starts a new list: no search, no groups.
    m_SearchString.clear();
    m_SearchFilter = ConfirmedFilter;
    m_OpenGroups.clear();
    if (mode == m_Mode)
        return;
    clear();
    m_Mode = mode;
    emit modeChanged(mode);
}

#define KL_READCONFIRMATION_SETTER(Setter, Type, Member, Signal)                                                    \
    void CReadConfirmationListModel::Setter(Type value)                                                              \
    {                                                                                                                \
        if (Member == value)                                                                                         \
            return;                                                                                                  \
        clear();                                                                                                     \
        Member = value;                                                                                              \
        emit Signal(Member);                                                                                         \
    }

KL_READCONFIRMATION_SETTER(setSpaceID, uint, m_SpaceID, spaceIDChanged)
KL_READCONFIRMATION_SETTER(setSpaceName, const QString&, m_SpaceName, spaceNameChanged)
KL_READCONFIRMATION_SETTER(setUserID, uint, m_UserID, userIDChanged)
KL_READCONFIRMATION_SETTER(setAddressID, uint, m_AddressID, addressIDChanged)
KL_READCONFIRMATION_SETTER(setFileID, uint, m_FileID, fileIDChanged)
KL_READCONFIRMATION_SETTER(setFilePath, const QString&, m_FilePath, filePathChanged)
KL_READCONFIRMATION_SETTER(setFileName, const QString&, m_FileName, fileNameChanged)
KL_READCONFIRMATION_SETTER(setTrash, bool, m_Trash, trashChanged)

#undef KL_READCONFIRMATION_SETTER

// ---- Fetching --------------------------------------------------------------------------------

bool CReadConfirmationListModel::makeFetchKey(CReadConfirmationFetchKey& key, bool withSearchAndGroups) const
{
    uint userID = 0;
    uint fileID = 0;
    QString pathAndName;
    const auto folder = [this]() { return CPath(m_FilePath).append(CPath(m_FileName)).dbPathAndName(); };
    switch (m_Mode) {
    case Space:
        break;
    case SpaceAnonymous:
    case Member:
        userID = m_UserID;
        break;
    case Folder:
        pathAndName = folder();
        break;
    case FolderAnonymous:
        userID = m_UserID;
        pathAndName = folder();
        break;
    case File:
        fileID = m_FileID;
        break;
    case FileAnonymous:
        userID = m_UserID;
        fileID = m_FileID;
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    if (withSearchAndGroups)
        key = CReadConfirmationFetchKey(m_Mode, m_SpaceID, userID, fileID, pathAndName, m_Trash, m_SearchString,
                                        static_cast<Filter>(m_SearchFilter), m_OpenGroups.values());
    else
        key = CReadConfirmationFetchKey(m_Mode, m_SpaceID, userID, fileID, pathAndName, false, QString(),
                                        ConfirmedFilter, QList<CReadConfirmationID>());
    return true;
}

void CReadConfirmationListModel::refresh()
{
    CReadConfirmationFetchKey key;
    if (makeFetchKey(key, true))
        CDataListModel::refresh(QVariant::fromValue(key));
}

void CReadConfirmationListModel::refreshThrottled()
{
    CReadConfirmationFetchKey key;
    if (makeFetchKey(key, true))
        CDataListModel::refreshThrottled(QVariant::fromValue(key));
}

void CReadConfirmationListModel::refreshThrottled(const QList<QVariant>& ids)
{
    CFetchRequest request(CFetchInfo::PartialFetch);
    CReadConfirmationFetchKey key;
    if (!makeFetchKey(key, false))
        return;
    // The gathered IDs go out under the model's current key.
    request.setKey(QVariant::fromValue(key));
    request.setPartialFetchIDs(ids);
    CDataListModel::refreshThrottled(request);
}

void CReadConfirmationListModel::onReadConfirmationsChanged(quint32 spaceID)
{
    if (spaceID == m_SpaceID)
        refreshThrottled();
}

void CReadConfirmationListModel::onStartSearch()
{
    QString previousTerm;
    int previousFilter = 0;
    if (m_Key.isValid() && m_Key.canConvert<CReadConfirmationFetchKey>()) {
        const CReadConfirmationFetchKey previous = m_Key.value<CReadConfirmationFetchKey>();
        previousTerm = previous.searchTerm;
        previousFilter = previous.searchFilter;
    }
    if (previousTerm == m_SearchString && previousFilter == m_SearchFilter)
        return;
    m_OpenGroups.clear();
    // Between two searches the old rows stay until the new ones come.
    if (previousTerm.isEmpty() != m_SearchString.isEmpty() || previousFilter != m_SearchFilter)
        clear();
    refresh();
}

bool CReadConfirmationListModel::onNewData(CFetchResult fetchResult)
{
    const bool applied = CDataListModel::onNewData(fetchResult);
    if (applied && fetchResult.fetchType() == CFetchInfo::FullFetch) {
        const CModelDataList rows = fetchResult.fullFetchResult();
        m_ReadConfirmationsCount = static_cast<uint>(std::count_if(
            rows.cbegin(), rows.cend(), [](const CModelData& row) { return !row.value(IsDetail).toBool(); }));
        emit readConfirmationsCountChanged(m_ReadConfirmationsCount);
    }
    return applied;
}

void CReadConfirmationListModel::clear()
{
    CDataListModel::clear();
    m_ReadConfirmationsCount = 0;
    emit readConfirmationsCountChanged(0);
}

// ---- Groups ----------------------------------------------------------------------------------

void CReadConfirmationListModel::setOpenRequested(const CReadConfirmationID& id, bool requested)
{
    const QModelIndex index = getModelIndexByIDRole(QVariant::fromValue(id));
    if (index.isValid())
        setData(index, requested, IsOpenRequested);
}

void CReadConfirmationListModel::readConfirmationClicked(CModelData item)
{
    if (!checkItem(item))
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
}

void CReadConfirmationListModel::readConfirmationOpened(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CReadConfirmationID id = readConfirmationIDOfRow(item);
    m_OpenGroups.insert(id);
    setOpenRequested(id, true);
    refreshThrottled(QList<QVariant>{QVariant::fromValue(CReadConfirmationPartialFetchID(id, true))});
}

void CReadConfirmationListModel::readConfirmationClosed(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CReadConfirmationID id = readConfirmationIDOfRow(item);
    m_OpenGroups.remove(id);
    setOpenRequested(id, false);
    refreshThrottled(QList<QVariant>{QVariant::fromValue(CReadConfirmationPartialFetchID(id, false))});
}

// ---- Rows and order --------------------------------------------------------------------------

QVariant CReadConfirmationListModel::data(const QModelIndex& index, int role) const
{
    if (role == Invalid)
        klPrintAssert("role != Invalid", __FILE__, __LINE__);
    if (!index.isValid() || index.row() < 0 || index.row() >= m_FilteredData.size()) {
        klPrintAssert("index.isValid() && (index.row() >= 0) && (index.row() < m_FilteredData.size())", __FILE__,
                      __LINE__);
        return QVariant();
    }
    return CDataListModel::data(index, role == CAbstractListModel::Section ? int(SectionString) : role);
}

int CReadConfirmationListModel::sortRole() const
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

bool CReadConfirmationListModel::isNaturalStrCompareRole(int role) const
{
    return role == Message;
}

bool CReadConfirmationListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == QLatin1String("Message");
}

int CReadConfirmationListModel::sortGroup(const CModelData&) const
{
    return -1;
}

void CReadConfirmationListModel::dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const
{
    std::stable_sort(rows.begin(), rows.end(), [sortRole, order](const CModelData& a, const CModelData& b) {
        return comparator(a, b, sortRole, order);
    });
}

bool CReadConfirmationListModel::comparator(const CModelData& a, const CModelData& b, int, Qt::SortOrder order)
{
    const CReadConfirmationID idA = readConfirmationIDOfRow(a);
    const CReadConfirmationID idB = readConfirmationIDOfRow(b);
    if (idA.fileID() != idB.fileID()) {
        const QStringList partsA = idA.pathAndName().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QStringList partsB = idB.pathAndName().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (partsA.size() != partsB.size())
            return readConfirmationOrdered(partsA.size() < partsB.size() ? -1 : 1, order);
        for (int i = 0; i < partsA.size(); ++i) {
            if (partsA.at(i) == partsB.at(i))
                continue;
            int compared = CStringHelper::naturalCompare(partsA.at(i), partsB.at(i), Qt::CaseInsensitive);
            // Names that differ in letter case only must still order, or the
            // groups of the two files would interleave.
            if (compared == 0)
                compared = CStringHelper::naturalCompare(partsA.at(i), partsB.at(i), Qt::CaseSensitive);
            if (compared == 0)
                compared = QString::compare(partsA.at(i), partsB.at(i), Qt::CaseSensitive);
            if (compared != 0)
                return readConfirmationOrdered(compared, order);
            break;
        }
        // Two files on one path (a live and a trashed one).
        return readConfirmationOrdered(idA.fileID() < idB.fileID() ? -1 : 1, order);
    }
    if (idA.userID() != idB.userID()) {
        int compared = CStringHelper::naturalCompare(idA.userName(), idB.userName(), Qt::CaseInsensitive);
        // Members of one name keep their groups apart too.
        if (compared == 0)
            compared = idA.userID() < idB.userID() ? -1 : 1;
        return readConfirmationOrdered(compared, order);
    }
    if (idA.isGroup() != idB.isGroup())
        return idA.isGroup();
    return idA.versionNo() > idB.versionNo();
}
