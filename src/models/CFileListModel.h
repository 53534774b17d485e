// The list of the files and folders of one folder of a Space (or of its
// trash), or of the files a search finds, in one folder or in the Spaces a
// Space filter picks. Its key is a CSpaceModelKey; rows come from
// CFileModelDataFetcher on FETCH; role names carry the prefix "file_".
//
// Rows change only through fetch results: the switchboard's reports and
// the transfer progress turn into partial refreshes of the rows concerned
// or a throttled refresh of the whole folder. The sizes of folders are
// counted on request and kept per model (Space, trash flag and path).
#pragma once

#include "gui/CNativeDialogs.h"
#include "core/CRightMap.h"
#include "core/CSoftLocks.h"
#include "core/CSpacePathKey.h"
#include "db/CDBFile.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBVersion.h"
#include "models/CDataListModel.h"
#include "models/CSpaceListModel.h"
#include "models/CSpaceModelKey.h"
#include "transfer/CTransferActivityID.h"

#include <QDateTime>
#include <QHash>
#include <QMultiHash>
#include <QPair>
#include <QUrl>

#include <functional>
class CVersionListModel;

class CFileListModel : public CDataListModel
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(QString spaceName READ spaceName NOTIFY spaceNameChanged)
    Q_PROPERTY(CSpaceListModel::SpaceType spaceType READ spaceType NOTIFY spaceTypeChanged)
    Q_PROPERTY(bool canEditCurrentSpace READ canEditCurrentSpace NOTIFY permissionChanged)

public:
    // The value of a row's Type role. The enumeration cannot be called
    // Type: the role of that name would hide it from Q_ENUM.
    enum EntryType { File = 0, Folder = 1 };
    Q_ENUM(EntryType)

    // The roles of a row, in the order the fetcher fills them; FileID is
    // the framework's ID role.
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
        // The words of an own change the log refused for want of rights
        // that the entry carries until it is sent again; empty for none.
        Unsent = 97
    };
    Q_ENUM(Role)

    enum InboxOption {
        InboxOptionNone = 0,
        InboxOptionDescription = 1,
        InboxOptionMaxFileCount = 2,
        InboxOptionMaxFileCountInterval = 4,
        InboxOptionMaxFileSize = 8,
        InboxOptionExpiryTime = 16,
        InboxOptionPassword = 32
    };
    Q_DECLARE_FLAGS(InboxOptions, InboxOption)
    Q_FLAG(InboxOptions)

    // fileID 0 with empty texts: no folder of its own (the file section of
    // a combined list), which lists nothing until a search. The model
    // fetches nothing itself: its creator refreshes it with its real key.
    CFileListModel(unsigned int fileID, const QString& name, const QString& path, const QString& spaceName,
                   CSpaceListModel::SpaceType spaceType, bool trash, CSpaceListModel::SpaceFilters spaceFilters,
                   CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope, QObject* parent = nullptr);
    ~CFileListModel() override;

    // Registers the QML type "FileListModel" and the value types the
    // model's signals and keys carry; called once before QML is loaded.
    static void registerQmlTypes();

    // ---- Properties ----
    QString name() const { return m_Name; }
    QString path() const { return m_Path; }
    QString spaceName() const { return m_SpaceName; }
    CSpaceListModel::SpaceType spaceType() const { return m_SpaceType; }
    // False until the rights of the local user have arrived from FETCH
    // (permissionChanged), then whether they allow changing files.
    bool canEditCurrentSpace();

    // ---- The key ----
    CSpaceModelKey spaceModelKey() const { return key().value<CSpaceModelKey>(); }
    Q_INVOKABLE unsigned int spaceID() const;
    Q_INVOKABLE QString pathAndName(bool trailingSep = false) const;
    Q_INVOKABLE unsigned int fileID() const { return m_FileID; }
    Q_INVOKABLE bool isTrash() const;
    Q_INVOKABLE CSpaceListModel::SpaceFilters getSpaceFilters() const;

    // ---- Rows ----
    Q_INVOKABLE CModelData getFileModelDataByIDRole(const QVariant& id) const;
    Q_INVOKABLE CModelDataList getFileModelDataByIDRoles(const QVariantList& ids) const;
    // A new model of the folder row id, owned by QML; null on failure.
    Q_INVOKABLE virtual CFileListModel* createChildModel(unsigned int id, int filter = 0);
    Q_INVOKABLE CFileListModel* createChildModel(unsigned int spaceID, unsigned int fileID, const QString& path,
                                                 const QString& name, int filter = 0);

    // The process-wide version list of the window (not owned).
    static void setVersionModel(CVersionListModel* model);
    static CVersionListModel* getVersionModel();
    // The root folder's file ID of the Space; 0 when there is no such Space.
    static unsigned int getSpaceRootFileID(unsigned int spaceID);

    using CDataListModel::onNewData;
    using CDataListModel::refresh;
    // Fills the list for a CSpaceModelKey; any other key is reported and
    // changes nothing.
    void refresh(const QVariant& key) override;

    // The file IDs of the shown file rows whose recent version has this
    // resource (the transfer progress refreshes them).
    QList<QVariant> fileIDsOfResource(const QByteArray& resourceID) const;

    // ---- Folder sizes ----
    // Counts the folder row id on FETCH and writes the total into its row
    // (HasSizeInfo, Files, FolderSize) and the model's size cache.
    Q_INVOKABLE virtual void updateFolderInfo(unsigned int id);
    // Adds the size of the files below file (and 1 per file) to the totals;
    // a file adds its own recent version. Reads through the item cache.
    static void getFolderInfo(const CDBFile& file, qint64* size, int* count);
    // Puts the cached sizes into the folder rows of a result for this model.
    void insertFolderSizeInfo(CFetchResult& fetchResult) const;
    // A folder's cached size moves with its rename; call only once the
    // rename's event was generated, so a refused rename keeps it.
    void moveFolderSizeInfo(const CSpacePathKey& folder, const QString& newName);
    // Whether a size is cached for the folder (Space, trash flag, path).
    bool hasFolderSizeInfo(const CSpacePathKey& folder) const { return m_FolderInfoCache.contains(folder); }

    // ---- Publishing versions and upload inboxes (CFileListModelPublish.cpp) ----
    // None of them asks: the QML pages collect the values, and the event is
    // made and queued on FETCH. The rows change once it has been applied.
    // A version ID of 0 (a file ID of 0 for unpublishAllFileVersions) is
    // reported and does nothing.

    // Publishes the version; a null expiry is none, a null or empty password
    // is none (the page's text field hands an empty text for "no password").
    // The public link goes to the clipboard only: it may carry the key "k".
    Q_INVOKABLE virtual void publishVersion(unsigned int vId, const QDateTime& expiryTime, const QString& password,
                                            bool encrypted, bool createShortUrl);
    Q_INVOKABLE void publishVersion(unsigned int vId, bool encrypted, bool createShortUrl);
    // Both given (a null expiry or an empty password clear them), only the
    // expiry, or only the password.
    Q_INVOKABLE virtual void changePublishMetaData(unsigned int vId, const QDateTime& expiryTime,
                                                   const QString& password);
    Q_INVOKABLE virtual void changePublishMetaData(unsigned int vId, const QDateTime& expiryTime);
    Q_INVOKABLE virtual void changePublishMetaData(unsigned int vId, const QString& password);
    Q_INVOKABLE virtual void unpublishVersion(unsigned int vId);
    Q_INVOKABLE virtual void unpublishAllFileVersions(unsigned int id);
    // The settings whose bit is set in options go into the event, the others
    // stay absent. A count of 0 is unlimited, a size of 0.0 too; the size is
    // counted in maxFileSizeUnit (a CStringHelper::ByteUnit), the interval
    // is a CDateTimeHelper::DateInterval. The generator refuses what is not
    // allowed.
    Q_INVOKABLE virtual void createInbox(unsigned int fileID, InboxOptions options, const QString& description,
                                         unsigned int maxFileCount, int maxFileCountInterval, double maxFileSize,
                                         int maxFileSizeUnit, const QDateTime& expiryTime, const QString& password);
    Q_INVOKABLE virtual void changeInbox(unsigned int inboxID, InboxOptions options, const QString& description,
                                         unsigned int maxFileCount, int maxFileCountInterval, double maxFileSize,
                                         int maxFileSizeUnit, const QDateTime& expiryTime, const QString& password);
    Q_INVOKABLE virtual void revokeInbox(unsigned int inboxID);
    // ---- end of publishing versions and upload inboxes ----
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
    // Folders sort before files, as dataSort orders them.
    int sortGroup(const CModelData& row) const override;
    // Called in the main thread once a folder's rename event was generated:
    // the size counted for the folder moves to its new name.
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
    // The same from a given moment: the calendar days between both, each
    // taken as a UTC date, whatever zone either was written in.
    static qint64 getExpiryDaysBetween(const QDateTime& now, const QDateTime& expiryTime);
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
    QVariant data(const QModelIndex& index, int role) const override;
    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;
    // Folders first, each part sorted the framework's way.
    CRowSorter rowSorter(int sortRole, Qt::SortOrder order) const override;

signals:
    void nameChanged();
    void pathChanged();
    void spaceNameChanged();
    void spaceTypeChanged();
    void permissionChanged();

public slots:
    bool onNewData(CFetchResult fetchResult) override;

    // ---- Live updates ----
    void onFileEntryChanged(const CDBFile& fileEntry);
    void onInboxEntryChanged(const CDBInbox& inbox, const CDBFile& fileEntry);
    void onVersionEntryChanged(const CDBVersion& versionEntry);
    void onFileVersionPublished(const CDBPublishedVersion& publishedVersion);
    void onFileVersionUnpublished(quint32 spaceID, quint32 fileID, quint32 versionID);
    void onProgressChanged(CTransferActivityID groupID, qint64 groupDone, qint64 groupTotal,
                           CTransferActivityIDList transfers, qint64 done, qint64 total);
    void onSoftLockChanged(quint32 changedSpaceID, const CSoftLock& lock);
    void onUserModified(quint32 userSpaceID, quint32 userID);
    void onSpaceModified(quint32 changedSpaceID);
    void onReadConfirmationsChanged(quint32 changedSpaceID);

protected slots:
    void onStartSearch() override;

private:
    // Partial refresh of the row id when it is shown.
    void refreshShownRow(unsigned int id);
    // Whether the report's Space is the one of this model's key.
    bool isOwnSpace(quint32 reportedSpaceID) const;
    void connectLiveUpdates();

    using CFolderInfo = QPair<qint64, int>;

    unsigned int m_FileID = 0;
    QString m_Name;
    QString m_Path;
    QString m_SpaceName;
    CSpaceListModel::SpaceType m_SpaceType = CSpaceListModel::ActiveSpace;
    // Resource ID of a shown file row's recent version to its FileID; a
    // resource may stand for several rows. Read from the shown rows of the
    // last result on first use (resourceFileIDs()).
    const QMultiHash<QByteArray, QVariant>& resourceFileIDs() const;
    mutable QMultiHash<QByteArray, QVariant> m_ResourceFileIDs;
    mutable bool m_ResourceFileIDsRead = true;
    // Folder sizes counted for this model, by Space, trash flag and path:
    // a combined search or the trash view may show equal paths of several
    // Spaces, or of a Space and its trash.
    QHash<CSpacePathKey, CFolderInfo> m_FolderInfoCache;
    // 0: rights not asked for; 1: being asked for; 2: arrived.
    int m_CanEditState = 0;
    CRightMap::ERightFlags m_LocalUserRights;

    static CVersionListModel* s_VersionListModel;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CFileListModel::InboxOptions)
