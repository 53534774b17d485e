// The object behind the Space list screens (active, inactive, trash): a
// section list with the Space list first and then the files the screen's
// global search finds, so one QML list shows both and one object offers the
// screens the Space and file actions. Almost every call is handed unchanged
// to one of the two sections, which own their effects, questions and
// failures. QML knows the type for its enumerations only. Main thread.
#pragma once

#include "models/CFileListModel.h"
#include "models/CSectionListModel.h"
#include "models/CSpaceListModel.h"

#include <QDateTime>
#include <QUrl>

class CSpaceFileListModel : public CSectionListModel
{
    Q_OBJECT

    Q_PROPERTY(bool anySpaceSupportsZODa3 READ anySpaceSupportsZODa3 NOTIFY anySpaceSupportsZODa3Changed)
    Q_PROPERTY(uint unreadArchivedSpacesCount READ unreadArchivedSpacesCount NOTIFY unreadArchivedSpacesCountChanged)
    Q_PROPERTY(bool outlookAddInInstalled READ outlookAddInInstalled NOTIFY outlookAddInInstalledChanged)
    // The global search offers no new folder.
    Q_PROPERTY(bool canEditCurrentSpace READ canEditCurrentSpace CONSTANT)

public:
    enum SectionIndex { SpaceIndex = 0, FileIndex = 1 };
    Q_ENUM(SectionIndex)

    // The file filters of search and createChildModel.
    enum SpaceFileFilter {
        NoFilter = 0,
        ConflictedFilesFilter = 1,
        MissingFilesFilter = 2,
        UnconfirmedOrDelayedUploadFilesFilter = 3,
        PublishedFilesFilter = 4,
        CommentedFilesFilter = 5,
        LockedFilesFilter = 6,
    };
    Q_ENUM(SpaceFileFilter)

    // followInitialization: both sections fetch first when the data models
    // are initialised.
    CSpaceFileListModel(CSpaceListModel::SpaceFilters spaceFilters, bool followInitialization,
                        CAbstractListModel::SortSettingsID sortSettingsID, QObject* parent = nullptr);
    ~CSpaceFileListModel() override;

    // The sections, for code outside QML; null for a section of another type.
    CSpaceListModel* spaceListModel() const;
    CFileListModel* fileListModel() const;

    // The file section's: sort changes both, the property shows this one.
    SortType getSortType() const override;

    bool anySpaceSupportsZODa3() const;
    uint unreadArchivedSpacesCount() const;
    bool outlookAddInInstalled() const;
    bool canEditCurrentSpace() const { return false; }

    // ---- Rows by ID ----
    Q_INVOKABLE CModelData getSpaceModelDataByIDRole(const QVariant& id) const;
    Q_INVOKABLE QVariantMap getSpaceVariantByIDRole(const QVariant& id) const;
    Q_INVOKABLE CModelData getFileModelDataByIDRole(const QVariant& id) const;
    Q_INVOKABLE CModelDataList getFileModelDataByIDRoles(const QVariantList& ids) const;

    // A folder list for QML, which then owns it: the root folder of Space
    // id (SpaceIndex) or the folder id of the file section (FileIndex);
    // null for any other section.
    Q_INVOKABLE QObject* createChildModel(int sectionIndex, uint id, int filter);

    // ---- Space section ----
    Q_INVOKABLE void fetchSizeInfo(int idx);
    Q_INVOKABLE void markAsRead();
    Q_INVOKABLE bool isExistingFolder(const QString& pathAndName) const;
    Q_INVOKABLE bool isActiveOrUnpurgingPhase(int p) const;
    Q_INVOKABLE bool isLeavingOrDeletePhase(int p) const;
    Q_INVOKABLE bool isActivePhase(int p) const;
    // The pull-down refresh: the Spaces, then the files.
    Q_INVOKABLE void refreshRequested();
    // The Space actions, each the Space section's own.
    Q_INVOKABLE void activate(const CModelData& item);
    Q_INVOKABLE void restore(const CModelData& item);
    Q_INVOKABLE void deactivate(const CModelData& item);
    Q_INVOKABLE void cancelSnapshotPreview(const CModelData& item);
    Q_INVOKABLE void restoreToPointInTime(const CModelData& item, const CModelData& snapshotItem, bool forExport);
    Q_INVOKABLE void selectionDone(const CModelDataList& selection);
    Q_INVOKABLE void removeSpace(const CModelData& item);
    Q_INVOKABLE void emptyTrash(const CModelData& item);
    Q_INVOKABLE void startCurrentPointInTimeRecovery(const CModelData& item, const CModelData& snapshotItem);
    Q_INVOKABLE void deletePointInTimeSnapshot(const CModelData& item, const CModelData& snapshotItem);
    Q_INVOKABLE void modifyPitRecovery(const CModelData& item, const QVariant& pitRecoveryEnabled,
                                       const QVariant& pitRecoveryFrequency, const QVariant& pitRecoveryMaxAge,
                                       const QJSValue& callback = QJSValue());
    Q_INVOKABLE void modifyReadConfirmation(const CModelData& item, const QVariant& readConfirmationEnabled,
                                            const QVariant& readConfirmationMaxAge,
                                            const QVariant& readConfirmationMode, const QJSValue& callback = QJSValue());
    Q_INVOKABLE void modifyDataRetention(const CModelData& item, const QVariant& dataRetentionPeriod,
                                         const QVariant& dataRetentionAutoTrash, const QJSValue& callback = QJSValue());
    Q_INVOKABLE void chooseScanType(const CModelData& item);
    Q_INVOKABLE void chooseScanInterval(const CModelData& item);
    Q_INVOKABLE void chooseTrashExpiry(const CModelData& item);
    Q_INVOKABLE void chooseServerVersionCount(const CModelData& item);
    Q_INVOKABLE void chooseWebAccess(const CModelData& item);
    Q_INVOKABLE void chooseDefaultJoinMode(const CModelData& item);
    Q_INVOKABLE void setSpaceOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser);
    Q_INVOKABLE void updateLastViewTime(const CModelData& item);
    Q_INVOKABLE void setScanOnStartup(const CModelData& item, bool scanOnStartup);
    Q_INVOKABLE void setFsLockingEnabled(const CModelData& item, bool on);
    Q_INVOKABLE void setSpaceFavorite(const CModelData& item, bool favorite);
    Q_INVOKABLE void setDownloadNetworkConnection(uint spaceID,
                                                  CNetworkState::NetworkConnection downloadNetworkConnection);
    Q_INVOKABLE void useForOutlookAddIn(const CModelData& item);
    // Takes up the Space's local changes now.
    Q_INVOKABLE void scanNow(uint id);
    Q_INVOKABLE void forceCreateSnapshot(uint id);
    Q_INVOKABLE void cleanupBlobs(const CModelData& item);
    Q_INVOKABLE void cancelCleanupBlobs(const CModelData& item);
    // Creating Spaces and moving, renaming and re-linking their folders.
    Q_INVOKABLE void createSpace(const QString& path, const QString& name, int webAccess, int defaultJoinMode,
                                 bool virtualFS, uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                                 bool dataRetentionDeleteGuard);
    Q_INVOKABLE void createSpaceFromExistingFolder(const QUrl& url, int webAccess, int defaultJoinMode,
                                                   uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                                                   bool dataRetentionDeleteGuard);
    Q_INVOKABLE void updateSpacePath(const CModelData& item, const QString& spacePath);
    Q_INVOKABLE void renameSpace(const CModelData& item, const QString& name);
    Q_INVOKABLE void setSpaceVirtualFlag(const CModelData& item, bool isVirtual);

    // ---- File section ----
    Q_INVOKABLE QString getExpiryTimeString(const QDateTime& expiryTime = QDateTime()) const;
    Q_INVOKABLE qint64 getExpiryDaysFromNow(const QDateTime& expiryTime = QDateTime()) const;
    Q_INVOKABLE QDateTime addExpiryDaysFromNow(qint64 days = 0) const;
    // No expiry and no password.
    Q_INVOKABLE void publishVersion(uint vId, bool encrypted, bool createShortUrl);
    Q_INVOKABLE void publishVersion(uint vId, const QDateTime& expiryTime, const QString& password, bool encrypted,
                                    bool createShortUrl);
    Q_INVOKABLE void changePublishMetaData(uint vId, const QDateTime& expiryTime, const QString& password);
    Q_INVOKABLE void changePublishMetaData(uint vId, const QDateTime& expiryTime);
    Q_INVOKABLE void changePublishMetaData(uint vId, const QString& password);
    Q_INVOKABLE void unpublishVersion(uint vId);
    Q_INVOKABLE void unpublishAllFileVersions(uint id);
    Q_INVOKABLE void setFileName(uint id, const QString& fileName);
    Q_INVOKABLE void updateFolderInfo(uint id);
    Q_INVOKABLE void resolveConflict(uint currentVersionID);
    Q_INVOKABLE int getExportTargets(const QVariant& fileNameVariant, const QVariant& sizeVariant);
    Q_INVOKABLE void importFiles(uint targetFolderID, const QList<QUrl>& nativeFilePaths, bool deleteSource = false);
    Q_INVOKABLE void importFiles(uint spaceID, const QString& path, const QList<QUrl>& nativeFilePaths,
                                 bool deleteSource = false);
    Q_INVOKABLE void importFile(uint targetFolderID, const QUrl& nativeFilePath, bool deleteSource = false);
    Q_INVOKABLE void importFile(uint spaceID, const QString& path, const QUrl& nativeFilePath,
                                bool deleteSource = false);
    Q_INVOKABLE void confirmRead(const QVariantList& versionIDs);
    Q_INVOKABLE void confirmRead(const CModelDataList& selection);
    Q_INVOKABLE void trashItem(const CModelData& item);
    Q_INVOKABLE void trashItems(const CModelDataList& selection);
    Q_INVOKABLE void restoreFromTrash(const CModelData& item);
    Q_INVOKABLE void deleteFinally(const CModelData& item);
    Q_INVOKABLE void trashedFilesSelectionDone(const CModelDataList& selection);
    Q_INVOKABLE void setFileOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser);
    Q_INVOKABLE void setFileLock(const CModelData& item, bool lock, bool askUser);
    Q_INVOKABLE void setDeleteBlocker(const CModelData& item, bool deleteBlocker);
    Q_INVOKABLE void setFileAttributes(const CModelData& item, int attributes);
    Q_INVOKABLE void setDocumentDate(const CModelData& item);
    Q_INVOKABLE void openFile(const CModelData& item);
    Q_INVOKABLE void openFileWithApplication(const CModelData& item);
    Q_INVOKABLE void jumpToContainingFolder(const CModelData& item);

signals:
    void anySpaceSupportsZODa3Changed(bool anySpaceSupportsZODa3);
    void unreadArchivedSpacesCountChanged(uint count);
    void outlookAddInInstalledChanged(bool outlookAddInInstalled);
};
