// How a point in time is stored: milliseconds since 1970-01-01 UTC, as a
// double (REAL columns) or a 64-bit integer; 0 means no time. Times read back
// are UTC.
#pragma once

#include <QDateTime>

class CQDateTimeConverter
{
public:
    enum AllowZero { ZeroIsEpoch = 0, ZeroIsNull = 1 };

    static double convertQDateTimeToDouble(const QDateTime& time);
    static qint64 convertQDateTimeToInt64(const QDateTime& time);
    static QDateTime convertDoubleToQDateTime(const double& value, AllowZero allowZero);
    static QDateTime convertInt64ToQDateTime(unsigned long long value);
};
