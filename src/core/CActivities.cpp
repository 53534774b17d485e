#include "core/CActivities.h"

CActivities* CActivities::instance()
{
    static CActivities activities;
    return &activities;
}

void CActivities::accumulateChangedActivityRange(unsigned int spaceID, long long julianDay)
{
    CActivityFeedService::current()->accumulateChangedActivityRange(spaceID, julianDay);
}
