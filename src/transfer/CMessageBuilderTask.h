// Collects a Space's outgoing events into messages and queues their upload.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

class CMessageBuilderTask : public CSpaceTask
{
public:
    explicit CMessageBuilderTask(quint32 spaceID);

    void performTask() override;
};
