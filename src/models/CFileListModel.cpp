#include "models/CFileListModel.h"

#include "models/CModelDataFetcherController.h"

namespace {

QVariant fileListInitialKey(const QString& folderPath, bool hasTrashedPaths, CSpaceListModel::SpaceFilters filters)
{
    CSpaceModelKey::registerMetaType();
    const CPath path = folderPath.isEmpty() ? CPath() : CPath(folderPath);
    return QVariant::fromValue(CSpaceModelKey(CSpacePathKey(0, path, hasTrashedPaths), filters, 0, QString()));
}

// No rows yet: every request is answered with an empty result of its key.
CModelDataFetcher* fileListFetcher()
{
    return CModelDataFetcherController::makeFetcher(CModelDataFetcher::Single,
                                                    [](CFetchRequest request) { return CFetchResult(request); });
}

} // namespace

CFileListModel::CFileListModel(unsigned int rootFileID, const QString& spaceName, const QString& folderPath,
                               const QString& folderName, CSpaceListModel::SpaceType spaceType, bool hasTrashedPaths,
                               CSpaceListModel::SpaceFilters spaceFilters,
                               CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                               QObject* parent)
    : CDataListModel(scope, mkRoles<CFileListModel>("Role", scope), fileListFetcher(), AlphabeticalAsc,
                     sortSettingsID, fileListInitialKey(folderPath, hasTrashedPaths, spaceFilters), parent)
    , m_RootFileID(rootFileID)
    , m_SpaceName(spaceName)
    , m_FolderPath(folderPath)
    , m_FolderName(folderName)
    , m_SpaceType(spaceType)
{
}

CFileListModel::~CFileListModel() = default;

void CFileListModel::refresh(const QVariant& key)
{
    if (key.userType() != qMetaTypeId<CSpaceModelKey>()) {
        klPrintAssert("key.userType() == qMetaTypeId<CSpaceModelKey>()", __FILE__, __LINE__);
        return;
    }
    CDataListModel::refresh(key);
}

int CFileListModel::sortRole() const
{
    return getSortType() == NumericalAsc || getSortType() == NumericalDesc ? int(FileID) : int(FileName);
}

bool CFileListModel::isNaturalStrCompareRole(int role) const
{
    return role == FileName || role == FilePath;
}

bool CFileListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == m_Scope + QLatin1String("_fileName") || roleName == m_Scope + QLatin1String("_filePath");
}
