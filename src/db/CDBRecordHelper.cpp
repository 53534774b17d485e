#include "db/CDBRecordHelper.h"

#include "db/CQDateTimeConverter.h"

namespace CDBRecordHelper {

QString dateTime(const QDateTime& time)
{
    if (time.isNull())
        return QString(QLatin1String(""));
    return time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz"));
}

QString globalID(const QByteArray& id) { return QString::fromLatin1(id.constData()); }

QString digest(const QByteArray& bytes) { return QString::fromLatin1(bytes.toUpper().toHex()); }

QDebug write(QDebug debug, const QString& text)
{
    debug.nospace().noquote() << text;
    return debug;
}

QDateTime readTime(double ms, const QDateTime& given, ZeroTime zero)
{
    if (!given.isNull())
        return given;
    return CQDateTimeConverter::convertDoubleToQDateTime(
        ms, zero == ZeroIsNull ? CQDateTimeConverter::ZeroIsNull : CQDateTimeConverter::ZeroIsEpoch);
}

void setTime(double& ms, QDateTime& given, const QDateTime& time)
{
    given = time;
    ms = CQDateTimeConverter::convertQDateTimeToDouble(time);
}

void setTimeDouble(double& ms, QDateTime& given, double value)
{
    if (value == ms)
        return;
    ms = value;
    given = QDateTime();
}

} // namespace CDBRecordHelper
