// The list of Spaces the QML screens show and act on: rows from the Space
// fetcher on FETCH, a filter of active, inactive and trash-holding Spaces
// (optionally narrowed to the Spaces of one address-book entry), sorted in
// groups with favourites first.
#pragma once

#include "core/CNetworkState.h"
#include "gui/CNativeDialogs.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"
#include "models/CDataListModel.h"

#include <functional>

#include <QJSValue>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QUrl>

class CSpace;

class CFileListModel;

class CSpaceListModel : public CDataListModel
{
    Q_OBJECT
    Q_PROPERTY(bool anySpaceSupportsZODa3 READ anySpaceSupportsZODa3 NOTIFY anySpaceSupportsZODa3Changed)
    Q_PROPERTY(uint unreadArchivedSpacesCount READ unreadArchivedSpacesCount NOTIFY unreadArchivedSpacesCountChanged)
    Q_PROPERTY(bool outlookAddInInstalled READ outlookAddInInstalled NOTIFY outlookAddInInstalledChanged)

public:
    enum SpaceFilter { ActiveSpaces = 1, InactiveSpaces = 2, HasTrashedPaths = 4 };
    Q_DECLARE_FLAGS(SpaceFilters, SpaceFilter)
    Q_FLAG(SpaceFilters)

    enum SpaceType { ActiveSpace = 0, InactiveSpace = 1, ArchivedSpace = 2 };
    Q_ENUM(SpaceType)

    // The roles of a Space row; QML names them "space_" and the key with a
    // lower-case first letter. 83 and 84 are no roles.
    enum Role {
        ID = 5,
        SpaceSupportsZODa3 = 6,
        Type = 7,
        TypeActiveSpace = 8,
        Name = 9,
        OriginalName = 10,
        SpaceRoot = 11,
        SpaceRootParent = 12,
        SpaceRootMissing = 13,
        HasSpaceError = 14,
        IsOffline = 15,
        IsDeletedOnServer = 16,
        SubTitle = 17,
        ActivePhase = 18,
        DeletePhase = 19,
        ArchivedPhase = 20,
        BlobCleanupPhase = 21,
        TransferEnabled = 22,
        MemberCount = 23,
        Shared = 24,
        IsFavorite = 25,
        OfflineAvailable = 26,
        isVirtualSpace = 27,
        WebAccess = 28,
        NewComments = 29,
        HasComments = 30,
        HasPublishedVersions = 31,
        RecentActivityTime = 32,
        HasNewActivities = 33,
        CanExportActivities = 34,
        LocalUserID = 35,
        IsOwner = 36,
        OwnerDisplayName = 37,
        OwnerUserName = 38,
        RootFileId = 39,
        HasTotalCountAndSizeInfo = 40,
        HasLocalCountAndSizeInfo = 41,
        HasTrashedCountAndSizeInfo = 42,
        HasPointInTimeCountAndSizeInfo = 43,
        TotalFileCount = 44,
        LocalFileCount = 45,
        TrashedFileCount = 46,
        PointInTimeSnapshotCount = 47,
        TotalSize = 48,
        LocalSize = 49,
        TrashedSize = 50,
        PointInTimeSnapshotSize = 51,
        CreationTime = 52,
        Phase = 53,
        CanInvite = 54,
        CanCreateComments = 55,
        CanEmptyTrash = 56,
        LastViewTime = 57,
        UrlUserName = 58,
        Url = 59,
        ScanOnStartup = 60,
        ScanMode = 61,
        ScanInterval = 62,
        CanSetTrashExpiry = 63,
        TrashExpiry = 64,
        TrashExpiryGlobal = 65,
        CanSetServerVersionCount = 66,
        ServerVersionCount = 67,
        IsReadOnly = 68,
        LocalUserIsReadAnonymous = 69,
        Unread = 70,
        CanCreateClientSnapshot = 71,
        CanCreateServerSnapshot = 72,
        CanSetWebAccess = 73,
        CanSetDataRetention = 74,
        CanSetScanSettings = 75,
        CanSetOfflineAvailable = 76,
        CleanupBlobsSupported = 77,
        CanCleanupBlobs = 78,
        CanCancelCleanupBlobs = 79,
        DepotLimit = 80,
        DepotUsed = 81,
        ShowDepotInfo = 82,
        CanEditServer = 85,
        ServerUrl = 86,
        ServerGlobalID = 87,
        ServerID = 88,
        UsedForOutlookAddIn = 89,
        CanBeUsedForOutlookAddIn = 90,
        PitRecoverySupported = 91,
        CanConfigurePitRecovery = 92,
        CanPerformPitPreview = 93,
        CanPerformPitRecovery = 94,
        CanDeletePitSnapshot = 95,
        PitRecoveryEnabled = 96,
        PitRecoveryFrequency = 97,
        PitRecoveryMaxAge = 98,
        CurrentPitSnapshotID = 99,
        PitRecoveryRollbackInProgress = 100,
        ExportInProgress = 101,
        ReadConfirmationSupported = 102,
        CanConfigureReadConfirmation = 103,
        CanExportReadConfirmations = 104,
        ReadConfirmationEnabled = 105,
        ReadConfirmationMaxAge = 106,
        ReadConfirmationMode = 107,
        DownloadNetworkConnection = 108,
        IsServer375orLater = 109,
        CanDownloadBlob = 110,
        AddressUserID = 111,
        AddressUserFlags = 112,
        AddressUserCanBeKicked = 113,
        AddressUserRightsChangeable = 114,
        AddressUserDisplayName = 115,
        AddressSubTitle = 116,
        FsLockingEnabled = 117,
        DataRetentionEnabled = 118,
        DataRetentionPeriod = 119,
        DataRetentionAutoTrash = 120,
        DataRetentionDeleteGuard = 121,
        CanSetDefaultJoinMode = 122,
        DefaultJoinMode = 123
    };
    Q_ENUM(Role)

    // The mode of the activate and restore confirmation.
    enum RestoreMode {
        Restore = 0,
        Activate = 1,
        RestoreToPointInTime = 2,
        RestoreToPointInTimeForExport = 3,
        CancelSnapshotPreview = 4
    };

    // Button IDs of the model's choices; the standard Cancel has ID 0.
    enum Choices {
        ChoiceOK = 1,
        ChoiceDelete = 2,
        ChoiceLocally = 3,
        ChoiceOnServer = 4,
        ChoiceOfflineAvailable = 7,
        ChoiceNonOfflineAvailable = 8,
        ChoiceActivateOrRestore = 9,
        ChoiceAdvancedActivateOrRestore = 10,
        ChoiceAdvancedSelectSpaceLocation = 11,
        ChoiceAdvancedOfflineAvailable = 12,
        ChoiceAdvancedNonOfflineAvailable = 13,
        ChoiceAdvancedCopyFilesFromBackup = 14,
        ChoiceAdvancedRebuildFromLog = 15,
        ChoiceAdvancedVirtual = 16,
        ChoiceDeactivate = 17,
        ChoiceEmptyTrashConfirmed = 18,
        ChoiceAutomaticScan = 19,
        ChoicePeriodicScan = 20,
        ChoiceRemoveUser = 21,
        ChoiceMoveSpaceConfirmed = 22,
        ChoiceWebAccessEnabled = 23,
        ChoiceWebAccessDisabled = 24,
        ChoiceWebAccessProviderDefault = 25,
        ChoiceCommitPitSnapshot = 26,
        ChoiceDeletePitSnapshot = 27,
        ChoiceJoinModeOfflineAvailable = 28,
        ChoiceJoinModeNonOfflineAvailable = 29,
        ChoiceJoinModeVirtual = 30,
        ChoiceJoinModeDefault = 31
    };

    CSpaceListModel(SpaceFilters filters, bool followInitialization, CAbstractListModel::SortSettingsID sortSettingsID,
                    const QString& scope, QObject* parent = nullptr);
    ~CSpaceListModel() override;

    bool anySpaceSupportsZODa3() const { return m_AnySpaceSupportsZODa3; }
    uint unreadArchivedSpacesCount() const { return static_cast<uint>(m_UnreadArchivedSpaces.size()); }
    bool outlookAddInInstalled() const { return m_OutlookAddInInstalled; }
    SpaceFilters spaceFilters() const;

    using CDataListModel::onNewData;
    QVariant data(const QModelIndex& index, int role) const override;
    // Name for the alphabetical sort types, recent activity for the
    // numerical ones, none for anything else.
    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

    // Refreshes the size figures of the Space of shown row idx.
    Q_INVOKABLE void fetchSizeInfo(int idx);
    // The Spaces in which the address is a member; 0: all again.
    Q_INVOKABLE void refreshByAddressID(uint addressID);
    Q_INVOKABLE void showSpaceError(uint spaceId);
    // The folder model of a Space, owned by QML; null for an unknown ID.
    Q_INVOKABLE CFileListModel* createChildModel(uint id, int filter = 0);
    // The same for the Space's trash: the trashed files and folders below
    // its root, whatever Spaces this list shows.
    Q_INVOKABLE CFileListModel* createTrashModel(uint id);
    Q_INVOKABLE bool isActiveOrUnpurgingPhase(int p) const;
    Q_INVOKABLE bool isLeavingOrDeletePhase(int p) const;
    Q_INVOKABLE bool isActivePhase(int p) const;
    // Clears the unread flag of the listed archived Spaces.
    Q_INVOKABLE void markAsRead();
    Q_INVOKABLE bool isExistingFolder(const QString& pathAndName) const;
    // The pull-down refresh: poll the active Spaces' logs now, then refresh.
    Q_INVOKABLE void refreshRequested();

    // Activating, restoring and deactivating Spaces, and loading, exporting
    // or leaving a server snapshot of one; each asks first.
    Q_INVOKABLE void activate(CModelData item);
    Q_INVOKABLE void restore(CModelData item);
    Q_INVOKABLE void cancelSnapshotPreview(CModelData item);
    Q_INVOKABLE void restoreToPointInTime(CModelData item, CModelData snapshotItem, bool forExport);
    Q_INVOKABLE void deactivate(CModelData item);
    // The action menus of a multi-selection: of the Space lists, and of the
    // list of one contact's Spaces.
    Q_INVOKABLE void selectionDone(CModelDataList selection);
    Q_INVOKABLE void userSpaceSelectionDone(CModelDataList selection);
    void restore(RestoreMode mode, const CModelDataList& selection, const CModelData& snapshotItem);
    void deactivate(const CModelDataList& selection);
    // Hands the Space to the Space manager on FETCH; a refusal is shown.
    void activateOrRestore(uint spaceID, RestoreMode mode, const QString& newName, const CPath& targetLocation,
                           const CPath& backupSpaceRoot, const COptional<bool>& offlineAvailable,
                           const COptional<bool>& virtualFS, bool rebuildFromLog, quint64 pitSnapshotID);

    // Leaving or deleting Spaces and emptying their trash; each asks first.
    Q_INVOKABLE void removeSpace(CModelData item);
    Q_INVOKABLE void emptyTrash(CModelData item);
    void removeSpace(CModelDataList selection);
    void emptyTrash(CModelDataList selection);

    // The contact of a row (its address roles) in the row's Space.
    Q_INVOKABLE void removeUser(CModelData item);
    Q_INVOKABLE void changeMemberRights(CModelData item);
    Q_INVOKABLE void reinviteMember(CModelData item);
    void removeUsers(CModelDataList selection);

    // Switches of one Space, stored on FETCH and patched into its row when
    // the Space took them.
    Q_INVOKABLE void setSpaceOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser);
    Q_INVOKABLE void setScanOnStartup(const CModelData& item, bool scanOnStartup);
    Q_INVOKABLE void setFsLockingEnabled(const CModelData& item, bool on);
    Q_INVOKABLE void setSpaceFavorite(const CModelData& item, bool favorite);
    Q_INVOKABLE void setDownloadNetworkConnection(uint spaceID,
                                                  CNetworkState::NetworkConnection downloadNetworkConnection);
    Q_INVOKABLE void updateLastViewTime(const CModelData& item);
    Q_INVOKABLE void useForOutlookAddIn(const CModelData& item);
    void setTransferEnabled(uint spaceID, bool enabled);
    void setSpaceOfflineAvailable(uint spaceID, bool offlineAvailable);
    void toggleSpaceOfflineAvailable(const CModelDataList& selection);
    bool useForOutlookAddIn(const QSharedPointer<CSpace>& space);

    // Maintenance of one Space, started on FETCH.
    Q_INVOKABLE void commitLocalChanges(uint id);
    Q_INVOKABLE void forceCreateSnapshot(uint id);
    Q_INVOKABLE void cleanupBlobs(const CModelData& item);
    Q_INVOKABLE void cancelCleanupBlobs(const CModelData& item);

    // Settings of one Space chosen in a dialog, stored on FETCH.
    Q_INVOKABLE void chooseScanType(const CModelData& item);
    Q_INVOKABLE void chooseScanInterval(const CModelData& item);
    Q_INVOKABLE void chooseTrashExpiry(const CModelData& item);
    Q_INVOKABLE void chooseServerVersionCount(const CModelData& item);
    Q_INVOKABLE void chooseWebAccess(const CModelData& item);
    Q_INVOKABLE void chooseDefaultJoinMode(const CModelData& item);

    // Creating Spaces and changing where and under which name a Space's
    // folder lives; each confirmed change goes to the Space manager on FETCH.
    // serverID 0: the default server, or the only server there is.
    Q_INVOKABLE void createSpace(const QString& path, const QString& name, int webAccess, int defaultJoinMode,
                                 bool virtualFS, uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                                 bool dataRetentionDeleteGuard, uint serverID = 0);
    // The servers a new Space may go to, each a map of "id" and "name", when
    // the person has to choose: several servers and none the default. Empty
    // when the Space goes to the default or the only server.
    Q_INVOKABLE QVariantList serverChoicesForNewSpace() const;
    Q_INVOKABLE void createSpaceFromExistingFolder(const QUrl& url, int webAccess, int defaultJoinMode,
                                                   uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                                                   bool dataRetentionDeleteGuard);
    // Re-links a Space whose folder is missing to spacePath, else moves it
    // into the parent folder spacePath.
    Q_INVOKABLE void updateSpacePath(const CModelData& item, const QString& spacePath);
    Q_INVOKABLE void renameSpace(const CModelData& item, const QString& name);
    Q_INVOKABLE void setSpaceVirtualFlag(const CModelData& item, bool isVirtual);

    // Server snapshots of a Space: rolling back to the one in preview and
    // deleting those up to one, each after a warning and a question.
    Q_INVOKABLE void startCurrentPointInTimeRecovery(CModelData item, CModelData snapshotItem);
    Q_INVOKABLE void deletePointInTimeSnapshot(CModelData item, CModelData snapshotItem);
    // Settings of a Space's server snapshots, read confirmation and data
    // retention; an undefined value keeps its setting. The callback gets
    // whether the Space took the change, on the GUI thread, at most once.
    Q_INVOKABLE void modifyPitRecovery(CModelData item, QVariant pitRecoveryEnabled, QVariant pitRecoveryFrequency,
                                       QVariant pitRecoveryMaxAge, QJSValue callback = QJSValue());
    Q_INVOKABLE void modifyReadConfirmation(CModelData item, QVariant readConfirmationEnabled,
                                            QVariant readConfirmationMaxAge, QVariant readConfirmationMode,
                                            QJSValue callback = QJSValue());
    Q_INVOKABLE void modifyDataRetention(CModelData item, QVariant dataRetentionPeriod,
                                         QVariant dataRetentionAutoTrash, QJSValue callback = QJSValue());

public slots:
    void updateSpaceInfoForOutlookAddIn() {}
    void dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const override;
    // Favourites first, each part sorted the base's way.
    virtual void dataSortByFavorites(CModelDataList& rows, int sortRole, Qt::SortOrder order) const;
    bool onNewData(CFetchResult fetchResult) override;

signals:
    void anySpaceSupportsZODa3Changed(bool anySpaceSupportsZODa3);
    void unreadArchivedSpacesCountChanged(uint count);
    void outlookAddInInstalledChanged(bool outlookAddInInstalled);

protected slots:
    void onActivateOrRestoreChoiceDone(CChoiceResponse response);
    void onAdvancedActivateOrRestoreChoiceDone(CChoiceResponse response);
    void onDeactivateChoiceDone(CChoiceResponse response);
    void onSelectionChoiceDone(CChoiceResponse response);
    void onUserSpaceSelectionChoiceDone(CChoiceResponse response);
    void onDeleteTargetChoiceDone(CChoiceResponse response);
    void onDeleteChoiceDone(CChoiceResponse response);
    void onEmptyTrashConfirmationDone(CChoiceResponse response);
    void onRequirePasswordForDeleteOnServer(CModelData item);
    void onRequirePasswordForEmptyTrash(CModelData item);
    void onRemoveConfirmationDone(CChoiceResponse response);
    void onChangeMemberRightsDone(CChoiceResponse response);

    void onStartSearch() override;
    void onNewActivities(quint32 spaceID);
    void onChangeOfflineAvailableConfirmationDone(const CChoiceResponse& response);
    void onScanTypeChoiceDone(const CChoiceResponse& response);
    void onScanIntervalChoiceDone(const CChoiceResponse& response);
    void onTrashExpiryChoiceDone(const CChoiceResponse& response);
    void onServerVersionCountChoiceDone(const CChoiceResponse& response);
    void onWebAccessChoiceDone(const CChoiceResponse& response);
    void onDefaultJoinModeChoiceDone(const CChoiceResponse& response);
    void onUpdateSpacePathChoiceDone(const CChoiceResponse& response);
    void onAcceptMoveSpace(const CChoiceResponse& response);
    void onStartCurrentPointInTimeRecoveryChoiceDone(CChoiceResponse response);
    void onDeletePointInTimeSnapshotChoiceDone(CChoiceResponse response);
    void onRequirePasswordForStartCurrentPointInTimeRecovery(CModelData item);

protected:
    void applyFilter() override;
    int sortGroup(const CModelData& row) const override;

private:
    // The root folder's model of a Space of this list, of its files or of
    // its trash.
    CFileListModel* makeChildModel(uint id, int filter, bool trash);
    // The common step of both creations; path is the parent folder.
    void createSpace(const QString& name, const CPath& path, bool fromExistingFolder, int webAccess,
                     int defaultJoinMode, bool virtualFS, uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                     bool dataRetentionDeleteGuard, quint32 serverID);
    // The common step of move, rename and virtual switch.
    void updateSpacePathInternal(const CModelData& item, const QString& name, const CPath& path, bool isVirtual);

    bool m_HasTrashedPaths = false;
    bool m_AnySpaceSupportsZODa3 = false;
    bool m_OutlookAddInInstalled = false;
    QList<unsigned> m_UnreadArchivedSpaces;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSpaceListModel::SpaceFilters)

// The key of a Space list: the filter flags and an address ID (0: every
// member). Registered as "SpaceFilterData" with the pair conversion and an
// equality comparator (registerSpaceFilterData).
using SpaceFilterData = QPair<CSpaceListModel::SpaceFilters, quint32>;
Q_DECLARE_METATYPE(SpaceFilterData)

// The key of a leave or delete confirmation: the target (ChoiceLocally or
// ChoiceOnServer) and the rows.
using DeleteOptions = QPair<int, CModelDataList>;
Q_DECLARE_METATYPE(DeleteOptions)

// The key of an activate or restore confirmation and of its advanced
// options: the mode, the Space rows and, for a server snapshot, its row.
// Registered as "RestoreData".
struct RestoreData
{
    CSpaceListModel::RestoreMode mode = CSpaceListModel::Restore;
    CModelDataList selection;
    CModelData snapshotItem;
};
Q_DECLARE_METATYPE(RestoreData)
// The key of a rename, move or virtual-switch confirmation: the Space, its
// new name (empty: no rename), its new parent folder (empty: no move) and the
// changes of offline availability and virtual state asked for. Registered as
// "MoveData" (registerSpaceFolderKeys).
struct MoveData
{
    quint32 spaceID = 0;
    QString spaceName;
    CPath spacePath;
    COptional<bool> offlineAvailable;
    COptional<bool> virtualFS;
};
Q_DECLARE_METATYPE(MoveData)

// The key of a re-link confirmation: the chosen folder (the new Space folder
// itself) and the Space's row.
using UpdateSpacePathData = QPair<CPath, CModelData>;
Q_DECLARE_METATYPE(UpdateSpacePathData)

// Registers both keys once; safe to call again.
void registerSpaceFolderKeys();

// The key of a server snapshot deletion's question: the Space row and the
// snapshot row.
struct SpaceAndSnapshotData
{
    CModelData space;
    CModelData pitSnapshot;
};
Q_DECLARE_METATYPE(SpaceAndSnapshotData)

// Asks the account password for a Space under data retention, again after
// a wrong one, until Cancel; runs onConfirmed once it is right. The typed
// text is compared in constant time and wiped, and never logged.
void askAccountPasswordForSpace(CSpaceListModel* model, const CModelData& item, const char* retrySlot,
                                const std::function<void(const CModelData&)>& onConfirmed);

// Registers the key type once; safe to call again.
void registerSpaceFilterData();
