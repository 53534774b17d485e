#include "sync/CSpaceFileCache.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "fs/CDir.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CCleanupSpaceFileCacheTask.h"
#include "sync/CFileRecord.h"
#include "misc/CStopwatch.h"
#include "sync/CGuiEventManager.h"
#include "sync/CWorkingCacheManager.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

namespace {

const QString kCacheDirName = QStringLiteral(".tmp$");
const QString kCurrentName = QStringLiteral("current");
const QString kInvalidName = QStringLiteral("invalid");

// Version global IDs come in events from other members. Ours are plain
// base-32 text; one that could name a separator or a dot folder would place
// the cached file outside the cache, so it is refused like an empty one.
bool isUsableGlobalID(const QByteArray& versionGlobalID)
{
    if (versionGlobalID.isEmpty() || versionGlobalID.startsWith('.'))
        return false;
    return !versionGlobalID.contains('/') && !versionGlobalID.contains('\\') && !versionGlobalID.contains('\0');
}

// Makes a missing folder and marks it hidden (ignored where attributes are
// not kept); false when it cannot be made.
bool makeMarkedFolder(const CPath& folder)
{
    if (QFileInfo(folder.absolutePathAndName(false, false)).isDir())
        return true;
    if (!CDir().mkpath(folder))
        return false;
    CFSInfo info(folder);
    info.setAttributes(CFSInfo::Hidden);
    return true;
}

bool isFolder(const CPath& path)
{
    return QFileInfo(path.absolutePathAndName(false, false)).isDir();
}

std::atomic<qint64>& setBound()
{
    static std::atomic<qint64> bytes{0};
    return bytes;
}

struct CCachedCopy
{
    QString m_Path;
    qint64 m_Size = 0;
    qint64 m_Since = 0; // ms since the epoch: when it was moved in
};

// The copies below "current". A rename into the cache keeps the file's own
// modification time, so the time of the move is its status change.
QList<CCachedCopy> cachedCopies(const CPath& current)
{
    QList<CCachedCopy> copies;
    QDirIterator it(current.absolutePathAndName(false, false), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        copies.append({info.absoluteFilePath(), info.size(), info.metadataChangeTime().toMSecsSinceEpoch()});
    }
    return copies;
}

} // namespace

qint64 CSpaceFileCache::byteBound()
{
    const qint64 set = setBound().load();
    if (set > 0)
        return set;
    qint64 limit = 0;
    // Asking must not make the working cache (before the start or after it
    // went).
    if (CWorkingCacheManager::exists() && !CWorkingCacheManager::isDestroyed()) {
        if (CWorkingCacheManager* manager = CWorkingCacheManager::instance())
            limit = manager->getTotalCacheSizes().m_VersionCacheLimit;
    }
    // Before the working cache knows its sizes: the smallest working cache's.
    return limit > 0 ? limit : CWorkingCacheManager::c_MinimumTotalCacheSize / 4;
}

void CSpaceFileCache::setByteBound(qint64 bytes)
{
    setBound().store(qMax<qint64>(0, bytes));
}

bool CSpaceFileCache::makeRoom(qint64 incoming, qint64 bound)
{
    const CPath current = getCachePath(false);
    if (current.isEmpty() || !isFolder(current))
        return true;
    QList<CCachedCopy> copies = cachedCopies(current);
    std::sort(copies.begin(), copies.end(),
              [](const CCachedCopy& a, const CCachedCopy& b) { return a.m_Since < b.m_Since; });
    const qint64 now = CStopwatch::now();
    qint64 total = incoming;
    for (const CCachedCopy& copy : qAsConst(copies))
        total += copy.m_Size;
    bool result = true;
    for (const CCachedCopy& copy : qAsConst(copies)) {
        if (total <= bound && now - copy.m_Since < s_KeepMs)
            break;
        if (!QFile::remove(copy.m_Path)) {
            KL_WARNING << "cannot remove a copy from the Space file cache:" << copy.m_Path;
            result = false;
            continue;
        }
        total -= copy.m_Size;
    }
    return result;
}

bool CSpaceFileCache::holdsFiles()
{
    const CPath current = getCachePath(false);
    if (current.isEmpty())
        return false;
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!isFolder(current))
        return false;
    return QDirIterator(current.absolutePathAndName(false, false), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories)
        .hasNext();
}

// ---- CSpaceFileCache ------------------------------------------------------------------

CSpaceFileCache::CSpaceFileCache(CSpace* space)
    : QObject(nullptr)
    , m_Space(space)
{
}

CSpaceFileCache::~CSpaceFileCache() = default;

CPath CSpaceFileCache::getCacheDirPath(bool create) const
{
    if (!m_Space) {
        KL_ASSERT(m_Space);
        return CPath();
    }
    const CPath root = m_Space->getSpaceRoot();
    if (root.isEmpty())
        return CPath();
    CPath dir = root;
    dir.append(CPath(kCacheDirName));
    if (create && !makeMarkedFolder(dir))
        return CPath();
    return dir;
}

CPath CSpaceFileCache::getCachePath(bool create) const
{
    CPath dir = getCacheDirPath(create);
    if (dir.isEmpty())
        return CPath();
    dir.append(CPath(kCurrentName));
    if (create && !makeMarkedFolder(dir))
        return CPath();
    return dir;
}

CPath CSpaceFileCache::getCachePath(const QByteArray& versionGlobalID, bool create) const
{
    if (!isUsableGlobalID(versionGlobalID)) {
        KL_ASSERT(!versionGlobalID.isEmpty() && isUsableGlobalID(versionGlobalID));
        return CPath();
    }
    CPath dir = getCachePath(create);
    if (dir.isEmpty())
        return CPath();
    dir.append(CPath(QString::fromLatin1(versionGlobalID.left(2).toUpper())));
    if (create && !makeMarkedFolder(dir))
        return CPath();
    return dir;
}

CPath CSpaceFileCache::getCacheFile(const QByteArray& versionGlobalID, bool create) const
{
    CPath file = getCachePath(versionGlobalID, create);
    if (file.isEmpty())
        return CPath();
    file.append(CPath(QString::fromLatin1(versionGlobalID.toUpper())));
    return file;
}

bool CSpaceFileCache::exists(const QByteArray& versionGlobalID)
{
    const CPath file = getCacheFile(versionGlobalID, false);
    if (file.isEmpty())
        return false;
    CMutexLocker<CMutex> locker(&m_Mutex);
    return CFile::exists(file);
}

bool CSpaceFileCache::insert(const CPath& source, const QByteArray& versionGlobalID, bool move, bool overwrite)
{
    if (!m_Space) {
        KL_ASSERT(m_Space);
        return false;
    }
    if (source.isEmpty()) {
        KL_ASSERT(!source.isEmpty());
        return false;
    }
    const CPath cacheFile = getCacheFile(versionGlobalID, false);
    if (cacheFile.isEmpty())
        return false;

    // Asked before the lock: the working cache takes its own.
    const qint64 bound = byteBound();
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!CFile::exists(source) || isFolder(source))
        return false;
    if (getCachePath(true).isEmpty())
        return false;
    if (CFile::exists(cacheFile)) {
        // The copy already cached is the same version's content.
        if (!overwrite)
            return true;
        if (!CFile::remove(cacheFile))
            return false;
    }
    const qint64 size = QFileInfo(source.absolutePathAndName(false, false)).size();
    if (size > bound) {
        KL_LOG << "not kept in the Space file cache, larger than its bound:" << size << bound;
        return false;
    }
    // Copies older than the bound allows make way; one that cannot does not
    // stop this one (the bound is then passed until the next clean-up).
    makeRoom(size, bound);
    CFile file(source);
    return move ? file.rename(cacheFile, true) : file.copy(cacheFile, true);
}

bool CSpaceFileCache::get(const QByteArray& versionGlobalID, const CPath& target, bool move, bool overwrite)
{
    if (!m_Space) {
        KL_ASSERT(m_Space);
        return false;
    }
    if (target.isEmpty()) {
        KL_ASSERT(!target.isEmpty());
        return false;
    }
    const CPath cacheFile = getCacheFile(versionGlobalID, false);
    if (cacheFile.isEmpty())
        return false;

    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!CFile::exists(cacheFile))
        return false;
    const QFileInfo targetInfo(target.absolutePathAndName(false, false));
    if (targetInfo.exists() || targetInfo.isSymLink()) {
        if (overwrite) {
            if (targetInfo.isDir() && !targetInfo.isSymLink()) {
                KL_ASSERT(!targetInfo.isDir());
                return false;
            }
            if (!CFile::remove(target))
                return false;
        } else {
            if (targetInfo.isDir()) {
                KL_ASSERT(!targetInfo.isDir());
                return false;
            }
            // Someone put the file back already: done when it is the same.
            const CFileRecord cached(CFileInfo(cacheFile, false), nullptr);
            const CFileRecord present(CFileInfo(target, false), nullptr);
            bool ok = false;
            const bool equal = CFileRecord::isEqualContent(cached, present, &ok);
            if (!ok) {
                KL_ASSERT(ok);
                return false;
            }
            return equal;
        }
    }
    CFile file(cacheFile);
    return move ? file.rename(target, false) : file.copy(target, false);
}

bool CSpaceFileCache::remove(const QByteArray& versionGlobalID)
{
    const CPath cacheFile = getCacheFile(versionGlobalID, false);
    if (cacheFile.isEmpty())
        return false;
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!CFile::exists(cacheFile))
        return true;
    return CFile::remove(cacheFile);
}

bool CSpaceFileCache::invalidate()
{
    const CPath dir = getCacheDirPath(false);
    if (dir.isEmpty())
        return false;
    CMutexLocker<CMutex> locker(&m_Mutex);
    CPath current = dir;
    current.append(CPath(kCurrentName));
    if (!isFolder(current))
        return true;
    QString candidate = kInvalidName;
    for (int number = 1;; ++number) {
        CPath aside = dir;
        aside.append(CPath(candidate));
        const QFileInfo info(aside.absolutePathAndName(false, false));
        if (!info.exists() && !info.isSymLink())
            break;
        candidate = QStringLiteral("%1_%2").arg(kInvalidName).arg(number);
    }
    CDir cacheDir(dir);
    return cacheDir.rename(CPath(kCurrentName), CPath(candidate));
}

bool CSpaceFileCache::cleanup()
{
    const CPath dir = getCacheDirPath(false);
    if (dir.isEmpty())
        return false;
    const qint64 bound = byteBound();
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!isFolder(dir))
        return true;
    bool result = makeRoom(0, bound);
    const QDir listing(dir.absolutePathAndName(false, false));
    const QStringList names =
        listing.entryList(QStringList{kInvalidName + QLatin1Char('*')},
                          QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    CDir remover;
    for (const QString& name : names) {
        CPath aside = dir;
        aside.append(CPath(name));
        if (!remover.rmdir(aside, true, true))
            result = false;
    }
    // ".tmp$" goes too once nothing valid is kept in it (also when the last
    // copies went for their age).
    if (!CDir(dir).contains(QDir::Files, true))
        return remover.rmdir(dir, true, true) && result;
    return result;
}

bool CSpaceFileCache::deleteCache()
{
    const CPath dir = getCacheDirPath(false);
    if (dir.isEmpty())
        return false;
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!isFolder(dir))
        return true;
    return CDir().rmdir(dir, true, true);
}

// ---- CSpaceFileCacheManager -----------------------------------------------------------

KL_DEFINE_SINGLETON(CSpaceFileCacheManager, klSpaceFileCacheManager)

CSpaceFileCacheManager::CSpaceFileCacheManager()
    : QObject(nullptr)
{
    m_CleanupTask.reset(CTask::create<CCleanupSpaceFileCacheTask>(this));
}

CSpaceFileCacheManager::~CSpaceFileCacheManager()
{
    // The task goes before the list it reads.
    m_CleanupTask.reset();
}

namespace {

// The Space is held for the whole operation, so its cache cannot go away
// under it.
QSharedPointer<CSpace> cachedSpaceOf(unsigned spaceID)
{
    CSpaceManager* manager = CSpaceManager::instance();
    return manager ? manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

} // namespace

CSpaceFileCache* CSpaceFileCacheManager::getCache(unsigned spaceID) const
{
    const QSharedPointer<CSpace> space = cachedSpaceOf(spaceID);
    return space ? space->getSpaceFileCache() : nullptr;
}

#define KL_WITH_CACHE_(spaceID, call)                                   \
    const QSharedPointer<CSpace> space = cachedSpaceOf(spaceID);              \
    CSpaceFileCache* cache = space ? space->getSpaceFileCache() : nullptr; \
    return cache ? cache->call : false

// A copy taken in is removed by the clean-up task once kept long enough.
bool CSpaceFileCacheManager::copyIn(unsigned spaceID, const CPath& source, const QByteArray& versionGlobalID,
                                    bool overwrite)
{
    const QSharedPointer<CSpace> space = cachedSpaceOf(spaceID);
    CSpaceFileCache* cache = space ? space->getSpaceFileCache() : nullptr;
    if (!cache || !cache->copyIn(source, versionGlobalID, overwrite))
        return false;
    addToCleanupList(spaceID);
    return true;
}

bool CSpaceFileCacheManager::moveIn(unsigned spaceID, const CPath& source, const QByteArray& versionGlobalID,
                                    bool overwrite)
{
    const QSharedPointer<CSpace> space = cachedSpaceOf(spaceID);
    CSpaceFileCache* cache = space ? space->getSpaceFileCache() : nullptr;
    if (!cache || !cache->moveIn(source, versionGlobalID, overwrite))
        return false;
    addToCleanupList(spaceID);
    return true;
}

bool CSpaceFileCacheManager::copyOut(unsigned spaceID, const QByteArray& versionGlobalID, const CPath& target,
                                     bool overwrite)
{
    KL_WITH_CACHE_(spaceID, copyOut(versionGlobalID, target, overwrite));
}

bool CSpaceFileCacheManager::moveOut(unsigned spaceID, const QByteArray& versionGlobalID, const CPath& target,
                                     bool overwrite)
{
    KL_WITH_CACHE_(spaceID, moveOut(versionGlobalID, target, overwrite));
}

bool CSpaceFileCacheManager::exists(unsigned spaceID, const QByteArray& versionGlobalID)
{
    KL_WITH_CACHE_(spaceID, exists(versionGlobalID));
}

bool CSpaceFileCacheManager::remove(unsigned spaceID, const QByteArray& versionGlobalID)
{
    KL_WITH_CACHE_(spaceID, remove(versionGlobalID));
}

#undef KL_WITH_CACHE_

bool CSpaceFileCacheManager::invalidate(unsigned spaceID)
{
    const QSharedPointer<CSpace> space = cachedSpaceOf(spaceID);
    CSpaceFileCache* cache = space ? space->getSpaceFileCache() : nullptr;
    if (!cache || !cache->invalidate())
        return false;
    addToCleanupList(spaceID);
    return true;
}

bool CSpaceFileCacheManager::cleanup(unsigned spaceID)
{
    const QSharedPointer<CSpace> space = cachedSpaceOf(spaceID);
    CSpaceFileCache* cache = space ? space->getSpaceFileCache() : nullptr;
    if (!cache)
        return true;
    if (!cache->deleteCache())
        return false;
    removeFromCleanupList(spaceID);
    return true;
}

void CSpaceFileCacheManager::reachedEndOfLog(unsigned spaceID)
{
    CSpaceManager* spaces = CSpaceManager::instance();
    if (!spaces)
        return;
    // A GUI event still waiting may need a cached copy.
    if (CGuiEventManager* events = spaces->getGuiEventManager(spaceID)) {
        if (events->hasNext(static_cast<CGuiEventManager::ProcessingState>(0)))
            return;
    }
    const CDBAPI::EventTables all(CDBAPI::EventIn | CDBAPI::EventOut | CDBAPI::EventDelayed | CDBAPI::EventFs |
                                  CDBAPI::TransferOut);
    if (!CDBAPI().isEventCountZero(spaceID, all))
        return;
    if (!invalidate(spaceID))
        KL_CRITICAL << "unable to invalidate/cleanup space file cache:" << spaceID;
}

QList<unsigned> CSpaceFileCacheManager::getCleanupList() const
{
    CMutexLocker<CMutex> locker(&m_ListMutex);
    return m_CleanupList;
}

void CSpaceFileCacheManager::addToCleanupList(unsigned spaceID)
{
    CMutexLocker<CMutex> locker(&m_ListMutex);
    if (!m_CleanupList.contains(spaceID))
        m_CleanupList.append(spaceID);
    if (m_CleanupTask)
        m_CleanupTask->schedule(5000);
}

void CSpaceFileCacheManager::removeFromCleanupList(unsigned spaceID)
{
    CMutexLocker<CMutex> locker(&m_ListMutex);
    m_CleanupList.removeAll(spaceID);
}
