// The offline cache: the folder "offlineCache" of the data folder, where
// copies of the versions kept available offline lie, one file per version
// under the file's own name. The manager gives the paths of the copies,
// makes, removes and renames them, keeps the rows' Archived and
// OfflineArchived flags in step with the disk, accounts the copies' total
// size and keeps the offline-available flags and temporary pins.
//
// Lock order: the database lock before m_Mutex.
#pragma once

#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBVersion.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>

#include <atomic>
#include <functional>

class COfflineArchiveManager : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(COfflineArchiveManager)

public:
    // Cancels the downloads of resources of a Space; by default the
    // transfer manager's, when it runs. Tests put a recorder in its place.
    using CancelDownloads = std::function<void(quint32 spaceID, const QList<QByteArray>& resourceIDs)>;
    static void setCancelDownloadsHandler(CancelDownloads handler);

    // ---- Paths (empty on failure) ----
    CPath getLocalOfflineArchivePath() const;
    CPath getOfflineArchivePath(unsigned int spaceID, bool create) const;
    CPath getOfflineArchivePath(unsigned int spaceID, const QByteArray& versionGlobalID, bool create) const;
    CPath getOfflineArchivePath(const CDBVersion& version, bool create) const;

    // The offline copy of a version: "<offline cache>/<Space global ID>/<first
    // two characters of the version global ID>/<version global ID>/<file
    // name>". Empty for an unknown Space, a global ID not of the generator's
    // form or a file name that is not one plain name.
    CPath getOfflineArchiveFile(unsigned int spaceID, const QByteArray& versionGlobalID, const QString& fileName,
                                bool create) const;
    CPath getOfflineArchiveFile(const CDBVersion& version, const QString& fileName, bool create) const;

    // ---- Copies and their flags (the record is updated in memory) ----
    // Whether the version cache holds the version's package; sets Archived.
    bool checkVersionArchived(CDBVersion& version);
    // Whether the copy exists; sets OfflineArchived.
    bool checkVersionOfflineArchived(CDBVersion& version, const QString& fileName);
    bool copyFromVersionCache(const CDBVersion& version, const QString& fileName);
    // Makes sure a copy exists when the version cache can give one, writes
    // the row when its flag changes and counts the size once. True also when
    // neither copy nor package is there (nothing is written then).
    bool copyOfflineArchivedIfAvailable(CDBVersion& version, const QString& fileName);
    // Copies the offline copy of an OfflineArchived version to target.
    bool copyFromOfflineArchive(const CDBVersion& version, const QString& fileName, const CPath& target);
    // Deletes the copy and the version's folder once empty.
    bool removeFile(const CDBVersion& version, const QString& fileName);
    // Clears OfflineArchived (row first), then deletes the copy.
    bool removeOfflineArchived(CDBVersion& version, const QString& fileName);
    // Renames the offline copies of a file's versions after the file was
    // renamed; versions without a copy are passed over. False when a copy
    // that exists could not be renamed.
    bool moveOfflineArchived(unsigned int fileID, const QString& oldName, const QString& newName);
    // Encrypts (flag true) or decrypts every copy for the at-rest format.
    bool reencryptOfflineCache(bool flag);
    // Matches the path of an offline copy.
    static QString offlineCopyPattern();

    // ---- Total size of the copies ----
    void incTotalOfflineAvailableCacheSize(qint64 size);
    void decTotalOfflineAvailableCacheSize(qint64 size);
    void setTotalOfflineAvailableCacheSize(qint64 size);
    // Read by the GUI thread's cache figures while task threads change it.
    qint64 getTotalOfflineAvailableCacheSize() const { return m_TotalOfflineAvailableCacheSize.load(); }
    bool refreshTotalOfflineAvailableCacheSize(bool force);

    // ---- Signalling (the GUI item cache first) ----
    void signalVersionChanged(const CDBVersion& version);
    void signalVersionOfflineArchivedChanged(const CDBVersion& version);
    void signalFilesChanged(const CDBFileList& files);
    void signalVersionsChanged(const QList<CDBVersion>& versions);

    // ---- Offline-available flags and temporary pins ----
    // Whether the blob of a version must be fetched for the offline cache or
    // the local folder: never for a trashed file or a deleted version; a
    // pinned version (kept offline, not yet there) always; otherwise only
    // the current version of an offline-available file that is neither
    // virtual nor of an invalid path, and only while another version (or
    // none) is on disk.
    static bool checkPackageRequired(unsigned int spaceFlags, unsigned int versionID, unsigned int currentVersionID,
                                     unsigned int versionIDInFS, CDBFileFlag::Flags fileFlags,
                                     CDBVersionFlag::Flags versionFlags);
    // Whether no row still needs the resource.
    bool canCancelDownload(const QByteArray& resourceID);
    bool setOfflineFileVersionAccess(CDBVersion& version, bool offlineAvailable, bool cancelDownload);
    bool setOfflineFileVersionAccess(unsigned int versionID, bool offlineAvailable, bool cancelDownload);
    bool setFilesOfflineAvailable(CDBFileList& files, bool offlineAvailable, bool cancelDownloads, bool scheduleTask);
    bool setOfflineFileAccess(unsigned int fileID, bool offlineAvailable, bool recursive, bool cancelDownloads);
    bool setVersionsTemporaryPinned(const QList<unsigned int>& versionIDs, CDBVersionFlag::TemporaryPinHolder holder,
                                    bool pin, bool cancelDownloads);
    bool resetVersionsTemporaryPinned();
    // The holder bits pinning a version now.
    unsigned int getTemporaryPinHolders(unsigned int versionID) const;

signals:
    void fileEntryChanged(CDBFile entry);
    void versionEntryChanged(CDBVersion entry);
    void versionOfflineArchivedChanged(CDBVersion entry);

protected:
    COfflineArchiveManager();
    ~COfflineArchiveManager() override = default;

private:
    static void cancelDownloadsOf(quint32 spaceID, const QList<QByteArray>& resourceIDs);
    static void scheduleOfflineTask(quint32 spaceID);

    // Guards the three members below; the total is atomic as well, so the
    // getter reads it without the mutex (writers still change it under it).
    mutable QRecursiveMutex m_Mutex;
    std::atomic<qint64> m_TotalOfflineAvailableCacheSize{0};
    bool m_TotalOfflineAvailableCacheSizeKnown = false;
    QHash<unsigned int, unsigned int> m_TemporaryPinHolders;  // version ID -> holder bits
};
