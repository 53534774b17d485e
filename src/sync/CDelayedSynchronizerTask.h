// Retries the incoming events that the synchroniser task parked with the
// Space's delayed-event manager: group by group in ascending group ID and,
// within a group, in the order they were parked. An event that now succeeds
// leaves the store and frees its groups; the first one of a group that still
// cannot be applied ends that group, so the events behind it keep waiting in
// order. Shares the synchroniser task's gate and constructor.
#pragma once

#include "sync/CSynchronizerTask.h"

class CDelayedSynchronizerTask : public CSynchronizerTask
{
public:
    explicit CDelayedSynchronizerTask(quint32 spaceID);

    void performTask() override;
    bool isRunnable(bool checkExpiry, bool inPerform) override;
    // Only the types the delayed-event manager can park.
    bool checkEvent(const CEvent& ev) const override;
};
