// A Space task that keeps offline-available files: scheduled without delay
// it goes to the OFAVA queue instead of ASAP.
#pragma once

#include "core/CSpaceTask.h"

class CSpaceOfflineAvailableTask : public CSpaceTask
{
public:
    using CSpaceTask::schedule;
    // 0: as scheduleAsap(false); later: the SCHED queue.
    void schedule(quint64 ms) override;
    void scheduleAsap(bool front) override;

protected:
    CSpaceOfflineAvailableTask(Task type, quint32 spaceId, const QString& name, const QString& description,
                               qint64 expiry);
};
