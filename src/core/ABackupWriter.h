// What the Space manager asks of the backup files: write the backup of the
// host servers and Spaces again after a change it must reflect. Until the
// backup files exist there is nothing to write.
#pragma once

#include "misc/CInstalledService.h"

class ABackupWriter
{
public:
    virtual ~ABackupWriter() = default;

    // Writes the backup file of the servers and Spaces.
    virtual void backupSpacesAndServers() = 0;
};

class CNoBackupWriter : public ABackupWriter
{
public:
    void backupSpacesAndServers() override {}
};

using CBackupWriterService = CInstalledService<ABackupWriter, CNoBackupWriter>;
