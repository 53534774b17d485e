// Runs the message builder for a Space's log: builds messages while events
// are queued and due, then waits for the next batch.
#pragma once

#include "core/CSpaceTask.h"

class CMessageBuilderTask : public CSpaceTask
{
public:
    static constexpr quint64 s_RetryDelayMs = 30000;

    explicit CMessageBuilderTask(quint32 spaceID);

    void performTask() override;
    bool isRunnable(bool checkExpiry, bool inPerform) override;
};
