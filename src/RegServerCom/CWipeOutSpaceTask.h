// Removes a Space's data when the device is wiped out.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

class CWipeOutSpaceTask : public CSpaceTask
{
public:
    explicit CWipeOutSpaceTask(quint32 spaceID);

    void performTask() override;
};
