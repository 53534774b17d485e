// The Space file cache: local copies that the synchroniser takes out of a
// Space folder are kept, per version, in the folder ".tmp$" of the Space
// root, so that writing the same version back is a rename on the same volume
// instead of a decryption from the version cache.
//
// Layout below the Space root:
//   .tmp$/current/GG/GID      the cached file of a version (GID = its global
//                             ID in upper case, GG = its first two characters)
//   .tmp$/invalid, invalid_1  former "current" folders waiting for deletion
//
// A copy is kept for a short while only (s_KeepMs), and all copies of a
// Space together stay within a bound (byteBound()): the version cache or the
// server holds every version too, and a big file must not take its room
// twice on the Space's disk. Older copies make way for a new one; a copy
// larger than the bound is not taken (its caller removes the file, as it
// did before there was a cache).
//
// Each cache serialises its disk operations with its own mutex; the
// operations never call each other under it (the path getters take no lock).
#pragma once

#include "core/CLocking.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

class CSpace;
class CCleanupSpaceFileCacheTask;

class CSpaceFileCache : public QObject, private CKernel
{
    Q_OBJECT

public:
    explicit CSpaceFileCache(CSpace* space);
    ~CSpaceFileCache() override;

    // ".tmp$" in the Space root; "current" in it; the prefix folder of a
    // version; the cached file of a version. With `create` the missing
    // folder of the getter's own level is made. Empty on a failed check.
    CPath getCacheDirPath(bool create) const;
    CPath getCachePath(bool create) const;
    CPath getCachePath(const QByteArray& versionGlobalID, bool create) const;
    CPath getCacheFile(const QByteArray& versionGlobalID, bool create) const;

    bool exists(const QByteArray& versionGlobalID);

    // Puts a file into the cache. A version already cached is kept (true,
    // the source stays where it is) unless `overwrite` asks to replace it.
    bool insert(const CPath& source, const QByteArray& versionGlobalID, bool move, bool overwrite);
    bool copyIn(const CPath& source, const QByteArray& versionGlobalID, bool overwrite)
    {
        return insert(source, versionGlobalID, false, overwrite);
    }
    bool moveIn(const CPath& source, const QByteArray& versionGlobalID, bool overwrite)
    {
        return insert(source, versionGlobalID, true, overwrite);
    }

    // Takes a cached file out to `target`, whose folder must exist. Without
    // `overwrite` a file already at the target counts as done when its
    // content equals the cached one; a folder there is an error.
    bool get(const QByteArray& versionGlobalID, const CPath& target, bool move, bool overwrite);
    bool copyOut(const QByteArray& versionGlobalID, const CPath& target, bool overwrite)
    {
        return get(versionGlobalID, target, false, overwrite);
    }
    bool moveOut(const QByteArray& versionGlobalID, const CPath& target, bool overwrite)
    {
        return get(versionGlobalID, target, true, overwrite);
    }

    bool remove(const QByteArray& versionGlobalID);
    // Whether "current" holds any cached file.
    bool holdsFiles();
    // How long a copy is kept (by CStopwatch's clock, from its move into
    // the cache), and the bound of all copies of a Space in bytes: the
    // version cache's limit, or the one set (0: the version cache's again).
    static constexpr qint64 s_KeepMs = 10 * 60 * 1000;
    static qint64 byteBound();
    static void setByteBound(qint64 bytes);
    // Moves "current" aside as "invalid" (or "invalid_N") for a later clean-up.
    bool invalidate();
    // Removes the copies kept longer than s_KeepMs, the "invalid*" folders,
    // and ".tmp$" when no file is left in it.
    bool cleanup();
    // Removes ".tmp$" whole.
    bool deleteCache();

    CSpace* getSpace() const { return m_Space; }

private:
    // Under m_Mutex: removes the copies kept too long, then the oldest ones
    // until `incoming` more bytes fit within `bound`; false when a removal
    // failed.
    bool makeRoom(qint64 incoming, qint64 bound);

    CSpace* const m_Space;
    CMutex m_Mutex;
};

// The process-wide front end: finds a Space's cache by Space ID and keeps the
// list of Spaces whose invalidated caches wait for the clean-up task.
class CSpaceFileCacheManager : public QObject, private CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CSpaceFileCacheManager)

protected:
    CSpaceFileCacheManager();

public:
    ~CSpaceFileCacheManager() override;

    // The Space's cache; null for an unknown Space or one without a cache.
    CSpaceFileCache* getCache(unsigned spaceID) const;

    bool copyIn(unsigned spaceID, const CPath& source, const QByteArray& versionGlobalID, bool overwrite);
    bool moveIn(unsigned spaceID, const CPath& source, const QByteArray& versionGlobalID, bool overwrite);
    bool copyOut(unsigned spaceID, const QByteArray& versionGlobalID, const CPath& target, bool overwrite);
    bool moveOut(unsigned spaceID, const QByteArray& versionGlobalID, const CPath& target, bool overwrite);
    bool exists(unsigned spaceID, const QByteArray& versionGlobalID);
    bool remove(unsigned spaceID, const QByteArray& versionGlobalID);

    bool invalidate(unsigned spaceID);
    bool cleanup(unsigned spaceID);
    // The Space has read its log to the end: once nothing is left to
    // synchronise, its cached copies are no longer needed.
    void reachedEndOfLog(unsigned spaceID);

    QList<unsigned> getCleanupList() const;
    void addToCleanupList(unsigned spaceID);
    void removeFromCleanupList(unsigned spaceID);

    CCleanupSpaceFileCacheTask* getCleanupTask() const { return m_CleanupTask.get(); }

private:
    std::unique_ptr<CCleanupSpaceFileCacheTask> m_CleanupTask;
    // Guards m_CleanupList; the clean-up task is scheduled while holding it.
    mutable CMutex m_ListMutex;
    QList<unsigned> m_CleanupList;
};
