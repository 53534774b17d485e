// The clean-up of the version cache, run by the archive manager's one task.
// A pass measures the version-cache folder when its size is unknown, removes
// what belongs to no package (stray files, the folders that disposal moved
// aside, the leftovers of Spaces that are gone), lets every Space's version
// cache check its journal, works out afresh what each package that is due
// for a check is needed for and removes the ones nobody needs locally, and,
// when the working cache is short of room, deletes the transfer packages of
// Spaces whose transfers cannot run. The task then schedules itself again.
//
// Locks: resources are reserved (CResourceReservation) before the database
// lock or the working cache's mutex is taken, never while one is held.
// Package files leave the disk only after the database says they are gone
// (see cleanupPackages).
#pragma once

#include "core/CTask.h"
#include "sync/CVersionCache.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>

class CPath;
class CSpace;
class WorkingCacheManagerSizeInfo;

class CCleanupArchiveTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static constexpr quint64 c_RetryDelayMs = 60000;
    // Packages whose status or access is younger than this stay out of a
    // check the user asked for.
    static constexpr qint64 c_UserRequestedLimitSecs = 10;

    // The flags add to what an earlier request still wants done; a pass
    // consumes them.
    void setFlags(bool userRequested, bool removeImportData, bool removeExportData);
    bool isUserRequested() const { return m_UserRequested.load(); }
    bool removeImportData() const { return m_RemoveImportData.load(); }
    bool removeExportData() const { return m_RemoveExportData.load(); }

    // One pass and the next schedule.
    void performTask() override;
    // The pass; true when every step completed.
    bool process();

    // ---- Measuring and junk ----------------------------------------------------------------------
    // Bytes of the files below the folder (journals of Space folders not
    // counted, symbolic links neither followed nor counted); -1 when the
    // task had to stop.
    long long accumulateSizeInFs(const CPath& folder);
    // The packages of every loaded Space whose rows say they are kept while
    // their files hold none (a power cut leaves them empty) leave the cache
    // as misses. False when the task may no longer run.
    bool checkListedPackages();
    bool cleanupJunk();
    bool removeJunkInDir(unsigned int spaceID, const QString& folder);
    bool isJunk(unsigned int spaceID, const QString& fileName);
    bool removeJunk(const QString& path);
    // The size of the removed file, 0 when there was none, -1 on failure.
    static long long removeFile(const QString& path);
    static bool isGlobalIDName(const QString& name);

    bool cleanupPackageLog();

    // ---- Package check ---------------------------------------------------------------------------
    bool cleanupPackages();
    // The status a package should have now, from the rows that use its
    // resource: kept offline, current and on disk, old or trashed, virtual,
    // or merely uploaded; a snapshot's package from the snapshot's phase.
    static CVersionCache::Status updateStatus(unsigned int spaceID, const QByteArray& resourceID,
                                              CVersionCache::Status currStatus);
    // The two limits of a check at `now`: packages whose status changed
    // later are not looked at, uploaded and downloaded ones read later stay.
    // Settings in seconds.
    static void checkLimits(const QDateTime& now, bool userRequested, long long timeout, long long interval,
                            QDateTime& statusLimit, QDateTime& accessLimit);

    // ---- Transfer packages -----------------------------------------------------------------------
    long long calculateTransferAmountToFree() const;
    // What the transfer clean-up should free for these sizes: nothing while
    // half the transfer share is free, else up to a tenth more than half of
    // it, never more than the transfer packages hold.
    static long long transferAmountToFree(const WorkingCacheManagerSizeInfo& sizes);
    bool cleanupTransferPackages(bool transferOut);
    bool removeTransferPackage(QSharedPointer<CSpace> space, const QByteArray& id, bool transferOut);

    long long freedSoFar() const { return m_FreedSoFar; }
    long long amountToFree() const { return m_AmountToFree; }

signals:
    void userRequestedCleanupFinished();

protected:
    CCleanupArchiveTask();

    // What the transfer clean-up freed in this pass and what it should free.
    long long m_FreedSoFar = 0;
    long long m_AmountToFree = 0;

private:
    bool mayRun() { return isRunnable(false, true); }
    // The Space's transfer task for that direction can run now, so its
    // packages are about to be used.
    static bool transferRunnable(const QSharedPointer<CSpace>& space, bool transferOut);

    std::atomic<bool> m_UserRequested{false};
    std::atomic<bool> m_RemoveImportData{false};
    std::atomic<bool> m_RemoveExportData{false};
};
