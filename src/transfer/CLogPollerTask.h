// Polls a Space's log on its server, for Spaces that do not use the
// host-server protocol v3 (those are polled together by another task).
#pragma once

#include "core/CSpaceTask.h"

class CLogPollerTask : public CSpaceTask
{
public:
    explicit CLogPollerTask(quint32 spaceID);

    void performTask() override;
    bool isRunnable(bool checkExpiry, bool inPerform) override;
};
