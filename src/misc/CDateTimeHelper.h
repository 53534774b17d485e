// Dates and times as the user interface shows them, in the formats' locale
// (the language shown, see CFormatsLocale): its formats without seconds and
// milliseconds, "today" for today's date, texts for month counts, and the
// counting intervals of inbox limits.
// All static; the class is a QObject so that QML can call the invokables.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QMutex>
#include <QTime>

class CDateTimeHelper : public QObject
{
    Q_OBJECT

public:
    // Stored in the database: any number may come back.
    enum DateInterval : int {
        Infinite = 0,
        Day = 1,
        Week = 2,
        Month = 3,
        Quarter = 4,
        HalfYear = 5,
        Year = 6,
    };
    Q_ENUM(DateInterval)

    enum DateUnit {
        Days = 1,
        Months = 2,
        Years = 4,
    };
    Q_DECLARE_FLAGS(DateUnits, DateUnit)
    Q_FLAG(DateUnits)

    explicit CDateTimeHelper(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    Q_INVOKABLE static QString dateIntervalAsString(CDateTimeHelper::DateInterval interval);
    // "1 year(s) 2 month(s)" and the like; only Months and Years matter.
    Q_INVOKABLE static QString monthsAsString(quint32 months, CDateTimeHelper::DateUnits units, int fieldWidth = 0,
                                              char format = 'f', int precision = 1,
                                              QChar fillChar = QLatin1Char(' '));

    // Whether both dates lie in one interval of the kind (the same calendar
    // day, ISO week, month, quarter, half year or year).
    static bool isValidInterval(const QDate& d1, const QDate& d2, DateInterval interval);

    // The formats' locale's formats with seconds and milliseconds cut unless
    // kept; computed once per key and cached until the language changes.
    static QString getDateTimeFormatString(QLocale::FormatType type, bool keepSeconds, bool keepMilliseconds);
    static QString getTimeFormatString(QLocale::FormatType type, bool keepSeconds, bool keepMilliseconds);
    static QString getDateFormatString(QLocale::FormatType type, bool keepSeconds, bool keepMilliseconds);

    // The short time without seconds, cached per minute of the day (and
    // made again when the language changes).
    static QString timeToGuiString(const QTime& time);
    // "today <time>" for today, else the short date-time without seconds.
    static QString dateTimeToGuiString(const QDateTime& dateTime);
    // "today" for today, else the date in the given format.
    static QString dateToGuiString(const QDate& date, QLocale::FormatType type);

    // A Qt date/time format without its seconds ("s", "ss" and a colon
    // before them) and milliseconds ("z" to "zzz" and a dot or colon
    // before them) unless kept.
    static QString cutFormatString(QString format, bool keepSeconds, bool keepMilliseconds);

private:
    static int keyForFormat(QLocale::FormatType type, bool keepSeconds, bool keepMilliseconds);
    // Under s_Mutex: the formats' locale, with the caches emptied when it
    // differs from the one they were made in.
    static QLocale lockedFormatsLocale();
    // Under s_Mutex.
    static QString cachedFormat(const QLocale& locale, QHash<int, QString>& cache, QLocale::FormatType type,
                                bool keepSeconds, bool keepMilliseconds,
                                QString (QLocale::*localeFormat)(QLocale::FormatType) const);

    // Guards the four caches and the locale they were made in.
    static QMutex s_Mutex;
    static QLocale s_CachedFor;
    static QHash<int, QString> s_DateTimeFormatStrings;
    static QHash<int, QString> s_TimeFormatStrings;
    static QHash<int, QString> s_DateFormatStrings;
    static QHash<int, QString> s_TimeStrings;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CDateTimeHelper::DateUnits)
