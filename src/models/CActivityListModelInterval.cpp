// The day interval the activity list shows: its defaults, the rules of the
// two setters, the roll-over at midnight, the UTC days a fetch covers and
// the short text that names the interval.
#include "models/CActivityListModel.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CFormatsLocale.h"

#include <QCoreApplication>

int CActivityListModel::viewIntervalDays()
{
    const CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    return settings ? int(settings->getSettingAsInt(CSetting::ActivityViewInterval)) : 7;
}

QDateTime CActivityListModel::intervalStart(const QDate& today, int days)
{
    return QDateTime(today.addDays(-days), QTime(0, 0), Qt::LocalTime);
}

void CActivityListModel::resetActivityViewInterval()
{
    const QDateTime now = currentDateTime();
    const QDateTime start = intervalStart(now.date(), viewIntervalDays());
    if (start != m_MinActivityViewDateTime) {
        m_MinActivityViewDateTime = start;
        emit minActivityViewDateTimeChanged(start);
    }
    if (now != m_MaxActivityViewDateTime) {
        m_MaxActivityViewDateTime = now;
        emit maxActivityViewDateTimeChanged(now);
    }
}

void CActivityListModel::setMinActivityViewDateTime(const QDateTime& dt)
{
    if (!dt.isValid()) {
        klPrintAssert("dt.isValid()", __FILE__, __LINE__);
        return;
    }
    const QDateTime local = dt.toLocalTime();
    if (local == m_MinActivityViewDateTime)
        return;
    m_MinActivityViewDateTime = local;
    refreshOpenedActivities();
    emit minActivityViewDateTimeChanged(local);
}

void CActivityListModel::setMaxActivityViewDateTime(const QDateTime& dt)
{
    if (!dt.isValid()) {
        klPrintAssert("dt.isValid()", __FILE__, __LINE__);
        return;
    }
    // A day chosen as the end is shown whole; today up to now.
    QDateTime local = dt.toLocalTime();
    const QDateTime now = currentDateTime();
    local.setTime(local.date() == now.date() ? now.time() : QTime(23, 59, 59, 999));
    if (local == m_MaxActivityViewDateTime)
        return;
    m_MaxActivityViewDateTime = local;
    refreshOpenedActivities();
    emit maxActivityViewDateTimeChanged(local);
}

void CActivityListModel::refreshOpenedActivities()
{
    const qint64 first = m_MinActivityViewDateTime.toUTC().date().toJulianDay();
    const qint64 last = m_MaxActivityViewDateTime.toUTC().date().toJulianDay();
    for (auto it = m_OpenActivities.begin(); it != m_OpenActivities.end();) {
        const qint64 day = it.value().getJulianDay();
        if (day < first || day > last)
            it = m_OpenActivities.erase(it);
        else
            ++it;
    }
}

JulianDayRange CActivityListModel::getFetchRange(CActivityFetchKey::ActivityFetchMode fetchMode, uint spaceID) const
{
    if (fetchMode != CActivityFetchKey::SingleSpaceUnViewedFetch)
        return {m_MinActivityViewDateTime.toUTC().date().toJulianDay(),
                m_MaxActivityViewDateTime.toUTC().date().toJulianDay()};
    QDateTime lastViewTime;
    bool found = false;
    if (spaceID != 0 && CSpaceManager::exists() && !CSpaceManager::isDestroyed()) {
        const CSpaceUnlockingPointer space(
            CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__));
        if (space) {
            lastViewTime = space->getLastViewTime();
            found = true;
        }
    }
    if (!found) {
        klPrintAssert("space", __FILE__, __LINE__);
        return {0, 0};
    }
    return {lastViewTime.toUTC().date().toJulianDay(), currentDateTime().toUTC().date().toJulianDay()};
}

void CActivityListModel::onCurrentDateChanged(QDate old)
{
    const QDateTime now = currentDateTime();
    const int days = viewIntervalDays();
    QDateTime newMin = m_MinActivityViewDateTime;
    QDateTime newMax = m_MaxActivityViewDateTime;
    if (m_MaxActivityViewDateTime.date() == old || now < m_MaxActivityViewDateTime)
        newMax = now;
    if (m_MinActivityViewDateTime < now) {
        // An interval of the default length moves along with the calendar;
        // one the user chose stays where it is.
        if (m_MinActivityViewDateTime.date().daysTo(m_MaxActivityViewDateTime.date()) == days)
            newMin = qMax(intervalStart(now.date(), days), m_MinActivityDateTime);
    } else {
        newMin = QDateTime(now.date(), QTime(0, 0), Qt::LocalTime);
    }
    if (!(newMin < newMax)) {
        klPrintAssert("false", __FILE__, __LINE__);
        newMin = intervalStart(now.date(), days);
        newMax = now;
    }
    m_OpenActivities.clear();
    clear();
    setMinActivityViewDateTime(newMin);
    setMaxActivityViewDateTime(newMax);
    refreshThrottled();
}

// The date as the interval text shows it: the word for today for the
// clock's today, whatever the system's date.
static QString activityIntervalDateText(const QDate& date, const QDate& today)
{
    if (date == today)
        return QCoreApplication::translate("CDateTimeHelper", "today");
    return CFormatsLocale::locale().toString(date,
                                             CDateTimeHelper::getDateFormatString(QLocale::ShortFormat, false, false));
}

QString CActivityListModel::activityDateIntervalString() const
{
    const QDate today = currentDateTime().date();
    const QDate minDate = m_MinActivityViewDateTime.date();
    const QDate maxDate = m_MaxActivityViewDateTime.date();
    const CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    QString tint = settings ? settings->getSettingAsString(CSetting::TintColor) : QString();
    if (tint.isEmpty())
        tint = QStringLiteral("ffffff");
    if (maxDate == today && minDate.year() == maxDate.year() && minDate.month() == maxDate.month())
        return tr("Last <font color='#%1'>%n</font> day(s)", nullptr, int(minDate.daysTo(maxDate))).arg(tint);
    return QStringLiteral("<font color='#%1'>%2</font> - <font color='#%1'>%3</font>")
        .arg(tint, activityIntervalDateText(minDate, today), activityIntervalDateText(maxDate, today));
}
