// A Space task that scans the Space's folder: scheduled without delay it
// goes to the SCANA queue instead of ASAP.
#pragma once

#include "core/CSpaceTask.h"

class CSpaceScanTask : public CSpaceTask
{
public:
    using CSpaceTask::schedule;
    // 0: as scheduleAsap(false); later: the SCHED queue.
    void schedule(quint64 ms) override;
    void scheduleAsap(bool front) override;

protected:
    CSpaceScanTask(Task type, quint32 spaceId, const QString& name, const QString& description, qint64 expiry);
};
