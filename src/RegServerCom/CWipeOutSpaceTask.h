// Removes a Space's data when the device is wiped out (task 23): once the
// Space's rows are gone (phase P_WIPEING_OUT), its version cache, offline
// cache, transfer and snapshot folders go through the guarded removal and
// the Space ends in P_WIPED_OUT. The Space folder with the user's files
// stays, disconnected. A removal that fails is tried again later.
#pragma once

#include "core/CSpaceTask.h"

class CWipeOutSpaceTask : public CSpaceTask
{
public:
    explicit CWipeOutSpaceTask(quint32 spaceID);

    void performTask() override;
};
