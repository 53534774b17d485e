// The working cache: the disk space of the data folder that holds file
// content (the version cache, the downloaded packages in transferIn and the
// encrypted blobs and messages in transferOut that wait for upload). The
// manager keeps it within the configured limit ("working-set-size") of
// which the version cache may take its share ("version-cache-percentage"),
// and admits or refuses the space that a task reserves before it writes
// content. A refused task waits and is rescheduled after the next clean-up.
//
// Locks, earlier before later: m_Mutex, the process-wide database lock, the
// archive manager's size lock. The clean-up is requested only after m_Mutex
// is released. CResourceReservation's lock is never taken under another.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"
#include "sync/CArchiveManager.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>

class CTask;

class CWorkingCacheReservation
{
public:
    enum ReservationType { RT_Transfer = 0, RT_Local = 1 };

    CWorkingCacheReservation() = default;
    CWorkingCacheReservation(CTask* task, qint64 size, ReservationType type);
    virtual ~CWorkingCacheReservation();
    CWorkingCacheReservation(const CWorkingCacheReservation&) = delete;
    CWorkingCacheReservation& operator=(const CWorkingCacheReservation&) = delete;

    bool reserve(CTask* task, qint64 size, ReservationType type);
    void moveReservationToTransfer(qint64 decrease, qint64 transferIn, qint64 transferOutBlob,
                                   qint64 transferOutMessage);
    bool isConfirmed() const { return m_Confirmed; }
    // Refused because the data volume itself lacks the room, not the cache
    // budget: waiting for a clean-up would not help.
    bool isDiskFull() const { return m_DiskFull; }
    qint64 size() const { return m_Size; }

    CTask* m_Task = nullptr;
    qint64 m_Size = -1;
    ReservationType m_Type = RT_Local;
    bool m_Confirmed = false;
    bool m_DiskFull = false;
};

class WorkingCacheManagerSizeInfo : public ArchiveManagerSizeInfo
{
public:
    qint64 m_TotalConfirmedCacheReservationSize = 0;
    qint64 m_TotalUnconfirmedCacheReservationSize = 0;
    qint64 m_TotalTransferInPackageSize = 0;
    qint64 m_TotalTransferOutBlobPackageSize = 0;
    qint64 m_TotalTransferOutMessagePackageSize = 0;
    qint64 m_VersionCacheLimit = 0;
    qint64 m_TransferShare = 0;
    // Can be negative.
    qint64 m_FreeCache = 0;
};

class CWorkingCacheManager : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CWorkingCacheManager)

public:
    static constexpr qint64 c_MinimumTotalCacheSize = 524288000;
    static constexpr qint64 c_CacheFullReportAfterMs = 120000;

    // diskFull, when given, tells whether a refusal was for want of room on
    // the data volume.
    bool reserveCache(CTask* task, qint64 size, CWorkingCacheReservation::ReservationType type,
                      bool* diskFull = nullptr);
    void resetConfirmedCacheReservation(CTask* task);
    void resetUnconfirmedCacheReservation(CTask* task);
    void moveReservationToTransfer(CTask* task, qint64 decrease, qint64 transferIn, qint64 transferOutBlob,
                                   qint64 transferOutMessage);
    void decreaseTransferPackageSize(qint64 transferIn, qint64 transferOutBlob, qint64 transferOutMessage);

    WorkingCacheManagerSizeInfo getTotalCacheSizes() const;
    WorkingCacheManagerSizeInfo getTotalCacheSizesNoLock() const;
    qint64 totalConfirmedCacheReservationSize() const;
    qint64 totalConfirmedCacheReservationSizeNoLock() const;
    qint64 totalUnconfirmedCacheReservationSize() const;
    qint64 totalUnconfirmedCacheReservationSizeNoLock() const;
    qint64 getConfiguredTotalCacheSize() const;
    int getConfiguredVersionCachePercentage() const;

    // The admission test; the caller holds m_Mutex.
    bool check(qint64 size, CWorkingCacheReservation::ReservationType type, bool& cleanupNeeded,
               bool* diskFull = nullptr);
    void updateConfiguredCacheSizes(bool refresh);
    void setWorkingSetSize(qint64 size);
    void setVersionCachePercentage(int percentage);
    void cleanUpFinished();

    static qint64 sumSizesInPath(const CPath& folder, QList<QPair<CPath, qint64>>* files);
    void cleanUpTransferOutFolder(const QList<QPair<CPath, qint64>>& files);

    // What storing `bytes` of content locally takes of the data volume: the
    // content with a tenth to spare, and room beside it for the version
    // cache's package backup and for the database and the log to go on.
    static qint64 localDiskNeed(qint64 bytes);
    static constexpr qint64 c_DiskHeadroom = 4 * 1024 * 1024;
    // Whether the data volume has localDiskNeed(bytes) free; a volume that
    // does not tell counts as having room. A shortage is logged and has the
    // free-space check run soon, so that the Spaces show it; so has room
    // while they still show a full data volume.
    static bool dataVolumeHasRoomFor(qint64 bytes);
    // Local content from `source` was refused for want of room (the disk or
    // the cache's budget, which follows the disk): noted for the one who
    // asked for it, who takes the note once (true when there was one).
    static void noteRefusedForRoom(const CPath& source);
    static bool takeRefusedForRoom(const CPath& source);

    static QList<qint64> getDefaultWorkingSetSizeLimits();
    static QMap<int, QString> getDefaultVersionCacheLimits();

    // The free bytes of the data folder's volume after a refresh; false when
    // it cannot be refreshed. Tests replace it; null restores the volume.
    using VolumeFree = bool (*)(qint64& freeBytes);
    static void setVolumeFreeSource(VolumeFree source);
    // The clock of the shortage report (UTC). Tests replace it; null
    // restores the system clock.
    using Clock = QDateTime (*)();
    static void setClock(Clock clock);

protected:
    CWorkingCacheManager();
    ~CWorkingCacheManager() override;

private:
    static bool volumeFree(qint64& freeBytes);
    static QDateTime now();

    mutable QMutex m_Mutex;
    QHash<CTask*, qint64> confirmedCacheReservations;
    QHash<CTask*, QPair<qint64, CWorkingCacheReservation::ReservationType>> unconfirmedCacheReservations;
    qint64 m_ConfiguredTotalCacheSize = 0;
    int m_ConfiguredVersionCachePercentage = 0;
    qint64 m_TotalTransferInPackageSize = 0;
    qint64 m_TotalTransferOutUnknownPackageSize = 0;
    qint64 m_TotalTransferOutBlobPackageSize = 0;
    qint64 m_TotalTransferOutMessagePackageSize = 0;
    QDateTime m_CacheFullSince;
};
