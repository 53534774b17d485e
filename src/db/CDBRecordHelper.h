// What the record classes share beyond the record template: the pieces of
// their one-line text forms, and the stored times with the date-times given
// to their setters.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QString>

namespace CDBRecordHelper {

// "dd.MM.yyyy hh:mm:ss:zzz"; a null date-time gives an empty text.
QString dateTime(const QDateTime& time);
// The Latin-1 text up to the first zero byte.
QString globalID(const QByteArray& id);
// Lower-case hexadecimal of the bytes after upper-casing them as Latin-1.
QString digest(const QByteArray& bytes);
// Writes a record's text form to a debug stream without quotes and leaves
// the stream without automatic spaces.
QDebug write(QDebug debug, const QString& text);

// A time is stored as milliseconds since 1970 UTC in a double, 0 meaning
// none. A record keeps beside it the date-time given to its setter and
// returns that one as given (its UTC or local kind included) until the number
// changes; otherwise the date-time is computed from the number on each read.
// No read writes, so copies that share data may be read on several threads at
// once.
enum ZeroTime { ZeroIsEpoch, ZeroIsNull };
QDateTime readTime(double ms, const QDateTime& given, ZeroTime zero);
void setTime(double& ms, QDateTime& given, const QDateTime& time);
// A different number drops the given date-time; the same one keeps it.
void setTimeDouble(double& ms, QDateTime& given, double value);

} // namespace CDBRecordHelper
