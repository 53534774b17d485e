// The statements through which the record classes of files, versions,
// snapshots, the activity log and inboxes load and store their rows.
// Every value from outside is bound; only code constants and numbers are
// written into the texts.
#include "db/CDBAPI.h"

#include "db/CDBFlags.h"
#include "kernel/CGlobal.h"
#include "misc/CStringHelper.h"

#include <QVariant>
#include <QVariantList>

namespace {

// Prepares the statement, binds the values in placeholder order and runs it.
// A statement that cannot be prepared gives a query that is not active.
CDBQuery runPrepared(const QString& statement, const QVariantList& values)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &prepared);
    if (!prepared)
        return CDBQuery();
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i), QSql::In);
    query.execute();
    return query;
}

CDBQuery runUnprepared(const QString& statement)
{
    bool made = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &made);
    if (!made)
        return CDBQuery();
    query.execute();
    return query;
}

// A null argument is bound as an empty value, so it finds empty column
// values instead of nothing.
QVariant orEmpty(const QByteArray& bytes) { return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes); }
QVariant orEmpty(const QString& text) { return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text); }

QString idList(const QList<unsigned int>& ids)
{
    return CStringHelper::intContainerToString(ids, QStringLiteral(", "));
}

// "= ?" for exactly one ID, else the inlined list (an empty list matches
// nothing).
QString idCondition(const QList<unsigned int>& ids)
{
    return ids.size() == 1 ? QStringLiteral("= ?") : QStringLiteral("IN (%1)").arg(idList(ids));
}

QString versionConditionClause(CDBVersion::FilterCondition condition, bool joinClauses)
{
    switch (condition) {
    case CDBVersion::OnlyCurrent:
        return joinClauses ? QStringLiteral(" AND f.ID = v.FileID AND v.ID = f.CurrentVersionID")
                           : QStringLiteral(" AND v.ID = f.CurrentVersionID");
    case CDBVersion::NotCurrent:
        return joinClauses ? QStringLiteral(" AND f.ID = v.FileID AND v.ID != f.CurrentVersionID")
                           : QStringLiteral(" AND v.ID != f.CurrentVersionID");
    case CDBVersion::OnlyConfirmed:
        return QStringLiteral(" AND v.VersionNo > 0");
    case CDBVersion::OnlyUnconfirmed:
        return QStringLiteral(" AND v.VersionNo = 0");
    case CDBVersion::NoCondition:
        break;
    }
    return QString();
}

// Sets id to the new row's ID when the insert ran and changed exactly one
// row; a failure to read the ID leaves it at 0 without changing the result.
bool runInsert(const QString& statement, const QVariantList& values, unsigned int& id)
{
    id = 0;
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &prepared);
    if (!prepared)
        return false;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i), QSql::In);
    if (!query.execute() || !query.checkRows(CDBQuery::One))
        return false;
    query.getLastInsertID(id);
    return true;
}

} // namespace

// ---- Generic rows ---------------------------------------------------------------------

CDBQuery CDBAPI::getRowsByIDsAsc(const QString& table, const QString& column, const QList<unsigned int>& ids,
                                 const QString& condition, CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    QString statement = QStringLiteral("SELECT * FROM %1 WHERE %2 %3 ").arg(table, column, idCondition(ids));
    if (!condition.isEmpty())
        statement += QStringLiteral(" AND %1").arg(condition);
    if (lastSeenID != 0)
        statement += QStringLiteral(" AND ID > ?");
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY ID ASC");
    if (limit != CDBGlobal::LIMIT_None)
        statement += QStringLiteral(" LIMIT ?");

    QVariantList values;
    if (ids.size() == 1)
        values.append(ids.first());
    if (lastSeenID != 0)
        values.append(lastSeenID);
    if (limit != CDBGlobal::LIMIT_None)
        values.append(static_cast<int>(limit));
    return values.isEmpty() ? runUnprepared(statement) : runPrepared(statement, values);
}

// ---- Files ------------------------------------------------------------------------------

CDBQuery CDBAPI::getFile(unsigned int spaceID, const QString& path, const QString& name, const QString& flagFilter)
{
    return runPrepared(
        QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ? AND Flags IN (%1)")
            .arg(flagFilter),
        {spaceID, orEmpty(path), orEmpty(name)});
}

CDBQuery CDBAPI::getFile(const QByteArray& globalID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_file WHERE GlobalID = ?"), {orEmpty(globalID)});
}

CDBQuery CDBAPI::getFileOfVersion(unsigned int versionID)
{
    return runPrepared(QStringLiteral("SELECT f.* FROM tbl_file f, tbl_version v WHERE f.ID = v.FileID AND v.ID = ?"),
                       {versionID});
}

CDBQuery CDBAPI::getFileOfVersion(const QByteArray& versionGlobalID)
{
    return runPrepared(
        QStringLiteral("SELECT f.* FROM tbl_file f, tbl_version v WHERE f.ID = v.FileID AND v.GlobalID = ?"),
        {orEmpty(versionGlobalID)});
}

CDBQuery CDBAPI::getFilesByResourceID(const QByteArray& resourceID)
{
    return runPrepared(
        QStringLiteral("SELECT DISTINCT f.* FROM tbl_file f, tbl_version v WHERE v.ResourceID  = ? AND f.ID = v.FileID"),
        {orEmpty(resourceID)});
}

// ---- Versions -----------------------------------------------------------------------------

CDBQuery CDBAPI::getVersion(unsigned int versionID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_version WHERE ID = ?"), {versionID});
}

CDBQuery CDBAPI::getVersion(const QByteArray& globalID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_version WHERE GlobalID = ?"), {orEmpty(globalID)});
}

CDBQuery CDBAPI::listVersions(unsigned int fileID, const QString& flagFilter, CDBVersion::FilterCondition condition,
                              bool ascending, CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    const bool joinFiles = condition == CDBVersion::OnlyCurrent || condition == CDBVersion::NotCurrent;
    QString statement = QStringLiteral("SELECT v.* FROM tbl_version v %1 WHERE v.FileID = ?")
                            .arg(joinFiles ? QStringLiteral(", tbl_file f") : QString());
    statement += versionConditionClause(condition, true);
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND v.Flags IN (%1)").arg(flagFilter);
    if (lastSeenID != 0)
        statement += QStringLiteral(" AND v.ID %1 ?").arg(ascending ? QStringLiteral(">") : QStringLiteral("<"));
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY v.ID %1").arg(ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    if (limit > 0)
        statement += QStringLiteral(" LIMIT ?");

    QVariantList values{fileID};
    if (lastSeenID != 0)
        values.append(lastSeenID);
    if (limit > 0)
        values.append(static_cast<int>(limit));
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::getFileVersionsAsc(unsigned int fileID, const QString& flagFilter,
                                    CDBVersion::FilterCondition condition, CDBGlobal::Limit limit,
                                    unsigned int lastSeenID)
{
    return listVersions(fileID, flagFilter, condition, true, limit, lastSeenID);
}

CDBQuery CDBAPI::getFileVersionsDesc(unsigned int fileID, const QString& flagFilter,
                                     CDBVersion::FilterCondition condition, CDBGlobal::Limit limit,
                                     unsigned int lastSeenID)
{
    return listVersions(fileID, flagFilter, condition, false, limit, lastSeenID);
}

CDBQuery CDBAPI::getVersionsForSpace(unsigned int spaceID, const QString& fileFlagFilter,
                                     const QString& versionFlagFilter, CDBVersion::FilterCondition condition)
{
    QString statement =
        QStringLiteral("SELECT v.* FROM tbl_version v, tbl_file f WHERE v.SpaceID = ? AND v.FileID = f.ID");
    if (!fileFlagFilter.isEmpty())
        statement += QStringLiteral(" AND f.Flags IN (%1)").arg(fileFlagFilter);
    if (!versionFlagFilter.isEmpty())
        statement += QStringLiteral(" AND v.Flags IN (%1)").arg(versionFlagFilter);
    statement += versionConditionClause(condition, false);
    return runPrepared(statement, {spaceID});
}

CDBQuery CDBAPI::getVersionsByIDList(const QList<unsigned int>& ids)
{
    return runUnprepared(QStringLiteral("SELECT * FROM tbl_version WHERE ID IN (%1)").arg(idList(ids)));
}

// ---- Snapshots -------------------------------------------------------------------------------

CDBQuery CDBAPI::getSnapshot(const QByteArray& globalID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_snapshot WHERE GlobalID = ?"), {orEmpty(globalID)});
}

CDBQuery CDBAPI::getSnapshotByResourceID(const QByteArray& resourceID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_snapshot WHERE ResourceID = ?"), {orEmpty(resourceID)});
}

CDBQuery CDBAPI::getSnapshotsForSpaceWithPhases(unsigned int spaceID, const QSet<CSnapshot::Phase>& phases)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_snapshot WHERE SpaceID = ?");
    if (!phases.isEmpty()) {
        QStringList numbers;
        for (CSnapshot::Phase phase : phases)
            numbers.append(QString::number(int(phase)));
        statement += QStringLiteral(" AND SnapshotPhase IN (%1)").arg(numbers.join(QStringLiteral(", ")));
    }
    return runPrepared(statement, {spaceID});
}

// ---- Activity log ------------------------------------------------------------------------------

bool CDBAPI::insertLog(unsigned int spaceID, unsigned int userID, unsigned int deviceID, unsigned int addressID,
                       CDBLogType::LogType type, CDBLogFlags::LogFlags flags, long long date, unsigned int time,
                       unsigned int parentLogID, unsigned int detailID1, unsigned int detailID2,
                       unsigned int detailID3, unsigned int detailID4, unsigned int& id)
{
    return runInsert(QStringLiteral("INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, "
                                    "Time, ParentLogID, DetailID1, DetailID2, DetailID3, DetailID4) VALUES (?, ?, "
                                    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {spaceID, userID, deviceID, addressID, static_cast<int>(type), unsigned(int(flags)),
                      static_cast<qlonglong>(date), time, parentLogID, detailID1, detailID2, detailID3, detailID4},
                     id);
}

bool CDBAPI::insertLogDetail(unsigned int spaceID, const QString& detail, unsigned int detailHash,
                             unsigned int& id)
{
    if (detail.isEmpty()) {
        klPrintAssert("!detail.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!detailHash) {
        klPrintAssert("detailHash", __FILE__, __LINE__);
        return false;
    }
    return runInsert(QStringLiteral("INSERT INTO tbl_logdetail (SpaceID, Detail, DetailHash) VALUES (?, ?, ?)"),
                     {spaceID, detail, detailHash}, id);
}

bool CDBAPI::insertLogMeta(unsigned int spaceID, unsigned int logID, unsigned int type, unsigned long long value,
                           unsigned int& id)
{
    return runInsert(QStringLiteral("INSERT INTO tbl_logmeta (SpaceID, LogID, Type, Value) VALUES (?, ?, ?, ?)"),
                     {spaceID, logID, type, static_cast<qulonglong>(value)}, id);
}

CDBQuery CDBAPI::getLogOrLogDetailsByIDs(const QList<unsigned int>& ids, bool allColumns, bool withDetails)
{
    QString columns = allColumns ? QStringLiteral("l.*") : QStringLiteral("l.ID");
    QString tables = QStringLiteral("tbl_log l");
    if (withDetails) {
        columns += QStringLiteral(", d1.DetailHash AS DetailHash1, d1.Detail as Detail1, d2.DetailHash AS "
                                  "DetailHash2, d2.Detail as Detail2, d3.DetailHash AS DetailHash3, d3.Detail as "
                                  "Detail3, d4.DetailHash AS DetailHash4, d4.Detail as Detail4");
        tables += QStringLiteral(" LEFT OUTER JOIN tbl_logdetail d1 ON d1.ID = l.DetailID1 LEFT OUTER JOIN "
                                 "tbl_logdetail d2 ON d2.ID = l.DetailID2 LEFT OUTER JOIN tbl_logdetail d3 ON d3.ID "
                                 "= l.DetailID3 LEFT OUTER JOIN tbl_logdetail d4 ON d4.ID = l.DetailID4 ");
    }
    QString statement = QStringLiteral("SELECT %1 FROM %2 WHERE l.ID %3").arg(columns, tables, idCondition(ids));
    if (ids.size() == 1)
        return runPrepared(statement, {ids.first()});
    statement += QStringLiteral("ORDER BY l.ID ASC");
    return runUnprepared(statement);
}

CDBQuery CDBAPI::getLogByIDs(const QList<unsigned int>& ids, bool withDetails)
{
    return getLogOrLogDetailsByIDs(ids, true, withDetails);
}

CDBQuery CDBAPI::getLogByIDOrParentID(unsigned int id)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_log WHERE ID = ? OR ParentLogID = ?"), {id, id});
}

CDBQuery CDBAPI::getLogDetailByID(unsigned int id)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_logdetail WHERE ID = ?"), {id});
}

CDBQuery CDBAPI::getLogDetailsByHashes(unsigned int spaceID, const QSet<unsigned int>& hashes)
{
    if (hashes.isEmpty()) {
        klPrintAssert("!hashes.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    return runPrepared(QStringLiteral("SELECT * FROM tbl_logdetail WHERE SpaceID = ? AND DetailHash IN (%1)")
                           .arg(CStringHelper::intContainerToString(hashes, QStringLiteral(", "))),
                       {spaceID});
}

CDBQuery CDBAPI::getLogDetailsByIDs(const QList<unsigned int>& ids)
{
    return getRowsByIDsAsc(QStringLiteral("tbl_logdetail"), QStringLiteral("ID"), ids, QString(),
                           CDBGlobal::LIMIT_None, 0);
}

CDBQuery CDBAPI::getLogMetaByID(unsigned int id)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_logmeta WHERE ID = ?"), {id});
}

CDBQuery CDBAPI::getLogMetasByLogIDs(const QList<unsigned int>& logIDs)
{
    return getRowsByIDsAsc(QStringLiteral("tbl_logmeta"), QStringLiteral("LogID"), logIDs, QString(),
                           CDBGlobal::LIMIT_None, 0);
}

// ---- Inboxes --------------------------------------------------------------------------------------

CDBQuery CDBAPI::getInboxByGlobalID(const QByteArray& globalID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_inbox WHERE GlobalID = ?"), {QVariant(globalID)});
}

CDBQuery CDBAPI::getInbox(unsigned int spaceID, const QString& path, const QString& flagFilter)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_inbox WHERE SpaceID = ? AND Path = ?");
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND Flags IN (%1)").arg(flagFilter);
    return runPrepared(statement, {spaceID, orEmpty(path)});
}

CDBQuery CDBAPI::getInboxBySpaceIDs(const QList<unsigned int>& spaceIDs, const QString& flagFilter,
                                    CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    return getRowsByIDsAsc(QStringLiteral("tbl_inbox"), QStringLiteral("SpaceID"), spaceIDs,
                           flagFilter.isEmpty() ? QString() : QStringLiteral("Flags IN (%1)").arg(flagFilter), limit,
                           lastSeenID);
}

QHash<unsigned int, unsigned int> CDBAPI::lookupInboxDirs(unsigned int spaceID, const QString& flagFilter)
{
    QString statement =
        QStringLiteral("SELECT i.ID AS InboxID, f.ID AS FileID FROM tbl_inbox i, tbl_file f WHERE i.SpaceID = ? AND "
                       "f.SpaceID = i.SpaceID AND i.Path = f.Path || f.Name || '/' AND f.Flags IN (%1)")
            .arg(CDBFileFlag().getFlagFilter(CDBFileFlag::FF_VisibleDirectoriesNotTrashed, true));
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND i.Flags IN (%1)").arg(flagFilter);
    CDBQuery query = runPrepared(statement, {spaceID});
    QHash<unsigned int, unsigned int> folders;
    if (!query.isActive())
        return folders;
    folders.reserve(qMax(0, query.getRows()));
    while (query.next()) {
        folders.insert(query.valueAsUInt(QStringLiteral("InboxID"), nullptr, true),
                       query.valueAsUInt(QStringLiteral("FileID"), nullptr, true));
    }
    return folders;
}
