// Polls a Space's log on its server when the host-server protocol v3 is not in use.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

class CLogPollerTask : public CSpaceTask
{
public:
    explicit CLogPollerTask(quint32 spaceID);

    void performTask() override;
};
