// What the Spaces ask of the cache of items shown by the user interface and
// the local API. Until it exists nothing is cached.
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
    virtual void invalidateInbox(const CDBInbox&, const CDBFile&) {}
    // The resource IDs of the Space's version-cache packages that hold
    // exactly one version; without a cache, read from the database.
    virtual QSet<QByteArray> getResourceIDsForSinglePackages(quint32 spaceID);
};

class CNoGuiItemCache : public AGuiItemCache
{
public:
    void invalidateSpace(quint32) override {}
};

using CGuiItemCacheService = CInstalledService<AGuiItemCache, CNoGuiItemCache>;
