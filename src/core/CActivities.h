// The activity feed of all Spaces. Declared here with what the activity log
// asks of it.
#pragma once

class CActivities
{
public:
    static CActivities* instance();

    // The activities of this Space on this day (a Julian day number)
    // changed, so the feed refreshes them.
    void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay);
};
