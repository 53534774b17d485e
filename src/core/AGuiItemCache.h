// What the rest of the engine asks of the cache of items shown by the user
// interface and the local API (CGuiItemCache): the writers of file, version
// and inbox rows keep it current through this seam, and the action
// validators and the trash clean-up read through it. Tests install doubles.
#pragma once

#include "misc/CInstalledService.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QtGlobal>

class CDBFile;
class CDBInbox;
class CDBVersion;

class AGuiItemCache
{
public:
    virtual ~AGuiItemCache() = default;

    // Drops every cached item of the Space.
    virtual void invalidateSpace(quint32 spaceID) = 0;
    // Replaces the cached copy of the version when one is held.
    virtual void maybeStoreVersion(const CDBVersion&) {}
    // The same for files, lists of them, lists of versions and inboxes
    // (with their folder); records not cached are not added.
    virtual void maybeStoreFile(const CDBFile&) {}
    virtual void maybeStoreFiles(const QList<CDBFile>&) {}
    virtual void maybeStoreVersions(const QList<CDBVersion>&) {}
    virtual void maybeStoreInbox(const CDBInbox&, const CDBFile&) {}
    // Drop cached copies.
    virtual void invalidateFile(quint32 fileID) { Q_UNUSED(fileID) }
    virtual void invalidateFiles(const QList<CDBFile>&) {}
    virtual void invalidateVersion(quint32 versionID) { Q_UNUSED(versionID) }
    virtual void invalidateVersions(const QSet<unsigned int>& versionIDs) { Q_UNUSED(versionIDs) }
    virtual void invalidateInbox(const CDBInbox&, const CDBFile&) {}
    // The versions stored in that package changed (one was stored in it,
    // moved out of it or deleted).
    virtual void invalidatePackageContent(const QByteArray& resourceID) { Q_UNUSED(resourceID) }

    // Records by ID, read from the database on a miss when `load` is set;
    // the empty record when there is none.
    virtual CDBFile getFile(quint32 fileID, bool load);
    virtual CDBVersion getVersion(quint32 versionID, bool load);
    // The version in the local folder, else the current one, else the newest.
    virtual CDBVersion getRecentVersion(const CDBFile& file, bool lockAndLoad);
    // The resource IDs of the Space's version-cache packages that hold
    // exactly one version; none known without a cache.
    virtual QSet<QByteArray> getResourceIDsForSinglePackages(quint32 spaceID);
};

// The process's item cache (CGuiItemCache), asked on every call. Writers do
// not create it only to drop or refresh entries it cannot hold; once it is
// gone at exit every answer is empty.
class CProcessGuiItemCache : public AGuiItemCache
{
public:
    void invalidateSpace(quint32 spaceID) override;
    void maybeStoreVersion(const CDBVersion& version) override;
    void maybeStoreFile(const CDBFile& file) override;
    void maybeStoreFiles(const QList<CDBFile>& files) override;
    void maybeStoreVersions(const QList<CDBVersion>& versions) override;
    void maybeStoreInbox(const CDBInbox& inbox, const CDBFile& inboxDir) override;
    void invalidateFile(quint32 fileID) override;
    void invalidateFiles(const QList<CDBFile>& files) override;
    void invalidateVersion(quint32 versionID) override;
    void invalidateVersions(const QSet<unsigned int>& versionIDs) override;
    void invalidateInbox(const CDBInbox& inbox, const CDBFile& inboxDir) override;
    void invalidatePackageContent(const QByteArray& resourceID) override;
    CDBFile getFile(quint32 fileID, bool load) override;
    CDBVersion getVersion(quint32 versionID, bool load) override;
    CDBVersion getRecentVersion(const CDBFile& file, bool lockAndLoad) override;
    QSet<QByteArray> getResourceIDsForSinglePackages(quint32 spaceID) override;
};

using CGuiItemCacheService = CInstalledService<AGuiItemCache, CProcessGuiItemCache>;
