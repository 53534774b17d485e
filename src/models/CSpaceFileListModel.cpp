#include "models/CSpaceFileListModel.h"

#include "kernel/CSwitchBoard.h"

#include <QQmlEngine>

namespace {

// The two sections in display order: the Spaces, then the files the global
// search finds in the Spaces the filter admits (a trash file list for the
// trash).
QList<CDataListModel*> spaceFileSections(CSpaceListModel::SpaceFilters spaceFilters,
                                         CAbstractListModel::SortSettingsID sortSettingsID)
{
    auto* files = new CFileListModel(0, QString(), QString(), QString(), CSpaceListModel::ActiveSpace,
                                     spaceFilters.testFlag(CSpaceListModel::HasTrashedPaths), spaceFilters,
                                     sortSettingsID, QStringLiteral("file"));
    auto* spaces = new CSpaceListModel(spaceFilters, false, sortSettingsID, QStringLiteral("space"));
    return {spaces, files};
}

} // namespace

CSpaceFileListModel::CSpaceFileListModel(CSpaceListModel::SpaceFilters spaceFilters, bool followInitialization,
                                         CAbstractListModel::SortSettingsID sortSettingsID, QObject* parent)
    : CSectionListModel(spaceFileSections(spaceFilters, sortSettingsID), parent)
{
    if (m_SectionModels.size() != 2)
        klPrintAssert("m_SectionModels.size() == 2", __FILE__, __LINE__);
    CSpaceListModel* spaces = spaceListModel();
    if (!spaces)
        klPrintAssert("spaceListModel()", __FILE__, __LINE__);
    if (!fileListModel())
        klPrintAssert("fileListModel()", __FILE__, __LINE__);
    bool connect_result = true;
    if (spaces) {
        connect_result &= bool(connect(spaces, &CSpaceListModel::anySpaceSupportsZODa3Changed, this,
                                       &CSpaceFileListModel::anySpaceSupportsZODa3Changed));
        connect_result &= bool(connect(spaces, &CSpaceListModel::unreadArchivedSpacesCountChanged, this,
                                       &CSpaceFileListModel::unreadArchivedSpacesCountChanged));
        connect_result &= bool(connect(spaces, &CSpaceListModel::outlookAddInInstalledChanged, this,
                                       &CSpaceFileListModel::outlookAddInInstalledChanged));
    }
    if (followInitialization) {
        connect_result &= bool(
            connect(CSwitchBoard::instance(), &CSwitchBoard::initializeDataModels, this, &CSectionListModel::init));
    }
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CSpaceFileListModel::~CSpaceFileListModel() = default;

CSpaceListModel* CSpaceFileListModel::spaceListModel() const
{
    return m_SectionModels.size() > SpaceIndex ? qobject_cast<CSpaceListModel*>(m_SectionModels.at(SpaceIndex))
                                               : nullptr;
}

CFileListModel* CSpaceFileListModel::fileListModel() const
{
    return m_SectionModels.size() > FileIndex ? qobject_cast<CFileListModel*>(m_SectionModels.at(FileIndex))
                                              : nullptr;
}

CAbstractListModel::SortType CSpaceFileListModel::getSortType() const
{
    const CFileListModel* files = fileListModel();
    return files ? files->getSortType() : AlphabeticalAsc;
}

bool CSpaceFileListModel::anySpaceSupportsZODa3() const
{
    const CSpaceListModel* spaces = spaceListModel();
    return spaces && spaces->anySpaceSupportsZODa3();
}

uint CSpaceFileListModel::unreadArchivedSpacesCount() const
{
    const CSpaceListModel* spaces = spaceListModel();
    return spaces ? spaces->unreadArchivedSpacesCount() : 0;
}

bool CSpaceFileListModel::outlookAddInInstalled() const
{
    const CSpaceListModel* spaces = spaceListModel();
    return spaces && spaces->outlookAddInInstalled();
}

// ---- Rows by ID ----

CModelData CSpaceFileListModel::getSpaceModelDataByIDRole(const QVariant& id) const
{
    return getModelDataByIDRole(SpaceIndex, id);
}

QVariantMap CSpaceFileListModel::getSpaceVariantByIDRole(const QVariant& id) const
{
    return getVariantByIDRole(SpaceIndex, id);
}

CModelData CSpaceFileListModel::getFileModelDataByIDRole(const QVariant& id) const
{
    return getModelDataByIDRole(FileIndex, id);
}

CModelDataList CSpaceFileListModel::getFileModelDataByIDRoles(const QVariantList& ids) const
{
    return getModelDataByIDRoles(FileIndex, ids);
}

QObject* CSpaceFileListModel::createChildModel(int sectionIndex, uint id, int filter)
{
    CFileListModel* child = nullptr;
    if (sectionIndex == SpaceIndex && spaceListModel())
        child = spaceListModel()->createChildModel(id, filter);
    else if (sectionIndex == FileIndex && fileListModel())
        child = fileListModel()->createChildModel(id, filter);
    // The child is the script's: the engine deletes it once no QML object
    // refers to it; the facade keeps none.
    QQmlEngine::setObjectOwnership(child, QQmlEngine::JavaScriptOwnership);
    return child;
}

// ---- Space section ----

void CSpaceFileListModel::fetchSizeInfo(int idx)
{
    // The Space section comes first: its rows are the list's first rows.
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->fetchSizeInfo(idx);
}

void CSpaceFileListModel::markAsRead()
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->markAsRead();
}

void CSpaceFileListModel::activate(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->activate(item);
}

void CSpaceFileListModel::restore(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->restore(item);
}

void CSpaceFileListModel::deactivate(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->deactivate(item);
}

void CSpaceFileListModel::cancelSnapshotPreview(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->cancelSnapshotPreview(item);
}

void CSpaceFileListModel::restoreToPointInTime(const CModelData& item, const CModelData& snapshotItem, bool forExport)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->restoreToPointInTime(item, snapshotItem, forExport);
}

void CSpaceFileListModel::selectionDone(const CModelDataList& selection)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->selectionDone(selection);
}

void CSpaceFileListModel::removeSpace(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->removeSpace(item);
}

void CSpaceFileListModel::emptyTrash(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->emptyTrash(item);
}

void CSpaceFileListModel::startCurrentPointInTimeRecovery(const CModelData& item, const CModelData& snapshotItem)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->startCurrentPointInTimeRecovery(item, snapshotItem);
}

void CSpaceFileListModel::deletePointInTimeSnapshot(const CModelData& item, const CModelData& snapshotItem)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->deletePointInTimeSnapshot(item, snapshotItem);
}

void CSpaceFileListModel::modifyPitRecovery(const CModelData& item, const QVariant& pitRecoveryEnabled,
                                            const QVariant& pitRecoveryFrequency, const QVariant& pitRecoveryMaxAge,
                                            const QJSValue& callback)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->modifyPitRecovery(item, pitRecoveryEnabled, pitRecoveryFrequency, pitRecoveryMaxAge, callback);
}

void CSpaceFileListModel::modifyReadConfirmation(const CModelData& item, const QVariant& readConfirmationEnabled,
                                                 const QVariant& readConfirmationMaxAge,
                                                 const QVariant& readConfirmationMode, const QJSValue& callback)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->modifyReadConfirmation(item, readConfirmationEnabled, readConfirmationMaxAge, readConfirmationMode,
                                       callback);
}

void CSpaceFileListModel::modifyDataRetention(const CModelData& item, const QVariant& dataRetentionPeriod,
                                              const QVariant& dataRetentionAutoTrash, const QJSValue& callback)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->modifyDataRetention(item, dataRetentionPeriod, dataRetentionAutoTrash, callback);
}

void CSpaceFileListModel::chooseScanType(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->chooseScanType(item);
}

void CSpaceFileListModel::chooseScanInterval(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->chooseScanInterval(item);
}

void CSpaceFileListModel::chooseTrashExpiry(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->chooseTrashExpiry(item);
}

void CSpaceFileListModel::chooseServerVersionCount(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->chooseServerVersionCount(item);
}

void CSpaceFileListModel::chooseWebAccess(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->chooseWebAccess(item);
}

void CSpaceFileListModel::chooseDefaultJoinMode(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->chooseDefaultJoinMode(item);
}

void CSpaceFileListModel::setSpaceOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->setSpaceOfflineAvailable(item, offlineAvailable, askUser);
}

void CSpaceFileListModel::updateLastViewTime(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->updateLastViewTime(item);
}

void CSpaceFileListModel::setScanOnStartup(const CModelData& item, bool scanOnStartup)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->setScanOnStartup(item, scanOnStartup);
}

void CSpaceFileListModel::setFsLockingEnabled(const CModelData& item, bool on)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->setFsLockingEnabled(item, on);
}

void CSpaceFileListModel::setSpaceFavorite(const CModelData& item, bool favorite)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->setSpaceFavorite(item, favorite);
}

void CSpaceFileListModel::setDownloadNetworkConnection(uint spaceID, CNetworkState::NetworkConnection downloadNetworkConnection)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->setDownloadNetworkConnection(spaceID, downloadNetworkConnection);
}

void CSpaceFileListModel::useForOutlookAddIn(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->useForOutlookAddIn(item);
}

void CSpaceFileListModel::forceCreateSnapshot(uint id)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->forceCreateSnapshot(id);
}

void CSpaceFileListModel::cleanupBlobs(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->cleanupBlobs(item);
}

void CSpaceFileListModel::cancelCleanupBlobs(const CModelData& item)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->cancelCleanupBlobs(item);
}

void CSpaceFileListModel::scanNow(uint id)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->commitLocalChanges(id);
}

void CSpaceFileListModel::createSpace(const QString& path, const QString& name, int webAccess, int defaultJoinMode,
                                      bool virtualFS, uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                                      bool dataRetentionDeleteGuard)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->createSpace(path, name, webAccess, defaultJoinMode, virtualFS, dataRetentionPeriod,
                            dataRetentionAutoTrash, dataRetentionDeleteGuard);
}

void CSpaceFileListModel::createSpaceFromExistingFolder(const QUrl& url, int webAccess, int defaultJoinMode,
                                                        uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                                                        bool dataRetentionDeleteGuard)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->createSpaceFromExistingFolder(url, webAccess, defaultJoinMode, dataRetentionPeriod,
                                              dataRetentionAutoTrash, dataRetentionDeleteGuard);
}

void CSpaceFileListModel::updateSpacePath(const CModelData& item, const QString& spacePath)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->updateSpacePath(item, spacePath);
}

void CSpaceFileListModel::renameSpace(const CModelData& item, const QString& name)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->renameSpace(item, name);
}

void CSpaceFileListModel::setSpaceVirtualFlag(const CModelData& item, bool isVirtual)
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->setSpaceVirtualFlag(item, isVirtual);
}

bool CSpaceFileListModel::isExistingFolder(const QString& pathAndName) const
{
    const CSpaceListModel* spaces = spaceListModel();
    return spaces && spaces->isExistingFolder(pathAndName);
}

bool CSpaceFileListModel::isActiveOrUnpurgingPhase(int p) const
{
    const CSpaceListModel* spaces = spaceListModel();
    return spaces && spaces->isActiveOrUnpurgingPhase(p);
}

bool CSpaceFileListModel::isLeavingOrDeletePhase(int p) const
{
    const CSpaceListModel* spaces = spaceListModel();
    return spaces && spaces->isLeavingOrDeletePhase(p);
}

bool CSpaceFileListModel::isActivePhase(int p) const
{
    const CSpaceListModel* spaces = spaceListModel();
    return spaces && spaces->isActivePhase(p);
}

void CSpaceFileListModel::refreshRequested()
{
    if (CSpaceListModel* spaces = spaceListModel())
        spaces->refreshRequested();
    if (CFileListModel* files = fileListModel())
        files->refresh();
}

// ---- File section ----

QString CSpaceFileListModel::getExpiryTimeString(const QDateTime& expiryTime) const
{
    return CFileListModel::getExpiryTimeString(expiryTime);
}

qint64 CSpaceFileListModel::getExpiryDaysFromNow(const QDateTime& expiryTime) const
{
    return CFileListModel::getExpiryDaysFromNow(expiryTime);
}

QDateTime CSpaceFileListModel::addExpiryDaysFromNow(qint64 days) const
{
    return CFileListModel::addExpiryDaysFromNow(days);
}

// Hands a call on to the file section, if there is one.
#define KL_FILE_SECTION(call)                              \
    do {                                                   \
        if (CFileListModel* files_ = fileListModel())      \
            files_->call;                                  \
    } while (false)

void CSpaceFileListModel::publishVersion(uint vId, bool encrypted, bool createShortUrl)
{
    KL_FILE_SECTION(publishVersion(vId, QDateTime(), QString(), encrypted, createShortUrl));
}

void CSpaceFileListModel::publishVersion(uint vId, const QDateTime& expiryTime, const QString& password,
                                         bool encrypted, bool createShortUrl)
{
    KL_FILE_SECTION(publishVersion(vId, expiryTime, password, encrypted, createShortUrl));
}

void CSpaceFileListModel::changePublishMetaData(uint vId, const QDateTime& expiryTime, const QString& password)
{
    KL_FILE_SECTION(changePublishMetaData(vId, expiryTime, password));
}

void CSpaceFileListModel::changePublishMetaData(uint vId, const QDateTime& expiryTime)
{
    KL_FILE_SECTION(changePublishMetaData(vId, expiryTime));
}

void CSpaceFileListModel::changePublishMetaData(uint vId, const QString& password)
{
    KL_FILE_SECTION(changePublishMetaData(vId, password));
}

void CSpaceFileListModel::unpublishVersion(uint vId)
{
    KL_FILE_SECTION(unpublishVersion(vId));
}

void CSpaceFileListModel::unpublishAllFileVersions(uint id)
{
    KL_FILE_SECTION(unpublishAllFileVersions(id));
}

void CSpaceFileListModel::setFileName(uint id, const QString& fileName)
{
    KL_FILE_SECTION(setFileName(id, fileName));
}

void CSpaceFileListModel::updateFolderInfo(uint id)
{
    KL_FILE_SECTION(updateFolderInfo(id));
}

void CSpaceFileListModel::resolveConflict(uint currentVersionID)
{
    KL_FILE_SECTION(resolveConflict(currentVersionID));
}

int CSpaceFileListModel::getExportTargets(const QVariant& fileNameVariant, const QVariant& sizeVariant)
{
    CFileListModel* files = fileListModel();
    return files ? files->getExportTargets(fileNameVariant, sizeVariant) : 0;
}

void CSpaceFileListModel::importFiles(uint targetFolderID, const QList<QUrl>& nativeFilePaths, bool deleteSource)
{
    KL_FILE_SECTION(importFiles(targetFolderID, nativeFilePaths, deleteSource));
}

void CSpaceFileListModel::importFiles(uint spaceID, const QString& path, const QList<QUrl>& nativeFilePaths,
                                      bool deleteSource)
{
    KL_FILE_SECTION(importFiles(spaceID, path, nativeFilePaths, deleteSource));
}

void CSpaceFileListModel::importFile(uint targetFolderID, const QUrl& nativeFilePath, bool deleteSource)
{
    importFiles(targetFolderID, QList<QUrl>{nativeFilePath}, deleteSource);
}

void CSpaceFileListModel::importFile(uint spaceID, const QString& path, const QUrl& nativeFilePath, bool deleteSource)
{
    importFiles(spaceID, path, QList<QUrl>{nativeFilePath}, deleteSource);
}

void CSpaceFileListModel::confirmRead(const QVariantList& versionIDs)
{
    KL_FILE_SECTION(confirmRead(versionIDs));
}

void CSpaceFileListModel::confirmRead(const CModelDataList& selection)
{
    KL_FILE_SECTION(confirmRead(selection));
}

void CSpaceFileListModel::trashItem(const CModelData& item)
{
    KL_FILE_SECTION(trashItem(item));
}

void CSpaceFileListModel::trashItems(const CModelDataList& selection)
{
    KL_FILE_SECTION(trashItems(selection));
}

void CSpaceFileListModel::restoreFromTrash(const CModelData& item)
{
    KL_FILE_SECTION(restoreFromTrash(item));
}

void CSpaceFileListModel::deleteFinally(const CModelData& item)
{
    KL_FILE_SECTION(deleteFinally(item));
}

void CSpaceFileListModel::trashedFilesSelectionDone(const CModelDataList& selection)
{
    KL_FILE_SECTION(trashedFilesSelectionDone(selection));
}

void CSpaceFileListModel::setFileOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser)
{
    KL_FILE_SECTION(setFileOfflineAvailable(item, offlineAvailable, askUser));
}

void CSpaceFileListModel::setFileLock(const CModelData& item, bool lock, bool askUser)
{
    KL_FILE_SECTION(setFileLock(item, lock, askUser));
}

void CSpaceFileListModel::setDeleteBlocker(const CModelData& item, bool deleteBlocker)
{
    KL_FILE_SECTION(setDeleteBlocker(item, deleteBlocker));
}

void CSpaceFileListModel::setFileAttributes(const CModelData& item, int attributes)
{
    KL_FILE_SECTION(setFileAttributes(item, attributes));
}

void CSpaceFileListModel::setDocumentDate(const CModelData& item)
{
    KL_FILE_SECTION(setDocumentDate(item));
}

void CSpaceFileListModel::openFile(const CModelData& item)
{
    KL_FILE_SECTION(openFile(item));
}

void CSpaceFileListModel::openFileWithApplication(const CModelData& item)
{
    KL_FILE_SECTION(openFileWithApplication(item));
}

void CSpaceFileListModel::jumpToContainingFolder(const CModelData& item)
{
    KL_FILE_SECTION(jumpToContainingFolder(item));
}

#undef KL_FILE_SECTION
