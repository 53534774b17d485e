#include "misc/CDateTimeHelper.h"

#include "kernel/CGlobal.h"
#include "misc/CFormatsLocale.h"

#include <QCoreApplication>
#include <QRegularExpression>

QMutex CDateTimeHelper::s_Mutex;
QHash<int, QString> CDateTimeHelper::s_DateTimeFormatStrings;
QHash<int, QString> CDateTimeHelper::s_TimeFormatStrings;
QHash<int, QString> CDateTimeHelper::s_DateFormatStrings;
QHash<int, QString> CDateTimeHelper::s_TimeStrings;
QLocale CDateTimeHelper::s_CachedFor = QLocale::c();

QString CDateTimeHelper::dateIntervalAsString(CDateTimeHelper::DateInterval interval)
{
    switch (interval) {
    case Infinite:
        return QCoreApplication::translate("CDateTimeHelper", "in Total");
    case Day:
        return QCoreApplication::translate("CDateTimeHelper", "per Day");
    case Week:
        return QCoreApplication::translate("CDateTimeHelper", "per Week");
    case Month:
        return QCoreApplication::translate("CDateTimeHelper", "per Month");
    case Quarter:
        return QCoreApplication::translate("CDateTimeHelper", "per Quarter");
    case HalfYear:
        return QCoreApplication::translate("CDateTimeHelper", "per HalfYear");
    case Year:
        return QCoreApplication::translate("CDateTimeHelper", "per Year");
    }
    KL_ASSERT(false);
    return QString();
}

QString CDateTimeHelper::monthsAsString(quint32 months, CDateTimeHelper::DateUnits units, int fieldWidth,
                                        char format, int precision, QChar fillChar)
{
    const char* const monthPattern = "%L1 month(s)";
    const char* const yearPattern = "%L1 year(s)";
    // "%L1" gets the number written in the formats' locale, not in Qt's
    // default one.
    const QLocale locale = CFormatsLocale::locale();
    auto text = [&locale, fillChar](const char* pattern, quint32 n, double value, int width, char form, int digits) {
        return QCoreApplication::translate("CDateTimeHelper", pattern, nullptr, int(n))
            .arg(locale.toString(value, form, digits), width, fillChar);
    };

    if (!units.testFlag(Years))
        return text(monthPattern, months, double(months), 0, format, 0);

    const quint32 years = months / 12;
    const quint32 rest = months % 12;
    if (units.testFlag(Months) && rest != 0) {
        QStringList parts;
        if (years != 0)
            parts << text(yearPattern, years, double(years), fieldWidth, 'f', 0);
        parts << text(monthPattern, rest, double(rest), fieldWidth, format, 0);
        return parts.join(QLatin1Char(' '));
    }
    if (rest == 0)
        return text(yearPattern, years, double(years), fieldWidth, format, 0);
    return text(yearPattern, years, double(months) / 12.0, fieldWidth, format, precision);
}

bool CDateTimeHelper::isValidInterval(const QDate& d1, const QDate& d2, DateInterval interval)
{
    KL_ASSERT(d1.isValid() && d2.isValid());
    if (!d1.isValid() || !d2.isValid())
        return false;
    switch (interval) {
    case Infinite:
        return true;
    case Day:
        return d1 == d2;
    case Week: {
        int year1 = 0;
        int year2 = 0;
        const int week1 = d1.weekNumber(&year1);
        const int week2 = d2.weekNumber(&year2);
        return week1 == week2 && year1 == year2;
    }
    case Month:
        return d1.year() == d2.year() && d1.month() == d2.month();
    case Quarter:
        return d1.year() == d2.year() && (d1.month() - 1) / 3 == (d2.month() - 1) / 3;
    case HalfYear:
        return d1.year() == d2.year() && (d1.month() - 1) / 6 == (d2.month() - 1) / 6;
    case Year:
        return d1.year() == d2.year();
    }
    return false;
}

int CDateTimeHelper::keyForFormat(QLocale::FormatType type, bool keepSeconds, bool keepMilliseconds)
{
    return int(type) * 4 + (keepSeconds ? 2 : 0) + (keepMilliseconds ? 1 : 0);
}

QString CDateTimeHelper::cutFormatString(QString format, bool keepSeconds, bool keepMilliseconds)
{
    // Applied to the whole text, quoted literals included.
    static const QRegularExpression seconds(QStringLiteral("(:{0,1}s{1,2})"));
    static const QRegularExpression milliseconds(QStringLiteral("((\\.|:){0,1}z{1,3})"));
    if (!keepSeconds)
        format.remove(seconds);
    if (!keepMilliseconds)
        format.remove(milliseconds);
    return format;
}

QLocale CDateTimeHelper::lockedFormatsLocale()
{
    // The caches hold the formats and texts of one locale, the one of the
    // language shown: a change of language forgets them all, the times of
    // today included.
    const QLocale locale = CFormatsLocale::locale();
    if (locale != s_CachedFor) {
        s_CachedFor = locale;
        s_DateTimeFormatStrings.clear();
        s_TimeFormatStrings.clear();
        s_DateFormatStrings.clear();
        s_TimeStrings.clear();
    }
    return locale;
}

QString CDateTimeHelper::cachedFormat(const QLocale& locale, QHash<int, QString>& cache, QLocale::FormatType type,
                                      bool keepSeconds, bool keepMilliseconds,
                                      QString (QLocale::*localeFormat)(QLocale::FormatType) const)
{
    const int key = keyForFormat(type, keepSeconds, keepMilliseconds);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    const QString format = cutFormatString((locale.*localeFormat)(type), keepSeconds, keepMilliseconds);
    cache.insert(key, format);
    return format;
}

QString CDateTimeHelper::getDateTimeFormatString(QLocale::FormatType type, bool keepSeconds, bool keepMilliseconds)
{
    QMutexLocker lock(&s_Mutex);
    return cachedFormat(lockedFormatsLocale(), s_DateTimeFormatStrings, type, keepSeconds, keepMilliseconds,
                        &QLocale::dateTimeFormat);
}

QString CDateTimeHelper::getTimeFormatString(QLocale::FormatType type, bool keepSeconds, bool keepMilliseconds)
{
    QMutexLocker lock(&s_Mutex);
    return cachedFormat(lockedFormatsLocale(), s_TimeFormatStrings, type, keepSeconds, keepMilliseconds,
                        &QLocale::timeFormat);
}

QString CDateTimeHelper::getDateFormatString(QLocale::FormatType type, bool keepSeconds, bool keepMilliseconds)
{
    QMutexLocker lock(&s_Mutex);
    return cachedFormat(lockedFormatsLocale(), s_DateFormatStrings, type, keepSeconds, keepMilliseconds,
                        &QLocale::dateFormat);
}

QString CDateTimeHelper::timeToGuiString(const QTime& time)
{
    QMutexLocker lock(&s_Mutex);
    const QLocale locale = lockedFormatsLocale();
    const int minute = time.isValid() ? time.msecsSinceStartOfDay() / 60000 : 0;
    auto it = s_TimeStrings.constFind(minute);
    if (it != s_TimeStrings.constEnd())
        return it.value();
    const QString text =
        locale.toString(time, cachedFormat(locale, s_TimeFormatStrings, QLocale::ShortFormat, false, false,
                                           &QLocale::timeFormat));
    s_TimeStrings.insert(minute, text);
    return text;
}

QString CDateTimeHelper::dateTimeToGuiString(const QDateTime& dateTime)
{
    if (dateTime.date() == QDate::currentDate())
        return QCoreApplication::translate("CDateTimeHelper", "today %1").arg(timeToGuiString(dateTime.time()));
    QMutexLocker lock(&s_Mutex);
    const QLocale locale = lockedFormatsLocale();
    return locale.toString(dateTime, cachedFormat(locale, s_DateTimeFormatStrings, QLocale::ShortFormat, false, false,
                                                  &QLocale::dateTimeFormat));
}

QString CDateTimeHelper::dateToGuiString(const QDate& date, QLocale::FormatType type)
{
    if (date == QDate::currentDate())
        return QCoreApplication::translate("CDateTimeHelper", "today");
    QMutexLocker lock(&s_Mutex);
    const QLocale locale = lockedFormatsLocale();
    return locale.toString(date,
                           cachedFormat(locale, s_DateFormatStrings, type, false, false, &QLocale::dateFormat));
}
