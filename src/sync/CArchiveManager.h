// The owner of the version cache of all Spaces: the version-cache, export
// and import folders of the data folder, the totals of package sizes by
// class with their change signal, the clean-up task, the disposal of files
// and folders that resist deletion, and the package rows that keep the
// database in step with the package files. Each Space's CVersionCache holds
// the files of that Space and calls back here.
//
// Locks, earlier before later: the process-wide database lock, a version
// cache's mutex, the size lock (m_SizeMutex). The size lock guards the two
// totals while they change; the measured size and the sizes-known flag are
// atomics that readers take without it.
#pragma once

#include "db/CDBPackage.h"
#include "db/CDBVersion.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"
#include "sync/ACompressionFilter.h"
#include "sync/CVersionCache.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <memory>

class CCleanupArchiveTask;
class CCompressionFilter;
class CSpace;

class ArchiveManagerSizeInfo
{
public:
    ArchiveManagerSizeInfo() = default;
    ArchiveManagerSizeInfo(qint64 cleanable, qint64 nonCleanable, qint64 junk)
        : m_CleanablePackageSize(cleanable), m_NonCleanablePackageSize(nonCleanable), m_JunkSize(junk)
    {
    }
    virtual ~ArchiveManagerSizeInfo() = default;

    qint64 m_CleanablePackageSize = 0;
    qint64 m_NonCleanablePackageSize = 0;
    qint64 m_JunkSize = 0;
};

// (version as changed, whether its Archived flag changed)
typedef QList<QPair<CDBVersion, bool>> CChangedVersionList;

class CArchiveManager : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CArchiveManager)

public:
    using IsRunning = std::function<bool()>;
    enum SizeClass { SC_None = 0, SC_Cleanable = 1, SC_NonCleanable = 2 };

    // ---- Names from outside ------------------------------------------------------------------
    // Resource IDs and global Space IDs become path components. They are used
    // only in upper case and only when they are 32 letters or digits.
    static bool isValidID(const QByteArray& id);
    // The upper-case form in `checked`; false with a critical line otherwise.
    static bool checkID(const QByteArray& id, QByteArray& checked, const char* what);
    // Entry names are global IDs of versions, in any case.
    static bool isValidEntryName(const QString& name);

    // ---- Folders and settings ------------------------------------------------------------------
    CPath getVersionCacheFolder() const;
    // The folder the first settings reset gives, without making the manager.
    static CPath versionCacheFolderFromSettings();
    CPath getLocalExportDataFolder(bool create) const;
    CPath getLocalImportDataFolder(bool create) const;
    CPath getLocalToDeleteFolder(bool create) const;
    int getArchiveCacheTimeout() const;
    void setArchiveCacheTimeout(unsigned int seconds);
    bool findCompressionFilter(const CPath& path, CFilterItem& item) const;

    // ---- Sizes ---------------------------------------------------------------------------------
    static SizeClass sizeClass(CVersionCache::Status status);
    static void calcTotalPackageSizeChange(CVersionCache::Status oldStatus, CVersionCache::Status newStatus,
                                           long long size, long long& cleanableDelta, long long& nonCleanableDelta);
    void updateTotalPackageSizeChange(CVersionCache::Status oldStatus, CVersionCache::Status newStatus,
                                      long long size);
    void incCurrentTotalPackageSizes(long long cleanableDelta, long long nonCleanableDelta);
    bool refreshCurrentTotalPackageSizes(bool force);
    long long getCurrentArchiveSize(bool includeMeasured) const;
    ArchiveManagerSizeInfo getTotalCacheSizes() const;
    void setActualCacheSize(long long bytes);
    void setJunkRemoved(long long bytes);
    bool sizesKnown() const { return m_SizesKnown.load(); }
    // What the version-cache folder was measured to take; -1 while unknown.
    long long getActualCacheSize() const { return m_ActualCacheSize.load(); }

    // ---- Clean-up ------------------------------------------------------------------------------
    void cleanupArchive(bool userRequested, bool removeImportData, bool removeExportData);
    CCleanupArchiveTask* getCleanupTask() const { return m_CleanupTask.get(); }

    // ---- Per Space -----------------------------------------------------------------------------
    bool deleteSpaceCache(QSharedPointer<CSpace> space);
    bool deleteSpaceOfflineArchive(QSharedPointer<CSpace> space);
    bool updateCacheForRestore(QSharedPointer<CSpace> space);
    // False when anything stayed in its old form.
    bool reencryptVersionCache(bool encrypt);

    // ---- Disposal ------------------------------------------------------------------------------
    CPath getUniqueJunkDirectory() const;
    bool getRidOfFile(const CPath& path);
    bool getRidOfDirectory(const CPath& path, int attempts, bool recursive);
    // Paths that disposal never touches: empty, a root, the data or home
    // folder or one of their ancestors.
    static bool isProtectedPath(const CPath& path);

    // ---- Package rows and blobs ----------------------------------------------------------------
    bool addPackageToDB(quint32 spaceID, const QByteArray& resourceID, qint64 size, CVersionCache::Status status);
    static bool uploadComplete(quint32 spaceID, const QByteArray& resourceID);
    // A blob made here goes up again with the next message that names it:
    // its package counts as not uploaded yet. Nothing changes for a blob
    // the cache does not hold (only on the server, or no package at all:
    // the next message then looks for it in the cache as for a new one).
    static bool uploadAgain(quint32 spaceID, const QByteArray& resourceID);
    bool removePackageFromDB(CDBPackage package, bool deleteRow);
    bool removePackageFromDB(quint32 spaceID, const QByteArray& resourceID, qint64 size, bool deleteRow);
    bool setVersionArchived(const QByteArray& resourceID, bool archived, CChangedVersionList& changed);
    void signalChangedVersions(const CChangedVersionList& changed);
    bool removePackages(quint32 spaceID, const QByteArray& globalSpaceID, const QList<CDBPackage>& packages,
                        bool deleteRows);
    bool removePackage(quint32 spaceID, const QByteArray& globalSpaceID, const QByteArray& resourceID,
                       bool deleteRow);
    bool deleteBlobs(quint32 spaceID, const QList<CDBPackage>& packages, bool deleteRows);
    bool deleteBlob(quint32 spaceID, const QByteArray& resourceID, bool deleteRow);
    bool packageExists(quint32 spaceID, const QByteArray& resourceID);
    bool copyToArchive(IsRunning isRunning, quint32 spaceID, const CPath& sourcePath, const QString& entryName,
                       QByteArray& packageID, QByteArray& hash, bool freshPackage,
                       CVersionCache::SourceOutcome* outcome = nullptr);
    // `durable` as CVersionCache::copyOut has it.
    bool copyFromArchive(IsRunning isRunning, quint32 spaceID, const QByteArray& resourceID,
                         const QString& entryName, const CPath& targetPath, QByteArray& hash, qint64& size,
                         bool overwrite, bool durable = true);
    // As CVersionCache::copyOutInto: into a temporary of the caller's own.
    bool copyFromArchiveInto(IsRunning isRunning, quint32 spaceID, const QByteArray& resourceID,
                             const QString& entryName, const CPath& ownFile, QByteArray& hash, qint64& size);
    bool prepareForUpload(IsRunning isRunning, quint32 spaceID, const QByteArray& resourceID, QByteArray& hash,
                          bool& uploadNeeded, qint64& size);
    bool downloadComplete(IsRunning isRunning, quint32 spaceID, const QByteArray& resourceID, bool scheduleOffline,
                          quint64 delay, bool& badBlob);

    // The package file of a resource in a Space; empty for bad IDs.
    CPath packageFile(const QByteArray& globalSpaceID, const QByteArray& resourceID) const;

signals:
    void currentArchiveSizeChanged();
    void versionEntryChanged(const CDBVersion& entry);
    void versionArchivedChanged(const CDBVersion& entry);

public slots:
    void onSettingsReset();
    // Lets the next settings reset set the folders anew, for a data path
    // that changed (each test has its own).
    void forgetFolders();

protected:
    CArchiveManager();
    ~CArchiveManager() override;

private:
    QSharedPointer<CSpace> space(quint32 spaceID) const;
    // A free name "<name>_removed", "<name>_removed_2", ... beside the folder.
    static CPath uniqueRemovedName(const CPath& folder);

    // Guards the two totals while they change.
    mutable QMutex m_SizeMutex;
    std::unique_ptr<CCleanupArchiveTask> m_CleanupTask;
    // Set once, by the first settings reset.
    mutable QMutex m_FolderMutex;
    CPath m_VersionCacheFolder;
    CPath m_ExportDataFolder;
    CPath m_ImportDataFolder;
    std::atomic<bool> m_SizesKnown{false};
    // "AmountInFS": what the version-cache folder takes on disk; -1 unknown.
    std::atomic<qint64> m_ActualCacheSize{-1};
    std::atomic<qint64> m_TotalCleanablePackageSize{0};
    std::atomic<qint64> m_TotalNonCleanablePackageSize{0};
    // Read once, when the manager is made; installed as the version cache's
    // filter for the manager's life.
    std::shared_ptr<CCompressionFilter> m_CompressionFilter;
};
