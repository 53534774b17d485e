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
#include "sync/CGuiEventManager.h"

#include <QFileInfo>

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

} // namespace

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
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!isFolder(dir))
        return true;
    const QDir listing(dir.absolutePathAndName(false, false));
    const QStringList names =
        listing.entryList(QStringList{kInvalidName + QLatin1Char('*')},
                          QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (names.isEmpty())
        return true;
    bool result = true;
    CDir remover;
    for (const QString& name : names) {
        CPath aside = dir;
        aside.append(CPath(name));
        if (!remover.rmdir(aside, true, true))
            result = false;
    }
    // ".tmp$" goes too once nothing valid is kept in it.
    if (!CDir(dir).contains(QDir::Files, true))
        return remover.rmdir(dir, true, true);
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

bool CSpaceFileCacheManager::copyIn(unsigned spaceID, const CPath& source, const QByteArray& versionGlobalID,
                                    bool overwrite)
{
    KL_WITH_CACHE_(spaceID, copyIn(source, versionGlobalID, overwrite));
}

bool CSpaceFileCacheManager::moveIn(unsigned spaceID, const CPath& source, const QByteArray& versionGlobalID,
                                    bool overwrite)
{
    KL_WITH_CACHE_(spaceID, moveIn(source, versionGlobalID, overwrite));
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
