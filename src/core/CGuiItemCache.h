// The process-wide cache of the database records that the list models, the
// local API, the file handlers and several tasks read over and over: file
// and version records by row ID, inbox records by the key of their folder,
// and which versions each package (blob) holds, by resource ID.
//
// The database stays the only truth. Nothing here watches it: whoever writes
// file, version and inbox rows refreshes (maybeStore...) or drops
// (invalidate...) the cached copies, and deleting a Space drops all of its
// entries. An entry leaves only by least-recently-used eviction, one of the
// dropping operations or squeeze(); nothing expires by time.
//
// Locks: the process-wide database lock before any of the four cache
// mutexes, always. A thread holding a cache mutex never waits for the
// database lock; a look-up that misses lets go of its mutex, then takes the
// database lock and the mutex again in that order. The mutexes are recursive
// because operations call each other under them. Writers may refresh and
// drop entries while they hold the database lock (inside a transaction).
// The observers' mutex is held only while they are told of a change, before
// any cache mutex is taken.
//
// While the program is stopping (application state not 0) nothing is read
// from the database, except by the package operations, which the transfer
// manager needs to the end.
#pragma once

#include "core/CSpacePathKey.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBInbox.h"
#include "db/CDBVersion.h"
#include "kernel/CSingleton.h"
#include "misc/cont/COptional.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>

// Hears every change that writers report to the item cache (the refreshing
// and dropping calls below), at once and on the writer's thread, often while
// the writer holds the database lock: whoever keeps something made from the
// records drops it here. An observer neither calls the item cache nor waits
// for the database lock.
class AItemCacheObserver
{
public:
    virtual ~AItemCacheObserver() = default;
    // The file's record as now written: its Space, folder and ID.
    virtual void fileChanged(const CDBFile& file) = 0;
    // A file row known by its ID alone.
    virtual void fileIDChanged(unsigned int fileID) = 0;
    virtual void versionChanged(const CDBVersion& version) = 0;
    // A version row known by its ID alone.
    virtual void versionIDChanged(unsigned int versionID) = 0;
    // Anything of the Space.
    virtual void spaceChanged(unsigned int spaceID) = 0;
};

class CGuiItemCache
{
    KL_DECLARE_SINGLETON(CGuiItemCache)

    // The observers hear the changes reported to any item cache of the
    // process (tests make fresh ones); an observer leaves before it goes.
    static void addObserver(AItemCacheObserver* observer);
    static void removeObserver(AItemCacheObserver* observer);

    // How full each cache is and how much it may hold (entries).
    struct CFillLevel
    {
        int count = 0;
        int maximum = 0;
    };
    struct CFillLevels
    {
        CFillLevel files;
        CFillLevel versions;
        CFillLevel inboxes;
        CFillLevel packages;
    };
    CFillLevels getFillLevels() const;

    // ---- Files ----
    // The empty record for ID 0; a miss reads the row only when asked to.
    CDBFile getFile(unsigned int fileID, bool load);
    // Among the entries at the key's path: the last one with a version in
    // the local folder, else the first that is not virtual, else the first.
    CDBFile getFile(const CSpacePathKey& key);
    // Always read from the database (and refreshed here).
    QList<CDBFile> getFiles(const CSpacePathKey& key, bool* ok = nullptr);
    // The folder's direct entries, by name without regard to case.
    QList<CDBFile> getDirContent(const CSpacePathKey& key, bool* ok = nullptr);
    // Refresh copies that are cached; others are not added.
    void maybeStoreFile(const CDBFile& file);
    void maybeStoreFiles(const CDBFileList& files);
    void invalidateFile(unsigned int fileID);
    void invalidateFiles(const CDBFileList& files);
    // Insert copies; the caller holds the file mutex (only this class calls).
    void storeFile(const CDBFile& file);
    void storeFiles(const QList<CDBFile>& files);

    // ---- Versions ----
    CDBVersion getVersion(unsigned int versionID, bool load);
    // The version in the local folder, else the current one, else (when
    // loading) the newest; the empty record for a folder.
    CDBVersion getRecentVersion(const CDBFile& file, bool lockAndLoad);
    // getRecentVersion(file, true) for many files at once, by file ID (files
    // without one and folders are left out): the cached versions, the rest
    // by ID list and the newest of the files without a current version in a
    // statement per 500 files rather than two per file.
    QHash<unsigned int, CDBVersion> getRecentVersions(const QList<CDBFile>& files);
    // Always read: the file's versions the filter admits, ascending.
    QList<CDBVersion> getVersions(unsigned int fileID, CDBVersionFlag::Filter filter, bool* ok = nullptr);
    // Cached ones in the order asked, then the rest as the database gives them.
    QList<CDBVersion> getVersionsByIdList(const QList<unsigned int>& versionIDs, bool* ok = nullptr);
    void maybeStoreVersion(const CDBVersion& version);
    void maybeStoreVersions(const QList<CDBVersion>& versions);
    void invalidateVersion(unsigned int versionID);
    void invalidateVersions(const QSet<unsigned int>& versionIDs);
    // The caller holds the version mutex.
    void storeVersion(const CDBVersion& version);
    void storeVersions(const QList<CDBVersion>& versions);

    // ---- Capacity ----
    // Room for a batch of `count` records about to be stored: the file cache
    // grows to count + 1000 when count exceeds it, the version cache to
    // 2 * count + 1000 when that exceeds it. Never shrinks.
    void setCapacityHint(int count);
    // Keeps the factor's share of the most recently used files, versions and
    // inboxes; 0 or less empties them; 1 or more changes nothing.
    void squeeze(float factor);
    // Drops every entry of the Space from all four caches.
    void invalidateSpace(unsigned int spaceID);

    // ---- Lists of files ----
    // Visible files among the IDs that lie directly in the key's folder with
    // its trashed state; only IDs not cached are read.
    QList<CDBFile> getFilesInPath(const QList<unsigned int>& fileIDs, const CSpacePathKey& key, bool* ok = nullptr);
    // Visible files among the IDs (trashed or not as `trashed` says, when
    // given); IDs not cached are read 500 at a time.
    QList<CDBFile> getFilesByIDList(const QList<unsigned int>& fileIDs, COptional<bool> trashed,
                                    bool* ok = nullptr);
    // The searches below always read the database and store what they find;
    // an empty list also stands for a failed read.
    QList<CDBFile> listAllEntries(const QList<unsigned int>& spaceIDs, const QString& path,
                                  const QString& namePattern, const QString& fileFlagCombinationList,
                                  CDBFile::FilterCondition condition, bool recursive, bool wholeName);
    QList<CDBFile> listAllEntries(const CSpacePathKey& key, const QString& namePattern,
                                  const QString& fileFlagCombinationList, CDBFile::FilterCondition condition,
                                  bool recursive, bool wholeName);
    // Among the files of these global IDs (read 200 at a time).
    QList<CDBFile> listSoftLockedFiles(const QString& path, const QString& namePattern,
                                       const QString& fileFlagCombinationList, const QList<QByteArray>& fileGlobalIDs,
                                       bool recursive, bool wholeName);
    QList<CDBFile> listSoftLockedFiles(const CSpacePathKey& key, const QString& namePattern,
                                       const QString& fileFlagCombinationList, const QList<QByteArray>& fileGlobalIDs,
                                       bool recursive, bool wholeName);
    QList<CDBFile> listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(const QList<unsigned int>& spaceIDs,
                                                                           const QString& path,
                                                                           const QString& namePattern, bool recursive,
                                                                           bool wholeName);
    QList<CDBFile> listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(const CSpacePathKey& key,
                                                                           const QString& namePattern, bool recursive,
                                                                           bool wholeName);
    QList<CDBFile> listFilesWithUnconfirmedVersionsOrDelayedUploads(const QList<unsigned int>& spaceIDs,
                                                                    const QString& path, const QString& namePattern,
                                                                    const QString& fileFlagCombinationList,
                                                                    bool recursive, bool wholeName);
    QList<CDBFile> listFilesWithUnconfirmedVersionsOrDelayedUploads(const CSpacePathKey& key,
                                                                    const QString& namePattern,
                                                                    const QString& fileFlagCombinationList,
                                                                    bool recursive, bool wholeName);

    // ---- Inboxes ----
    // The folder's inbox (key of the folder's own record). A miss with
    // loading caches every inbox of the Space at once.
    CDBInbox getInbox(const CSpacePathKey& key, bool load);
    // Inserts under the folder's key once the pair agrees; the caller holds
    // the inbox mutex.
    void storeInbox(const CDBInbox& inbox, const CDBFile& inboxDir);
    void maybeStoreInbox(const CDBInbox& inbox, const CDBFile& inboxDir);
    // With the empty folder record both keys of the inbox's path go.
    void invalidateInbox(const CDBInbox& inbox, const CDBFile& inboxDir);
    void invalidateInbox(const CSpacePathKey& key);

    // ---- Package contents ----
    // The IDs of the versions stored in that blob, ascending.
    QVector<unsigned int> getVersionsInPackage(const QByteArray& resourceID, bool load);
    // The Space's packages that hold exactly one version.
    QSet<QByteArray> getResourceIDsForSinglePackages(unsigned int spaceID);
    // Drops one package's list: its versions changed.
    void invalidatePackageContent(const QByteArray& resourceID);
    void invalidatePackageContentCache();

protected:
    // Only the singleton holder (and tests wanting a fresh cache) make one.
    CGuiItemCache();
    ~CGuiItemCache() = default;

private:
    using CPackageContent = QPair<unsigned int, QVector<unsigned int>>;

    // The shared end of the three database searches: reads the rows, lets go
    // of the database lock once the capacity hint is applied and stores them
    // under the file mutex, which the caller holds.
    QList<CDBFile> storeSearchResult(CDBQuery query, CDatabaseLock& database);
    // Reads one package's list and caches it when not empty; both locks held.
    QVector<unsigned int> loadPackage(const QByteArray& resourceID);
    // Whether the inbox and its folder record belong together.
    static bool inboxMatchesDir(const CDBInbox& inbox, const CDBFile& inboxDir);

    // Grows the file cache for a batch of `count`; the file mutex held.
    void growFilesLocked(int count);
    // Grows the file cache for a batch of `count` and notes the room the
    // version cache should have; the file mutex held.
    void growForFileBatchLocked(int count);
    // A cached file record or the empty one, without loading; the file
    // mutex held.
    CDBFile cachedFileLocked(unsigned int fileID) const;
    // Grows the version cache for a batch of `count` files, and to what a
    // file search asked for meanwhile; the version mutex held.
    void growVersionsLocked(int count);

    // Files are read far more often than anything else is done to the cache,
    // so their mutex is a plain one, which no method takes twice. A file
    // search only notes the room the version cache should have
    // (m_VersionsWanted) and the next store of a version makes it, so the
    // file mutex is never held while the version mutex is taken; the version
    // paths may take the file mutex, never the other way round.
    QCache<unsigned int, CDBFile> m_Files;
    mutable QMutex m_FilesMutex;
    QCache<unsigned int, CDBVersion> m_Versions;
    mutable QMutex m_VersionsMutex{QMutex::Recursive};
    std::atomic<int> m_VersionsWanted{0};
    QCache<CSpacePathKey, CDBInbox> m_Inboxes;
    mutable QMutex m_InboxesMutex{QMutex::Recursive};
    QCache<QByteArray, CPackageContent> m_Packages;
    mutable QMutex m_PackagesMutex{QMutex::Recursive};
};
