#include "RecordNeighbours.h"

#include "core/CActivities.h"
#include "core/CNotificationManager.h"
#include "core/CSpaceManager.h"

#include <QStringList>

CDBLogType::LogCategories CRecordNeighbours::s_DesktopCategories = CDBLogType::LC_All;
CDBLogType::LogCategories CRecordNeighbours::s_ImmediateEmailCategories = CDBLogType::LC_All;
CDBLogType::LogCategories CRecordNeighbours::s_DailyEmailCategories = CDBLogType::LC_All;
QSet<unsigned int> CRecordNeighbours::s_SilentSpaces;
QList<QPair<unsigned int, long long>> CRecordNeighbours::s_ChangedActivityRanges;
QHash<const CSpace*, CTestSpaceState> CRecordNeighbours::s_Spaces;
QHash<unsigned int, QByteArray> CRecordNeighbours::s_SpaceGlobalIDs;

void CRecordNeighbours::reset()
{
    s_DesktopCategories = CDBLogType::LC_All;
    s_ImmediateEmailCategories = CDBLogType::LC_All;
    s_DailyEmailCategories = CDBLogType::LC_All;
    s_SilentSpaces.clear();
    s_ChangedActivityRanges.clear();
    s_Spaces.clear();
    s_SpaceGlobalIDs.clear();
}

void CRecordNeighbours::setSpace(const CSpace* space, const CTestSpaceState& state) { s_Spaces.insert(space, state); }

CTestSpaceState CRecordNeighbours::spaceState(const CSpace* space) { return s_Spaces.value(space); }

void CRecordNeighbours::setSpaceGlobalID(unsigned int spaceID, const QByteArray& globalID)
{
    s_SpaceGlobalIDs.insert(spaceID, globalID);
}

// ---- The Space ----------------------------------------------------------------

unsigned int CSpace::getSpaceID() const { return CRecordNeighbours::spaceState(this).spaceID; }

CSpace::Mode CSpace::getMode() const { return CRecordNeighbours::spaceState(this).mode; }

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getLogPosition(QString text) const
{
    if (!CRecordNeighbours::spaceState(this).knownProtocol)
        return QSharedPointer<ATransferProtocol::CLogPos>();
    const QStringList parts = text.split(QLatin1Char(':'));
    const qint64 page = parts.value(0).toLongLong();
    const qint64 offset = parts.value(1).toLongLong();
    return QSharedPointer<ATransferProtocol::CLogPos>::create(page, offset);
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getPointInTimeRecoveryLogPosition(CTransferTypes::Type) const
{
    return getLogPosition(CRecordNeighbours::spaceState(this).recoveryPosition);
}

// ---- The Space manager ----------------------------------------------------------

CSpaceManager* CSpaceManager::instance()
{
    static CSpaceManager manager;
    return &manager;
}

QByteArray CSpaceManager::getGlobalIDForSpace(unsigned int spaceID, bool* found) const
{
    const bool known = CRecordNeighbours::s_SpaceGlobalIDs.contains(spaceID);
    if (found)
        *found = known;
    return CRecordNeighbours::s_SpaceGlobalIDs.value(spaceID);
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
    const int phase = CRecordNeighbours::spaceState(space).phase;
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
