#include "core/CActivities.h"

#include "core/CTask.h"

#include <QDateTime>

namespace {

// Times as times, numbers as numbers, anything else as text.
int compareValues(const QVariant& a, const QVariant& b)
{
    if (a.type() == QVariant::DateTime || b.type() == QVariant::DateTime) {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    bool numberA = false;
    bool numberB = false;
    const double x = a.toDouble(&numberA);
    const double y = b.toDouble(&numberB);
    if (numberA && numberB)
        return x < y ? -1 : (y < x ? 1 : 0);
    return a.toString().compare(b.toString());
}

} // namespace

CActivities* CActivities::instance()
{
    static CActivities activities;
    return &activities;
}

bool CActivities::isRunnable()
{
    return CTask::s_AppState.load() == 0;
}

void CActivities::accumulateChangedActivityRange(unsigned int spaceID, long long julianDay)
{
    CActivityFeedService::current()->accumulateChangedActivityRange(spaceID, julianDay);
}

CActivityRowsBySpace CActivities::getImmediateEmailNotifications(int categories, bool grouped)
{
    QMutexLocker lock(&m_Mutex);
    return CActivityFeedService::current()->getImmediateEmailNotifications(categories, grouped);
}

CActivityRowsBySpace CActivities::getDailyEmailNotifications(int categories, bool grouped)
{
    QMutexLocker lock(&m_Mutex);
    return CActivityFeedService::current()->getDailyEmailNotifications(categories, grouped);
}

void CActivities::initNotifications(const QSet<unsigned int>& spaceIDs)
{
    QMutexLocker lock(&m_Mutex);
    CActivityFeedService::current()->initNotifications(spaceIDs);
}

void CActivities::invalidateImmediateEmailNotificationsAndMarkAsProcessed(int categories)
{
    QMutexLocker lock(&m_Mutex);
    CActivityFeedService::current()->invalidateImmediateEmailNotificationsAndMarkAsProcessed(categories);
}

void CActivities::invalidateDailyEmailNotificationsAndMarkAsProcessed(int categories)
{
    QMutexLocker lock(&m_Mutex);
    CActivityFeedService::current()->invalidateDailyEmailNotificationsAndMarkAsProcessed(categories);
}

bool CActivities::comparator(const CActivityRow& a, const CActivityRow& b, int role, Qt::SortOrder order)
{
    const QVariant left = a.value(role);
    const QVariant right = b.value(role);
    const int sign = compareValues(left, right);
    return order == Qt::AscendingOrder ? sign < 0 : sign > 0;
}
