#include "db/CQDateTimeConverter.h"

#include <cmath>
#include <limits>

double CQDateTimeConverter::convertQDateTimeToDouble(const QDateTime& time)
{
    return static_cast<double>(convertQDateTimeToInt64(time));
}

qint64 CQDateTimeConverter::convertQDateTimeToInt64(const QDateTime& time)
{
    if (time.isNull() || !time.isValid())
        return 0;
    return time.toMSecsSinceEpoch();
}

QDateTime CQDateTimeConverter::convertDoubleToQDateTime(const double& value, AllowZero allowZero)
{
    if (allowZero == ZeroIsNull && value == 0.0)
        return QDateTime();
    // Truncate toward zero; values outside the 64-bit range (or NaN, which only
    // a damaged file holds) give no time rather than undefined behaviour.
    const double truncated = std::trunc(value);
    if (!(truncated >= -9.2e18 && truncated <= 9.2e18))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(truncated), Qt::UTC);
}

QDateTime CQDateTimeConverter::convertInt64ToQDateTime(unsigned long long value)
{
    if (value == 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(value), Qt::UTC);
}
