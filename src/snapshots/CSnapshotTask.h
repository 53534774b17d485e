// Makes and loads a Space's snapshots.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

class CSnapshotTask : public CSpaceTask
{
public:
    explicit CSnapshotTask(quint32 spaceID);

    void performTask() override;
};
