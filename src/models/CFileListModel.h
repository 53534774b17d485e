// The list of the files and folders of one folder of a Space, or of the
// files a global search finds in the Spaces a Space filter picks. Its key
// is a CSpaceModelKey; role names carry the prefix "file_".
//
// Declared here with its roles and key so that the Space and file views can
// build it; its fetcher answers no rows yet, and the file views add the
// rows and the file actions.
#pragma once

#include "gui/CNativeDialogs.h"
#include "models/CDataListModel.h"
#include "models/CSpaceListModel.h"
#include "models/CSpaceModelKey.h"

#include <QDateTime>
#include <QUrl>

#include <functional>

class CFileListModel : public CDataListModel
{
    Q_OBJECT

public:
    // Every role of a row, from the framework's ID role on; the row fetcher
    // (CFileModelDataFetcher) fills them all.
    enum Role {
        FileID = 5,
        GlobalID = 6,
        SpaceID = 7,
        SpaceSupportsZODa3 = 8,
        SpaceIsServer375orLater = 9,
        SpaceIsReadConfirmationEnabled = 10,
        SpaceReadConfirmationMode = 11,
        SpaceDataRetentionEnabled = 12,
        SpaceDataRetentionPeriod = 13,
        SpaceType = 14,
        SpaceName = 15,
        CreatorID = 16,
        CreatorDisplayName = 17,
        CreateTime = 18,
        CreateDisplayTime = 19,
        FileSystemPathAndName = 20,
        FilePath = 21,
        FileName = 22,
        Directory = 23,
        Permissions = 24,
        Attributes = 25,
        AttributesInt = 26,
        HasSizeInfo = 27,
        Files = 28,
        FolderSize = 29,
        OfflineAvailable = 30,
        CurrentVersionID = 31,
        CurrentVersionIDInFS = 32,
        VersionCount = 33,
        Commented = 34,
        Published = 35,
        PublishedVersionCount = 36,
        HasVersionConflict = 37,
        HasNameConflict = 38,
        IsVirtual = 39,
        HasInvalidPathName = 40,
        Type = 41,
        SubTitle = 42,
        IconUrl = 43,
        Thumb = 44,
        SpacePhase = 45,
        SpacePhaseActive = 46,
        SpaceRootMissing = 47,
        SpaceIsVirtual = 48,
        IsInbox = 49,
        InboxID = 50,
        InboxURL = 51,
        InboxDescription = 52,
        InboxMaxFileCount = 53,
        InboxMaxFileCountInterval = 54,
        InboxMaxFileSize = 55,
        InboxMaxFileSizeUnit = 56,
        InboxExpiryTime = 57,
        InboxPasswordSet = 58,
        Uploading = 59,
        IsTrashed = 60,
        IsLocked = 61,
        IsDelayed = 62,
        QmlPreview = 63,
        WebPreview = 64,
        DocumentDate = 65,
        HasDeleteBlocker = 66,
        RecentVersionID = 67,
        RecentVersionCreatorID = 68,
        RecentVersionCreatorDisplayName = 69,
        RecentVersionCreateTime = 70,
        RecentVersionCreateDisplayTime = 71,
        RecentVersionSize = 72,
        RecentVersionDisplaySize = 73,
        RecentVersionSizeIsNotNull = 74,
        RecentVersionNumber = 75,
        RecentVersionCommented = 76,
        RecentVersionPublished = 77,
        RecentVersionPublishURL = 78,
        RecentVersionPublishExpiryTime = 79,
        RecentVersionPublishPasswordSet = 80,
        RecentVersionOfflineAvailable = 81,
        RecentVersionArchived = 82,
        RecentVersionOfflineArchived = 83,
        RecentVersionGlobalID = 84,
        RecentVersionResourceID = 85,
        RecentVersionProgress = 86,
        RecentVersionHasBeenOpened = 87,
        CanEdit = 88,
        CanPublishVersion = 89,
        CanRestoreFromTrash = 90,
        CanDeleteFinally = 91,
        CanEditInbox = 92,
        CanChangeDocumentDate = 93,
        CanChangeDeleteBlocker = 94,
        CanDownloadBlob = 95,
        SortTime = 96,
    };
    Q_ENUM(Role)

    // rootFileID 0 with empty texts: no folder of its own, the files the
    // global search finds in the Spaces of spaceFilters.
    CFileListModel(unsigned int rootFileID, const QString& spaceName, const QString& folderPath,
                   const QString& folderName, CSpaceListModel::SpaceType spaceType, bool hasTrashedPaths,
                   CSpaceListModel::SpaceFilters spaceFilters, CAbstractListModel::SortSettingsID sortSettingsID,
                   const QString& scope, QObject* parent = nullptr);
    ~CFileListModel() override;

    unsigned int rootFileID() const { return m_RootFileID; }
    CSpaceListModel::SpaceType spaceType() const { return m_SpaceType; }
    CSpaceModelKey spaceModelKey() const { return key().value<CSpaceModelKey>(); }

    using CDataListModel::refresh;
    // Fills the list for a CSpaceModelKey; any other key is reported and
    // changes nothing.
    void refresh(const QVariant& key) override;

    // ---- File actions the Space and file facade hands on ----
    // The file views fill these in; until then each one reports and does
    // nothing, so a screen calling them early is seen in the log.
    // A new list of the folder id (a row of this list); null for now.
    virtual CFileListModel* createChildModel(unsigned int id, int filter);
    virtual void publishVersion(unsigned int vId, const QDateTime& expiryTime, const QString& password, bool encrypted,
                                bool createShortUrl);
    virtual void changePublishMetaData(unsigned int vId, const QDateTime& expiryTime, const QString& password);
    virtual void changePublishMetaData(unsigned int vId, const QDateTime& expiryTime);
    virtual void changePublishMetaData(unsigned int vId, const QString& password);
    virtual void unpublishVersion(unsigned int vId);
    virtual void unpublishAllFileVersions(unsigned int id);
    virtual void updateFolderInfo(unsigned int id);

    // ---- Renaming, new folders, moving, copying, importing, read confirmation;
    //      locks, offline availability, document dates and attributes ----
    // Button IDs of the lock and offline choices (0 is always Cancel); in the
    // document-date choice the ID is the offered month (1-12) or year.
    enum LockChoice {
        ChoiceOfflineAvailable = 5,
        ChoiceNonOfflineAvailable = 6,
        ChoiceLock = 7,
        ChoiceUnlock = 8,
    };
    // The clock of the document-date choice: now in UTC unless a test sets
    // another.
    using DocumentDateClock = std::function<QDateTime()>;
    void setDocumentDateClock(const DocumentDateClock& clock) { m_DocumentDateClock = clock; }

    Q_INVOKABLE virtual void setFileName(unsigned int id, const QString& fileName);
    Q_INVOKABLE virtual void createFolder(const QString& text);
    Q_INVOKABLE virtual void move(const QVariantList& fileIDVariants);
    Q_INVOKABLE virtual void copy(const QVariantList& fileIDVariants);
    Q_INVOKABLE virtual void importFiles(unsigned int targetFolderID, const QList<QUrl>& nativeFilePaths,
                                         bool deleteSource = false);
    Q_INVOKABLE virtual void importFiles(unsigned int spaceID, const QString& path,
                                         const QList<QUrl>& nativeFilePaths, bool deleteSource = false);
    Q_INVOKABLE virtual void importFiles(const QList<QUrl>& nativeFilePaths, bool deleteSource = false);
    Q_INVOKABLE void importFile(unsigned int spaceID, const QString& path, const QUrl& nativeFilePath,
                                bool deleteSource = false);
    Q_INVOKABLE void importFile(unsigned int targetFolderID, const QUrl& nativeFilePath, bool deleteSource = false);
    Q_INVOKABLE void importFile(const QUrl& nativeFilePath, bool deleteSource = false);
    Q_INVOKABLE virtual void confirmRead(const CModelDataList& selection);
    Q_INVOKABLE virtual void confirmRead(const QVariantList& versionIDs);
    void confirmRead(const QList<unsigned int>& versionIDs);
    Q_INVOKABLE virtual int getExportTargets(const QVariant& fileNameVariant, const QVariant& sizeVariant);

    Q_INVOKABLE virtual void setFileLock(const CModelData& item, bool lock, bool askUser);
    void setFileLock(unsigned int fileID, bool lock);
    Q_INVOKABLE virtual void setFileOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser);
    void setFileOfflineAvailable(unsigned int fileID, bool offlineAvailable);
    Q_INVOKABLE virtual void resolveConflict(unsigned int currentVersionID);
    Q_INVOKABLE virtual void setDocumentDate(const CModelData& item);
    Q_INVOKABLE virtual void setDeleteBlocker(const CModelData& item, bool deleteBlocker);
    Q_INVOKABLE virtual void setFileAttributes(const CModelData& item, int attributes);

protected slots:
    void onChangeFileLockConfirmationDone(const CChoiceResponse& response);
    void onChangeOfflineAvailableConfirmationDone(const CChoiceResponse& response);
    void onDocumentDateChoiceDone(const CChoiceResponse& response);

protected:
    // Called in the main thread once a folder's rename event was generated:
    // the size counted for the folder moves to its new name. Its body is the
    // folder-size cache's own move (moveFolderSizeInfo) once the cache is
    // part of the model.
    virtual void followRenameInFolderSizes(const CSpacePathKey& oldFolder, const QString& newName);

private:
    DocumentDateClock m_DocumentDateClock;

public:
    // ---- end of the names, locks and offline actions ----

    // ---- Expiry of a publication ----
    // The local date of a valid time as the window shows dates ("today"
    // for today); "Never" for an invalid one.
    static QString getExpiryTimeString(const QDateTime& expiryTime);
    // Whole days from now (UTC) to the time, negative in the past; 0 for
    // an invalid time.
    static qint64 getExpiryDaysFromNow(const QDateTime& expiryTime);
    // Now (UTC) plus days; invalid for fewer than one day.
    static QDateTime addExpiryDaysFromNow(qint64 days);

    // ---- Trash, restore and final deletion ----
public:
    // The IDs of the trash dialogs' buttons; 0 is Cancel.
    enum TrashChoice {
        ChoiceRestoreFromTrash = 1,
        ChoiceRestoreFromTrashConfirmed = 2,
        ChoiceDeleteFinally = 3,
        ChoiceDeleteFinallyConfirmed = 4,
        ChoiceTrashConfirmed = 9,
    };
    Q_ENUM(TrashChoice)

    // Each asks where it must and then moves, restores or deletes all rows
    // as one event group on FETCH.
    Q_INVOKABLE virtual void trashItem(const CModelData& item);
    Q_INVOKABLE virtual void trashItems(const CModelDataList& selection);
    Q_INVOKABLE virtual void restoreFromTrash(const CModelData& item);
    Q_INVOKABLE virtual void deleteFinally(const CModelData& item);
    // Offers what every row of a trash-view selection allows.
    Q_INVOKABLE virtual void trashedFilesSelectionDone(const CModelDataList& selection);
    // A single file is restored at once, a folder or several rows ask.
    void checkRestoreFromTrash(const CModelDataList& selection);
    void restoreFromTrash(const CModelDataList& selection);
    void deleteFinally(const CModelDataList& selection);

protected slots:
    void onTrashConfirmationDone(CChoiceResponse response);
    void onRestoreFromTrashConfirmationDone(CChoiceResponse response);
    void onTrashedFilesSelectionChoiceDone(CChoiceResponse response);
    void onDeleteFinallyConfirmationDone(CChoiceResponse response);
    // Asks the account password for one row under data retention, again
    // after a wrong one.
    void onRequirePasswordForDeleteFinally(CModelData item);

private:
    // The selection of a trash dialog's answer, or empty (reported) when
    // the answer is not one of ids or carries no rows.
    CModelDataList trashAnswerRows(const CChoiceResponse& response, std::initializer_list<int> ids) const;

    // ---- Opening files and jumping to folders ----
public:
    // A file in the local folder opens in place; one that is not is made
    // available offline, downloaded and opened once it is written there; a
    // trashed one opens as a read-only exported copy. Folders never open.
    Q_INVOKABLE virtual void openFile(const CModelData& item);
    Q_INVOKABLE virtual void openFileWithApplication(const CModelData& item);
    // Asks the window to show the row's entry in its folder.
    Q_INVOKABLE virtual void jumpToContainingFolder(const CModelData& item);
    void open(const CModelData& item, bool withApplication);

public:
    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

private:
    unsigned int m_RootFileID = 0;
    QString m_SpaceName;
    QString m_FolderPath;
    QString m_FolderName;
    CSpaceListModel::SpaceType m_SpaceType = CSpaceListModel::ActiveSpace;
};
