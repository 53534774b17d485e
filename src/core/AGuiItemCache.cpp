#include "core/AGuiItemCache.h"

#include "core/CGuiItemCache.h"

CDBFile AGuiItemCache::getFile(quint32, bool)
{
    return CDBFile::emptyRecord();
}

CDBVersion AGuiItemCache::getVersion(quint32, bool)
{
    return CDBVersion::emptyRecord();
}

CDBVersion AGuiItemCache::getRecentVersion(const CDBFile&, bool)
{
    return CDBVersion::emptyRecord();
}

QSet<QByteArray> AGuiItemCache::getResourceIDsForSinglePackages(quint32)
{
    // Nothing counts as single unless the database said so: a package taken
    // for single is deleted with its version.
    return QSet<QByteArray>();
}

// ---- The process's cache ------------------------------------------------------------------------

namespace {

// For writers: an entry can only be cached once the cache exists.
CGuiItemCache* existingItemCache()
{
    return CGuiItemCache::exists() && !CGuiItemCache::isDestroyed() ? CGuiItemCache::instance() : nullptr;
}

// For readers: made on first use, null once destroyed at exit.
CGuiItemCache* itemCacheMadeOnUse()
{
    return CGuiItemCache::isDestroyed() ? nullptr : CGuiItemCache::instance();
}

} // namespace

void CProcessGuiItemCache::invalidateSpace(quint32 spaceID)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->invalidateSpace(spaceID);
}

void CProcessGuiItemCache::maybeStoreVersion(const CDBVersion& version)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->maybeStoreVersion(version);
}

void CProcessGuiItemCache::maybeStoreFile(const CDBFile& file)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->maybeStoreFile(file);
}

void CProcessGuiItemCache::maybeStoreFiles(const QList<CDBFile>& files)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->maybeStoreFiles(files);
}

void CProcessGuiItemCache::maybeStoreVersions(const QList<CDBVersion>& versions)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->maybeStoreVersions(versions);
}

void CProcessGuiItemCache::maybeStoreInbox(const CDBInbox& inbox, const CDBFile& inboxDir)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->maybeStoreInbox(inbox, inboxDir);
}

void CProcessGuiItemCache::invalidateFile(quint32 fileID)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->invalidateFile(fileID);
}

void CProcessGuiItemCache::invalidateFiles(const QList<CDBFile>& files)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->invalidateFiles(files);
}

void CProcessGuiItemCache::invalidateVersion(quint32 versionID)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->invalidateVersion(versionID);
}

void CProcessGuiItemCache::invalidateVersions(const QSet<unsigned int>& versionIDs)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->invalidateVersions(versionIDs);
}

void CProcessGuiItemCache::invalidateInbox(const CDBInbox& inbox, const CDBFile& inboxDir)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->invalidateInbox(inbox, inboxDir);
}

void CProcessGuiItemCache::invalidatePackageContent(const QByteArray& resourceID)
{
    if (CGuiItemCache* cache = existingItemCache())
        cache->invalidatePackageContent(resourceID);
}

CDBFile CProcessGuiItemCache::getFile(quint32 fileID, bool load)
{
    CGuiItemCache* cache = itemCacheMadeOnUse();
    return cache ? cache->getFile(fileID, load) : CDBFile::emptyRecord();
}

CDBVersion CProcessGuiItemCache::getVersion(quint32 versionID, bool load)
{
    CGuiItemCache* cache = itemCacheMadeOnUse();
    return cache ? cache->getVersion(versionID, load) : CDBVersion::emptyRecord();
}

CDBVersion CProcessGuiItemCache::getRecentVersion(const CDBFile& file, bool lockAndLoad)
{
    CGuiItemCache* cache = itemCacheMadeOnUse();
    return cache ? cache->getRecentVersion(file, lockAndLoad) : CDBVersion::emptyRecord();
}

QSet<QByteArray> CProcessGuiItemCache::getResourceIDsForSinglePackages(quint32 spaceID)
{
    CGuiItemCache* cache = itemCacheMadeOnUse();
    return cache ? cache->getResourceIDsForSinglePackages(spaceID) : QSet<QByteArray>();
}
