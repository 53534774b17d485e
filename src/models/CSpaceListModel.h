// The list of Spaces the QML screens show and act on: rows from the Space
// fetcher on FETCH, a filter of active, inactive and trash-holding Spaces
// (optionally narrowed to the Spaces of one address-book entry), sorted in
// groups with favourites first.
#pragma once

#include "core/CActivities.h"

#include <QMetaType>
#include <QObject>
#include <QPair>

class CSpaceListModel : public QObject
{
    Q_OBJECT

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
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSpaceListModel::SpaceFilters)

// The key of a Space list: the filter flags and an address ID (0: every
// member). Registered as "SpaceFilterData" with the pair conversion and an
// equality comparator (registerSpaceFilterData).
using SpaceFilterData = QPair<CSpaceListModel::SpaceFilters, quint32>;
Q_DECLARE_METATYPE(SpaceFilterData)

// Registers the key type once; safe to call again.
void registerSpaceFilterData();
