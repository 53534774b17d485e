// The Space manager's task that polls the logs of all Spaces using the
// host-server protocol v3, one request per host. For now it stands in its
// queue like the real one and performs nothing: the polling comes with the
// protocol.
#pragma once

#include "core/CTask.h"

class CSpaceManager;

class CMultiGetLogTask : public CTask
{
public:
    explicit CMultiGetLogTask(CSpaceManager* manager);

    void performTask() override;

private:
    CSpaceManager* m_Manager;
};
