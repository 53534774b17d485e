#include "RecordNeighbours.h"

#include "core/CActivities.h"
#include "core/CNotificationManager.h"
#include "core/CSpace.h"

#include <QStringList>

#include <memory>

CDBLogType::LogCategories CRecordNeighbours::s_DesktopCategories = CDBLogType::LC_All;
CDBLogType::LogCategories CRecordNeighbours::s_ImmediateEmailCategories = CDBLogType::LC_All;
CDBLogType::LogCategories CRecordNeighbours::s_DailyEmailCategories = CDBLogType::LC_All;
QSet<unsigned int> CRecordNeighbours::s_SilentSpaces;
QList<QPair<unsigned int, long long>> CRecordNeighbours::s_ChangedActivityRanges;

void CRecordNeighbours::reset()
{
    s_DesktopCategories = CDBLogType::LC_All;
    s_ImmediateEmailCategories = CDBLogType::LC_All;
    s_DailyEmailCategories = CDBLogType::LC_All;
    s_SilentSpaces.clear();
    s_ChangedActivityRanges.clear();
}

// ---- Notifications: a type's categories against the chosen ones --------------------

namespace {

bool ignoreForSpaceID(CDBLogType::LogCategories chosen, unsigned int spaceID, CDBLogType::LogType type)
{
    if (!(CDBLogType::logCategoriesByLogType(type) & chosen))
        return true;
    if (spaceID == 0)
        return false;
    return CRecordNeighbours::s_SilentSpaces.contains(spaceID);
}

bool ignoreForSpace(CDBLogType::LogCategories chosen, CSpace* space, CDBLogType::LogType type)
{
    if (!(CDBLogType::logCategoriesByLogType(type) & chosen))
        return true;
    if (!space)
        return false;
    const int phase = static_cast<int>(space->getPhase());
    return (phase >= 0 && phase <= 3) || phase == 16 || phase == 28 || phase == 29 || phase == 300;
}

// The doubles answer from the fields above; installed for the whole program
// before any test runs.
class CRecordedNotificationPolicy : public ANotificationPolicy
{
public:
    bool ignoreNotification(unsigned int spaceID, CDBLogType::LogType type) override
    {
        return ignoreForSpaceID(CRecordNeighbours::s_DesktopCategories, spaceID, type);
    }
    bool ignoreNotification(CSpace* space, CDBLogType::LogType type) override
    {
        return ignoreForSpace(CRecordNeighbours::s_DesktopCategories, space, type);
    }
    bool ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type) override
    {
        return ignoreForSpaceID(CRecordNeighbours::s_ImmediateEmailCategories, spaceID, type);
    }
    bool ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type) override
    {
        return ignoreForSpace(CRecordNeighbours::s_ImmediateEmailCategories, space, type);
    }
    bool ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type) override
    {
        return ignoreForSpaceID(CRecordNeighbours::s_DailyEmailCategories, spaceID, type);
    }
    bool ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type) override
    {
        return ignoreForSpace(CRecordNeighbours::s_DailyEmailCategories, space, type);
    }
};

// ---- The activity feed ----------------------------------------------------------

class CRecordedActivityFeed : public AActivityFeed
{
public:
    void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay) override
    {
        CRecordNeighbours::s_ChangedActivityRanges.append(qMakePair(spaceID, julianDay));
    }
};

const bool s_NeighboursInstalled = [] {
    CNotificationPolicyService::install(std::make_shared<CRecordedNotificationPolicy>());
    CActivityFeedService::install(std::make_shared<CRecordedActivityFeed>());
    return true;
}();

} // namespace
