// What the Spaces ask of the cache of items shown by the user interface and
// the local API. Until it exists nothing is cached.
#pragma once

#include "misc/CInstalledService.h"

#include <QtGlobal>

class CDBVersion;

class AGuiItemCache
{
public:
    virtual ~AGuiItemCache() = default;

    // Drops every cached item of the Space.
    virtual void invalidateSpace(quint32 spaceID) = 0;
    // Replaces the cached copy of the version when one is held.
    virtual void maybeStoreVersion(const CDBVersion&) {}
};

class CNoGuiItemCache : public AGuiItemCache
{
public:
    void invalidateSpace(quint32) override {}
};

using CGuiItemCacheService = CInstalledService<AGuiItemCache, CNoGuiItemCache>;
