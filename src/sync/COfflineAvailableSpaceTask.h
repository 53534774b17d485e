// Keeps the files of a Space that are to be available offline in the local cache.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceOfflineAvailableTask.h"

class COfflineAvailableSpaceTask : public CSpaceOfflineAvailableTask
{
public:
    explicit COfflineAvailableSpaceTask(quint32 spaceID);

    void performTask() override;
};
