// Compares a Space's folder with the database and records what changed.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceScanTask.h"

class CScannerTask : public CSpaceScanTask
{
public:
    explicit CScannerTask(quint32 spaceID);

    void performTask() override;
};
