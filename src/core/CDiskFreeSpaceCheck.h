// Watches the free space of the volume that holds the data folder and of
// every volume that holds an active Space. Each check classifies every
// volume as fine, running out of space or full by thresholds that depend on
// its size, raises or clears the data-folder error and the Spaces' error for
// a full volume, writes an activity-log entry when a volume enters the
// running-out or full state and tells the GUI through the switch board. A
// task repeats the check every five minutes, or after two when it failed.
#pragma once

#include "core/CTask.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CInstalledService.h"

#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QObject>
#include <QSet>

#include <atomic>

class CDiskFreeSpaceCheck;

// What the check asks of services that come later: the working cache, which
// may still claim part of the data volume, and the user manager, which knows
// the logged-in user's address-book entry. Until they exist the cache claims
// nothing and the entries name no address.
class ADiskFreeSpaceServices
{
public:
    virtual ~ADiskFreeSpaceServices() = default;
    // Updates the cache's configured sizes and returns what it may still
    // claim: its configured total less what is reserved and used.
    virtual qint64 workingCacheClaimableBytes() = 0;
    // The address-book ID of the logged-in user.
    virtual quint32 selfAddressID() = 0;
};

class CNoDiskFreeSpaceServices : public ADiskFreeSpaceServices
{
public:
    qint64 workingCacheClaimableBytes() override { return 0; }
    quint32 selfAddressID() override { return 0; }
};

using CDiskFreeSpaceServices = CInstalledService<ADiskFreeSpaceServices, CNoDiskFreeSpaceServices>;

class CDiskFreeSpaceCheckTask : public CTask
{
public:
    void performTask() override;

    static const quint64 s_Interval = 300000;
    static const quint64 s_RetryInterval = 120000;
    // While a volume is full: the Spaces on it wait for a check to find room
    // again before they write into their folders.
    static const quint64 s_FullInterval = 30000;
    // The interval in force while a volume is full: s_FullInterval, unless a
    // test shortened it.
    static quint64 fullIntervalMs();
    static void setFullIntervalMs(quint64 ms);

protected:
    explicit CDiskFreeSpaceCheckTask(CDiskFreeSpaceCheck* checker);

private:
    CDiskFreeSpaceCheck* m_Checker;
};

class CDiskFreeSpaceCheck : public QObject, private CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CDiskFreeSpaceCheck)

public:
    enum DiskFreeSpaceStatus { DS_OK = 0, DS_RunningOutOfDiskSpace = 1, DS_NoDiskFreeSpace = 2 };

    // Schedules the task's first run in five minutes.
    void initialize();
    // Has the task run as soon as it can: a write into a Space folder failed
    // for want of room, which the user should hear of now, not at the next
    // regular check.
    void checkSoon();
    // A download of the Space waits for room on the data volume that holds
    // `folder`: the Space's activity says so once for each wait, with the
    // volume's figures. Nothing else stops for it: the other downloads that
    // fit, the uploads and the local changes of every Space go on, and the
    // data volume counts as full only by what a check finds free. True
    // when the entry was written now.
    bool noteDownloadWaitsForRoom(quint32 spaceID, const QByteArray& resourceID, const CPath& folder);
    // The download has its room again, or left the queue: a later wait is
    // said again.
    void noteDownloadHasRoom(quint32 spaceID, const QByteArray& resourceID);
    // A check found the data volume or a Space volume full (the last stored
    // statuses, or the last check even where its entries could not be
    // written).
    bool isAnyVolumeFull() const;
    // One complete check; false when an entry could not be written or an
    // expectation failed (the task then comes back sooner).
    bool check();

    // The steps of check(); m_Mutex is held.
    void initCheck();
    bool checkVolumes(QMap<quint32, CFSVolumeInfo>& volumes);
    bool checkAppDataVolume(const CFSVolumeInfo& info);
    bool checkSpaceVolume(const CFSVolumeInfo& info);
    bool setSpaceErrorsForVolume(const CFSVolumeInfo& info, DiskFreeSpaceStatus status);
    bool isSpaceVolume(const CFSVolumeInfo& info) const;
    bool isAppDataVolume(const CFSVolumeInfo& info) const;

    // The classification of a volume of `size` bytes with `freeSize` free.
    static DiskFreeSpaceStatus spaceVolumeStatus(qint64 size, qint64 freeSize);
    static DiskFreeSpaceStatus appDataVolumeStatus(qint64 size, qint64 freeSize);

    DiskFreeSpaceStatus getAppDataStatus() const;
    QMap<quint32, DiskFreeSpaceStatus> getSpaceVolumeStatus() const;
    CTask* getTask() const { return m_Task; }

signals:
    void diskFreeSpaceWarningsChanged();

protected:
    CDiskFreeSpaceCheck();
    ~CDiskFreeSpaceCheck() override;

private:
    // Volume serial number to the active Spaces on it.
    QMultiMap<quint32, quint32> m_SpaceLookUp;
    QMap<quint32, CFSVolumeInfo> m_SpaceVolumes;
    CFSVolumeInfo m_AppDataVolume;
    // The statuses last stored; a change against them writes entries.
    DiskFreeSpaceStatus m_AppDataStatus = DS_OK;
    QMap<quint32, DiskFreeSpaceStatus> m_SpaceVolumeStatus;
    // The last check found a volume full, whether or not its entries could
    // be written: on a full data disk they cannot, and the Spaces wait all
    // the same for a check that finds room.
    bool m_FullFound = false;
    CDiskFreeSpaceCheckTask* m_Task = nullptr;
    // The downloads whose wait for room the activity has told, by Space;
    // touched from the downloaders' threads, under its own lock.
    QMutex m_WaitsMutex;
    QMap<quint32, QSet<QByteArray>> m_ToldWaits;
    // Serialises check(); every member is touched only under it.
    mutable QMutex m_Mutex;
};
