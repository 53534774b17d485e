// The statements through which the record classes of files, versions,
// snapshots, the activity log and inboxes load and store their rows.
// Every value from outside is bound; only code constants and numbers are
// written into the texts.
#include "db/CDBAPI.h"

#include "db/CDBFlags.h"
#include "db/CDBStatement.h"
#include "kernel/CGlobal.h"
#include "misc/CStringHelper.h"

#include <QVariant>
#include <QVariantList>

namespace {

using CDBStatement::idCondition;
using CDBStatement::orEmpty;
using CDBStatement::runPlain;
using CDBStatement::runPrepared;

// Sets id to the new row's ID when the insert ran and changed exactly one
// row; a failure to read the ID leaves it at 0 without changing the result.
bool runInsert(const QString& statement, const QVariantList& values, unsigned int& id)
{
    id = 0;
    CDBQuery query = CDBStatement::bound(statement, values);
    if (!query.isPrepared() || !query.execute() || !query.checkRows(CDBQuery::One))
        return false;
    query.getLastInsertID(id);
    return true;
}

} // namespace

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

bool CDBAPI::updateLogRemoteID(unsigned int logID, unsigned long long remoteID)
{
    return CDBStatement::exec(QStringLiteral("UPDATE tbl_log SET RemoteID = ? WHERE ID = ?"),
                              {static_cast<qulonglong>(remoteID), logID});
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
    return runPlain(statement);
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
    // The hashes are bound, so that the statement is prepared once per
    // number of them rather than once per activity entry.
    QVariantList values{spaceID};
    QStringList marks;
    for (const unsigned int hash : hashes) {
        values.append(hash);
        marks.append(QStringLiteral("?"));
    }
    return runPrepared(QStringLiteral("SELECT * FROM tbl_logdetail WHERE SpaceID = ? AND DetailHash IN (%1)")
                           .arg(marks.join(QStringLiteral(", "))),
                       values);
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
