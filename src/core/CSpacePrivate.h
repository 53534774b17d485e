// The data of a Space that reinitFromDB() replaces as a whole: the values
// of its tbl_space row and the state that lives in memory beside them. Only
// the Space's own sources include this header; every member is read and
// written under the Space's lock.
#pragma once

#include "core/CDeviceMap.h"
#include "core/CSpace.h"
#include "db/CQDateTimeConverter.h"
#include "fs/CFSNotificationBuffer.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CVersionCache.h"
#include "transfer/CTransferUrl.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include <array>
#include <memory>

// Reports a broken precondition; the caller returns its false.
inline bool failed(const char* condition, const char* file, int line)
{
    klPrintAssert(condition, file, line);
    return false;
}

// An active Space, plain or importing its folder.
inline bool isActivePhase(CSpace::Phase phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

// A time as the database stores it; an invalid time as 0.
inline double timeValue(const QDateTime& time)
{
    return time.isValid() ? CQDateTimeConverter::convertQDateTimeToDouble(time) : 0.0;
}

class CSpaceUser;

class CSpacePrivate
{
public:
    explicit CSpacePrivate(quint32 spaceID);
    ~CSpacePrivate();
    CSpacePrivate(const CSpacePrivate&) = delete;
    CSpacePrivate& operator=(const CSpacePrivate&) = delete;

    // Identity and placement.
    quint32 m_SpaceID;
    quint32 m_HostID = 0;
    QByteArray m_GlobalSpaceID;
    QString m_OriginalName;
    CTransferUrl m_SpaceUrl;
    QString m_SpaceKey;
    QByteArray m_GlobalServerID;
    quint64 m_RestoreID = 0;
    quint32 m_ServerVersionCount = 0xFFFFFFFF;
    quint32 m_LogPageSize = 0;
    QDateTime m_CreationTime;

    // Phase, mode and flags.
    CSpace::Phase m_Phase = CSpace::P_ACTIVE;
    CSpace::PhaseOptions m_PhaseOptions = CSpace::PF_None;
    CSpace::Mode m_Mode = CSpace::M_Normal;
    CSpace::SpaceFlags m_SpaceFlags = CSpace::SF_None;
    bool m_TransferEnabled = true;

    // Folders and their volumes; the previous and backup volumes are read
    // on first request.
    CPath m_SpaceRoot;
    CPath m_PreviousSpaceRoot;
    CPath m_BackupSpaceRoot;
    CFSVolumeInfo m_VolumeInfo;
    CFSVolumeInfo m_PreviousVolumeInfo;
    CFSVolumeInfo m_BackupVolumeInfo;

    // Members and devices.
    quint32 m_LocalUser = 0;
    quint32 m_LocalDevice = 0;
    quint32 m_SpaceCreator = 0;
    quint32 m_SpaceOwner = 0;
    QMap<quint32, CSpaceUser*> m_Users;
    CDeviceMap m_DeviceMap;

    // Log positions.
    QString m_LogPosition;
    QString m_SnapshotLogPosition;
    QString m_BlobCleanupLogPosition;
    QString m_BlobCleanupSnapshotLogPosition;
    QString m_MostRecentSnapshotLogPosition;

    // Point-in-time recovery and requests.
    quint64 m_PointInTimeSnapshotID = 0;
    QDateTime m_PointInTimeSnapshotCreateTime;
    QDateTime m_PointInTimeSnapshotModifyTime;
    QString m_PointInTimeRecoveryLogPosition;
    QString m_PointInTimeRecoverySnapshotLogPosition;
    // The server's point-in-time snapshots by ID (kept across reloads). The
    // coordination flags are atomics of the Space itself.
    QMap<quint64, ATransfer::CSpacePITSnapshotData> m_PointInTimeSnapshots;

    // Read confirmations, downloads, retention and trash.
    QDateTime m_ReadConfirmationStartTime;
    qint64 m_ReadConfirmationMaxAge = 0;
    quint64 m_LastReadConfirmationRemoteID = 0;
    CSpace::ReadConfirmationMode m_ReadConfirmationMode = CSpace::RM_Automatic;
    CNetworkState::NetworkConnection m_DownloadNetworkConnection = CNetworkState::NC_Default;
    CSpace::DataRetentionType m_DataRetentionType = CSpace::DR_None;
    quint32 m_DataRetentionPeriod = 0;
    qint32 m_TrashExpiry = 0;
    CSpace::DefaultJoinMode m_DefaultJoinMode = CSpace::JM_Default;

    // Activity counters.
    QDateTime m_LastViewTime;
    QDateTime m_RecentActivityTime;
    quint32 m_NewCommentsCount = 0;
    quint32 m_NewActivitiesCount = 0;
    qint64 m_LastInboxCheckTime = 0;

    // Status and errors.
    std::array<quint32, 2> m_SpaceStatus{{0, 0}};
    CSpace::Errors m_Errors = CSpace::E_NONE;
    QString m_ErrorMessage;
    QString m_UploadRefusalMessage;
    // The Space folder as this device last took it for the Space's own: its
    // device and inode, kept in tbl_spacemeta so that a start knows it
    // again. Not known (older data) until the next good check records it.
    bool m_RootIdentityKnown = false;
    quint64 m_RootDevice = 0;
    quint64 m_RootInode = 0;
    // Its birth time in nanoseconds; 0 where unknown (older data, or a file
    // system that keeps none).
    quint64 m_RootBirth = 0;
    // What the root's path showed the last time it was refused, so that a
    // refusal repeated by every check is logged once.
    QString m_RefusedRoot;
    // Something stands at the root's path that is not the Space's folder
    // (another folder that is not empty, a link, a file): the status tells
    // what to do.
    bool m_RefusedRootStands = false;
    // A copy taken for the Space's folder waits for the scan that brings it
    // in line with the log (tbl_spacemeta too).
    bool m_RestoredCopyPending = false;
    // The folder kept the stored identity, but no full scan has looked at
    // it since the program started or since it came back: a block-by-block
    // image of its disk keeps the identity and may be older than the log.
    bool m_RootTimesUnchecked = true;

    // Scans.
    quint64 m_ScanInterval = 0;
    CSpace::ScanMode m_ScanMode = CSpace::SM_Automatic;
    quint32 m_ScanOptions = 1;
    CFSNotificationBuffer m_FSNotifications;

    // Statistics and the server's change list.
    CSpaceStatistics m_Statistics{m_SpaceID};
    quint64 m_LastServerChangeRemoteID = 0;
    // Counted locally.
    CSpace::CLocalSpaceStatistics m_LocalStatistics;
    // doSpaceTrafficOrUsageNearMaximum went out for this Space object.
    bool m_NearMaximumReported = false;

    // The host-server protocol v3: the settings kept for the tasks that
    // take them.
    QMap<QString, CKLPv3SpaceSetting> m_ZODa3SpaceSettings;

    // The deletion counters of the phase task.
    std::array<quint32, 5> m_DeleteState{{0, 0, 0, 0, 0}};

    // The Space's service objects.
    std::unique_ptr<CGuiEventManager> m_GuiEventManager;
    std::unique_ptr<CDelayedEventManager> m_DelayedEventManager;
    std::unique_ptr<CVersionCache> m_VersionCache;
    std::unique_ptr<CSpaceFileCache> m_SpaceFileCache;

    // Status and errors: the last two server results, kept to log changes.
    std::array<ATransfer, 2> m_LastResults;

    // Scan jobs and rescan errors.
    bool m_Scanning = false;
    // A whole scan asked for during one under way that must run after it:
    // the one under way may have read the folder before what it is asked
    // for could be seen (a watch that stood only after it began).
    bool m_WholeScanAfterRunning = false;
    CScanJob m_LastScanJob;
    CScanJob m_CurrentScanJob;
    CScanJob m_NextScanJob;
    quint64 m_LastFullScanDuration = 0;
    QDateTime m_LastFullScanTimeStamp;
    CRescanErrorList m_RescanErrors;
};
