#include "models/CFileListModel.h"

#include "misc/CDateTimeHelper.h"
#include "models/CModelDataFetcherController.h"

#include <QCoreApplication>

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

// ---- File actions: filled in with the file views ----

CFileListModel* CFileListModel::createChildModel(unsigned int, int)
{
    klPrintAssert("false", __FILE__, __LINE__);
    return nullptr;
}

void CFileListModel::publishVersion(unsigned int, const QDateTime&, const QString&, bool, bool)
{
    klPrintAssert("false", __FILE__, __LINE__);
}

void CFileListModel::changePublishMetaData(unsigned int, const QDateTime&, const QString&)
{
    klPrintAssert("false", __FILE__, __LINE__);
}

void CFileListModel::changePublishMetaData(unsigned int, const QDateTime&)
{
    klPrintAssert("false", __FILE__, __LINE__);
}

void CFileListModel::changePublishMetaData(unsigned int, const QString&)
{
    klPrintAssert("false", __FILE__, __LINE__);
}

void CFileListModel::unpublishVersion(unsigned int)
{
    klPrintAssert("false", __FILE__, __LINE__);
}

void CFileListModel::unpublishAllFileVersions(unsigned int)
{
    klPrintAssert("false", __FILE__, __LINE__);
}

void CFileListModel::updateFolderInfo(unsigned int)
{
    klPrintAssert("false", __FILE__, __LINE__);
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
    if (!expiryTime.isValid())
        return 0;
    return QDateTime::currentDateTimeUtc().daysTo(expiryTime);
}

QDateTime CFileListModel::addExpiryDaysFromNow(qint64 days)
{
    if (days < 1)
        return QDateTime();
    return QDateTime::currentDateTimeUtc().addDays(days);
}
