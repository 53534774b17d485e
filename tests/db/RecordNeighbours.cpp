#include "RecordNeighbours.h"

#include "core/CActivities.h"
#include "core/CNotificationManager.h"
#include "core/CSpace.h"

#include <QStringList>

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

} // namespace

bool CNotificationManager::ignoreNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return ignoreForSpaceID(CRecordNeighbours::s_DesktopCategories, spaceID, type);
}
bool CNotificationManager::ignoreNotification(CSpace* space, CDBLogType::LogType type)
{
    return ignoreForSpace(CRecordNeighbours::s_DesktopCategories, space, type);
}
bool CNotificationManager::ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return ignoreForSpaceID(CRecordNeighbours::s_ImmediateEmailCategories, spaceID, type);
}
bool CNotificationManager::ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type)
{
    return ignoreForSpace(CRecordNeighbours::s_ImmediateEmailCategories, space, type);
}
bool CNotificationManager::ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return ignoreForSpaceID(CRecordNeighbours::s_DailyEmailCategories, spaceID, type);
}
bool CNotificationManager::ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type)
{
    return ignoreForSpace(CRecordNeighbours::s_DailyEmailCategories, space, type);
}

// ---- The activity feed ----------------------------------------------------------

CActivities* CActivities::instance()
{
    static CActivities activities;
    return &activities;
}

void CActivities::accumulateChangedActivityRange(unsigned int spaceID, long long julianDay)
{
    CRecordNeighbours::s_ChangedActivityRanges.append(qMakePair(spaceID, julianDay));
}
