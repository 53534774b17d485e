#include "models/CFileListModel.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "misc/CDateTimeHelper.h"
#include "models/CFileModelDataFetcher.h"
#include "models/CModelDataFetcherController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <qqml.h>

#include <algorithm>

CVersionListModel* CFileListModel::s_VersionListModel = nullptr;

namespace {

QVariant fileListRootKey(bool trash, CSpaceListModel::SpaceFilters filters)
{
    CSpaceModelKey::registerMetaType();
    return QVariant::fromValue(CSpaceModelKey(CSpacePathKey(0, CPath(), trash), filters, 0, QString()));
}

CModelDataFetcher* fileListFetcher()
{
    return CModelDataFetcherController::registerFetcher(new CFileModelDataFetcher());
}

// The type of a Space's folders as the window groups them.
CSpaceListModel::SpaceType fileListSpaceType(const CSpace& space)
{
    switch (space.getPhase()) {
    case CSpace::P_USER_LEFT_ARCHIVE:
    case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
    case CSpace::P_ARCHIVED:
    case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        return CSpaceListModel::ArchivedSpace;
    default:
        return space.getTransferEnabled(true) ? CSpaceListModel::ActiveSpace : CSpaceListModel::InactiveSpace;
    }
}

QSharedPointer<CSpace> fileListSpace(unsigned int spaceID)
{
    if (spaceID == 0 || !CSpaceManager::exists())
        return QSharedPointer<CSpace>();
    return CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
}

const char* const kFileListNaturalRoles[] = {"SpaceName", "CreatorDisplayName", "FilePath", "FileName",
                                             "RecentVersionCreatorDisplayName"};

} // namespace

CFileListModel::CFileListModel(unsigned int fileID, const QString& name, const QString& path,
                               const QString& spaceName, CSpaceListModel::SpaceType spaceType, bool trash,
                               CSpaceListModel::SpaceFilters spaceFilters,
                               CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                               QObject* parent)
    : CDataListModel(scope, mkRoles<CFileListModel>("Role", scope), fileListFetcher(), AlphabeticalAsc,
                     sortSettingsID, fileListRootKey(trash, spaceFilters), parent)
    , m_FileID(fileID)
    , m_Name(name)
    , m_Path(path)
    , m_SpaceName(spaceName)
    , m_SpaceType(spaceType)
{
    connectLiveUpdates();
}

CFileListModel::~CFileListModel() = default;

void CFileListModel::registerQmlTypes()
{
    CSpaceModelKey::registerMetaType();
    qRegisterMetaType<CSpaceListModel::SpaceType>("CSpaceListModel::SpaceType");
    qRegisterMetaType<CSpaceListModel::SpaceFilters>("CSpaceListModel::SpaceFilters");
    qRegisterMetaType<CTransferActivityID>("CTransferActivityID");
    qRegisterMetaType<CTransferActivityIDList>("CTransferActivityIDList");
    qRegisterMetaType<CSoftLock>("CSoftLock");
    qRegisterMetaType<CDBFile>("CDBFile");
    qRegisterMetaType<CDBVersion>("CDBVersion");
    qRegisterMetaType<CDBInbox>("CDBInbox");
    qRegisterMetaType<CDBPublishedVersion>("CDBPublishedVersion");
    qRegisterMetaType<CFileListModel*>("CFileListModel*");
    qmlRegisterUncreatableType<CFileListModel>("com.keldarine.filelistmodel", 1, 0, "FileListModel",
                                               QStringLiteral("Error! Can't create type FileListModel!"));
}

// ---- Properties and key ----

bool CFileListModel::canEditCurrentSpace()
{
    if (m_CanEditState == 0) {
        m_CanEditState = 1;
        const unsigned int id = spaceID();
        const QPointer<QObject> guard(this);
        CModelDataFetcherController::execAsync(guard, [guard, id]() {
            const QSharedPointer<CSpace> space = fileListSpace(id);
            if (!space) {
                klPrintAssert("space", __FILE__, __LINE__);
                return;
            }
            const CRightMap::ERightFlags rights = space->getLocalUserRights(true);
            CModelDataFetcherController::execCallback(guard, [guard, rights]() {
                auto* model = qobject_cast<CFileListModel*>(guard.data());
                if (!model)
                    return;
                model->m_LocalUserRights = rights;
                // A Space or user change meanwhile asks again on the next reading.
                if (model->m_CanEditState == 1)
                    model->m_CanEditState = 2;
                emit model->permissionChanged();
            });
        });
    }
    return m_LocalUserRights.testFlag(CRightMap::eFileChange);
}

unsigned int CFileListModel::spaceID() const
{
    return m_Key.canConvert<CSpaceModelKey>() ? spaceModelKey().pathKey().getSpaceID() : 0;
}

QString CFileListModel::pathAndName(bool trailingSep) const
{
    if (!m_Key.canConvert<CSpaceModelKey>())
        return QString();
    return spaceModelKey().pathKey().getPath().absolutePathAndName(trailingSep);
}

bool CFileListModel::isTrash() const
{
    if (!m_Key.isValid() || m_Key.userType() != qMetaTypeId<CSpaceModelKey>()) {
        klPrintAssert("key().canConvert<CSpaceModelKey>()", __FILE__, __LINE__);
        return false;
    }
    return spaceModelKey().pathKey().isTrashed();
}

CSpaceListModel::SpaceFilters CFileListModel::getSpaceFilters() const
{
    if (!m_Key.isValid() || m_Key.userType() != qMetaTypeId<CSpaceModelKey>()) {
        klPrintAssert("key().canConvert<CSpaceModelKey>()", __FILE__, __LINE__);
        return CSpaceListModel::SpaceFilters();
    }
    return spaceModelKey().spaceFilters();
}

void CFileListModel::refresh(const QVariant& key)
{
    if (key.userType() != qMetaTypeId<CSpaceModelKey>()) {
        klPrintAssert("key.userType() == qMetaTypeId<CSpaceModelKey>()", __FILE__, __LINE__);
        return;
    }
    CDataListModel::refresh(key);
}

// ---- Rows ----

CModelData CFileListModel::getFileModelDataByIDRole(const QVariant& id) const
{
    return getModelDataByIDRole(id);
}

CModelDataList CFileListModel::getFileModelDataByIDRoles(const QVariantList& ids) const
{
    return getModelDataByIDRoles(ids);
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const
{
    if (role != Section)
        return CDataListModel::data(index, role);
    if (!index.isValid() || index.row() < 0 || index.row() >= m_FilteredData.size()) {
        klPrintAssert("index.isValid() && (index.row() >= 0) && (index.row() < m_FilteredData.size())", __FILE__,
                      __LINE__);
        return QVariant();
    }
    return m_FilteredData.at(index.row()).value(Type);
}

int CFileListModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return FileName;
    case NumericalAsc:
    case NumericalDesc:
        return SortTime;
    }
    return Invalid;
}

bool CFileListModel::isNaturalStrCompareRole(int role) const
{
    return role == SpaceName || role == CreatorDisplayName || role == FilePath || role == FileName ||
           role == RecentVersionCreatorDisplayName;
}

bool CFileListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    for (const char* name : kFileListNaturalRoles) {
        if (roleName == QLatin1String(name))
            return true;
    }
    return false;
}

CRowSorter CFileListModel::rowSorter(int sortRole, Qt::SortOrder order) const
{
    // The framework reports a sort by no role.
    if (sortRole == Invalid)
        return CRowSorter();
    const bool naturalOrder = isNaturalStrCompareRole(sortRole);
    return [sortRole, order, naturalOrder](CModelDataList& rows) {
        CModelDataList folders;
        CModelDataList files;
        for (const CModelData& row : qAsConst(rows))
            (row.value(Type).toInt() == Folder ? folders : files).append(row);
        sortRowsByRole(folders, sortRole, order, naturalOrder);
        sortRowsByRole(files, sortRole, order, naturalOrder);
        rows = folders + files;
    };
}

int CFileListModel::sortGroup(const CModelData& row) const
{
    // As dataSort orders them: folders, then files.
    return row.value(Type).toInt() == Folder ? 0 : 1;
}

bool CFileListModel::onNewData(CFetchResult fetchResult)
{
    insertFolderSizeInfo(fetchResult);
    if (!CDataListModel::onNewData(fetchResult))
        return false;
    // Read through all shown rows when a transfer's progress first asks,
    // not here: a long folder's result would hold the GUI thread for it.
    m_ResourceFileIDs.clear();
    m_ResourceFileIDsRead = false;
    return true;
}

const QMultiHash<QByteArray, QVariant>& CFileListModel::resourceFileIDs() const
{
    if (m_ResourceFileIDsRead)
        return m_ResourceFileIDs;
    m_ResourceFileIDsRead = true;
    for (const CModelData& row : m_FilteredData) {
        if (row.value(Type).toInt() != File)
            continue;
        const QByteArray resourceID = row.value(RecentVersionResourceID).toByteArray();
        if (!resourceID.isEmpty())
            m_ResourceFileIDs.insert(resourceID, row.value(FileID));
    }
    return m_ResourceFileIDs;
}

QList<QVariant> CFileListModel::fileIDsOfResource(const QByteArray& resourceID) const
{
    QList<QVariant> ids = resourceFileIDs().values(resourceID);
    // Insertion order, as the rows are shown.
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// ---- Child models ----

CFileListModel* CFileListModel::createChildModel(unsigned int id, int filter)
{
    const CModelData row = getModelDataByIDRole(QVariant(id));
    if (row.isEmpty()) {
        klPrintAssert("!row.isEmpty()", __FILE__, __LINE__);
        return nullptr;
    }
    for (const int role : {int(SpaceID), int(SpaceName), int(FilePath), int(FileName)}) {
        if (!row.contains(role)) {
            klPrintAssert("row.contains(role)", __FILE__, __LINE__);
            return nullptr;
        }
    }
    const QString rowSpaceName = row.value(SpaceName).toString();
    if (rowSpaceName != m_SpaceName) {
        m_SpaceName = rowSpaceName;
        emit spaceNameChanged();
    }
    return createChildModel(row.value(SpaceID).toUInt(), id, row.value(FilePath).toString(),
                            row.value(FileName).toString(), filter);
}

CFileListModel* CFileListModel::createChildModel(unsigned int spaceID, unsigned int fileID, const QString& path,
                                                 const QString& name, int filter)
{
    if (spaceID == 0 || fileID == 0 || path.isEmpty() || name.isEmpty()) {
        klPrintAssert("spaceID && fileID && !path.isEmpty() && !name.isEmpty()", __FILE__, __LINE__);
        return nullptr;
    }
    const QSharedPointer<CSpace> space = fileListSpace(spaceID);
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return nullptr;
    }
    const CSpaceListModel::SpaceType type = fileListSpaceType(*space);
    const CPath folder = CPath(path).append(CPath(name));
    // "Docs/a/b": the Space name before the folder's path, no outer separators.
    QStringList displayParts = folder.components(true);
    displayParts.prepend(m_SpaceName);
    displayParts.removeAll(QString());
    const QString displayPath = displayParts.join(QLatin1Char('/'));
    const bool trash = isTrash();
    const CSpaceListModel::SpaceFilters filters = getSpaceFilters();
    auto* child = new CFileListModel(fileID, name, displayPath, m_SpaceName, type, trash, filters, m_SortSettingsID,
                                     QStringLiteral("file"));
    child->refresh(QVariant::fromValue(CSpaceModelKey(CSpacePathKey(spaceID, folder, trash), filters, filter,
                                                      QString())));
    QQmlEngine::setObjectOwnership(child, QQmlEngine::JavaScriptOwnership);
    return child;
}

// ---- The version list and Space roots ----

void CFileListModel::setVersionModel(CVersionListModel* model)
{
    s_VersionListModel = model;
}

CVersionListModel* CFileListModel::getVersionModel()
{
    return s_VersionListModel;
}

unsigned int CFileListModel::getSpaceRootFileID(unsigned int spaceID)
{
    const QSharedPointer<CSpace> space = fileListSpace(spaceID);
    return space ? space->getLocalSpaceRootFileID() : 0;
}

// ---- Expiry of a publication ----

QString CFileListModel::getExpiryTimeString(const QDateTime& expiryTime)
{
    if (!expiryTime.isValid())
        return QCoreApplication::translate("CFileListModel", "Never");
    return CDateTimeHelper::dateToGuiString(expiryTime.toLocalTime().date(), QLocale::ShortFormat);
}

qint64 CFileListModel::getExpiryDaysFromNow(const QDateTime& expiryTime)
{
    return getExpiryDaysBetween(QDateTime::currentDateTimeUtc(), expiryTime);
}

qint64 CFileListModel::getExpiryDaysBetween(const QDateTime& now, const QDateTime& expiryTime)
{
    if (!now.isValid() || !expiryTime.isValid())
        return 0;
    // QDateTime::daysTo compares each side's date in its own zone: an hour
    // ahead in a zone east of UTC could count as two days.
    return now.toUTC().date().daysTo(expiryTime.toUTC().date());
}

QDateTime CFileListModel::addExpiryDaysFromNow(qint64 days)
{
    if (days < 1)
        return QDateTime();
    return QDateTime::currentDateTimeUtc().addDays(days);
}
