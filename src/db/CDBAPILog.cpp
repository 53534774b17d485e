// The activity log: marks and flags of entries, the shared and remote
// entries of Spaces, and the reads of the activity feed (pages by time or
// ID, notifications, counts since the last view, and the search).
#include "db/CDBAPI.h"

#include "db/CDBLogMeta.h"
#include "db/CDBStatement.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QDate>

using CDBStatement::exec;
using CDBStatement::numbers;
using CDBStatement::run;
using CDBStatement::runPlain;

namespace {

const unsigned int kAllLogFlags = 63;

// A Space's shared entries: neither local nor remote.
QString sharedEntryFlags()
{
    return CDBLogFlags().flagCombinationString(0, CDBLogFlags::LF_Local | CDBLogFlags::LF_Remote, kAllLogFlags, true,
                                               QStringLiteral(","));
}

QString remoteEntryFlags()
{
    return CDBLogFlags().flagCombinationString(CDBLogFlags::LF_Remote, CDBLogFlags::LF_Local, kAllLogFlags, true,
                                               QStringLiteral(","));
}

// Entries whose three notifications are all done.
QString notifiedEntryFlags()
{
    return CDBLogFlags().flagCombinationString(CDBLogFlags::LF_NotificationShown |
                                                   CDBLogFlags::LF_ImmediateNotificationEmailSent |
                                                   CDBLogFlags::LF_DailyNotificationEmailSent,
                                               0, kAllLogFlags, false, QStringLiteral(","));
}

QString typeNumbers(const QSet<CDBLogType::LogType>& types)
{
    QList<int> values;
    for (CDBLogType::LogType type : types)
        values.append(static_cast<int>(type));
    std::sort(values.begin(), values.end());
    return numbers(values);
}

// "l.Type IN (...)" for the included types without the excluded ones, or
// "l.Type NOT IN (...)" with only excluded ones; empty with neither.
QString typeFilter(const QSet<CDBLogType::LogType>& included, const QSet<CDBLogType::LogType>& excluded)
{
    if (!included.isEmpty())
        return QStringLiteral("l.Type IN (%1)").arg(typeNumbers(included - excluded));
    if (!excluded.isEmpty())
        return QStringLiteral("l.Type NOT IN (%1)").arg(typeNumbers(excluded));
    return QString();
}

QString where(const QStringList& conditions)
{
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE %1").arg(conditions.join(QStringLiteral(" AND ")));
}

// Runs prepared when anything is bound, as text otherwise.
CDBQuery runMaybePrepared(const QString& statement, const QVariantList& values)
{
    return values.isEmpty() ? runPlain(statement) : run(statement, values);
}

// Runs "SELECT l.* FROM tbl_log l" with the conditions, ordered by ID (but
// for a limit of 1) and limited.
CDBQuery runEntryPage(const QStringList& conditions, QVariantList values, bool ascending, CDBGlobal::Limit limit)
{
    QString statement = QStringLiteral("SELECT l.* FROM tbl_log l") + where(conditions);
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY l.ID %1").arg(ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    if (limit > 0) {
        statement += QStringLiteral(" LIMIT ?");
        values.append(static_cast<int>(limit));
    }
    return runMaybePrepared(statement, values);
}

} // namespace

// ---- Entries, details and metas -------------------------------------------------

bool CDBAPI::deleteLog(unsigned int id)
{
    return deleteRowsByID(QStringLiteral("tbl_log"), QStringLiteral("ID"), id, QString());
}

bool CDBAPI::updateLogSynchronized(unsigned int id, long long date, unsigned int time)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_log SET Flags = Flags | %1, Date = ?, Time = ? "
                                                         "WHERE ID = ? OR ParentLogID = ?")
                                              .arg(unsigned(CDBLogFlags::LF_Synchronized)),
                                          &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, static_cast<qlonglong>(date));
    query.bindValue(1, time);
    query.bindValue(2, id);
    query.bindValue(3, id);
    if (!query.execute())
        return false;
    query.checkRows(CDBQuery::OneOrMore);
    return true;
}

bool CDBAPI::setLogFlagByIDs(const QList<unsigned int>& ids, CDBLogFlags::LogFlag flag, bool on)
{
    return exec(QStringLiteral("UPDATE tbl_log SET Flags = %1 WHERE ID IN (%2) AND %3")
                    .arg(on ? QStringLiteral("(Flags | ?)") : QStringLiteral("(Flags & ~?)"), numbers(ids),
                         on ? QStringLiteral("(Flags & ?) = 0") : QStringLiteral("(Flags & ?) != 0")),
                {unsigned(flag), unsigned(flag)});
}

bool CDBAPI::setLogFlagByTypes(const QSet<CDBLogType::LogType>& types, CDBLogFlags::LogFlag flag, bool on)
{
    return exec(QStringLiteral("UPDATE tbl_log SET Flags = %1 WHERE Type IN (%2) AND %3")
                    .arg(on ? QStringLiteral("(Flags | ?)") : QStringLiteral("(Flags & ~?)"), typeNumbers(types),
                         on ? QStringLiteral("(Flags & ?) = 0") : QStringLiteral("(Flags & ?) != 0")),
                {unsigned(flag), unsigned(flag)});
}

CDBQuery CDBAPI::getLogDetailsByLogIDs(const QList<unsigned int>& ids)
{
    return getLogOrLogDetailsByIDs(ids, false, true);
}

CDBQuery CDBAPI::getNonLocalNonRemoteLogBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                                   unsigned int lastSeenID)
{
    return getRowsByIDsAsc(QStringLiteral("tbl_log"), QStringLiteral("SpaceID"), spaceIDs,
                           QStringLiteral("Flags IN (%1)").arg(sharedEntryFlags()), limit, lastSeenID);
}

CDBQuery CDBAPI::getLogDetailsBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                         unsigned int lastSeenID)
{
    return getRowsByIDsAsc(QStringLiteral("tbl_logdetail"), QStringLiteral("SpaceID"), spaceIDs, QString(), limit,
                           lastSeenID);
}

CDBQuery CDBAPI::getNonLocalNonRemoteLogMetaBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                                       unsigned int lastSeenID)
{
    QString statement = QStringLiteral("SELECT lm.* FROM tbl_logmeta lm LEFT JOIN tbl_log l ON l.ID = lm.LogID WHERE "
                                       "l.SpaceID %1 AND l.Flags IN (%2)")
                            .arg(CDBStatement::idCondition(spaceIDs), sharedEntryFlags());
    QVariantList values;
    if (spaceIDs.size() == 1)
        values.append(spaceIDs.first());
    if (lastSeenID != 0) {
        statement += QStringLiteral(" AND lm.ID > ?");
        values.append(lastSeenID);
    }
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY lm.ID ASC");
    if (limit > 0) {
        statement += QStringLiteral(" LIMIT ?");
        values.append(static_cast<int>(limit));
    }
    return runMaybePrepared(statement, values);
}

bool CDBAPI::deleteSharedLogBySpaceID(unsigned int spaceID)
{
    const QString shared = sharedEntryFlags();
    return exec(QStringLiteral("DELETE FROM tbl_logmeta WHERE LogID IN "
                               "(SELECT ID FROM tbl_log WHERE SpaceID = ? AND Flags IN (%1))")
                    .arg(shared),
                {spaceID}) &&
           exec(QStringLiteral("DELETE FROM tbl_log WHERE SpaceID = ? AND Flags IN (%1)").arg(shared), {spaceID}) &&
           exec(QStringLiteral("DELETE FROM tbl_logdetail WHERE SpaceID = ? AND ID NOT IN "
                               "(SELECT DetailID1 FROM tbl_log WHERE DetailID1 IS NOT NULL "
                               "UNION SELECT DetailID2 FROM tbl_log WHERE DetailID2 IS NOT NULL "
                               "UNION SELECT DetailID3 FROM tbl_log WHERE DetailID3 IS NOT NULL "
                               "UNION SELECT DetailID4 FROM tbl_log WHERE DetailID4 IS NOT NULL)"),
                {spaceID});
}

QSet<unsigned long long> CDBAPI::getAllRemoteLogIDs(unsigned int spaceID, bool* ok)
{
    if (ok)
        *ok = false;
    QSet<unsigned long long> ids;
    CDBQuery query = run(
        QStringLiteral("SELECT RemoteID FROM tbl_log WHERE SpaceID = ? AND Flags IN (%1)").arg(remoteEntryFlags()),
        {spaceID});
    if (!query.isActive()) {
        klPrintAssert("(*ok)", __FILE__, __LINE__);
        return ids;
    }
    if (ok)
        *ok = true;
    ids.reserve(qMax(0, query.getRows()));
    while (query.next())
        ids.insert(query.valueAsULongLong(QStringLiteral("RemoteID"), nullptr, true));
    return ids;
}

// ---- Activity feed --------------------------------------------------------------

CDBQuery CDBAPI::getLogAndDetailsOrderedByTimestamp(long long fromDate, long long toDate, unsigned int spaceID,
                                                    CDBGlobal::Limit limit, long long lastDate,
                                                    unsigned int lastTime, unsigned int lastID)
{
    if (!fromDate || !toDate) {
        klPrintAssert("(fromDate && toDate)", __FILE__, __LINE__);
        return CDBQuery();
    }
    QString statement =
        QStringLiteral("SELECT l.*, d1.DetailHash AS DetailHash1, d1.Detail as Detail1, d2.DetailHash AS "
                       "DetailHash2, d2.Detail as Detail2, d3.DetailHash AS DetailHash3, d3.Detail as Detail3, "
                       "d4.DetailHash AS DetailHash4, d4.Detail as Detail4 FROM tbl_log l LEFT OUTER JOIN "
                       "tbl_logdetail d1 ON d1.ID = l.DetailID1 LEFT OUTER JOIN tbl_logdetail d2 ON d2.ID = "
                       "l.DetailID2 LEFT OUTER JOIN tbl_logdetail d3 ON d3.ID = l.DetailID3 LEFT OUTER JOIN "
                       "tbl_logdetail d4 ON d4.ID = l.DetailID4  WHERE (l.Date BETWEEN ? AND ?) AND (l.SpaceID = ?) "
                       "AND (l.Date > ? OR (l.Date = ? AND l.Time > ?) OR (l.Date = ? AND l.Time = ? AND l.ID > ?)) "
                       "ORDER BY l.Date ASC, l.Time ASC, l.ID ASC");
    const qlonglong last = lastDate;
    QVariantList values{qlonglong(fromDate), qlonglong(toDate), spaceID, last, last, lastTime, last, lastTime, lastID};
    if (limit > 0) {
        statement += QStringLiteral(" LIMIT ?");
        values.append(static_cast<int>(limit));
    }
    return run(statement, values);
}

CDBQuery CDBAPI::getLog(long long fromDate, long long toDate, const QSet<unsigned int>& spaceIDs,
                        const QSet<CDBLogType::LogType>& leftOutTypes, bool ascending, CDBGlobal::Limit limit,
                        unsigned int lastID, bool fewAfterLastID)
{
    QStringList conditions;
    QVariantList values;
    // A unary plus keeps SQLite from taking a column's index, which would
    // walk every entry of the Space or day, and leaves it the ID range.
    const QString byID = fewAfterLastID && lastID != 0 ? QStringLiteral("+") : QString();
    if (fromDate && toDate) {
        conditions.append(QStringLiteral(" %1l.Date BETWEEN ? AND ?").arg(byID));
        values << qlonglong(fromDate) << qlonglong(toDate);
    }
    if (!spaceIDs.isEmpty())
        conditions.append(QStringLiteral(" %1l.SpaceID IN (%2)").arg(byID, numbers(spaceIDs)));
    if (!leftOutTypes.isEmpty())
        conditions.append(QStringLiteral("%1l.Type NOT IN (%2)").arg(byID, typeNumbers(leftOutTypes)));
    if (lastID != 0) {
        conditions.append(QStringLiteral(" l.ID %1 ?").arg(ascending ? QStringLiteral(">") : QStringLiteral("<")));
        values.append(lastID);
    }
    return runEntryPage(conditions, values, ascending, limit);
}

CDBQuery CDBAPI::getLogForNotifications(long long fromDate, long long toDate, const QSet<unsigned int>& spaceIDs,
                                        const QSet<CDBLogType::LogType>& includedTypes,
                                        const QSet<CDBLogType::LogType>& excludedTypes, bool ascending,
                                        CDBGlobal::Limit limit, unsigned int lastID)
{
    QStringList conditions;
    QVariantList values;
    if (!spaceIDs.isEmpty())
        conditions.append(QStringLiteral("SpaceID IN (%1)").arg(numbers(spaceIDs)));
    conditions.append(QStringLiteral("NOT l.Flags IN (%1)").arg(notifiedEntryFlags()));
    const QString types = typeFilter(includedTypes, excludedTypes);
    if (!types.isEmpty())
        conditions.append(types);
    if (fromDate && toDate) {
        conditions.append(QStringLiteral("l.Date BETWEEN ? AND ?"));
        values << qlonglong(fromDate) << qlonglong(toDate);
    }
    if (lastID != 0) {
        conditions.append(QStringLiteral("l.ID %1 ?").arg(ascending ? QStringLiteral(">") : QStringLiteral("<")));
        values.append(lastID);
    }
    return runEntryPage(conditions, values, ascending, limit);
}

QMap<QPair<unsigned int, CDBLogType::LogType>, QPair<unsigned int, QDateTime>>
CDBAPI::getLogCountsSinceLastViewTime(const QSet<unsigned int>& spaceIDs,
                                      const QSet<CDBLogType::LogType>& leftOutTypes, unsigned int afterLogID,
                                      unsigned int throughLogID)
{
    // Between two IDs only the key's range is read: "+" keeps the indexes
    // of the other columns out, and the entries lead the join, so that a
    // few new entries cost the same after a long unviewed log.
    const bool range = afterLogID != 0;
    const QString l = range ? QStringLiteral("+l.") : QStringLiteral("l.");
    QString statement = QStringLiteral("SELECT COUNT(*) AS Num, l.SpaceID, l.Type, MAX(((l.Date - 2440588) * 86400000 "
                                       "+ l.Time)) AS RecentTimeStamp FROM tbl_log l");
    QStringList conditions;
    QVariantList values;
    if (!spaceIDs.isEmpty()) {
        statement += range ? QStringLiteral(" CROSS JOIN tbl_space s") : QStringLiteral(", tbl_space s");
        conditions.append(QStringLiteral("s.ID = %1SpaceID AND s.ID IN (%2)").arg(l, numbers(spaceIDs)));
        conditions.append(QStringLiteral("(%1Date >= ((s.LastViewTime / 86400000) + 2440587)) AND (((l.Date - "
                                         "2440588) * 86400000 + l.Time) >= s.LastViewTime)")
                              .arg(l));
    } else {
        // Milliseconds: keep all 64 bits.
        const CSettings* settings = CSettings::instance();
        const qint64 viewTime = settings ? settings->getSettingAsInt(CSetting::LastActivityViewTime) : 0;
        const QDateTime view = QDateTime::fromMSecsSinceEpoch(viewTime, Qt::UTC);
        conditions.append(
            QStringLiteral("(%1Date >= ?) AND (((l.Date - 2440588) * 86400000 + l.Time) >= ?)").arg(l));
        values << qlonglong(view.date().toJulianDay()) << double(viewTime);
    }
    if (range) {
        conditions.append(QStringLiteral("l.ID > ?"));
        values.append(afterLogID);
    }
    if (throughLogID != 0) {
        conditions.append(QStringLiteral("l.ID <= ?"));
        values.append(throughLogID);
    }
    if (!leftOutTypes.isEmpty())
        conditions.append(QStringLiteral("%1Type NOT IN (%2)").arg(l, typeNumbers(leftOutTypes)));
    statement += QStringLiteral(" WHERE %1 GROUP BY l.SpaceID, l.Type").arg(conditions.join(QStringLiteral(" AND ")));

    QMap<QPair<unsigned int, CDBLogType::LogType>, QPair<unsigned int, QDateTime>> counts;
    CDBQuery query = runMaybePrepared(statement, values);
    if (!query.isActive()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return counts;
    }
    while (query.next()) {
        const double recent = query.valueAsDouble(QStringLiteral("RecentTimeStamp"), nullptr, true);
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(recent), Qt::UTC);
        const auto type =
            static_cast<CDBLogType::LogType>(query.valueAsUInt(QStringLiteral("Type"), nullptr, true));
        counts.insert(qMakePair(query.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true), type),
                      qMakePair(query.valueAsUInt(QStringLiteral("Num"), nullptr, true), time));
    }
    return counts;
}

unsigned int CDBAPI::getLastLogID(bool* ok)
{
    CDBQuery query = runPlain(QStringLiteral("SELECT MAX(ID) FROM tbl_log"));
    const bool read = query.isActive() && query.next();
    if (ok)
        *ok = read;
    return read ? query.valueAsUInt(0, nullptr, true) : 0;
}

qint64 CDBAPI::getLogRowCount(unsigned int afterLogID, unsigned int throughLogID, bool* ok)
{
    QStringList conditions;
    QVariantList values;
    if (afterLogID != 0) {
        conditions.append(QStringLiteral("ID > ?"));
        values.append(afterLogID);
    }
    if (throughLogID != 0) {
        conditions.append(QStringLiteral("ID <= ?"));
        values.append(throughLogID);
    }
    CDBQuery query = runMaybePrepared(QStringLiteral("SELECT COUNT(*) FROM tbl_log%1").arg(where(conditions)), values);
    const bool read = query.isActive() && query.next();
    if (ok)
        *ok = read;
    return read ? query.valueAsLongLong(0, nullptr, true) : 0;
}

QMap<unsigned int, double> CDBAPI::getSpaceLastViewTimes(const QSet<unsigned int>& spaceIDs, bool* ok)
{
    QMap<unsigned int, double> times;
    if (ok)
        *ok = true;
    if (spaceIDs.isEmpty())
        return times;
    CDBQuery query =
        runPlain(QStringLiteral("SELECT ID, LastViewTime FROM tbl_space WHERE ID IN (%1)").arg(numbers(spaceIDs)));
    if (!query.isActive()) {
        if (ok)
            *ok = false;
        return times;
    }
    while (query.next())
        times.insert(query.valueAsUInt(0, nullptr, true), query.valueAsDouble(1, nullptr, true));
    return times;
}

CDBQuery CDBAPI::getLogAndSearch(long long fromDate, long long toDate, const QSet<unsigned int>& spaceIDs,
                                 const QPair<unsigned int, bool>& addressIDFilter,
                                 const QPair<unsigned int, bool>& userIDFilter,
                                 const QPair<CDBLogMetaType::LogMetaType, unsigned long long>& logMetaFilter,
                                 const QString& pattern, CDBGlobal::Location location,
                                 Qt::CaseSensitivity caseSensitivity, const QSet<unsigned int>& searchSpaceIDs,
                                 const QSet<unsigned int>& searchUserIDs, const QSet<unsigned int>& searchAddressIDs,
                                 const QSet<CDBLogType::LogType>& filterTypes,
                                 const QSet<CDBLogType::LogType>& leftOutTypes,
                                 const QVarLengthArray<QSet<CDBLogType::LogType>, 4>& detailTypes, bool ascending,
                                 CDBGlobal::Limit limit, unsigned int lastID)
{
    const bool hasSearchIDs = !searchSpaceIDs.isEmpty() || !searchUserIDs.isEmpty() || !searchAddressIDs.isEmpty();
    const bool hasFilters =
        addressIDFilter.first || userIDFilter.first || logMetaFilter.first || !filterTypes.isEmpty();
    if (pattern.isEmpty() && !hasSearchIDs && !hasFilters) {
        klPrintAssert("!pattern.isEmpty() || !searchSpaceIDs.isEmpty() || !searchUserIDs.isEmpty() || "
                      "!searchAddressIDs.isEmpty() || addressIDFilter.first || userIDFilter.first || "
                      "logMetaFilter.first || !filterTypes.isEmpty()",
                      __FILE__, __LINE__);
        return CDBQuery();
    }

    const QString order =
        QStringLiteral(" ORDER BY %1 %2").arg(QStringLiteral("%1"), ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    const QString limitPiece = limit > 0 ? QStringLiteral(" LIMIT ?") : QString();

    // The conditions every statement shares: the page's Spaces, the date
    // range and the cursor. The searches are restricted to the page's Spaces
    // too, so hits elsewhere do not use up the search's limit.
    QStringList base;
    QVariantList baseValues;
    const QString spaceCondition =
        spaceIDs.isEmpty() ? QString() : QStringLiteral("l.SpaceID IN (%1)").arg(numbers(spaceIDs));
    if (fromDate && toDate) {
        base.append(QStringLiteral("l.Date BETWEEN ? AND ?"));
        baseValues << qlonglong(fromDate) << qlonglong(toDate);
    }
    if (lastID != 0) {
        base.append(QStringLiteral("l.ID %1 ?").arg(ascending ? QStringLiteral(">") : QStringLiteral("<")));
        baseValues.append(lastID);
    }

    QStringList filters;
    QVariantList filterValues;
    const QString types = typeFilter(filterTypes, leftOutTypes);
    if (!types.isEmpty())
        filters.append(types);
    if (addressIDFilter.first) {
        filters.append(QStringLiteral("l.AddressID %1 ?").arg(addressIDFilter.second ? QStringLiteral("=")
                                                                                     : QStringLiteral("!=")));
        filterValues.append(addressIDFilter.first);
    }
    if (userIDFilter.first) {
        filters.append(
            QStringLiteral("l.UserID %1 ?").arg(userIDFilter.second ? QStringLiteral("=") : QStringLiteral("!=")));
        filterValues.append(userIDFilter.first);
    }
    if (logMetaFilter.first) {
        filters.append(QStringLiteral("m.Type = ? AND m.Value = ?"));
        filterValues << static_cast<int>(logMetaFilter.first) << static_cast<qulonglong>(logMetaFilter.second);
    }

    // Main statement: one page of entries.
    QStringList mainConditions;
    if (!spaceCondition.isEmpty())
        mainConditions.append(spaceCondition);
    mainConditions += base;
    if (!leftOutTypes.isEmpty())
        mainConditions.append(QStringLiteral("l.Type NOT IN (%1)").arg(typeNumbers(leftOutTypes)));
    const QString mainStatement =
        QStringLiteral("SELECT l.* FROM tbl_log l") + where(mainConditions) + order.arg(QStringLiteral("l.ID")) + limitPiece;
    QVariantList values = baseValues;
    if (limit > 0)
        values.append(static_cast<int>(limit));

    const QString tables = logMetaFilter.first ? QStringLiteral("tbl_logmeta m LEFT JOIN tbl_log l ON m.LogID = l.ID")
                                               : QStringLiteral("tbl_log l");
    QStringList searches;

    // Text search: an entry is a hit when one of its searched detail texts
    // matches. Without any detail column to search there is nothing to match.
    QStringList detailColumns;
    for (int i = 0; i < detailTypes.size(); ++i) {
        if (detailTypes.at(i).isEmpty())
            continue;
        detailColumns.append(QStringLiteral("(CASE WHEN l.Type IN (%1) THEN l.DetailID%2 ELSE 0 END)")
                                 .arg(typeNumbers(detailTypes.at(i)))
                                 .arg(i + 1));
    }
    if (!pattern.isEmpty() && !detailColumns.isEmpty()) {
        QStringList conditions{QStringLiteral("d.ID IN (%1)").arg(detailColumns.join(QStringLiteral(",")))};
        if (!spaceCondition.isEmpty())
            conditions.append(spaceCondition);
        conditions += base;
        conditions += filters;
        const QString match = caseSensitivity == Qt::CaseSensitive
                                  ? QStringLiteral(" %1 %2 ? ").arg(QStringLiteral("Detail"), QStringLiteral("GLOB"))
                                  : QStringLiteral(" %1 %2 ? ESCAPE '^' ")
                                        .arg(QStringLiteral("Detail"), QStringLiteral("LIKE"));
        searches.append(QStringLiteral("SELECT l.ID AS ID FROM %1, (SELECT ID FROM tbl_logdetail WHERE %2) AS d%3")
                            .arg(tables, match, where(conditions)));
        values.append(CDBGlobal::escapeLikePattern(pattern, location, true, caseSensitivity));
        values += baseValues;
        values += filterValues;
    }

    // ID search: the entries of the search Spaces, users or addresses, or,
    // without a pattern, every entry that passes the filters.
    if (hasSearchIDs || (pattern.isEmpty() && hasFilters)) {
        QStringList conditions;
        if (!spaceCondition.isEmpty())
            conditions.append(spaceCondition);
        conditions += base;
        if (hasSearchIDs) {
            QStringList alternatives;
            if (!searchSpaceIDs.isEmpty())
                alternatives.append(QStringLiteral("l.SpaceID IN (%1)").arg(numbers(searchSpaceIDs)));
            if (!searchUserIDs.isEmpty())
                alternatives.append(QStringLiteral("l.UserID IN (%1)").arg(numbers(searchUserIDs)));
            if (!searchAddressIDs.isEmpty())
                alternatives.append(QStringLiteral("l.AddressID IN (%1)").arg(numbers(searchAddressIDs)));
            conditions.append(QStringLiteral("(%1)").arg(alternatives.join(QStringLiteral(" OR "))));
        }
        conditions += filters;
        searches.append(QStringLiteral("SELECT l.ID AS ID FROM %1%2").arg(tables, where(conditions)));
        values += baseValues;
        values += filterValues;
    }

    // One row per hit, ordered and limited like the page; no search at all
    // finds nothing.
    QString searchStatement;
    if (searches.isEmpty()) {
        searchStatement = QStringLiteral("SELECT 0 AS ID WHERE 0");
    } else {
        searchStatement = QStringLiteral("SELECT DISTINCT h.ID AS ID FROM (%1) AS h")
                              .arg(searches.join(QStringLiteral(" UNION "))) +
                          order.arg(QStringLiteral("h.ID")) + limitPiece;
        if (limit > 0)
            values.append(static_cast<int>(limit));
    }

    const QString statement = QStringLiteral("SELECT r.*, (CASE WHEN s.ID NOT NULL THEN 1 ELSE 0 END) AS Search FROM "
                                             "(%1) AS r LEFT OUTER JOIN (%2) AS s ON s.ID = r.ID")
                                  .arg(mainStatement, searchStatement);
    return runMaybePrepared(statement, values);
}
