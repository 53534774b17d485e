// The activity feed of all Spaces. Declared here with what the activity log
// asks of it; the feed itself comes with the activity views. Until then the
// answers go to the installed feed service, whose default does nothing (no
// feed is shown, so no range needs refreshing).
#pragma once

#include "misc/CInstalledService.h"

class AActivityFeed
{
public:
    virtual ~AActivityFeed() = default;
    virtual void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay) = 0;
};

class CNoActivityFeed : public AActivityFeed
{
public:
    void accumulateChangedActivityRange(unsigned int, long long) override {}
};

using CActivityFeedService = CInstalledService<AActivityFeed, CNoActivityFeed>;

class CActivities
{
public:
    static CActivities* instance();

    // The activities of this Space on this day (a Julian day number)
    // changed, so the feed refreshes them.
    void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay);
};
