// The small pieces from which the statement catalogue makes and runs its
// statements: every value from outside is bound in placeholder order, and
// only code constants and numbers are written into a text.
#pragma once

#include "db/CDBQuery.h"
#include "db/CQDateTimeConverter.h"
#include "misc/CStringHelper.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace CDBStatement {

// Prepares the statement and binds the values in order, without running
// it. A statement that cannot be prepared gives a query that is not
// prepared (isPrepared() false).
inline CDBQuery bound(const QString& statement, const QVariantList& values)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &prepared);
    if (!prepared)
        return CDBQuery();
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i), QSql::In);
    return query;
}

// Prepares the statement, binds the values in order and runs it. A
// statement that cannot be prepared gives a query that is not active.
inline CDBQuery run(const QString& statement, const QVariantList& values)
{
    CDBQuery query = bound(statement, values);
    if (query.isPrepared())
        query.execute();
    return query;
}

// The same as run(), under the name the database API's files call it by.
inline CDBQuery runPrepared(const QString& statement, const QVariantList& values) { return run(statement, values); }

// Runs a statement that holds no placeholder.
inline CDBQuery runPlain(const QString& statement)
{
    bool made = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &made);
    if (!made)
        return CDBQuery();
    query.execute();
    return query;
}

// Runs a change and tells whether it executed (a constraint violation
// counts as executed with no row changed).
inline bool exec(const QString& statement, const QVariantList& values, int* rows = nullptr,
                 bool* duplicate = nullptr)
{
    CDBQuery query = bound(statement, values);
    return query.isPrepared() && query.execute(rows, duplicate);
}

inline bool execPlain(const QString& statement, int* rows = nullptr)
{
    bool made = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &made);
    return made && query.execute(rows);
}

// A null argument bound as an empty value, so that it finds (or stores) an
// empty column value instead of NULL.
inline QVariant orEmpty(const QByteArray& bytes) { return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes); }
inline QVariant orEmpty(const QString& text)
{
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}
// An empty text bound as NULL.
inline QVariant nullIfEmpty(const QString& text) { return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text); }

// The stored form of a time: milliseconds since 1970 UTC, 0.0 for none.
inline QVariant time(const QDateTime& time) { return CQDateTimeConverter::convertQDateTimeToDouble(time); }
// As time(), but a null date-time binds NULL.
inline QVariant timeOrNull(const QDateTime& time)
{
    return time.isNull() ? QVariant(QVariant::Double) : QVariant(CQDateTimeConverter::convertQDateTimeToDouble(time));
}

template <class Container>
QString numbers(const Container& ids)
{
    return CStringHelper::intContainerToString(ids, QStringLiteral(", "));
}

// "= ?" for exactly one ID (which the caller binds), else the list written
// into the text; an empty list matches no row.
inline QString idCondition(const QList<unsigned int>& ids)
{
    return ids.size() == 1 ? QStringLiteral("= ?") : QStringLiteral("IN (%1)").arg(numbers(ids));
}

} // namespace CDBStatement
