#include "core/CGuiItemCache.h"

#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBStatement.h"
#include "kernel/CGlobal.h"
#include "transfer/CTransferManager.h"

#include <QMutexLocker>

#include <limits>
#include <optional>

KL_DEFINE_SINGLETON(CGuiItemCache, klGuiItemCache)

namespace {

const int c_ItemCacheInitialMaximum = 1000;
const int c_ItemCacheMargin = 1000;
// Long ID lists go to the database in pieces, so that no statement grows
// without bound.
const int c_ItemCacheFileIDChunk = 500;
const int c_ItemCacheGlobalIDChunk = 200;

bool cacheMayRead() { return CTask::isApplicationRunning(); }

// The observers of all item caches. Their mutex is held while they are told,
// so an observer that leaves is never told afterwards.
struct CItemCacheObservers
{
    QMutex m_Mutex;
    QList<AItemCacheObserver*> m_List;
};

// Never destroyed: writers may still report changes while the process's
// static objects go.
CItemCacheObservers& itemCacheObservers()
{
    static CItemCacheObservers* const observers = new CItemCacheObservers;
    return *observers;
}

template <class Tell>
void tellObservers(Tell tell)
{
    CItemCacheObservers& observers = itemCacheObservers();
    QMutexLocker lock(&observers.m_Mutex);
    for (AItemCacheObserver* observer : qAsConst(observers.m_List))
        tell(observer);
}

const CDBFile& emptyFileRecord() { return CDBFile::emptyRecord(); }
const CDBVersion& emptyVersionRecord() { return CDBVersion::emptyRecord(); }
const CDBInbox& emptyInboxRecord() { return CDBInbox::emptyRecord(); }

// Logs the failed check under its condition text; false when it failed.
bool checkCondition(bool condition, const char* text, int line)
{
    if (!condition)
        klPrintAssert(text, __FILE__, line);
    return condition;
}

bool checkCacheKey(const CSpacePathKey& key, int line)
{
    return checkCondition(key.isValid(), "key.m_SpaceID && !key.m_Path.isEmpty()", line);
}

CDBFileFlag::Filter keyFlagFilter(bool trashed)
{
    return trashed ? CDBFileFlag::FF_VisibleTrashed : CDBFileFlag::FF_VisibleNotTrashed;
}

CDBGlobal::Location nameMatchLocation(bool wholeName)
{
    return wholeName ? CDBGlobal::LOC_Exact : CDBGlobal::LOC_Anywhere;
}

QList<unsigned int> keySpaceIDs(const CSpacePathKey& key) { return QList<unsigned int>{key.getSpaceID()}; }

QString keyFolderPath(const CSpacePathKey& key) { return key.getPath().absolutePathAndName(false, false); }

// A maximum of `wanted` entries, held to what an int can take.
int clampedMaximum(qint64 wanted) { return static_cast<int>(qMin<qint64>(wanted, std::numeric_limits<int>::max())); }

// One record by its ID: from the cache, else (when asked and the program
// runs) read and stored under both locks, so that a change to the row can
// only be reported once the copy read here is in the cache.
template <class Record, class Store>
Record readThrough(QCache<unsigned int, Record>& cache, QMutex& mutex, unsigned int id, bool load, Store store)
{
    if (id == 0)
        return Record::emptyRecord();
    {
        QMutexLocker lock(&mutex);
        if (const Record* cached = cache.object(id))
            return *cached;
    }
    if (!load || !cacheMayRead())
        return Record::emptyRecord();

    CDatabaseLock database;
    QMutexLocker lock(&mutex);
    bool ok = false;
    const Record record = Record::template getEntryByID<unsigned int>(id, &ok);
    if (!ok || !record.isValid(true))
        return Record::emptyRecord();
    store(record);
    return record;
}

} // namespace

CGuiItemCache::CGuiItemCache()
    : m_Files(c_ItemCacheInitialMaximum)
    , m_Versions(c_ItemCacheInitialMaximum)
    , m_Inboxes(c_ItemCacheInitialMaximum)
    , m_Packages(c_ItemCacheInitialMaximum)
{ }

CGuiItemCache::CFillLevels CGuiItemCache::getFillLevels() const
{
    CFillLevels levels;
    {
        QMutexLocker lock(&m_FilesMutex);
        levels.files = {m_Files.totalCost(), m_Files.maxCost()};
    }
    {
        QMutexLocker lock(&m_VersionsMutex);
        levels.versions = {m_Versions.totalCost(), qMax(m_Versions.maxCost(), m_VersionsWanted.load())};
    }
    {
        QMutexLocker lock(&m_InboxesMutex);
        levels.inboxes = {m_Inboxes.totalCost(), m_Inboxes.maxCost()};
    }
    {
        QMutexLocker lock(&m_PackagesMutex);
        levels.packages = {m_Packages.totalCost(), m_Packages.maxCost()};
    }
    return levels;
}

// ---- Files ------------------------------------------------------------------------------------

CDBFile CGuiItemCache::getFile(unsigned int fileID, bool load)
{
    return readThrough(m_Files, m_FilesMutex, fileID, load, [this](const CDBFile& file) { storeFile(file); });
}

QList<CDBFile> CGuiItemCache::getFiles(const CSpacePathKey& key, bool* ok)
{
    if (!cacheMayRead())
        return QList<CDBFile>();
    CDatabaseLock database;
    QMutexLocker lock(&m_FilesMutex);
    if (!checkCacheKey(key, __LINE__))
        return QList<CDBFile>();
    const QList<CDBFile> files = CDBFile::getEntries(
        key.getSpaceID(), key.getPath().dbPath(), key.getPath().dbName(), keyFlagFilter(key.isTrashed()), ok);
    database.unlock();
    storeFiles(files);
    return files;
}

CDBFile CGuiItemCache::getFile(const CSpacePathKey& key)
{
    bool ok = false;
    const QList<CDBFile> files = getFiles(key, &ok);
    if (!ok || files.isEmpty())
        return emptyFileRecord();
    CDBFile choice = emptyFileRecord();
    for (const CDBFile& file : files) {
        if (file.getCurrentVersionIDInFS() != 0)
            choice = file;
        else if (file.isVirtual())
            continue;
        else if (choice == emptyFileRecord())
            choice = file;
    }
    if (choice == emptyFileRecord())
        choice = files.first();
    return choice;
}

QList<CDBFile> CGuiItemCache::getDirContent(const CSpacePathKey& key, bool* ok)
{
    if (!cacheMayRead())
        return QList<CDBFile>();
    // The database lock stays held until the capacity hint is applied: the
    // hint nests the file and version mutexes, which only the holder of the
    // database lock may do.
    CDatabaseLock database;
    QMutexLocker lock(&m_FilesMutex);
    if (!checkCacheKey(key, __LINE__))
        return QList<CDBFile>();
    bool read = false;
    const QList<CDBFile> files = CDBFile::listEntriesAsc(
        key.getSpaceID(), keyFolderPath(key), keyFlagFilter(key.isTrashed()), false, CDBFile::FC_None, &read);
    if (ok)
        *ok = read;
    if (!checkCondition(read, "!ok || *ok", __LINE__))
        return QList<CDBFile>();
    growForFileBatchLocked(files.size());
    storeFiles(files);
    return files;
}

void CGuiItemCache::maybeStoreFile(const CDBFile& file)
{
    tellObservers([&file](AItemCacheObserver* observer) { observer->fileChanged(file); });
    QMutexLocker lock(&m_FilesMutex);
    if (m_Files.contains(file.getID()))
        storeFile(file);
}

void CGuiItemCache::maybeStoreFiles(const CDBFileList& files)
{
    tellObservers([&files](AItemCacheObserver* observer) {
        for (const CDBFile& file : files)
            observer->fileChanged(file);
    });
    QMutexLocker lock(&m_FilesMutex);
    for (const CDBFile& file : files) {
        if (m_Files.contains(file.getID()))
            storeFile(file);
    }
}

void CGuiItemCache::invalidateFile(unsigned int fileID)
{
    tellObservers([fileID](AItemCacheObserver* observer) { observer->fileIDChanged(fileID); });
    QMutexLocker lock(&m_FilesMutex);
    m_Files.remove(fileID);
}

void CGuiItemCache::invalidateFiles(const CDBFileList& files)
{
    tellObservers([&files](AItemCacheObserver* observer) {
        for (const CDBFile& file : files)
            observer->fileChanged(file);
    });
    QMutexLocker lock(&m_FilesMutex);
    for (const CDBFile& file : files)
        m_Files.remove(file.getID());
}

void CGuiItemCache::storeFile(const CDBFile& file) { m_Files.insert(file.getID(), new CDBFile(file), 1); }

void CGuiItemCache::storeFiles(const QList<CDBFile>& files)
{
    for (const CDBFile& file : files)
        storeFile(file);
}

// ---- Versions ---------------------------------------------------------------------------------

CDBVersion CGuiItemCache::getVersion(unsigned int versionID, bool load)
{
    return readThrough(m_Versions, m_VersionsMutex, versionID, load,
                       [this](const CDBVersion& version) { storeVersion(version); });
}

CDBVersion CGuiItemCache::getRecentVersion(const CDBFile& file, bool lockAndLoad)
{
    if (!cacheMayRead())
        return emptyVersionRecord();
    if (!checkCondition(!file.isDirectory(), "false", __LINE__))
        return emptyVersionRecord();
    const unsigned int versionID
        = file.getCurrentVersionIDInFS() != 0 ? file.getCurrentVersionIDInFS() : file.getCurrentVersionID();
    // A version known by its ID is read through the cache, which takes the
    // database only when it does not hold the version: a hit must not wait
    // for another thread's transaction.
    if (versionID != 0)
        return getVersion(versionID, lockAndLoad);
    std::optional<CDatabaseLock> database;
    if (lockAndLoad)
        database.emplace();
    QMutexLocker lock(&m_VersionsMutex);
    if (!lockAndLoad || !cacheMayRead())
        return emptyVersionRecord();
    bool ok = false;
    const CDBVersion newest = CDBVersion::getNewestVersion(file.getID(), &ok);
    if (!ok || !newest.isValid(true))
        return emptyVersionRecord();
    storeVersion(newest);
    return newest;
}

QHash<unsigned int, CDBVersion> CGuiItemCache::getRecentVersions(const QList<CDBFile>& files)
{
    QHash<unsigned int, CDBVersion> recent;
    if (files.isEmpty() || !cacheMayRead())
        return recent;
    QList<unsigned int> versionIDs;
    QList<unsigned int> withoutVersion;
    for (const CDBFile& file : files) {
        if (file.isDirectory())
            continue;
        const unsigned int versionID
            = file.getCurrentVersionIDInFS() != 0 ? file.getCurrentVersionIDInFS() : file.getCurrentVersionID();
        if (versionID != 0)
            versionIDs.append(versionID);
        else
            withoutVersion.append(file.getID());
    }

    QHash<unsigned int, CDBVersion> byID;
    const QList<CDBVersion> known = getVersionsByIdList(versionIDs);
    byID.reserve(known.size());
    for (const CDBVersion& version : known)
        byID.insert(version.getID(), version);
    recent.reserve(files.size());
    for (const CDBFile& file : files) {
        if (file.isDirectory())
            continue;
        const unsigned int versionID
            = file.getCurrentVersionIDInFS() != 0 ? file.getCurrentVersionIDInFS() : file.getCurrentVersionID();
        const auto found = byID.constFind(versionID);
        if (versionID != 0 && found != byID.constEnd())
            recent.insert(file.getID(), *found);
    }
    if (withoutVersion.isEmpty() || !cacheMayRead())
        return recent;

    // The newest version that is neither deleted nor being deleted, as the
    // single look-up takes it: each file's versions newest first, the first
    // one kept. Only numbers and flag constants go into the statement.
    const QString flags = CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_NotDeletedNorDeleting, true);
    CDatabaseLock database;
    QMutexLocker lock(&m_VersionsMutex);
    for (int start = 0; start < withoutVersion.size(); start += c_ItemCacheFileIDChunk) {
        const QList<unsigned int> chunk = withoutVersion.mid(start, c_ItemCacheFileIDChunk);
        QString statement =
            QStringLiteral("SELECT * FROM tbl_version WHERE FileID IN (%1)").arg(CDBStatement::numbers(chunk));
        if (!flags.isEmpty())
            statement += QStringLiteral(" AND Flags IN (%1)").arg(flags);
        statement += QStringLiteral(" ORDER BY FileID, ID DESC");
        bool ok = false;
        const QList<CDBVersion> versions = CDBVersion::getList(CDBStatement::runPlain(statement), &ok);
        if (!ok)
            continue;
        QList<CDBVersion> newest;
        for (const CDBVersion& version : versions) {
            if (newest.isEmpty() || newest.last().getFileID() != version.getFileID())
                newest.append(version);
        }
        setCapacityHint(newest.size());
        for (const CDBVersion& version : qAsConst(newest)) {
            if (version.isValid(true)) {
                storeVersion(version);
                recent.insert(version.getFileID(), version);
            }
        }
    }
    return recent;
}

QList<CDBVersion> CGuiItemCache::getVersions(unsigned int fileID, CDBVersionFlag::Filter filter, bool* ok)
{
    if (!cacheMayRead())
        return QList<CDBVersion>();
    CDatabaseLock database;
    QMutexLocker lock(&m_VersionsMutex);
    const QList<CDBVersion> versions = CDBVersion::getEntries(fileID, filter, ok);
    setCapacityHint(versions.size());
    storeVersions(versions);
    return versions;
}

QList<CDBVersion> CGuiItemCache::getVersionsByIdList(const QList<unsigned int>& versionIDs, bool* ok)
{
    if (ok)
        *ok = true;
    if (versionIDs.isEmpty() || !cacheMayRead())
        return QList<CDBVersion>();

    QList<CDBVersion> result;
    QList<unsigned int> missing;
    // An ID asked for twice is answered once.
    QSet<unsigned int> seen;
    {
        QMutexLocker lock(&m_VersionsMutex);
        result.reserve(versionIDs.size());
        for (unsigned int id : versionIDs) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const CDBVersion version = getVersion(id, false);
            if (version == emptyVersionRecord())
                missing.append(id);
            else
                result.append(version);
        }
    }
    if (missing.isEmpty())
        return result;
    if (!cacheMayRead())
        return QList<CDBVersion>();

    CDatabaseLock database;
    QMutexLocker lock(&m_VersionsMutex);
    const QList<CDBVersion> loaded = CDBVersion::getEntriesByIDList(missing, ok);
    setCapacityHint(loaded.size());
    storeVersions(loaded);
    result.append(loaded);
    return result;
}

void CGuiItemCache::maybeStoreVersion(const CDBVersion& version)
{
    tellObservers([&version](AItemCacheObserver* observer) { observer->versionChanged(version); });
    QMutexLocker lock(&m_VersionsMutex);
    if (m_Versions.contains(version.getID()))
        storeVersion(version);
}

void CGuiItemCache::maybeStoreVersions(const QList<CDBVersion>& versions)
{
    tellObservers([&versions](AItemCacheObserver* observer) {
        for (const CDBVersion& version : versions)
            observer->versionChanged(version);
    });
    QMutexLocker lock(&m_VersionsMutex);
    for (const CDBVersion& version : versions) {
        if (m_Versions.contains(version.getID()))
            storeVersion(version);
    }
}

void CGuiItemCache::invalidateVersion(unsigned int versionID)
{
    tellObservers([versionID](AItemCacheObserver* observer) { observer->versionIDChanged(versionID); });
    QMutexLocker lock(&m_VersionsMutex);
    m_Versions.remove(versionID);
}

void CGuiItemCache::invalidateVersions(const QSet<unsigned int>& versionIDs)
{
    tellObservers([&versionIDs](AItemCacheObserver* observer) {
        for (unsigned int id : versionIDs)
            observer->versionIDChanged(id);
    });
    QMutexLocker lock(&m_VersionsMutex);
    for (unsigned int id : versionIDs)
        m_Versions.remove(id);
}

void CGuiItemCache::storeVersion(const CDBVersion& version)
{
    if (m_VersionsWanted.load(std::memory_order_relaxed) > m_Versions.maxCost())
        growVersionsLocked(0);
    m_Versions.insert(version.getID(), new CDBVersion(version), 1);
}

void CGuiItemCache::storeVersions(const QList<CDBVersion>& versions)
{
    for (const CDBVersion& version : versions)
        storeVersion(version);
}

// ---- Capacity ---------------------------------------------------------------------------------

void CGuiItemCache::setCapacityHint(int count)
{
    {
        QMutexLocker lock(&m_FilesMutex);
        growFilesLocked(count);
    }
    QMutexLocker lock(&m_VersionsMutex);
    growVersionsLocked(count);
}

void CGuiItemCache::growFilesLocked(int count)
{
    if (count > m_Files.maxCost())
        m_Files.setMaxCost(clampedMaximum(qint64(count) + c_ItemCacheMargin));
}

void CGuiItemCache::growForFileBatchLocked(int count)
{
    growFilesLocked(count);
    const int versionsWanted = clampedMaximum(2 * qint64(count) + c_ItemCacheMargin);
    int noted = m_VersionsWanted.load();
    while (versionsWanted > noted && !m_VersionsWanted.compare_exchange_weak(noted, versionsWanted)) {
    }
}

CDBFile CGuiItemCache::cachedFileLocked(unsigned int fileID) const
{
    const CDBFile* cached = m_Files.object(fileID);
    return cached ? *cached : emptyFileRecord();
}

void CGuiItemCache::growVersionsLocked(int count)
{
    const int wanted = qMax(clampedMaximum(2 * qint64(count) + c_ItemCacheMargin), m_VersionsWanted.load());
    if (wanted > m_Versions.maxCost())
        m_Versions.setMaxCost(wanted);
}

namespace {

template <class Key, class Value> void squeezeOneCache(QCache<Key, Value>& cache, QMutex& mutex, float factor)
{
    QMutexLocker lock(&mutex);
    if (!(factor > 0.0f)) {
        cache.clear();
        return;
    }
    // Setting the smaller maximum evicts the least recently used entries.
    cache.setMaxCost(static_cast<int>(static_cast<float>(cache.totalCost()) * factor));
}

// Removes the entries the predicate names; the key list is a copy, as the
// walk removes entries.
template <class Key, class Value, class Predicate>
void removeCachedWhere(QCache<Key, Value>& cache, QMutex& mutex, Predicate matches)
{
    QMutexLocker lock(&mutex);
    const QList<Key> keys = cache.keys();
    for (const Key& key : keys) {
        const Value* value = cache.object(key);
        if (value && matches(key, *value))
            cache.remove(key);
    }
}

} // namespace

void CGuiItemCache::squeeze(float factor)
{
    if (factor >= 1.0f)
        return;
    squeezeOneCache(m_Files, m_FilesMutex, factor);
    squeezeOneCache(m_Versions, m_VersionsMutex, factor);
    squeezeOneCache(m_Inboxes, m_InboxesMutex, factor);
}

void CGuiItemCache::invalidateSpace(unsigned int spaceID)
{
    tellObservers([spaceID](AItemCacheObserver* observer) { observer->spaceChanged(spaceID); });
    removeCachedWhere(
        m_Files, m_FilesMutex, [spaceID](unsigned int, const CDBFile& file) { return file.getSpaceID() == spaceID; });
    removeCachedWhere(m_Versions, m_VersionsMutex,
        [spaceID](unsigned int, const CDBVersion& version) { return version.getSpaceID() == spaceID; });
    removeCachedWhere(m_Packages, m_PackagesMutex,
        [spaceID](const QByteArray&, const CPackageContent& content) { return content.first == spaceID; });
    removeCachedWhere(m_Inboxes, m_InboxesMutex,
        [spaceID](const CSpacePathKey& key, const CDBInbox&) { return key.getSpaceID() == spaceID; });
}

// ---- Lists of files ---------------------------------------------------------------------------

QList<CDBFile> CGuiItemCache::getFilesInPath(const QList<unsigned int>& fileIDs, const CSpacePathKey& key, bool* ok)
{
    if (!checkCacheKey(key, __LINE__))
        return QList<CDBFile>();
    if (ok)
        *ok = true;
    if (fileIDs.isEmpty() || !cacheMayRead())
        return QList<CDBFile>();

    QList<CDBFile> result;
    QList<unsigned int> missing;
    {
        QMutexLocker lock(&m_FilesMutex);
        for (unsigned int id : fileIDs) {
            const CDBFile file = cachedFileLocked(id);
            if (file == emptyFileRecord())
                missing.append(id);
            else if (file.isVisible() && file.isTrashed() == key.isTrashed() && CPath(file.getPath()) == key.getPath())
                result.append(file);
        }
    }
    if (missing.isEmpty())
        return result;
    if (!cacheMayRead())
        return QList<CDBFile>();

    CDatabaseLock database;
    QMutexLocker lock(&m_FilesMutex);
    // A chunk of IDs at a time: they are bound, and a statement takes only
    // so many values.
    QList<CDBFile> loaded;
    for (int start = 0; start < missing.size(); start += c_ItemCacheFileIDChunk) {
        bool read = false;
        loaded.append(CDBFile::getList(CDBAPI().getFilesInPath(missing.mid(start, c_ItemCacheFileIDChunk), key), &read));
        if (!read) {
            if (ok)
                *ok = false;
            break;
        }
    }
    growForFileBatchLocked(fileIDs.size());
    storeFiles(loaded);
    result.append(loaded);
    return result;
}

QList<CDBFile> CGuiItemCache::getFilesByIDList(const QList<unsigned int>& fileIDs, COptional<bool> trashed, bool* ok)
{
    if (ok)
        *ok = true;
    if (fileIDs.isEmpty() || !cacheMayRead())
        return QList<CDBFile>();

    QList<CDBFile> result;
    QList<unsigned int> missing;
    {
        QMutexLocker lock(&m_FilesMutex);
        result.reserve(fileIDs.size());
        for (unsigned int id : fileIDs) {
            const CDBFile file = cachedFileLocked(id);
            if (file == emptyFileRecord())
                missing.append(id);
            else if (file.isVisible() && (!trashed || file.isTrashed() == *trashed))
                result.append(file);
        }
    }
    if (missing.isEmpty())
        return result;
    if (!cacheMayRead())
        return QList<CDBFile>();

    // Held by a caller that holds the inbox mutex already: taking it again
    // is the holder's re-entry, not a wait.
    CDatabaseLock database;
    QMutexLocker lock(&m_FilesMutex);
    growForFileBatchLocked(fileIDs.size());
    const CDBFileFlag::Filter filter = !trashed
        ? CDBFileFlag::FF_Visible
        : (*trashed ? CDBFileFlag::FF_VisibleTrashed : CDBFileFlag::FF_VisibleNotTrashed);
    const QString flags = CDBFileFlag().getFlagFilter(filter, true);
    for (int start = 0; start < missing.size(); start += c_ItemCacheFileIDChunk) {
        const QList<CDBFile> loaded
            = CDBFile::getList(CDBAPI().getFilesByIDList(missing.mid(start, c_ItemCacheFileIDChunk), flags), ok);
        storeFiles(loaded);
        result.append(loaded);
    }
    return result;
}

QList<CDBFile> CGuiItemCache::storeSearchResult(CDBQuery query, CDatabaseLock& database)
{
    bool read = false;
    const QList<CDBFile> files = CDBFile::getList(query, &read);
    if (!checkCondition(read, "ok", __LINE__))
        return QList<CDBFile>();
    growForFileBatchLocked(files.size());
    database.unlock();
    storeFiles(files);
    return files;
}

QList<CDBFile> CGuiItemCache::listAllEntries(const QList<unsigned int>& spaceIDs, const QString& path,
    const QString& namePattern, const QString& fileFlagCombinationList, CDBFile::FilterCondition condition,
    bool recursive, bool wholeName)
{
    if (!cacheMayRead())
        return QList<CDBFile>();
    CDatabaseLock database;
    QMutexLocker lock(&m_FilesMutex);
    if (!checkCondition(!spaceIDs.isEmpty(), "!spaceIDs.isEmpty()", __LINE__)
        || !checkCondition(!path.isEmpty(), "!path.isEmpty()", __LINE__)
        || !checkCondition(!fileFlagCombinationList.isEmpty(), "!fileFlagCombinationList.isEmpty()", __LINE__))
        return QList<CDBFile>();
    return storeSearchResult(
        CDBAPI().listFilesWithDetails(spaceIDs, path, fileFlagCombinationList, recursive, true, false, true, condition,
            namePattern, nameMatchLocation(wholeName), Qt::CaseInsensitive, CDBGlobal::LIMIT_None, 0, true),
        database);
}

QList<CDBFile> CGuiItemCache::listAllEntries(const CSpacePathKey& key, const QString& namePattern,
    const QString& fileFlagCombinationList, CDBFile::FilterCondition condition, bool recursive, bool wholeName)
{
    if (!checkCacheKey(key, __LINE__)
        || !checkCondition(!fileFlagCombinationList.isEmpty(), "!fileFlagCombinationList.isEmpty()", __LINE__))
        return QList<CDBFile>();
    return listAllEntries(
        keySpaceIDs(key), keyFolderPath(key), namePattern, fileFlagCombinationList, condition, recursive, wholeName);
}

QList<CDBFile> CGuiItemCache::listSoftLockedFiles(const QString& path, const QString& namePattern,
    const QString& fileFlagCombinationList, const QList<QByteArray>& fileGlobalIDs, bool recursive, bool wholeName)
{
    if (!cacheMayRead())
        return QList<CDBFile>();
    CDatabaseLock database;
    QMutexLocker lock(&m_FilesMutex);
    if (!checkCondition(!fileGlobalIDs.isEmpty(), "!fileGlobalIDs.isEmpty()", __LINE__)
        || !checkCondition(!path.isEmpty(), "!path.isEmpty()", __LINE__)
        || !checkCondition(!fileFlagCombinationList.isEmpty(), "!fileFlagCombinationList.isEmpty()", __LINE__))
        return QList<CDBFile>();
    growForFileBatchLocked(fileGlobalIDs.size());
    QList<CDBFile> result;
    for (int start = 0; start < fileGlobalIDs.size(); start += c_ItemCacheGlobalIDChunk) {
        bool read = false;
        const QList<CDBFile> files = CDBFile::getList(
            CDBAPI().listFilesByGlobalIDs(fileGlobalIDs.mid(start, c_ItemCacheGlobalIDChunk), path,
                fileFlagCombinationList, recursive, namePattern, nameMatchLocation(wholeName), Qt::CaseInsensitive),
            &read);
        if (!checkCondition(read, "ok", __LINE__))
            return QList<CDBFile>();
        storeFiles(files);
        result.append(files);
    }
    return result;
}

QList<CDBFile> CGuiItemCache::listSoftLockedFiles(const CSpacePathKey& key, const QString& namePattern,
    const QString& fileFlagCombinationList, const QList<QByteArray>& fileGlobalIDs, bool recursive, bool wholeName)
{
    if (!checkCacheKey(key, __LINE__)
        || !checkCondition(!fileFlagCombinationList.isEmpty(), "!fileFlagCombinationList.isEmpty()", __LINE__))
        return QList<CDBFile>();
    return listSoftLockedFiles(
        keyFolderPath(key), namePattern, fileFlagCombinationList, fileGlobalIDs, recursive, wholeName);
}

QList<CDBFile> CGuiItemCache::listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
    const QList<unsigned int>& spaceIDs, const QString& path, const QString& namePattern, bool recursive,
    bool wholeName)
{
    if (!cacheMayRead())
        return QList<CDBFile>();
    CDatabaseLock database;
    QMutexLocker lock(&m_FilesMutex);
    if (!checkCondition(!spaceIDs.isEmpty(), "!spaceIDs.isEmpty()", __LINE__)
        || !checkCondition(!path.isEmpty(), "!path.isEmpty()", __LINE__))
        return QList<CDBFile>();
    return storeSearchResult(
        CDBAPI().listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(spaceIDs, CDBAPI::RC_Files, true, true, path,
            recursive, true, false, true, false, true, namePattern, nameMatchLocation(wholeName), Qt::CaseInsensitive,
            CDBGlobal::LIMIT_None, 0),
        database);
}

QList<CDBFile> CGuiItemCache::listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
    const CSpacePathKey& key, const QString& namePattern, bool recursive, bool wholeName)
{
    if (!checkCacheKey(key, __LINE__))
        return QList<CDBFile>();
    return listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
        keySpaceIDs(key), keyFolderPath(key), namePattern, recursive, wholeName);
}

QList<CDBFile> CGuiItemCache::listFilesWithUnconfirmedVersionsOrDelayedUploads(const QList<unsigned int>& spaceIDs,
    const QString& path, const QString& namePattern, const QString& fileFlagCombinationList, bool recursive,
    bool wholeName)
{
    if (!cacheMayRead())
        return QList<CDBFile>();
    // Asked before the locks: the transfer manager takes its own mutex. A
    // manager that does not exist (yet, or any more) holds no uploads, and
    // asking must not create it.
    bool delayed = false;
    QList<QByteArray> heldBack;
    if (CTransferManager::exists() && !CTransferManager::isDestroyed()) {
        if (CTransferManager* manager = CTransferManager::instance()) {
            delayed = manager->hasDelayedBlobsInTransferOut(
                spaceIDs, QSet<CTransferTypes::Type>{CTransferTypes::DB_TRANSFEROUT_BLOB});
            heldBack = manager->blobsHeldBackForSize(spaceIDs);
        }
    }
    CDatabaseLock database;
    QMutexLocker lock(&m_FilesMutex);
    if (!checkCondition(!spaceIDs.isEmpty(), "!spaceIDs.isEmpty()", __LINE__)
        || !checkCondition(!path.isEmpty(), "!path.isEmpty()", __LINE__)
        || !checkCondition(!fileFlagCombinationList.isEmpty(), "!fileFlagCombinationList.isEmpty()", __LINE__))
        return QList<CDBFile>();
    return storeSearchResult(
        CDBAPI().listFilesWithUnconfirmedVersionsOrDelayedUploads(spaceIDs, path, fileFlagCombinationList, delayed,
            recursive, true, namePattern, nameMatchLocation(wholeName), Qt::CaseInsensitive, CDBGlobal::LIMIT_None,
            heldBack),
        database);
}

QList<CDBFile> CGuiItemCache::listFilesWithUnconfirmedVersionsOrDelayedUploads(const CSpacePathKey& key,
    const QString& namePattern, const QString& fileFlagCombinationList, bool recursive, bool wholeName)
{
    if (!checkCacheKey(key, __LINE__)
        || !checkCondition(!fileFlagCombinationList.isEmpty(), "!fileFlagCombinationList.isEmpty()", __LINE__))
        return QList<CDBFile>();
    return listFilesWithUnconfirmedVersionsOrDelayedUploads(
        keySpaceIDs(key), keyFolderPath(key), namePattern, fileFlagCombinationList, recursive, wholeName);
}

// ---- Inboxes ----------------------------------------------------------------------------------

bool CGuiItemCache::inboxMatchesDir(const CDBInbox& inbox, const CDBFile& inboxDir)
{
    if (!checkCondition(
            inbox.getSpaceID() == inboxDir.getSpaceID(), "inbox.getSpaceID() == inboxDir.getSpaceID()", __LINE__))
        return false;
    if (!checkCondition(inboxDir.isDirectory(), "inboxDir.isDirectory()", __LINE__))
        return false;
    checkCondition(!inboxDir.isTrashed(), "!inboxDir.isTrashed()", __LINE__);
    const CPath inboxPath = CSpacePathKey(inboxDir).getPath();
    return checkCondition(inboxPath == CPath(inbox.getPath()), "inboxPath == CPath(inbox.getPath())", __LINE__);
}

CDBInbox CGuiItemCache::getInbox(const CSpacePathKey& key, bool load)
{
    if (!checkCacheKey(key, __LINE__))
        return emptyInboxRecord();
    {
        QMutexLocker lock(&m_InboxesMutex);
        if (const CDBInbox* cached = m_Inboxes.object(key))
            return *cached;
    }
    if (!load || !cacheMayRead())
        return emptyInboxRecord();

    // Held until the inboxes are stored: the folder look-ups below take the
    // database lock again as its holder while the inbox mutex is held.
    CDatabaseLock database;
    QMutexLocker lock(&m_InboxesMutex);
    const unsigned int spaceID = key.getSpaceID();
    bool ok = false;
    const QList<CDBInbox> inboxes = CDBInbox::getEntriesBySpaceID(spaceID, CDBInboxFlag::IBF_NotDeleted, &ok);
    if (!checkCondition(ok, "ok", __LINE__) || inboxes.isEmpty())
        return emptyInboxRecord();
    const QHash<unsigned int, unsigned int> dirs = CDBInbox::lookupInboxDirs(spaceID, CDBInboxFlag::IBF_NotDeleted);
    if (dirs.isEmpty())
        return emptyInboxRecord();
    ok = false;
    getFilesByIDList(dirs.values(), COptional<bool>(), &ok);
    if (!checkCondition(ok, "ok", __LINE__))
        return emptyInboxRecord();
    if (inboxes.size() > m_Inboxes.maxCost())
        m_Inboxes.setMaxCost(clampedMaximum(qint64(inboxes.size()) + c_ItemCacheMargin));
    for (const CDBInbox& inbox : inboxes)
        storeInbox(inbox, getFile(dirs.value(inbox.getID(), 0), false));
    if (const CDBInbox* cached = m_Inboxes.object(key))
        return *cached;
    return emptyInboxRecord();
}

void CGuiItemCache::storeInbox(const CDBInbox& inbox, const CDBFile& inboxDir)
{
    if (!inboxMatchesDir(inbox, inboxDir))
        return;
    m_Inboxes.insert(CSpacePathKey(inboxDir), new CDBInbox(inbox), 1);
}

void CGuiItemCache::maybeStoreInbox(const CDBInbox& inbox, const CDBFile& inboxDir)
{
    // The inbox shows in its folder's entry, in the listing of the folder's
    // parent.
    tellObservers([&inbox](AItemCacheObserver* observer) { observer->spaceChanged(inbox.getSpaceID()); });
    if (!inboxMatchesDir(inbox, inboxDir))
        return;
    QMutexLocker lock(&m_InboxesMutex);
    if (m_Inboxes.contains(CSpacePathKey(inboxDir)))
        storeInbox(inbox, inboxDir);
}

void CGuiItemCache::invalidateInbox(const CDBInbox& inbox, const CDBFile& inboxDir)
{
    tellObservers([&inbox](AItemCacheObserver* observer) { observer->spaceChanged(inbox.getSpaceID()); });
    if (!(inboxDir == emptyFileRecord())) {
        if (!inboxMatchesDir(inbox, inboxDir))
            return;
        QMutexLocker lock(&m_InboxesMutex);
        m_Inboxes.remove(CSpacePathKey(inboxDir));
        return;
    }
    // Without the folder the inbox alone names the path; whether the folder
    // is in the trash is unknown, so both keys go.
    QMutexLocker lock(&m_InboxesMutex);
    m_Inboxes.remove(CSpacePathKey(inbox.getSpaceID(), CPath(inbox.getPath()), true));
    m_Inboxes.remove(CSpacePathKey(inbox.getSpaceID(), CPath(inbox.getPath()), false));
}

void CGuiItemCache::invalidateInbox(const CSpacePathKey& key)
{
    tellObservers([&key](AItemCacheObserver* observer) { observer->spaceChanged(key.getSpaceID()); });
    QMutexLocker lock(&m_InboxesMutex);
    m_Inboxes.remove(key);
}

// ---- Package contents -------------------------------------------------------------------------

QVector<unsigned int> CGuiItemCache::loadPackage(const QByteArray& resourceID)
{
    const CPackageContent content = CDBAPI().getVersionIDsByResourceID(resourceID);
    if (content.second.isEmpty())
        return QVector<unsigned int>();
    m_Packages.insert(resourceID, new CPackageContent(content), 1);
    return content.second;
}

QVector<unsigned int> CGuiItemCache::getVersionsInPackage(const QByteArray& resourceID, bool load)
{
    // No package is named by nothing; versions without a blob have no ID.
    if (resourceID.isEmpty())
        return QVector<unsigned int>();
    {
        QMutexLocker lock(&m_PackagesMutex);
        if (const CPackageContent* cached = m_Packages.object(resourceID))
            return cached->second;
    }
    if (!load)
        return QVector<unsigned int>();
    CDatabaseLock database;
    QMutexLocker lock(&m_PackagesMutex);
    return loadPackage(resourceID);
}

QSet<QByteArray> CGuiItemCache::getResourceIDsForSinglePackages(unsigned int spaceID)
{
    CDatabaseLock database;
    QMutexLocker lock(&m_PackagesMutex);
    const QSet<QByteArray> resourceIDs = CDBAPI().getResourceIDsBySpaceID(spaceID);
    if (resourceIDs.size() > m_Packages.maxCost())
        m_Packages.setMaxCost(resourceIDs.size());
    QSet<QByteArray> single;
    for (const QByteArray& resourceID : resourceIDs) {
        if (resourceID.isEmpty())
            continue;
        const CPackageContent* cached = m_Packages.object(resourceID);
        const QVector<unsigned int> versions = cached ? cached->second : loadPackage(resourceID);
        if (versions.size() == 1)
            single.insert(resourceID);
    }
    return single;
}

void CGuiItemCache::invalidatePackageContent(const QByteArray& resourceID)
{
    QMutexLocker lock(&m_PackagesMutex);
    m_Packages.remove(resourceID);
}

void CGuiItemCache::invalidatePackageContentCache()
{
    QMutexLocker lock(&m_PackagesMutex);
    m_Packages.clear();
}

// ---- Observers --------------------------------------------------------------------------------

void CGuiItemCache::addObserver(AItemCacheObserver* observer)
{
    CItemCacheObservers& observers = itemCacheObservers();
    QMutexLocker lock(&observers.m_Mutex);
    if (observer && !observers.m_List.contains(observer))
        observers.m_List.append(observer);
}

void CGuiItemCache::removeObserver(AItemCacheObserver* observer)
{
    CItemCacheObservers& observers = itemCacheObservers();
    QMutexLocker lock(&observers.m_Mutex);
    observers.m_List.removeAll(observer);
}
