// What the Spaces ask of the archive manager, which keeps the version
// cache on disk. Until it exists the cache holds nothing to clean.
#pragma once

#include "misc/CInstalledService.h"

class AArchiveManager
{
public:
    virtual ~AArchiveManager() = default;

    // Schedules the clean-up of the version cache as soon as possible.
    virtual void cleanupArchive(bool userRequested, bool aggressive, bool force) = 0;
};

class CNoArchiveManager : public AArchiveManager
{
public:
    void cleanupArchive(bool, bool, bool) override {}
};

using CArchiveManagerService = CInstalledService<AArchiveManager, CNoArchiveManager>;
