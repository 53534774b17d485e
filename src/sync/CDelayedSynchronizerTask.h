// Applies a Space's postponed incoming events once they can be applied.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "sync/CSynchronizerTask.h"

class CDelayedSynchronizerTask : public CSynchronizerTask
{
public:
    explicit CDelayedSynchronizerTask(quint32 spaceID);

    void performTask() override;
};
