#include "db/CDBAPI.h"

#include "app/CStartUp.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnection.h"
#include "db/CDBEventFsStatements.h"
#include "db/CDBFlags.h"
#include "db/CDBIndexTerms.h"
#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"
#include "misc/CStringHelper.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QVariantList>

#include <atomic>

namespace {

// ---- Running statements --------------------------------------------------------------------

using CDBStatement::execPlain;
using CDBStatement::idCondition;
using CDBStatement::numbers;
using CDBStatement::orEmpty;
using CDBStatement::runPlain;
using CDBStatement::runPrepared;

bool executePrepared(const QString& statement, const QVariantList& values, int* rows = nullptr,
                     bool* constraintHit = nullptr)
{
    return CDBStatement::exec(statement, values, rows, constraintHit);
}

// The unsigned numbers of the first column of every row; empty when the
// statement failed.
QList<unsigned int> uintColumn(CDBQuery query)
{
    QList<unsigned int> values;
    if (!query.isActive())
        return values;
    values.reserve(qMax(0, query.getRows()));
    while (query.next())
        values.append(query.valueAsUInt(0, nullptr, true));
    return values;
}

// " AND ID > ?", " ORDER BY ID ASC" and " LIMIT ?" as the page asks for them.
QString pagingClauses(const QString& idColumn, CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    QString text;
    if (lastSeenID != 0)
        text += QStringLiteral(" AND %1 > ?").arg(idColumn);
    if (limit != CDBGlobal::LIMIT_One)
        text += QStringLiteral(" ORDER BY %1 ASC").arg(idColumn);
    if (limit != CDBGlobal::LIMIT_None)
        text += QStringLiteral(" LIMIT ?");
    return text;
}

void appendPagingValues(QVariantList& values, CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    if (lastSeenID != 0)
        values.append(lastSeenID);
    if (limit != CDBGlobal::LIMIT_None)
        values.append(static_cast<int>(limit));
}

// ---- Names written into statements ----------------------------------------------------------

// Table name to its column names, read once from the schema definitions.
class CSchemaNames
{
public:
    bool hasTable(const QString& table)
    {
        QMutexLocker lock(&m_Mutex);
        return load() && m_Columns.contains(table);
    }
    bool hasColumn(const QString& table, const QString& column)
    {
        QMutexLocker lock(&m_Mutex);
        return load() && m_Columns.value(table).contains(column);
    }

private:
    // "CREATE TABLE IF NOT EXISTS t ( A INTEGER ..., B TEXT ..., UNIQUE (A, B) )":
    // the first word of each top-level item that is not a table constraint.
    static QSet<QString> columnsOf(const QString& create)
    {
        QSet<QString> columns;
        const int open = create.indexOf(QLatin1Char('('));
        const int close = create.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close <= open)
            return columns;
        QStringList items;
        QString item;
        int depth = 0;
        for (const QChar c : create.mid(open + 1, close - open - 1)) {
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')'))
                --depth;
            if (c == QLatin1Char(',') && depth == 0) {
                items.append(item);
                item.clear();
            } else {
                item += c;
            }
        }
        items.append(item);
        static const QStringList constraints = {QStringLiteral("UNIQUE"), QStringLiteral("PRIMARY"),
                                                QStringLiteral("CONSTRAINT"), QStringLiteral("FOREIGN"),
                                                QStringLiteral("CHECK")};
        for (const QString& text : qAsConst(items)) {
            const QString name = text.trimmed().section(QLatin1Char(' '), 0, 0);
            if (!name.isEmpty() && !constraints.contains(name.toUpper()))
                columns.insert(name);
        }
        return columns;
    }

    bool load()
    {
        if (!m_Columns.isEmpty())
            return true;
        // The definitions need a connection to know the SQL dialect; without
        // one (shutting down) every name is refused and nothing is cached.
        if (!CDBConnection::aquire(CDBConnection::QSQLITE))
            return false;
        CStartUp quiet;
        CCreateDatabase schema(&quiet);
        const QHash<QString, CDBDefinition>& tables = schema.tableDefinitions();
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            m_Columns.insert(it.key(), columnsOf(it.value().m_Sql));
        return !m_Columns.isEmpty();
    }

    QMutex m_Mutex;
    QHash<QString, QSet<QString>> m_Columns;
};

CSchemaNames& schemaNames()
{
    static CSchemaNames names;
    return names;
}

bool checkTable(const QString& table)
{
    if (CDBAPI::isSchemaTable(table))
        return true;
    klPrintAssert("CDBAPI::isSchemaTable(table)", __FILE__, __LINE__, qPrintable(table));
    return false;
}

bool checkColumn(const QString& table, const QString& column)
{
    if (!checkTable(table))
        return false;
    if (CDBAPI::isSchemaColumn(table, column))
        return true;
    klPrintAssert("CDBAPI::isSchemaColumn(table, column)", __FILE__, __LINE__, qPrintable(column));
    return false;
}

// The extra condition of the generic operations is the catalogue's own text
// of names and numbers: no literal, no placeholder, no second statement.
bool checkCondition(const QString& condition)
{
    static const QRegularExpression foreign(QStringLiteral("['\";?]|--|/\\*"));
    if (!foreign.match(condition).hasMatch())
        return true;
    klPrintAssert("isOwnCondition(condition)", __FILE__, __LINE__, qPrintable(condition));
    return false;
}

// ---- The clock ------------------------------------------------------------------------------

qint64 systemClock() { return QDateTime::currentMSecsSinceEpoch(); }

std::atomic<CDBAPI::Clock> s_Clock{&systemClock};

} // namespace

CDBAPI::~CDBAPI() = default;

// ---- Catalogue frame and generic rows ---------------------------------------------------------

CDBAPI::Clock CDBAPI::setClock(Clock clock) { return s_Clock.exchange(clock ? clock : &systemClock); }

double CDBAPI::now() { return static_cast<double>(s_Clock.load()()); }

QDateTime CDBAPI::nowDateTime() { return QDateTime::fromMSecsSinceEpoch(s_Clock.load()()); }

bool CDBAPI::isSchemaTable(const QString& table) { return schemaNames().hasTable(table); }

bool CDBAPI::isSchemaColumn(const QString& table, const QString& column)
{
    return schemaNames().hasColumn(table, column);
}

namespace {

// Row IDs are read from SQLite's own sequence table.
bool onSQLiteConnection()
{
    CDBConnection* db = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!db) {
        klPrintAssert("db", __FILE__, __LINE__);
        return false;
    }
    if (db->getType() != CDBConnection::QSQLITE) {
        klPrintAssert("db->getType() == CDBConnection::SQLITE", __FILE__, __LINE__);
        return false;
    }
    return true;
}

} // namespace

unsigned int CDBAPI::getLastID(const QString& table) const
{
    if (!onSQLiteConnection())
        return 0;
    if (!CDBTransactionGuard().isTransactionRunning())
        klPrintAssert("CDBTransactionGuard().isTransactionRunning()", __FILE__, __LINE__);
    CDBQuery query = runPrepared(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table});
    if (!query.isActive() || !query.checkRows(CDBQuery::ZeroOrOne) || !query.next())
        return 0;
    return query.valueAsUInt(QStringLiteral("seq"), nullptr, true);
}

unsigned int CDBAPI::getNextID(const QString& table) const
{
    if (!onSQLiteConnection())
        return 0;
    return getLastID(table) + 1;
}

bool CDBAPI::deleteRows(const QString& table)
{
    if (!checkTable(table))
        return false;
    return execPlain(QStringLiteral("DELETE FROM %1").arg(table));
}

bool CDBAPI::isEmpty(const QString& table)
{
    if (!checkTable(table))
        return false;
    CDBQuery query = runPlain(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table));
    return query.isActive() && query.getRows() == 0;
}

bool CDBAPI::setValueByID(unsigned int id, const QString& table, const QString& column, const QVariant& value)
{
    if (!checkColumn(table, column))
        return false;
    // "IS NOT" is the null-safe inequality: NULL replaces a value and a value
    // replaces NULL, while an equal value is still not rewritten.
    bool prepared = false;
    CDBQuery query =
        CDBQuery::mkPrepared(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = ? AND %3 IS NOT ?").arg(table, column, column),
                             &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, value, QSql::In);
    query.bindValue(1, id, QSql::In);
    query.bindValue(2, value, QSql::In);
    return query.execute() && query.checkRows(CDBQuery::ZeroOrOne);
}

CDBQuery CDBAPI::pragma(const QString& text, bool* ok)
{
    static const QRegularExpression shape(
        QStringLiteral("^[A-Za-z_]+(\\s*=\\s*(\"[A-Za-z0-9_-]+\"|[A-Za-z0-9_-]+)|\\([A-Za-z0-9_]*\\))?$"));
    if (!shape.match(text).hasMatch()) {
        klPrintAssert("isPragmaText(text)", __FILE__, __LINE__, qPrintable(text));
        if (ok)
            *ok = false;
        return CDBQuery();
    }
    CDBConnection* connection = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!connection)
        return CDBQuery();
    return connection->pragma(text, ok);
}

bool CDBAPI::deleteRowsByID(const QString& table, const QString& column, const QList<unsigned int>& ids,
                            const QString& condition)
{
    if (!checkColumn(table, column) || !checkCondition(condition))
        return false;
    QString statement = QStringLiteral("DELETE FROM %1 WHERE %2 %3").arg(table, column, idCondition(ids));
    if (!condition.isEmpty())
        statement += QStringLiteral(" AND %1").arg(condition);
    if (ids.size() == 1)
        return executePrepared(statement, {ids.first()});
    return execPlain(statement);
}

bool CDBAPI::deleteRowsByID(const QString& table, const QString& column, unsigned int id, const QString& condition)
{
    return deleteRowsByID(table, column, QList<unsigned int>{id}, condition);
}

CDBQuery CDBAPI::getRowsByIDsAsc(const QString& table, const QString& column, const QList<unsigned int>& ids,
                                 const QString& condition, CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    if (!checkColumn(table, column) || !checkCondition(condition))
        return CDBQuery();
    QString statement = QStringLiteral("SELECT * FROM %1 WHERE %2 %3 ").arg(table, column, idCondition(ids));
    if (!condition.isEmpty())
        statement += QStringLiteral(" AND %1").arg(condition);
    statement += pagingClauses(QStringLiteral("ID"), limit, lastSeenID);

    QVariantList values;
    if (ids.size() == 1)
        values.append(ids.first());
    appendPagingValues(values, limit, lastSeenID);
    return values.isEmpty() ? runPlain(statement) : runPrepared(statement, values);
}

CDBQuery CDBAPI::getRowsByIDAsc(const QString& table, const QString& column, unsigned int id,
                                const QString& condition, CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    return getRowsByIDsAsc(table, column, QList<unsigned int>{id}, condition, limit, lastSeenID);
}

bool CDBAPI::hasRowsByIDs(const QString& table, const QString& column, const QList<unsigned int>& ids)
{
    CDBQuery query = getRowsByIDsAsc(table, column, ids, QString(), CDBGlobal::LIMIT_One, 0);
    return query.next();
}

bool CDBAPI::hasRowsByID(const QString& table, const QString& column, unsigned int id)
{
    return hasRowsByIDs(table, column, QList<unsigned int>{id});
}

// ---- Event queues -------------------------------------------------------------------------------

bool CDBAPI::insertEventOut(unsigned int spaceID, const QByteArray& event, CTransferTypes::Type type)
{
    return executePrepared(QStringLiteral("INSERT INTO tbl_eventout (SpaceID, Type, Event) VALUES (?, ?, ?)"),
                           {spaceID, static_cast<int>(type), orEmpty(event)});
}

CDBQuery CDBAPI::getFirstEventOutAndMaxMessageSize(unsigned int spaceID, CTransferTypes::Type type)
{
    return runPrepared(QStringLiteral("SELECT *, SUM(length(Event)) AS Size, MIN(ID) FROM tbl_eventout WHERE "
                                      "SpaceID = ? AND Type = ?"),
                       {spaceID, static_cast<int>(type)});
}

bool CDBAPI::deleteEventOut(unsigned int spaceID, CTransferTypes::Type type, unsigned int maxID)
{
    return executePrepared(QStringLiteral("DELETE FROM tbl_eventout WHERE SpaceID = ? AND Type = ? AND ID <= ?"),
                           {spaceID, static_cast<int>(type), maxID});
}

CDBQuery CDBAPI::getAllEventOutAsc(unsigned int spaceID, CTransferTypes::Type type, unsigned int lastSeenID)
{
    return getRowsByIDAsc(QStringLiteral("tbl_eventout"), QStringLiteral("SpaceID"), spaceID,
                          QStringLiteral("Type = %1").arg(static_cast<int>(type)), CDBGlobal::LIMIT_2000, lastSeenID);
}

bool CDBAPI::insertEventIn(unsigned int spaceID, const QByteArray& event, CTransferTypes::Type type)
{
    return executePrepared(QStringLiteral("INSERT INTO tbl_eventin (SpaceID, Event, Type) VALUES (?, ?, ?)"),
                           {spaceID, QVariant(event), static_cast<int>(type)});
}

CDBQuery CDBAPI::getAllEventInAsc(unsigned int spaceID, CTransferTypes::Type type, CDBGlobal::Limit limit)
{
    const QString condition = type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? QStringLiteral("Type = 1")
                                                                             : QStringLiteral("Type = 2");
    return getRowsByIDAsc(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), spaceID, condition, limit, 0);
}

bool CDBAPI::deleteEventIn(unsigned int id)
{
    return deleteRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("ID"), id, QString());
}

bool CDBAPI::deleteEventIn(const QList<unsigned int>& ids)
{
    return deleteRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("ID"), ids, QString());
}

bool CDBAPI::insertEventDelayed(unsigned int spaceID, const QByteArray& event, unsigned int originalEventID,
                                unsigned int delayGroupID, unsigned int& id, bool* constraintHit)
{
    id = 0;
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO tbl_eventdelayed (SpaceID, Event, OriginalEventID, DelayGroupID) VALUES (?, ?, ?, ?)"),
        &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, spaceID, QSql::In);
    query.bindValue(1, orEmpty(event), QSql::In);
    query.bindValue(2, originalEventID, QSql::In);
    query.bindValue(3, delayGroupID, QSql::In);
    return query.executeAndGetLastInsertID(id, nullptr, constraintHit);
}

CDBQuery CDBAPI::getEventDelayed(unsigned int id)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_eventdelayed WHERE ID = ?"), {id});
}

CDBQuery CDBAPI::getAllEventDelayedByDelayGroupIDAsc(unsigned int spaceID, unsigned int delayGroupID,
                                                     CDBGlobal::Limit limit)
{
    if (limit > 0) {
        return runPrepared(QStringLiteral("SELECT * FROM tbl_eventdelayed WHERE SpaceID = ? AND DelayGroupID = ? "
                                          "ORDER BY ID ASC LIMIT ?"),
                           {spaceID, delayGroupID, static_cast<int>(limit)});
    }
    return runPrepared(
        QStringLiteral("SELECT * FROM tbl_eventdelayed WHERE SpaceID = ? AND DelayGroupID = ? ORDER BY ID ASC"),
        {spaceID, delayGroupID});
}

CDBQuery CDBAPI::getEventDelayedByOriginalEventIDAsc(unsigned int originalEventID)
{
    return getRowsByIDAsc(QStringLiteral("tbl_eventdelayed"), QStringLiteral("OriginalEventID"), originalEventID,
                          QString(), CDBGlobal::LIMIT_None, 0);
}

QList<unsigned int> CDBAPI::getDelayGroupIDsAsc(unsigned int spaceID)
{
    return uintColumn(runPrepared(
        QStringLiteral("SELECT DISTINCT DelayGroupID FROM tbl_eventdelayed WHERE SpaceID = ? ORDER BY DelayGroupID ASC"),
        {spaceID}));
}

QList<unsigned int> CDBAPI::getDelayGroupIDsByOriginalEventIDAsc(unsigned int originalEventID)
{
    return uintColumn(runPrepared(QStringLiteral("SELECT DISTINCT DelayGroupID FROM tbl_eventdelayed WHERE "
                                                 "OriginalEventID = ? ORDER BY DelayGroupID ASC"),
                                  {originalEventID}));
}

bool CDBAPI::deleteEventDelayedByOriginalEventID(unsigned int originalEventID)
{
    return deleteRowsByID(QStringLiteral("tbl_eventdelayed"), QStringLiteral("OriginalEventID"), originalEventID,
                          QString());
}

bool CDBAPI::deleteAllEventDelayed(unsigned int spaceID)
{
    return deleteRowsByID(QStringLiteral("tbl_eventdelayed"), QStringLiteral("SpaceID"), spaceID, QString());
}

bool CDBAPI::deleteAllEventDelayed() { return deleteRows(QStringLiteral("tbl_eventdelayed")); }

bool CDBAPI::copyAllEventDelayedToEventIn()
{
    return execPlain(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) SELECT DISTINCT "
                                            "OriginalEventID, SpaceID, Event FROM tbl_eventdelayed"));
}

bool CDBAPI::copyAllEventDelayedToEventIn(unsigned int spaceID, int* insertedRows)
{
    return executePrepared(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) SELECT DISTINCT "
                                          "OriginalEventID, SpaceID, Event FROM tbl_eventdelayed WHERE SpaceID = ?"),
                           {spaceID}, insertedRows);
}

bool CDBAPI::insertEventFs(unsigned int spaceID, const QByteArray& event, const QByteArray& md5, bool* constraintHit)
{
    return executePrepared(CDBEventFsStatements::insert(), {spaceID, orEmpty(md5), orEmpty(event)}, nullptr,
                           constraintHit);
}

bool CDBAPI::updateEventFSByEventMd5(unsigned int spaceID, const QByteArray& event, const QByteArray& md5,
                                     bool* changed)
{
    // The Space belongs to the condition: another Space may hold the same
    // file-system event under the same digest.
    if (changed)
        *changed = false;
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_eventfs SET Event = ? WHERE SpaceID = ? AND EventMD5 = ?"), &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, orEmpty(event), QSql::In);
    query.bindValue(1, spaceID, QSql::In);
    query.bindValue(2, orEmpty(md5), QSql::In);
    int rows = 0;
    if (!query.execute(&rows))
        return false;
    if (changed)
        *changed = rows > 0;
    return query.checkRows(CDBQuery::ZeroOrOne);
}

CDBQuery CDBAPI::getEventFsByEventMD5Asc(unsigned int spaceID, const QByteArray& md5)
{
    return runPrepared(QStringLiteral("SELECT * from tbl_eventfs WHERE SpaceID = ? AND EventMD5 = ? ORDER BY ID ASC"),
                       {spaceID, orEmpty(md5)});
}

CDBQuery CDBAPI::getAllEventFsAsc(unsigned int spaceID, CDBGlobal::Limit limit)
{
    return getRowsByIDAsc(QStringLiteral("tbl_eventfs"), QStringLiteral("SpaceID"), spaceID, QString(), limit, 0);
}

bool CDBAPI::deleteEventFs(const QList<unsigned int>& ids)
{
    return deleteRowsByID(QStringLiteral("tbl_eventfs"), QStringLiteral("ID"), ids, QString());
}

bool CDBAPI::deleteAllEventFs(unsigned int spaceID)
{
    return deleteRowsByID(QStringLiteral("tbl_eventfs"), QStringLiteral("SpaceID"), spaceID, QString());
}

bool CDBAPI::deleteAllEventFs() { return deleteRows(QStringLiteral("tbl_eventfs")); }

namespace {

// The queue tables in the order isEventCountZero reads them.
const QList<QPair<CDBAPI::EventTablesEnum, QString>>& eventTables()
{
    static const QList<QPair<CDBAPI::EventTablesEnum, QString>> tables = {
        {CDBAPI::EventIn, QStringLiteral("tbl_eventin")},
        {CDBAPI::EventOut, QStringLiteral("tbl_eventout")},
        {CDBAPI::EventDelayed, QStringLiteral("tbl_eventdelayed")},
        {CDBAPI::EventFs, QStringLiteral("tbl_eventfs")},
        {CDBAPI::TransferOut, QStringLiteral("tbl_transferout")},
    };
    return tables;
}

} // namespace

bool CDBAPI::isEventCountZero(unsigned int spaceID, EventTables tables)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return false;
    }
    return isEventCountZero(QList<unsigned int>{spaceID}, tables);
}

bool CDBAPI::isEventCountZero(const QList<unsigned int>& spaceIDs, EventTables tables)
{
    if (spaceIDs.isEmpty()) {
        klPrintAssert("!ids.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (tables == 0) {
        klPrintAssert("tables != 0", __FILE__, __LINE__);
        return false;
    }
    // One transaction, so no event can be queued between two of the reads.
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    bool zero = true;
    for (const auto& table : eventTables()) {
        if (tables.testFlag(table.first) && hasRowsByIDs(table.second, QStringLiteral("SpaceID"), spaceIDs)) {
            zero = false;
            break;
        }
    }
    return guard.commit() && zero;
}

bool CDBAPI::deleteEventTables(unsigned int spaceID)
{
    for (const char* table : {"tbl_eventin", "tbl_eventout", "tbl_eventfs", "tbl_eventdelayed"}) {
        if (!deleteRowsByID(QLatin1String(table), QStringLiteral("SpaceID"), spaceID, QString()))
            return false;
    }
    return true;
}

// ---- Servers and Spaces ------------------------------------------------------------------------

namespace {

// The stored phase of a Space that was left or refused.
constexpr unsigned int DeletedSpacePhase = CSpace::P_DELETED;

bool updateColumnByID(const QString& table, unsigned int id, const QString& column, const QVariant& value)
{
    if (!checkColumn(table, column))
        return false;
    return executePrepared(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = ?").arg(table, column), {value, id});
}

} // namespace

bool CDBAPI::insertServer(unsigned int& id, unsigned int registrationID, const QString& name,
                          const QByteArray& globalID, const QString& ownerName, const QByteArray& url,
                          const QDateTime& creationTime, unsigned int repositoryID, const QString& contractNumber,
                          const QString& publicKeyID, CServer::Flags flags, unsigned int logPageSize)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO tbl_server(RegistrationID, ServerName, ServerGlobalID, ServerOwnerName, ServerURL, "
                       "CreationTime, RepositoryID, ContractNumber, PublicKeyID, ServerFlags, LogPageSize ) VALUES ( "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? )"),
        &prepared);
    if (!prepared)
        return false;
    const QVariantList values = {registrationID,
                                 name,
                                 globalID,
                                 ownerName,
                                 url,
                                 CQDateTimeConverter::convertQDateTimeToDouble(creationTime),
                                 repositoryID,
                                 contractNumber,
                                 publicKeyID,
                                 static_cast<unsigned int>(flags),
                                 logPageSize};
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i), QSql::In);
    bool constraintHit = false;
    if (!query.execute(nullptr, &constraintHit))
        return false;
    // A server already stored under the global ID inserts nothing: there is
    // no new ID to report.
    if (!constraintHit && query.getLastInsertID(id))
        return true;
    id = 0;
    return false;
}

CDBQuery CDBAPI::getAllServers(unsigned int registrationID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_server WHERE RegistrationID = ?"), {registrationID});
}

CDBQuery CDBAPI::getOneServer(unsigned int id)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_server WHERE ID = ?"), {id});
}

bool CDBAPI::deleteServer(unsigned int id)
{
    return executePrepared(QStringLiteral("DELETE FROM tbl_server WHERE ID = ?"), {id});
}

bool CDBAPI::updateServerValueByteArray(unsigned int id, const QString& column, const QByteArray& value)
{
    return updateColumnByID(QStringLiteral("tbl_server"), id, column, QVariant(value));
}

bool CDBAPI::updateServerValueString(unsigned int id, const QString& column, const QString& value)
{
    return setValueByID(id, QStringLiteral("tbl_server"), column, QVariant(value));
}

CDBQuery CDBAPI::getAllSpacesAsc(unsigned int registrationID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_space WHERE RegistrationID = ? AND Phase != ? ORDER BY ID ASC"),
                       {registrationID, DeletedSpacePhase});
}

CDBQuery CDBAPI::getOneSpace(unsigned int spaceID, unsigned int registrationID)
{
    if (registrationID != 0) {
        return runPrepared(QStringLiteral("SELECT * FROM tbl_space WHERE ID = ? AND RegistrationID = ?"),
                           {spaceID, registrationID});
    }
    return runPrepared(QStringLiteral("SELECT * FROM tbl_space WHERE ID = ?"), {spaceID});
}

bool CDBAPI::updateSpacePhase(unsigned int spaceID, CSpace::Phase phase, CSpace::PhaseOptions options)
{
    unsigned int stored = 0;
    CSpace::encodePhase(phase, options, stored);
    return executePrepared(QStringLiteral("UPDATE tbl_space SET Phase = ? WHERE ID = ?"), {stored, spaceID});
}

bool CDBAPI::updateSpaceValueByteArray(unsigned int spaceID, const QString& column, const QByteArray& value)
{
    return updateColumnByID(QStringLiteral("tbl_space"), spaceID, column, QVariant(value));
}

bool CDBAPI::updateSpaceValueInt(unsigned int spaceID, const QString& column, int value)
{
    return setValueByID(spaceID, QStringLiteral("tbl_space"), column, QVariant(value));
}

bool CDBAPI::updateSpaceValueUInt(unsigned int spaceID, const QString& column, unsigned int value)
{
    return setValueByID(spaceID, QStringLiteral("tbl_space"), column, QVariant(value));
}

bool CDBAPI::updateSpaceValueUInt(unsigned int spaceID, const QString& column, unsigned long long value)
{
    return setValueByID(spaceID, QStringLiteral("tbl_space"), column, QVariant(static_cast<qulonglong>(value)));
}

bool CDBAPI::updateSpaceValueDouble(unsigned int spaceID, const QString& column, double value)
{
    return setValueByID(spaceID, QStringLiteral("tbl_space"), column, QVariant(value));
}

bool CDBAPI::updateSpaceValueString(unsigned int spaceID, const QString& column, const QString& value)
{
    return setValueByID(spaceID, QStringLiteral("tbl_space"), column, QVariant(value));
}

bool CDBAPI::updateRestoreID(unsigned int spaceID, unsigned long long restoreID)
{
    return updateSpaceValueUInt(spaceID, QStringLiteral("RestoreID"), restoreID);
}

bool CDBAPI::updateLogPosition(unsigned int spaceID, const QString& logPosition, CTransferTypes::Type type)
{
    if (type == CTransferTypes::DB_TRANSFERIN_MESSAGE)
        return updateSpaceValueString(spaceID, QStringLiteral("LogPosition"), logPosition);
    if (type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE)
        return updateSpaceValueString(spaceID, QStringLiteral("SnapshotLogPosition"), logPosition);
    klPrintAssert("(type == CTransferTypes::DB_TRANSFERIN_MESSAGE) || (type == "
                  "CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE)",
                  __FILE__, __LINE__);
    return false;
}

bool CDBAPI::removeDeletedSpace(const QByteArray& globalID)
{
    return executePrepared(QStringLiteral("DELETE FROM tbl_space WHERE GlobalID = ? AND Phase = %1").arg(DeletedSpacePhase),
                           {orEmpty(globalID)});
}

bool CDBAPI::nonDeletedSpaceGlobalIDExists(const QByteArray& globalID, bool* ok)
{
    CDBQuery query = runPrepared(
        QStringLiteral("SELECT * FROM tbl_space WHERE GlobalID = ? AND Phase != %1").arg(DeletedSpacePhase),
        {orEmpty(globalID)});
    const bool executed = query.isActive();
    if (ok)
        *ok = executed;
    if (!executed) {
        klPrintAssert("(*ok)", __FILE__, __LINE__);
        return false;
    }
    return query.next();
}

QSet<QByteArray> CDBAPI::getDeletedSpaceGlobalIDs(unsigned int registrationID)
{
    QSet<QByteArray> ids;
    CDBQuery query = runPrepared(QStringLiteral("SELECT GlobalID FROM tbl_space WHERE RegistrationID = ? AND Phase = ?"),
                                 {registrationID, DeletedSpacePhase});
    if (!query.isActive())
        return ids;
    ids.reserve(qMax(0, query.getRows()));
    while (query.next())
        ids.insert(query.valueAsByteArray(0, nullptr, true));
    return ids;
}

bool CDBAPI::insertSpace(unsigned int& id, bool& reuse, unsigned int registrationID, unsigned int hostID,
                         CSpace::Phase phase, CSpace::PhaseOptions options, CSpace::Mode mode,
                         CSpace::SpaceFlags flags, const QString& originalName, const QByteArray& url,
                         const QByteArray& globalID, const QString& spaceRoot, const QString& backupSpaceRoot,
                         const QByteArray& spaceKey, unsigned int serverVersionCount, const QByteArray& depotGlobalID,
                         unsigned int logPageSize, const QDateTime& creationTime)
{
    unsigned int stored = 0;
    CSpace::encodePhase(phase, options, stored);
    const double created = CQDateTimeConverter::convertQDateTimeToDouble(creationTime);
    const bool takeoverAllowed = reuse;
    const QString emptyLogPosition(QLatin1String(""));

    bool prepared = false;
    CDBQuery insert = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO tbl_space(RegistrationID, HostID, Phase, Mode, Flags, OriginalName, URL, GlobalID, "
                       "SpaceRoot, BackupSpaceRoot, LogPosition, SpaceKey, TransferEnabled, ServerVersionCount, "
                       "RestoreID, DepotGlobalID, LogPageSize, CreationTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?)"),
        &prepared);
    if (!prepared)
        return false;
    const QVariantList insertValues = {registrationID, hostID, stored, static_cast<int>(mode),
                                       static_cast<unsigned int>(flags), originalName, url, globalID, spaceRoot,
                                       backupSpaceRoot, emptyLogPosition, spaceKey, 1, serverVersionCount, 1,
                                       depotGlobalID, logPageSize, created};
    for (int i = 0; i < insertValues.size(); ++i)
        insert.bindValue(i, insertValues.at(i), QSql::In);
    reuse = false;
    if (!insert.execute(nullptr, &reuse))
        return false;
    if (!reuse)
        return insert.getLastInsertID(id);
    if (!takeoverAllowed)
        return true;

    prepared = false;
    CDBQuery update = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_space SET RegistrationID = ?, HostID = ?, Phase = ?, Mode = ?, Flags = ?,"
                       "OriginalName = ?, URL = ?, SpaceRoot = ?, BackupSpaceRoot = ?, LogPosition = ?, SpaceKey = ?, "
                       "TransferEnabled = ?, ServerVersionCount = ?, RestoreID = ?, DepotGlobalID = ?, LogPageSize = "
                       "?, CreationTime = ? WHERE GlobalID = ? AND Phase = %1")
            .arg(DeletedSpacePhase),
        &prepared);
    if (!prepared)
        return false;
    const QVariantList updateValues = {registrationID, hostID, stored, static_cast<int>(mode),
                                       static_cast<unsigned int>(flags), originalName, url, spaceRoot,
                                       backupSpaceRoot, emptyLogPosition, spaceKey, 1, serverVersionCount, 1,
                                       depotGlobalID, logPageSize, created, globalID};
    for (int i = 0; i < updateValues.size(); ++i)
        update.bindValue(i, updateValues.at(i), QSql::In);
    int changed = 0;
    if (!update.execute(&changed))
        return false;
    // A live Space holds the global ID: nothing was inserted nor taken over,
    // and its row must not become the caller's new Space.
    if (changed == 0)
        return false;

    CDBQuery select = runPrepared(QStringLiteral("SELECT ID FROM tbl_space WHERE GlobalID = ?"), {orEmpty(globalID)});
    if (!select.isActive() || !select.next())
        return false;
    id = select.valueAsUInt(QStringLiteral("ID"), nullptr, true);
    return true;
}

CDBQuery CDBAPI::getSpaceMetaValues(unsigned int spaceID, CDBSpaceMetaType::Type type, CDBGlobal::Limit limit,
                                    unsigned int lastSeenID)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_spacemeta WHERE SpaceID = ?");
    QVariantList values{spaceID};
    if (type != CDBSpaceMetaType::Undefined) {
        statement += QStringLiteral(" AND Type = ?");
        values.append(static_cast<int>(type));
    }
    statement += pagingClauses(QStringLiteral("ID"), limit, lastSeenID);
    appendPagingValues(values, limit, lastSeenID);
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::getSpaceMetaByName(unsigned int spaceID, const QString& name)
{
    if (name.isEmpty()) {
        klPrintAssert("!name.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    return runPrepared(QStringLiteral("SELECT * FROM tbl_spacemeta WHERE SpaceID = ? AND SpaceMetaName = ?"),
                       {spaceID, name});
}

// ---- Files and versions ------------------------------------------------------------------------

namespace {

QString fileFilter(CDBFileFlag::Filter filter) { return CDBFileFlag().getFlagFilter(filter, true); }
QString versionFilter(CDBVersionFlag::Filter filter) { return CDBVersionFlag().getFlagFilter(filter, true); }

// The clause of a version condition; with the join, conditions 1 and 2 also
// join the version to its file.
QString versionConditionClause(CDBVersion::FilterCondition condition, bool withJoin)
{
    switch (condition) {
    case CDBVersion::OnlyCurrent:
        return withJoin ? QStringLiteral(" AND f.ID = v.FileID AND v.ID = f.CurrentVersionID")
                        : QStringLiteral(" AND v.ID = f.CurrentVersionID");
    case CDBVersion::NotCurrent:
        return withJoin ? QStringLiteral(" AND f.ID = v.FileID AND v.ID != f.CurrentVersionID")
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

bool joinsFiles(CDBVersion::FilterCondition condition)
{
    return condition == CDBVersion::OnlyCurrent || condition == CDBVersion::NotCurrent;
}

constexpr unsigned int kOfflineVersionBits =
    CDBVersionFlag::VersionOfflineAvailable | CDBVersionFlag::OfflineArchived | CDBVersionFlag::TemporaryPinned;

// Whether every value of a list of flag values ("16, 272") has one of
// `bits`; false for an empty list or one that is not all numbers.
bool everyFlagValueHasBits(const QString& list, unsigned int bits)
{
    if (list.trimmed().isEmpty())
        return false;
    for (const QStringRef& text : list.splitRef(QLatin1Char(','))) {
        bool ok = false;
        const unsigned int value = text.trimmed().toUInt(&ok);
        if (!ok || (value & bits) == 0)
            return false;
    }
    return true;
}

QString ascOrDesc(bool ascending) { return ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"); }

// "?, ?, ?" for that many bound values.
QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

// The stored form of a folder path: it ends with "/".
QString folderPath(const QString& path)
{
    return path.endsWith(QLatin1Char('/'), Qt::CaseSensitive) ? path : path + QLatin1Char('/');
}

// The condition on a path column and its bound value: the folder itself, or
// with recursion the folder and everything below it.
QString pathCondition(const QString& column, bool recursive)
{
    return recursive ? CDBGlobal::makeBindedLike(column, false, Qt::CaseSensitive) : column + QStringLiteral(" = ?");
}

QString pathValue(const QString& path, bool recursive)
{
    const QString folder = folderPath(path);
    return recursive ? CDBGlobal::escapeLikePattern(folder, CDBGlobal::LOC_AtStart, true, Qt::CaseSensitive) : folder;
}

// The threshold and condition of a data-retention period on the given day
// (today by this computer's clock when none is given). Periods over 11
// months count in whole years, rounded up: a document is never listed before
// its period has passed. A file without a known document date (a row whose
// first version is not taken in yet, a month outside 1 to 12) never counts
// as past its period.
QString retentionCondition(unsigned int periodMonths, const QDate& day, unsigned int& threshold)
{
    if (day == CDBAPI::noDocumentExpiredDay()) {
        threshold = 0;
        return QStringLiteral("(? < 0)");
    }
    const QDate today = day.isValid() ? day : CDBAPI::nowDateTime().date();
    const unsigned int year = static_cast<unsigned int>(today.year());
    const QString known = QStringLiteral("f.DocumentYear > 0 AND f.DocumentMonth BETWEEN 1 AND 12 AND ");
    if (periodMonths > 11) {
        threshold = year - (periodMonths + 11) / 12;
        return QStringLiteral("(") + known + QStringLiteral("f.DocumentYear < ?)");
    }
    threshold = year * 12 - 12 + static_cast<unsigned int>(today.month()) - periodMonths;
    return QStringLiteral("(") + known + QStringLiteral("(((f.DocumentYear - 1) * 12) + f.DocumentMonth) < ?)");
}

} // namespace

CDBQuery CDBAPI::getFile(unsigned int fileID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_file WHERE ID = ?"), {fileID});
}

CDBQuery CDBAPI::getFile(const QByteArray& globalID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_file WHERE GlobalID = ?"), {orEmpty(globalID)});
}

CDBQuery CDBAPI::getFile(unsigned int spaceID, const QString& path, const QString& name)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ?"),
                       {spaceID, orEmpty(path), orEmpty(name)});
}

CDBQuery CDBAPI::getFile(unsigned int spaceID, const QString& path, const QString& name, const QString& flagFilter)
{
    return runPrepared(
        QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ? AND Flags IN (%1)")
            .arg(flagFilter),
        {spaceID, orEmpty(path), orEmpty(name)});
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

CDBQuery CDBAPI::getFilesWithDelayedVersion(unsigned int spaceID)
{
    return runPrepared(QStringLiteral("SELECT f.* FROM tbl_file f, tbl_version v WHERE f.SpaceID = ? AND f.ID = "
                                      "v.FileID AND v.ResourceID = ?"),
                       {spaceID, QByteArray("")});
}

CDBQuery CDBAPI::getVersion(unsigned int versionID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_version WHERE ID = ?"), {versionID});
}

CDBQuery CDBAPI::getVersion(const QByteArray& globalID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_version WHERE GlobalID = ?"), {orEmpty(globalID)});
}

CDBQuery CDBAPI::getFileVersionsByResourceIDAsc(const QByteArray& resourceID)
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_version WHERE ResourceID = ? ORDER BY ID ASC"),
                       {orEmpty(resourceID)});
}

CDBQuery CDBAPI::getFileVersionsByResourceIDAsc(const QByteArray& resourceID, const QString& flagFilter)
{
    return runPrepared(
        QStringLiteral("SELECT * FROM tbl_version WHERE ResourceID = ? AND Flags IN (%1) ORDER BY ID ASC").arg(flagFilter),
        {orEmpty(resourceID)});
}

CDBQuery CDBAPI::getFileAndVersionByResourceID(const QByteArray& resourceID)
{
    return runPrepared(QStringLiteral("SELECT v.*, f.ID AS fID, f.Name, f.CurrentVersionID, f.CurrentVersionIDInFS, "
                                      "f.Flags AS fFlags FROM tbl_version v, tbl_file f WHERE v.ResourceID = ? AND "
                                      "v.FileID = f.ID"),
                       {orEmpty(resourceID)});
}

CDBQuery CDBAPI::getVersionsByIDList(const QList<unsigned int>& ids)
{
    return runPlain(QStringLiteral("SELECT * FROM tbl_version WHERE ID IN (%1)").arg(numbers(ids)));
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

bool CDBAPI::deleteAllFileVersions(unsigned int fileID)
{
    return deleteRowsByID(QStringLiteral("tbl_version"), QStringLiteral("FileID"), fileID, QString());
}

CDBQuery CDBAPI::getFilesByIDList(const QList<unsigned int>& ids, const QString& flagFilter)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_file WHERE ID IN (%1)").arg(numbers(ids));
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND Flags IN (%1)").arg(flagFilter);
    return runPlain(statement);
}

CDBQuery CDBAPI::getFilesInPath(const QList<unsigned int>& fileIDs, const CSpacePathKey& key)
{
    if (fileIDs.isEmpty() || !key.isValid()) {
        klPrintAssert("!fileIDs.isEmpty() && key.isValid()", __FILE__, __LINE__);
        return CDBQuery();
    }
    const QString flags = fileFilter(key.isTrashed() ? CDBFileFlag::FF_VisibleTrashed : CDBFileFlag::FF_VisibleNotTrashed);
    // The IDs are bound: written into the text, each list would be a
    // statement of its own in the connection's cache.
    QVariantList values{key.getSpaceID(), key.getPath().dbPathAndName()};
    for (const unsigned int id : fileIDs)
        values.append(id);
    return runPrepared(QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND ID IN (%1) AND Flags "
                                      "IN (%2)")
                           .arg(placeholders(fileIDs.size()), flags),
                       values);
}

CDBQuery CDBAPI::getPathNameIDComponents(unsigned int spaceID, unsigned int fileID, const QString& path, bool trashed)
{
    // The folders on the path come from other members' events and the file
    // system: they are bound, one placeholder each, never written into the
    // statement.
    QVariantList values{spaceID, fileID};
    const auto folders = CPath(path).decomposed(false, true, false, false);
    for (const auto& pair : folders)
        values.append(orEmpty(pair.first));
    const QString flags = fileFilter(trashed ? CDBFileFlag::FF_TrashedDirectories : CDBFileFlag::FF_DirectoriesNotTrashed);
    const QString statement =
        QStringLiteral("SELECT ID, Path, Name FROM tbl_file WHERE SpaceID = ? AND (ID = ? OR ((Path || Name) IN (%1) "
                       "AND Flags IN (%2)) OR (Path = '' AND NAME = '/')) ORDER BY Path")
            .arg(placeholders(folders.size()), flags);
    return runPrepared(statement, values);
}

namespace {

// The files in the Space's folder with the version that stands on disk;
// placeCondition is the condition on their place. Their flags are looked
// up in the index by a listing; a look-up of names seeks each name and
// filters the flags of what it found (in the index, every name would be
// sought once for each flag value).
QString fileVersionsInFSStatement(const QString& placeCondition, bool flagsInIndex)
{
    return QStringLiteral("SELECT f.ID FileID, f.SpaceID, f.CurrentVersionID, f.CurrentVersionIDInFS, f.CreatorID "
                          "FileCreatorID, f.TrasherID, f.CreateTime FileCreateTime, f.TrashTime, f.Flags FileFlags, "
                          "f.FSID, f.Attributes, f.Permissions, f.GlobalID FileGlobalID, f.Path, f.Name, v.ID "
                          "VersionID, v.ParentVersionID, v.ResolvingVersionID, v.CreatorID VersionCreatorID, "
                          "v.DeleterID, v.CreateTime VersionCreateTime, v.DeleteTime, v.ArchiveTime, v.Size, "
                          "v.VersionNo, v.Flags VersionFlags, v.Fingerprint, v.GlobalID VersionGlobalID, "
                          "v.ResourceID FROM tbl_file f, tbl_version v WHERE f.SpaceID = ? AND %1 AND f.SpaceID = "
                          "v.SpaceID AND f.ID = v.FileID AND f.CurrentVersionIDInFS = v.ID AND %2f.Flags IN (%3) "
                          "AND v.Flags IN (%4)")
        .arg(placeCondition, flagsInIndex ? QString() : QStringLiteral("+"),
             fileFilter(CDBFileFlag::FF_VisibleFilesNotTrashed),
             versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting));
}

} // namespace

CDBQuery CDBAPI::listFileVersionsInFS(unsigned int spaceID, const QString& path, bool recursive, bool ascending)
{
    QString statement = fileVersionsInFSStatement(pathCondition(QStringLiteral("f.Path"), recursive), true);
    statement += QStringLiteral(" ORDER BY Path %1, Name ASC").arg(ascOrDesc(ascending));
    return runPrepared(statement, {spaceID, pathValue(path, recursive)});
}

CDBQuery CDBAPI::sampleFileVersionsInFS(unsigned int spaceID, int limit)
{
    const QString statement = QStringLiteral("SELECT f.Path, f.Name, v.Size, v.CreateTime VersionCreateTime FROM "
                                             "tbl_file f, tbl_version v WHERE f.SpaceID = ? AND v.SpaceID = f.SpaceID "
                                             "AND v.ID = f.CurrentVersionIDInFS AND f.Flags IN (%1) AND v.Flags IN "
                                             "(%2) ORDER BY f.ID ASC LIMIT ?")
                                  .arg(fileFilter(CDBFileFlag::FF_VisibleFilesNotTrashed),
                                       versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting));
    return runPrepared(statement, {spaceID, qMax(limit, 0)});
}

CDBQuery CDBAPI::listFileVersionsInFS(unsigned int spaceID, const QString& path, const QStringList& names)
{
    if (names.isEmpty() || names.size() > kMaxBoundNames) {
        klPrintAssert("!names.isEmpty() && names.size() <= kMaxBoundNames", __FILE__, __LINE__);
        return CDBQuery();
    }
    // The names are bound, one placeholder each.
    QVariantList values{spaceID, folderPath(path)};
    for (const QString& name : names)
        values.append(orEmpty(name));
    const QString place = QStringLiteral("f.Path = ? AND f.Name IN (%1)").arg(placeholders(names.size()));
    return runPrepared(fileVersionsInFSStatement(place, false), values);
}

CDBQuery CDBAPI::listFilesWithExpiredDataRetention(unsigned int spaceID, unsigned int periodMonths,
                                                   const QDate& today, CDBGlobal::Limit limit)
{
    unsigned int threshold = 0;
    // A row without a version has no document of its own yet.
    QString statement = QStringLiteral("SELECT f.* FROM tbl_file f WHERE f.SpaceID = ? AND f.Flags IN (%1) "
                                       "AND f.CurrentVersionID > 0 ")
                            .arg(fileFilter(CDBFileFlag::FF_VisibleFilesNotTrashed));
    statement += QStringLiteral("AND ") + retentionCondition(periodMonths, today, threshold);
    statement += QStringLiteral(" ORDER BY f.ID ASC");
    if (limit != CDBGlobal::LIMIT_None)
        statement += QStringLiteral(" LIMIT %1").arg(static_cast<int>(limit));
    return runPrepared(statement, {spaceID, threshold});
}

CDBQuery CDBAPI::getFileEntriesByMinimumVersionNo(unsigned int spaceID, unsigned int count, const QString& flagFilter)
{
    QString statement = QStringLiteral("SELECT F.* FROM tbl_file F, tbl_version V WHERE F.SpaceID = ? AND F.VersionNo "
                                       "> ? AND F.CurrentVersionID > 0");
    statement += QStringLiteral(" AND F.Flags IN (%1)")
                     .arg(flagFilter.isEmpty() ? fileFilter(CDBFileFlag::FF_Files) : flagFilter);
    statement += QStringLiteral(" AND V.FileID = F.ID");
    statement += QStringLiteral(" AND V.Flags IN (%1)").arg(versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting));
    statement += QStringLiteral(" GROUP BY F.ID HAVING COUNT(*) > ?");
    return runPrepared(statement, {spaceID, count, count});
}

QPair<unsigned int, QVector<unsigned int>> CDBAPI::getVersionIDsByResourceID(const QByteArray& resourceID)
{
    QPair<unsigned int, QVector<unsigned int>> result(0, QVector<unsigned int>());
    CDBQuery query = runPrepared(QStringLiteral("SELECT ID, SpaceID FROM tbl_version WHERE ResourceID = ? ORDER BY ID"),
                                 {orEmpty(resourceID)});
    if (!query.isActive())
        return result;
    result.second.reserve(qMax(0, query.getRows()));
    while (query.next()) {
        if (result.first == 0)
            result.first = query.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true);
        result.second.append(query.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    }
    return result;
}

CDBQuery CDBAPI::listVersions(unsigned int fileID, const QString& flagFilter, CDBVersion::FilterCondition condition,
                              bool ascending, CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    QString statement = QStringLiteral("SELECT v.* FROM tbl_version v %1 WHERE v.FileID = ?")
                            .arg(joinsFiles(condition) ? QStringLiteral(", tbl_file f") : QString());
    statement += versionConditionClause(condition, true);
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND v.Flags IN (%1)").arg(flagFilter);
    if (lastSeenID != 0)
        statement += QStringLiteral(" AND v.ID %1 ?").arg(ascending ? QStringLiteral(">") : QStringLiteral("<"));
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY v.ID %1").arg(ascOrDesc(ascending));
    if (limit > 0)
        statement += QStringLiteral(" LIMIT ?");

    QVariantList values{fileID};
    appendPagingValues(values, limit, lastSeenID);
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::listVersionsForSpaceOrderedByFileIDVersionID(unsigned int spaceID, const QString& flagFilter,
                                                              CDBVersion::FilterCondition condition, bool ascending,
                                                              CDBGlobal::Limit limit, unsigned int lastSeenFileID,
                                                              unsigned int lastSeenVersionID)
{
    QString statement = QStringLiteral("SELECT v.* FROM tbl_version v %1 WHERE v.SpaceID = ?")
                            .arg(joinsFiles(condition) ? QStringLiteral(", tbl_file f") : QString());
    statement += versionConditionClause(condition, true);
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND v.Flags IN (%1)").arg(flagFilter);
    statement += ascending ? QStringLiteral(" AND v.FileID >= ? AND (v.FileID > ? OR v.ID > ?)")
                           : QStringLiteral(" AND v.FileID <= ? AND (v.FileID < ? OR v.ID < ?)");
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY v.FileID %1, v.ID %1").arg(ascOrDesc(ascending));
    if (limit > 0)
        statement += QStringLiteral(" LIMIT ?");

    QVariantList values{spaceID, lastSeenFileID, lastSeenFileID, lastSeenVersionID};
    if (limit > 0)
        values.append(static_cast<int>(limit));
    return runPrepared(statement, values);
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

CDBQuery CDBAPI::getRemainingVersionsByVersionLimit(unsigned int fileID, unsigned int keepCount,
                                                    const QString& flagFilter)
{
    return runPrepared(QStringLiteral("SELECT v.* FROM tbl_version v, (SELECT MAX(VersionNo) AS M FROM tbl_version "
                                      "WHERE FileID = ?) AS X , tbl_file f WHERE v.FileID = ? AND f.ID = v.FileID AND "
                                      "f.CurrentVersionID != v.ID AND v.Flags IN (%1) AND v.VersionNo BETWEEN 1 AND "
                                      "(X.M - ?) ORDER BY v.ID ASC")
                           .arg(flagFilter),
                       {fileID, fileID, keepCount});
}

CDBQuery CDBAPI::getVersionsBetweenTimestamps(const QSet<unsigned int>& spaceIDs, const QDateTime& start,
                                              const QDateTime& end)
{
    const double from = CQDateTimeConverter::convertQDateTimeToDouble(start);
    const double to = CQDateTimeConverter::convertQDateTimeToDouble(end);
    return runPrepared(QStringLiteral("SELECT * FROM tbl_version WHERE SpaceID IN (%1) AND ((AddedToSpaceTime "
                                      "BETWEEN ? AND ?) OR (DeleteTime BETWEEN ? AND ?))")
                           .arg(numbers(spaceIDs)),
                       {from, to, from, to});
}

// ---- Packages, blobs and transfer queues ----------------------------------------------------------

namespace {

// The first column of the first row as a 64-bit number (NULL reads as 0).
// total is written only when the statement ran.
template <class T>
bool readSum(CDBQuery query, T& total)
{
    if (!query.isActive())
        return false;
    total = query.next() ? static_cast<T>(query.value(0).toLongLong()) : T(0);
    return true;
}

// Status and error status are stored as their numbers.
int number(CVersionCache::Status status) { return static_cast<int>(status); }
int number(CVersionCache::ErrorStatus status) { return static_cast<int>(status); }

} // namespace

bool CDBAPI::getPackageTotal(long long& total)
{
    return readSum(runPrepared(QStringLiteral("SELECT SUM(Size) FROM tbl_package WHERE Status != %1")
                                   .arg(number(CVersionCache::S_ON_SERVER)),
                               {}),
                   total);
}

bool CDBAPI::getCleanablePackageTotal(long long& total)
{
    return readSum(runPrepared(QStringLiteral("SELECT SUM(Size) FROM tbl_package WHERE Status != %1 AND Status != %2 "
                                              "AND Status != %3")
                                   .arg(number(CVersionCache::S_NEW))
                                   .arg(number(CVersionCache::S_OFFLINE_AVAILABLE))
                                   .arg(number(CVersionCache::S_ON_SERVER)),
                               {}),
                   total);
}

bool CDBAPI::getNonCleanablePackageTotal(long long& total)
{
    return readSum(runPrepared(QStringLiteral("SELECT SUM(Size) FROM tbl_package WHERE Status = %1 OR Status = %2")
                                   .arg(number(CVersionCache::S_NEW))
                                   .arg(number(CVersionCache::S_OFFLINE_AVAILABLE)),
                               {}),
                   total);
}

CDBQuery CDBAPI::getPackageByResourceID(const QByteArray& resourceID)
{
    CDBQuery query = runPrepared(QStringLiteral("SELECT * FROM tbl_package WHERE ResourceID = ?"), {orEmpty(resourceID)});
    const bool ok = query.isActive() && query.checkRows(CDBQuery::ZeroOrOne);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return query;
}

CDBQuery CDBAPI::getPackagesWithError()
{
    return runPrepared(QStringLiteral("SELECT * FROM tbl_package WHERE ErrorStatus != 0"), {});
}

bool CDBAPI::updatePackageStatus(const QByteArray& resourceID, CVersionCache::Status status, int* rows)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_package SET Status = ?, StatusUpdateTime = ? WHERE ResourceID = ?"), &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, number(status), QSql::In);
    query.bindValue(1, now(), QSql::In);
    query.bindValue(2, orEmpty(resourceID), QSql::In);
    return query.execute(rows) && query.checkRows(CDBQuery::One);
}

bool CDBAPI::updatePackage(const QByteArray& resourceID, CVersionCache::Status status, long long size, int* rows)
{
    if (!((status == CVersionCache::S_DOWNLOADED) && (size > 0)))
        klPrintAssert("((status == CVersionCache::S_DOWNLOADED) && (size > 0))", __FILE__, __LINE__);
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_package SET Status = ?, StatusUpdateTime = ?, Size = ? WHERE ResourceID = ?"),
        &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, number(status), QSql::In);
    query.bindValue(1, now(), QSql::In);
    query.bindValue(2, static_cast<qlonglong>(size), QSql::In);
    query.bindValue(3, orEmpty(resourceID), QSql::In);
    return query.execute(rows) && query.checkRows(CDBQuery::One);
}

bool CDBAPI::updatePackageStatusForRestore(unsigned int spaceID, int* rows)
{
    return executePrepared(
        QStringLiteral("UPDATE tbl_package SET Status = ?, StatusUpdateTime = ? WHERE SpaceID = ? AND Status = ?"),
        {number(CVersionCache::S_UPLOADED), now(), spaceID, number(CVersionCache::S_NEW)}, rows);
}

bool CDBAPI::updatePackageErrorStatusByResourceID(const QByteArray& resourceID,
                                                  CVersionCache::ErrorStatus errorStatus)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_package SET ErrorStatus = ?, StatusUpdateTime = ? "
                                                         "WHERE ResourceID = ? AND ErrorStatus != ?"),
                                          &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, number(errorStatus), QSql::In);
    query.bindValue(1, now(), QSql::In);
    query.bindValue(2, orEmpty(resourceID), QSql::In);
    query.bindValue(3, number(errorStatus), QSql::In);
    return query.execute() && query.checkRows(CDBQuery::ZeroOrOne);
}

bool CDBAPI::updatePackageErrorStatusBySpaceID(unsigned int spaceID, CVersionCache::ErrorStatus errorStatus)
{
    return executePrepared(QStringLiteral("UPDATE tbl_package SET ErrorStatus = ?, StatusUpdateTime = ? WHERE SpaceID "
                                          "= ? AND ErrorStatus != ?"),
                           {number(errorStatus), now(), spaceID, number(errorStatus)});
}

bool CDBAPI::updatePackageAccessTime(const QByteArray& resourceID)
{
    const double time = now();
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_package SET AccessTime = ? WHERE ResourceID = ? AND AccessTime < ?"), &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, time, QSql::In);
    query.bindValue(1, orEmpty(resourceID), QSql::In);
    query.bindValue(2, time - 60000.0, QSql::In);
    return query.execute() && query.checkRows(CDBQuery::ZeroOrOne);
}

bool CDBAPI::updatePackageStatusUpdateTime(const QList<unsigned int>& ids)
{
    if (ids.isEmpty()) {
        klPrintAssert("!ids.isEmpty()", __FILE__, __LINE__);
        return true;
    }
    CDBTransactionGuard guard;
    const double time = now();
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_package SET StatusUpdateTime = ? WHERE ID = ? AND StatusUpdateTime < ?"), &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, time, QSql::In);
    query.bindValue(2, time, QSql::In);
    if (!guard.begin())
        return false;
    const int batch = guard.getMaxTransactionalInsertCount();
    for (int i = 0; i < ids.size(); ++i) {
        query.bindValue(1, ids.at(i), QSql::In);
        if (!query.execute())
            return false;
        if (batch > 0 && i % batch == 0 && !guard.commitAndBegin())
            return false;
    }
    return guard.commit();
}

bool CDBAPI::deletePackages(unsigned int spaceID)
{
    return deleteRowsByID(QStringLiteral("tbl_package"), QStringLiteral("SpaceID"), spaceID, QString());
}

CDBQuery CDBAPI::getPackagesBySpaceID(unsigned int spaceID)
{
    return getRowsByIDAsc(QStringLiteral("tbl_package"), QStringLiteral("SpaceID"), spaceID, QString(),
                          CDBGlobal::LIMIT_None, 0);
}

QSet<QByteArray> CDBAPI::getResourceIDsBySpaceID(unsigned int spaceID)
{
    QSet<QByteArray> ids;
    CDBQuery query = getPackagesBySpaceID(spaceID);
    if (!query.isActive())
        return ids;
    ids.reserve(qMax(0, query.getRows()));
    while (query.next())
        ids.insert(query.valueAsByteArray(QStringLiteral("ResourceID"), nullptr, true));
    return ids;
}

CDBQuery CDBAPI::getPackagesForCleanupCheck(const QDateTime& statusUpdateLimit, const QDateTime& accessLimit,
                                            CDBGlobal::Limit limit, unsigned int lastSeenID)
{
    const double statusTime = CQDateTimeConverter::convertQDateTimeToDouble(statusUpdateLimit);
    const double accessTime = CQDateTimeConverter::convertQDateTimeToDouble(accessLimit);
    const QSet<int> examined = {number(CVersionCache::S_UNUSED), number(CVersionCache::S_CURRENT_AND_IN_FS),
                                number(CVersionCache::S_OLD_OR_TRASHED), number(CVersionCache::S_META),
                                number(CVersionCache::S_OFFLINE_AVAILABLE)};
    const QSet<int> readAlso = {number(CVersionCache::S_UPLOADED), number(CVersionCache::S_DOWNLOADED)};
    QString partA = QStringLiteral("SELECT * FROM tbl_package WHERE StatusUpdateTime < ? AND Status IN (%1)")
                        .arg(numbers(examined));
    QString partB =
        QStringLiteral("SELECT * FROM tbl_package WHERE StatusUpdateTime < ? AND Status IN (%1) AND AccessTime < ?")
            .arg(numbers(readAlso));
    if (lastSeenID != 0) {
        partA += QStringLiteral(" AND ID > ?");
        partB += QStringLiteral(" AND ID > ?");
    }
    QString statement = QStringLiteral("%1 UNION %2").arg(partA, partB);
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY ID ASC");
    if (limit > 0)
        statement += QStringLiteral(" LIMIT ?");

    QVariantList values{statusTime};
    if (lastSeenID != 0)
        values.append(lastSeenID);
    values << statusTime << accessTime;
    if (lastSeenID != 0)
        values.append(lastSeenID);
    if (limit > 0)
        values.append(static_cast<int>(limit));
    return runPrepared(statement, values);
}

bool CDBAPI::hasNonDeletedVersionsInPackage(const QByteArray& resourceID)
{
    CDBQuery query =
        runPrepared(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE ResourceID = ? AND Flags IN (%1)")
                        .arg(versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting)),
                    {QVariant(resourceID)});
    return query.next() && query.value(0).toLongLong() != 0;
}

QString CDBAPI::filePathOfPackage(unsigned int spaceID, const QByteArray& resourceID)
{
    CDBQuery query = runPrepared(
        QStringLiteral("SELECT f.Path, f.Name FROM tbl_version v, tbl_file f WHERE v.SpaceID = ? AND "
                       "v.ResourceID = ? AND v.Flags IN (%1) AND f.ID = v.FileID ORDER BY v.ID LIMIT 1")
            .arg(versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting)),
        {spaceID, QVariant(resourceID)});
    if (!query.next())
        return QString();
    QString path = query.value(0).toString();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + query.value(1).toString();
}

CDBQuery CDBAPI::getPublishedBlobsInUse(unsigned int spaceID)
{
    return runPrepared(QStringLiteral("SELECT p.*, v.GlobalID FROM tbl_publishedversion p, tbl_version v WHERE "
                                      "p.SpaceID = ? AND ((p.DeleteTime = 0.0) AND ((p.ExpiryTime = 0.0) OR "
                                      "(p.ExpiryTime > ?))) AND v.ID = p.VersionID"),
                       {spaceID, now()});
}

bool CDBAPI::getOfflineArchivedVersionsTotal(const QList<unsigned int>& spaceIDs, unsigned long long& total)
{
    return readSum(runPrepared(QStringLiteral("SELECT SUM(Size) FROM tbl_version WHERE SpaceID IN (%1) AND Flags IN (%2)")
                                   .arg(numbers(spaceIDs), versionFilter(CDBVersionFlag::VF_OfflineArchivedNotDeleted)),
                               {}),
                   total);
}

bool CDBAPI::getBlobsInUse(unsigned int spaceID, unsigned int& count, QSet<QByteArray>* resourceIDs)
{
    count = 0;
    const QList<CSnapshot::Phase> gone = {CSnapshot::Deleting, CSnapshot::Deleted};
    CDBQuery query = runPrepared(QStringLiteral("SELECT ResourceID FROM tbl_version WHERE SpaceID = ? AND Flags IN (%1) "
                                                "UNION SELECT ResourceID FROM tbl_snapshot WHERE SpaceID = ? AND "
                                                "SnapshotPhase NOT IN (%2)")
                                     .arg(versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting), numbers(gone)),
                                 {spaceID, spaceID});
    if (!query.isActive())
        return false;
    count = static_cast<unsigned int>(qMax(0, query.getRows()));
    if (resourceIDs) {
        resourceIDs->clear();
        resourceIDs->reserve(static_cast<int>(count));
        while (query.next())
            resourceIDs->insert(query.valueAsByteArray(0, nullptr, true));
    }
    return true;
}

CDBQuery CDBAPI::getResourceIDsForDownload(unsigned int spaceID, const QString& fileFlagFilter,
                                           CDBFile::FilterCondition fileCondition, const QString& versionFlagFilter,
                                           CDBVersion::FilterCondition versionCondition)
{
    // Where the other terms imply a partial index's condition, that index
    // serves instead of every version of the Space: a current version
    // (never 0) of a file with nothing on disk is not the one on disk, and
    // no folder has one; a version's Space is its file's.
    const bool notInFS = fileCondition == CDBFile::FC_NotInFileSystem && versionCondition == CDBVersion::OnlyCurrent;
    const bool offline = !notInFS && everyFlagValueHasBits(versionFlagFilter, kOfflineVersionBits);
    const QString versions = offline ? CDBIndexTerms::tableUsing(QStringLiteral("tbl_version"), QStringLiteral("v"),
                                                                 CDBIndexTerms::offlineVersionIndex())
                                     : QStringLiteral("tbl_version v");
    const QString files = notInFS ? CDBIndexTerms::tableUsing(QStringLiteral("tbl_file"), QStringLiteral("f"),
                                                              CDBIndexTerms::fileNotInFSIndex())
                                  : QStringLiteral("tbl_file f");
    QString statement = QStringLiteral("SELECT v.ResourceID, v.Size FROM %1, %2 WHERE v.SpaceID = ? AND v.FileID = f.ID")
                            .arg(versions, files);
    if (!fileFlagFilter.isEmpty())
        statement += QStringLiteral(" AND f.Flags IN (%1)").arg(fileFlagFilter);
    if (!versionFlagFilter.isEmpty())
        statement += QStringLiteral(" AND v.Flags IN (%1)").arg(versionFlagFilter);
    if (fileCondition == CDBFile::FC_InFileSystem)
        statement += QStringLiteral(" AND f.CurrentVersionIDInFS != 0");
    else if (fileCondition == CDBFile::FC_NotInFileSystem)
        statement += QStringLiteral(" AND f.CurrentVersionIDInFS = 0");
    statement += versionConditionClause(versionCondition, false);
    if (notInFS)
        statement += QStringLiteral(" AND f.SpaceID = v.SpaceID AND ") + CDBIndexTerms::fileNotInFS(QStringLiteral("f"));
    else if (offline)
        statement += QStringLiteral(" AND ") + CDBIndexTerms::offlineVersion(QStringLiteral("v"));
    statement += QStringLiteral(" GROUP BY v.ResourceID HAVING v.ResourceID NOT IN (SELECT ResourceID FROM tbl_package "
                                "WHERE SpaceID = ? AND Status BETWEEN ? AND ?) ORDER BY v.Size ASC");
    return runPrepared(statement, {spaceID, spaceID, number(CVersionCache::S_CURRENT_AND_IN_FS),
                                   number(CVersionCache::S_OFFLINE_AVAILABLE)});
}

namespace {

// The uploads that carry data of their own.
QString dataUploadTypes()
{
    return numbers(QList<int>{CTransferTypes::DB_TRANSFEROUT_BLOB, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB,
                                 CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB, CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA});
}

// Sets or clears one flag bit on the rows of the Spaces and types whose bit
// differs; the other bits stay.
QString flagUpdate(const QString& table, unsigned int bit, bool set, const QString& spaceIDs, const QString& types)
{
    const QString text = set ? QStringLiteral("UPDATE %1 SET Flags = (Flags | %2) WHERE SpaceID IN (%3) AND Type IN "
                                              "(%4) AND (Flags & %5) = 0")
                             : QStringLiteral("UPDATE %1 SET Flags = (Flags & ~%2) WHERE SpaceID IN (%3) AND Type IN "
                                              "(%4) AND (Flags & %5) != 0");
    return text.arg(table, QString::number(bit), spaceIDs, types, QString::number(bit));
}

} // namespace

bool CDBAPI::delayTransferOutBlobs(const QList<unsigned int>& spaceIDs, bool delay)
{
    return execPlain(flagUpdate(QStringLiteral("tbl_transferout"), CDBTransferOutFlag::Delayed, delay,
                                        numbers(spaceIDs), dataUploadTypes()));
}

QList<QPair<unsigned int, unsigned int>> CDBAPI::getDelayedResourceIDs(const QList<unsigned int>& spaceIDs,
                                                                      bool delayed)
{
    QList<QPair<unsigned int, unsigned int>> rows;
    const QString flags =
        CDBTransferOutFlag().getFlagFilter(delayed ? CDBTransferOutFlag::TOF_Delayed : CDBTransferOutFlag::TOF_NotDelayed,
                                           true);
    CDBQuery query = runPlain(
        QStringLiteral("SELECT SpaceID, ID FROM tbl_transferout WHERE SpaceID IN (%1) AND Type IN (%2) AND Flags IN (%3)")
            .arg(numbers(spaceIDs), QString::number(CTransferTypes::DB_TRANSFEROUT_BLOB), flags));
    if (!query.isActive())
        return rows;
    rows.reserve(qMax(0, query.getRows()));
    while (query.next()) {
        rows.append(qMakePair(query.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true),
                              query.valueAsUInt(QStringLiteral("ID"), nullptr, true)));
    }
    return rows;
}

bool CDBAPI::userDelayTransferBlobs(const QList<unsigned int>& spaceIDs, CTransferTypes::Direction direction,
                                    bool userDelay)
{
    const QString table =
        direction == CTransferTypes::Upload ? QStringLiteral("tbl_transferout") : QStringLiteral("tbl_transferload");
    return execPlain(flagUpdate(table, CDBTransferOutFlag::UserDelayed, userDelay, numbers(spaceIDs),
                                        QString::number(CTransferTypes::DB_TRANSFEROUT_BLOB)));
}

QList<QPair<unsigned int, QVariant>> CDBAPI::getUserDelayedBlobs(const QList<unsigned int>& spaceIDs,
                                                                CTransferTypes::Direction direction,
                                                                bool userDelayed)
{
    QList<QPair<unsigned int, QVariant>> rows;
    const bool uploads = direction == CTransferTypes::Upload;
    const QString flags =
        uploads ? CDBTransferOutFlag().getFlagFilter(userDelayed ? CDBTransferOutFlag::TOF_UserDelayed
                                                                 : CDBTransferOutFlag::TOF_NotUserDelayed,
                                                     true)
                : CDBTransferLoadFlag().getFlagFilter(userDelayed ? CDBTransferLoadFlag::TLF_UserDelayed
                                                                  : CDBTransferLoadFlag::TLF_NotUserDelayed,
                                                      true);
    const QString valueColumn = uploads ? QStringLiteral("ID") : QStringLiteral("ResourceID");
    const QString table = uploads ? QStringLiteral("tbl_transferout") : QStringLiteral("tbl_transferload");
    CDBQuery query = runPlain(
        QStringLiteral("SELECT SpaceID, %1 FROM %2 WHERE SpaceID IN (%3) AND Type IN (%4) AND Flags IN (%5)")
            .arg(valueColumn, table, numbers(spaceIDs), QString::number(CTransferTypes::DB_TRANSFEROUT_BLOB), flags));
    if (!query.isActive())
        return rows;
    rows.reserve(qMax(0, query.getRows()));
    while (query.next()) {
        const unsigned int spaceID = query.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true);
        const QVariant value = uploads ? QVariant(query.valueAsUInt(valueColumn, nullptr, true))
                                       : QVariant(query.valueAsByteArray(valueColumn, nullptr, true));
        rows.append(qMakePair(spaceID, value));
    }
    return rows;
}

CDBQuery CDBAPI::getAllTransferResources(const QSet<unsigned int>& spaceIDs, const QList<CTransferTypes::Type>& types,
                                         bool includeVersionCount, bool uploads)
{
    const QString table = uploads ? QStringLiteral("tbl_transferout") : QStringLiteral("tbl_transferload");
    const QString keyColumn = uploads ? QStringLiteral("GlobalID") : QStringLiteral("ResourceID");
    const QString typeList = numbers(types);
    QString statement;
    if (includeVersionCount) {
        if (!((types.size() == 1) && (types.first() == CTransferTypes::DB_TRANSFEROUT_BLOB))) {
            klPrintAssert("includeVersionCount ? (types.size() == 1) && (types.first() == "
                          "CTransferTypes::DB_TRANSFEROUT_BLOB) : true",
                          __FILE__, __LINE__);
            return CDBQuery();
        }
        statement = QStringLiteral("SELECT t.*, COUNT(v.ID) AS VersionCount FROM %1 t, tbl_version v WHERE t.SpaceID "
                                   "IN (%2) AND t.Type IN (%3) AND v.ResourceID = t.%4 GROUP BY t.%4 ORDER BY t.ID ASC")
                        .arg(table, numbers(spaceIDs), typeList, keyColumn);
    } else if (types.isEmpty()) {
        statement = QStringLiteral("SELECT * FROM %1 WHERE SpaceID IN (%2) ORDER BY ID ASC").arg(table, numbers(spaceIDs));
    } else {
        statement = QStringLiteral("SELECT * FROM %1 WHERE SpaceID IN (%2) AND Type IN (%3) ORDER BY ID ASC")
                        .arg(table, numbers(spaceIDs), typeList);
    }
    return runPlain(statement);
}

CDBQuery CDBAPI::listDuplicateBlobsInTransferOut(bool delayedTable)
{
    const QString table = delayedTable ? QStringLiteral("tbl_transferoutdelayed") : QStringLiteral("tbl_transferout");
    return runPlain(QStringLiteral("SELECT t.* FROM %1 t, (SELECT GlobalID FROM %2 GROUP BY GlobalID HAVING "
                                        "COUNT(*) > 1) AS dup  WHERE t.GlobalID = dup.GlobalID AND t.Type = 1 ORDER BY "
                                        "t.GlobalID, t.ID ASC")
                             .arg(table, table));
}

bool CDBAPI::deleteTransferTables(unsigned int spaceID)
{
    if (!deleteRowsByID(QStringLiteral("tbl_transferout"), QStringLiteral("SpaceID"), spaceID, QString()))
        return false;
    return deleteRowsByID(QStringLiteral("tbl_transferload"), QStringLiteral("SpaceID"), spaceID, QString());
}

// ---- File and version marks, counts and open times --------------------------------------------

namespace {

// Columns 0 and 1 of the first row as unsigned 64-bit numbers (NULL reads 0);
// written only when the statement ran.
bool readCountAndSize(CDBQuery query, unsigned long long& count, unsigned long long& size)
{
    if (!query.isActive())
        return false;
    const bool row = query.next();
    count = row ? query.value(0).toULongLong() : 0;
    size = row ? query.value(1).toULongLong() : 0;
    return true;
}

QString countAndSizeStatement(CDBFileFlag::Filter files)
{
    return QStringLiteral("SELECT COUNT(DISTINCT f.ID), SUM(v.Size) FROM tbl_file f, tbl_version v WHERE f.SpaceID = ? "
                          "AND v.FileID = f.ID AND f.Flags IN (%1) AND v.Flags IN (%2)")
        .arg(fileFilter(files), versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting));
}

} // namespace

bool CDBAPI::setFileCurrentVersionID(unsigned int fileID, unsigned int versionID)
{
    return setValueByID(fileID, QStringLiteral("tbl_file"), QStringLiteral("CurrentVersionID"), QVariant(versionID));
}

bool CDBAPI::setVersionArchivedByResource(const QByteArray& resourceID, bool archived)
{
    const QString flags = archived ? QStringLiteral("((Flags | %1) & ~%2)")
                                         .arg(int(CDBVersionFlag::Archived))
                                         .arg(int(CDBVersionFlag::Received))
                                   : QStringLiteral("(Flags & ~%1)").arg(int(CDBVersionFlag::Archived));
    return executePrepared(QStringLiteral("UPDATE tbl_version SET Flags = %1, ArchiveTime = ? WHERE ResourceID = ?").arg(flags),
                           {now(), orEmpty(resourceID)});
}

bool CDBAPI::setVersionOfflineAvailableByFileID(unsigned int fileID, bool on)
{
    const QString flags = (on ? QStringLiteral("(Flags | %1)") : QStringLiteral("(Flags & ~%1)"))
                              .arg(int(CDBVersionFlag::VersionOfflineAvailable));
    return executePrepared(QStringLiteral("UPDATE tbl_version SET Flags = %1 WHERE FileID = ?").arg(flags), {fileID});
}

bool CDBAPI::setCurrentInFSOfflineAvailable(unsigned int spaceID)
{
    const int bit = CDBFileFlag::OfflineAvailable;
    return executePrepared(QStringLiteral("UPDATE tbl_file SET Flags = (Flags | %1) WHERE SpaceID = ? AND (Flags & %2) = "
                                          "0 AND Flags IN (%3) AND CurrentVersionIDInFS != 0")
                               .arg(bit)
                               .arg(bit)
                               .arg(fileFilter(CDBFileFlag::FF_All)),
                           {spaceID});
}

bool CDBAPI::setFilesOfflineAvailable(unsigned int spaceID, bool on)
{
    const int bit = CDBFileFlag::OfflineAvailable;
    const QString text = on ? QStringLiteral("UPDATE tbl_file SET Flags = (Flags | %1) WHERE SpaceID = ? AND (Flags & %2) "
                                             "= 0 AND Flags IN (%3)")
                            : QStringLiteral("UPDATE tbl_file SET Flags = (Flags & ~%1) WHERE SpaceID = ? AND (Flags & "
                                             "%2) != 0 AND Flags IN (%3)");
    return executePrepared(text.arg(bit).arg(bit).arg(fileFilter(CDBFileFlag::FF_All)), {spaceID});
}

bool CDBAPI::resetVersionsOfflineAvailableAndOfflineArchived(unsigned int spaceID)
{
    const int bits = CDBVersionFlag::VersionOfflineAvailable | CDBVersionFlag::OfflineArchived;
    return executePrepared(QStringLiteral("UPDATE tbl_version SET Flags = (Flags & ~%1) WHERE SpaceID = ? AND (Flags & %2) "
                                          "!= 0 AND Flags IN (%3)")
                               .arg(bits)
                               .arg(bits)
                               .arg(versionFilter(CDBVersionFlag::VF_All)),
                           {spaceID});
}

bool CDBAPI::resetVersionsTemporaryPinned()
{
    return execPlain(
        QStringLiteral("UPDATE tbl_version SET Flags = (Flags & ~%1)").arg(int(CDBVersionFlag::TemporaryPinned)));
}

bool CDBAPI::hasMatchingFileFlags(unsigned int spaceID, const QString& flagFilter)
{
    QString statement = QStringLiteral("SELECT ID FROM tbl_file F WHERE F.SpaceID = ?");
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND F.Flags IN (%1)").arg(flagFilter);
    statement += QStringLiteral(" LIMIT 1");
    CDBQuery query = runPrepared(statement, {spaceID});
    return query.isActive() && query.getRows() == 1;
}

bool CDBAPI::getFileVersionCount(unsigned int fileID, unsigned int& count)
{
    CDBQuery query = runPrepared(QStringLiteral("SELECT COUNT(ID) FROM tbl_version WHERE FileID = ?"), {fileID});
    if (!query.isActive())
        return false;
    count = query.next() ? query.valueAsUInt(0, nullptr, true) : 0;
    return true;
}

CDBQuery CDBAPI::getVersionCountForAllFiles(const QList<unsigned int>& spaceIDs)
{
    if (spaceIDs.isEmpty())
        return runPlain(QStringLiteral("SELECT FileID, COUNT(ID) AS VersionCount FROM tbl_version GROUP BY FileID"));
    return runPlain(QStringLiteral("SELECT FileID, COUNT(ID) AS VersionCount FROM tbl_version WHERE SpaceID IN(%1) "
                                        "GROUP BY FileID")
                             .arg(numbers(spaceIDs)));
}

bool CDBAPI::getFileCountAndSize(unsigned int spaceID, unsigned long long& count, unsigned long long& size)
{
    return readCountAndSize(runPrepared(countAndSizeStatement(CDBFileFlag::FF_VisibleFilesNotTrashed), {spaceID}),
                            count, size);
}

bool CDBAPI::getLocalFileCountAndSize(unsigned int spaceID, unsigned long long& count, unsigned long long& size)
{
    return readCountAndSize(runPrepared(QStringLiteral("SELECT COUNT(DISTINCT f.ID), SUM(v.Size) FROM tbl_file f, "
                                                       "tbl_version v WHERE f.SpaceID = ? AND v.ID = "
                                                       "f.CurrentVersionIDInFS AND f.Flags IN (%1)")
                                            .arg(fileFilter(CDBFileFlag::FF_VisibleFilesNotTrashed)),
                                        {spaceID}),
                            count, size);
}

bool CDBAPI::getTrashedFileCountAndSize(unsigned int spaceID, unsigned long long& count, unsigned long long& size)
{
    return readCountAndSize(runPrepared(countAndSizeStatement(CDBFileFlag::FF_VisibleTrashedFiles), {spaceID}), count,
                            size);
}

int CDBAPI::countTrashedFilesWithLiveVersions(unsigned int spaceID)
{
    CDBQuery query = runPrepared(
        QStringLiteral("SELECT COUNT(DISTINCT f.ID) FROM tbl_file f, tbl_version v WHERE f.SpaceID = ? AND f.Flags IN "
                       "(%1) AND v.FileID = f.ID AND v.Flags IN (%2)")
            .arg(fileFilter(CDBFileFlag::FF_VisibleTrashedFiles), versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting)),
        {spaceID});
    if (!query.isActive() || !query.next())
        return -1;
    return query.valueAsInt(0, nullptr, true);
}

QMap<unsigned int, double> CDBAPI::getFileAddedTimes(const QSet<unsigned int>& fileIDs)
{
    QMap<unsigned int, double> times;
    CDBQuery query = runPlain(QStringLiteral("SELECT FileID, MIN(AddedToSpaceTime) AS 'MinAddTime' FROM tbl_version "
                                                  "WHERE FileID IN (%1) GROUP BY FileID")
                                       .arg(numbers(fileIDs)));
    while (query.next()) {
        times.insert(query.valueAsUInt(QStringLiteral("FileID"), nullptr, true),
                     query.valueAsDouble(QStringLiteral("MinAddTime"), nullptr, true));
    }
    return times;
}

bool CDBAPI::resetVersionOpenTimes(unsigned int spaceID, const QDateTime& time, bool before,
                                   QSet<unsigned int>& versionIDs)
{
    versionIDs.clear();
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    QString condition;
    QVariantList values{spaceID};
    if (time.isValid()) {
        condition = QStringLiteral("AND OpenTime > 0.0 AND OpenTime %1 ?").arg(before ? QStringLiteral("<") : QStringLiteral(">"));
        values.append(CQDateTimeConverter::convertQDateTimeToDouble(time));
    }
    CDBQuery select = runPrepared(QStringLiteral("SELECT ID FROM tbl_version WHERE SpaceID = ? %1").arg(condition), values);
    if (!select.isActive())
        return false;
    if (select.getRows() > 0) {
        versionIDs.reserve(select.getRows());
        while (select.next())
            versionIDs.insert(select.valueAsUInt(0, nullptr, true));
        if (!executePrepared(QStringLiteral("UPDATE tbl_version SET OpenTime = 0.0 WHERE SpaceID = ? %1").arg(condition),
                             values)) {
            versionIDs.clear();
            return false;
        }
    }
    if (!guard.commit()) {
        versionIDs.clear();
        return false;
    }
    return true;
}

bool CDBAPI::updateVersionOpenTimesForLocalUser(unsigned int spaceID, const QSet<unsigned int>& userIDs,
                                                QSet<unsigned int>& versionIDs)
{
    versionIDs.clear();
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery select = runPrepared(QStringLiteral("SELECT v.ID AS VID, r.ConfirmationTime AS CT FROM tbl_version v, "
                                                 "tbl_readconfirmation r WHERE r.VersionID = v.ID AND r.SpaceID = ? AND "
                                                 "v.OpenTime = 0.0 AND r.UserID IN (%1)")
                                      .arg(numbers(userIDs)),
                                  {spaceID});
    if (!select.isActive())
        return false;
    QMap<unsigned int, double> openTimes;
    while (select.next()) {
        const unsigned int id = select.valueAsUInt(QStringLiteral("VID"), nullptr, true);
        openTimes.insert(id, select.valueAsDouble(QStringLiteral("CT"), nullptr, true));
        versionIDs.insert(id);
    }
    if (!openTimes.isEmpty()) {
        bool prepared = false;
        CDBQuery update = CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_version SET OpenTime = ? WHERE ID = ?"), &prepared);
        if (!prepared) {
            versionIDs.clear();
            return false;
        }
        for (auto it = openTimes.cbegin(); it != openTimes.cend(); ++it) {
            update.bindValue(0, it.value(), QSql::In);
            update.bindValue(1, it.key(), QSql::In);
            if (!update.execute()) {
                versionIDs.clear();
                return false;
            }
        }
    }
    if (!guard.commit()) {
        versionIDs.clear();
        return false;
    }
    return true;
}

// ---- File listings ----------------------------------------------------------------------------------

namespace {

// "= ?" (the ID bound) for one Space, the written-out list for several.
QString spaceCondition(const QList<unsigned int>& spaceIDs)
{
    return spaceIDs.size() == 1 ? QStringLiteral("= ?") : QStringLiteral("IN (%1)").arg(numbers(spaceIDs));
}

void appendSpaceValue(QVariantList& values, const QList<unsigned int>& spaceIDs)
{
    if (spaceIDs.size() == 1)
        values.append(spaceIDs.first());
}

// " AND <name condition>" and its bound pattern, when a pattern is given.
QString nameCondition(const QString& column, const QString& pattern, Qt::CaseSensitivity cs)
{
    return pattern.isEmpty() ? QString() : QStringLiteral(" AND %1").arg(CDBGlobal::makeBindedLike(column, false, cs));
}

void appendNameValue(QVariantList& values, const QString& pattern, CDBGlobal::Location location, Qt::CaseSensitivity cs)
{
    if (!pattern.isEmpty())
        values.append(CDBGlobal::escapeLikePattern(pattern, location, true, cs));
}

} // namespace

CDBQuery CDBAPI::listFilesWithDetails(const QList<unsigned int>& spaceIDs, const QString& path,
                                      const QString& flagFilter, bool recursive, bool orderByPath, bool orderByFileID,
                                      bool ascending, CDBFile::FilterCondition condition, const QString& namePattern,
                                      CDBGlobal::Location location, Qt::CaseSensitivity cs, CDBGlobal::Limit limit,
                                      unsigned int lastSeenFileID, bool allColumns)
{
    if (spaceIDs.isEmpty()) {
        klPrintAssert("!spaceIDs.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    if (lastSeenFileID != 0 && !orderByFileID) {
        klPrintAssert("orderByFileID", __FILE__, __LINE__);
        return CDBQuery();
    }
    QString statement;
    switch (condition) {
    case CDBFile::FC_WithComment:
        statement = QStringLiteral("SELECT %1 FROM tbl_file F, tbl_comment C WHERE F.SpaceID %2 AND C.SpaceID = "
                                   "F.SpaceID AND C.FileID = F.ID AND C.DeleterID = 0 AND %3");
        break;
    case CDBFile::FC_Published:
        statement = QStringLiteral("SELECT %1 FROM tbl_file F, tbl_publishedversion P WHERE F.SpaceID %2 AND P.SpaceID "
                                   "= F.SpaceID AND P.FileID = F.ID AND ((P.DeleteTime = 0.0) AND ((P.ExpiryTime = 0.0) "
                                   "OR (P.ExpiryTime > ?))) AND %3");
        break;
    default:
        statement = QStringLiteral("SELECT %1 FROM tbl_file F WHERE F.SpaceID %2 AND %3");
        break;
    }
    statement = statement.arg(allColumns ? QStringLiteral("F.*") : QStringLiteral("F.ID"), spaceCondition(spaceIDs),
                              pathCondition(QStringLiteral("F.Path"), recursive));
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND F.Flags IN (%1)").arg(flagFilter);
    statement += nameCondition(QStringLiteral("F.Name"), namePattern, cs);
    switch (condition) {
    case CDBFile::FC_InFileSystem: statement += QStringLiteral(" AND F.CurrentVersionIDInFS != 0"); break;
    case CDBFile::FC_NotInFileSystem: statement += QStringLiteral(" AND F.CurrentVersionIDInFS = 0"); break;
    case CDBFile::FC_Versioned: statement += QStringLiteral(" AND F.VersionNo > 0"); break;
    case CDBFile::FC_Unversioned: statement += QStringLiteral(" AND F.VersionNo = 0"); break;
    default: break;
    }
    if (lastSeenFileID != 0)
        statement += ascending ? QStringLiteral(" AND F.ID > ?") : QStringLiteral(" AND F.ID < ?");
    if (limit != CDBGlobal::LIMIT_One) {
        if (orderByPath)
            statement += QStringLiteral(" ORDER BY F.Path %1, F.Name COLLATE NOCASE ASC").arg(ascOrDesc(ascending));
        else if (orderByFileID)
            statement += QStringLiteral(" ORDER BY F.ID %1").arg(ascOrDesc(ascending));
    }
    if (limit != CDBGlobal::LIMIT_None)
        statement += QStringLiteral(" LIMIT ?");

    QVariantList values;
    appendSpaceValue(values, spaceIDs);
    if (condition == CDBFile::FC_Published)
        values.append(now());
    values.append(pathValue(path, recursive));
    appendNameValue(values, namePattern, location, cs);
    appendPagingValues(values, limit, lastSeenFileID);
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::listDirsInFS(unsigned int spaceID, const QString& path, bool recursive, bool ascending)
{
    return listFilesWithDetails({spaceID}, path, fileFilter(CDBFileFlag::FF_VisibleDirectoriesNotTrashed), recursive,
                                true, false, ascending, CDBFile::FC_InFileSystem, QString(), CDBGlobal::LOC_Exact,
                                Qt::CaseSensitive, CDBGlobal::LIMIT_None, 0, true);
}

CDBQuery CDBAPI::listFilesNotOfflineAvailable(unsigned int spaceID, const QString& path, bool recursive,
                                              bool orderByPath, bool orderByFileID, bool ascending,
                                              CDBGlobal::Limit limit)
{
    if (orderByFileID && orderByPath) {
        klPrintAssert("!orderByFileID || !orderByPath", __FILE__, __LINE__);
        return CDBQuery();
    }
    if (path.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    const QString flags = CDBFileFlag().getFlagFilter(
        CDBFileFlag::Visible,
        CDBFileFlag::Flags(CDBFileFlag::Directory | CDBFileFlag::Trashed | CDBFileFlag::Virtual |
                           CDBFileFlag::InvalidPathName | CDBFileFlag::OfflineAvailable),
        true);
    QString statement = QStringLiteral("SELECT f.*  FROM tbl_file f WHERE SpaceID = ? AND f.Flags IN (%1) AND %2")
                            .arg(flags, pathCondition(QStringLiteral("f.Path"), recursive));
    if (limit != CDBGlobal::LIMIT_One) {
        if (orderByPath)
            statement += QStringLiteral(" ORDER BY Path %1, Name COLLATE NOCASE ASC").arg(ascOrDesc(ascending));
        else if (orderByFileID)
            statement += QStringLiteral(" ORDER BY f.ID %1").arg(ascOrDesc(ascending));
    }
    if (limit != CDBGlobal::LIMIT_None)
        statement += QStringLiteral(" LIMIT ?");
    QVariantList values{spaceID, pathValue(path, recursive)};
    appendPagingValues(values, limit, 0);
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
    const QList<unsigned int>& spaceIDs, DbResultColumns columns, bool testLocalCopy, bool excludeOfflineArchived,
    const QString& path, bool recursive, bool orderByPath, bool orderByFileID, bool ascending, bool joinPackages,
    bool excludeTrashedVirtualInvalid, const QString& namePattern, CDBGlobal::Location location,
    Qt::CaseSensitivity cs, CDBGlobal::Limit limit, unsigned int lastSeenFileID)
{
    if (spaceIDs.isEmpty()) {
        klPrintAssert("!spaceIDs.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    if (orderByFileID && orderByPath) {
        klPrintAssert("!orderByFileID || !orderByPath", __FILE__, __LINE__);
        return CDBQuery();
    }
    if (lastSeenFileID != 0 && !orderByFileID) {
        klPrintAssert("orderByFileID", __FILE__, __LINE__);
        return CDBQuery();
    }
    QString columnText;
    switch (columns) {
    case RC_Files: columnText = QStringLiteral("f.*"); break;
    case RC_FilesWithVersionID: columnText = QStringLiteral("f.*, v.id AS vID"); break;
    case RC_VersionsWithFileName:
        if (orderByPath) {
            klPrintAssert("false", __FILE__, __LINE__);
            return CDBQuery();
        }
        columnText = orderByFileID ? QStringLiteral("v.*, f.Name, f.ID AS fID") : QStringLiteral("v.*, f.Name");
        break;
    default: klPrintAssert("false", __FILE__, __LINE__); return CDBQuery();
    }
    if (joinPackages)
        columnText += QStringLiteral(", p.Status");

    const QString spaces = spaceIDs.size() == 1 ? QStringLiteral("SpaceID = ?")
                                                : QStringLiteral("SpaceID IN (%1)").arg(numbers(spaceIDs));
    const QString fileSpaces = QStringLiteral("f.") + spaces;
    const QString versionSpaces = QStringLiteral("v.") + spaces;

    const CDBFileFlag::Flags forbiddenFileBits =
        excludeTrashedVirtualInvalid ? CDBFileFlag::Flags(CDBFileFlag::Directory | CDBFileFlag::Trashed |
                                                          CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName)
                                     : CDBFileFlag::Flags(CDBFileFlag::Directory);
    const QString fileFlags = CDBFileFlag().getFlagFilter(
        CDBFileFlag::Flags(CDBFileFlag::Visible | CDBFileFlag::OfflineAvailable), forbiddenFileBits, true);
    const CDBVersionFlag::Flags forbiddenVersionBits =
        excludeOfflineArchived ? CDBVersionFlag::Flags(CDBVersionFlag::Deleted | CDBVersionFlag::OfflineArchived)
                               : CDBVersionFlag::Flags(CDBVersionFlag::Deleted);
    const QString versionFlags = CDBVersionFlag().getFlagFilter(CDBVersionFlag::None, forbiddenVersionBits, true);
    QSet<unsigned int> kept =
        CDBVersionFlag().getFlagFilterInts(CDBVersionFlag::TemporaryPinned, forbiddenVersionBits, true);
    kept.unite(CDBVersionFlag().getFlagFilterInts(CDBVersionFlag::VersionOfflineAvailable, forbiddenVersionBits, true));
    const QString keptFlags = CStringHelper::intContainerToString(kept, QStringLiteral(","));

    // The files whose current version is not on disk (the folder bit is
    // forbidden below, and a version's Space is its file's) and the kept
    // versions (every kept value is pinned or offline-available) are few:
    // their partial indices serve instead of every row of the Space.
    const bool notInFS = testLocalCopy && excludeOfflineArchived;
    QString currentClause;
    if (notInFS)
        currentClause = QStringLiteral("AND f.SpaceID = v.SpaceID AND ") + CDBIndexTerms::fileNotInFS(QStringLiteral("f"));
    else if (!testLocalCopy)
        currentClause = QStringLiteral("AND v.Flags IN (%1)").arg(versionFlags);
    const QString packages = joinPackages ? QStringLiteral(", tbl_package p") : QString();
    const QString fromA = QStringLiteral("FROM tbl_version v, %1%2")
                              .arg(notInFS ? CDBIndexTerms::tableUsing(QStringLiteral("tbl_file"), QStringLiteral("f"),
                                                                       CDBIndexTerms::fileNotInFSIndex())
                                           : QStringLiteral("tbl_file f"),
                                   packages);
    const QString fromB = QStringLiteral("FROM %1, tbl_file f%2")
                              .arg(CDBIndexTerms::tableUsing(QStringLiteral("tbl_version"), QStringLiteral("v"),
                                                             CDBIndexTerms::offlineVersionIndex()),
                                   packages);

    QString partA = QStringLiteral("SELECT %1 %2 WHERE %3 AND v.ID = f.CurrentVersionID %4 AND f.Flags IN (%5)")
                        .arg(columnText, fromA, versionSpaces, currentClause, fileFlags);
    QString partB = QStringLiteral("SELECT %1 %2 WHERE %3 AND v.FileID = f.ID AND v.SpaceID = f.SpaceID AND %4 AND "
                                   "v.Flags IN (%5)")
                        .arg(columnText, fromB, columns == RC_FilesWithVersionID ? versionSpaces : fileSpaces,
                             CDBIndexTerms::offlineVersion(QStringLiteral("v")), keptFlags);
    QString tail;
    if (joinPackages) {
        tail += QStringLiteral(" AND p.ResourceID = v.ResourceID AND p.Status BETWEEN %1 AND %2")
                    .arg(int(CVersionCache::S_CURRENT_AND_IN_FS))
                    .arg(int(CVersionCache::S_OFFLINE_AVAILABLE));
    }
    if (lastSeenFileID != 0)
        tail += ascending ? QStringLiteral(" AND f.ID > ?") : QStringLiteral(" AND f.ID < ?");
    if (!path.isEmpty())
        tail += QStringLiteral(" AND ") + pathCondition(QStringLiteral("f.Path"), recursive);
    tail += nameCondition(QStringLiteral("f.Name"), namePattern, cs);
    partA += tail;
    partB += tail;

    QString statement = QStringLiteral("%1 UNION %2").arg(partA, partB);
    if (limit != CDBGlobal::LIMIT_One) {
        if (orderByPath)
            statement += QStringLiteral(" ORDER BY Path %1, Name COLLATE NOCASE ASC").arg(ascOrDesc(ascending));
        else if (orderByFileID)
            statement += QStringLiteral(" ORDER BY f.ID %1").arg(ascOrDesc(ascending));
        else if (joinPackages)
            statement += QStringLiteral(" ORDER BY p.Status %1").arg(ascOrDesc(ascending));
    }
    if (limit != CDBGlobal::LIMIT_None)
        statement += QStringLiteral(" LIMIT ?");

    QVariantList values;
    for (int part = 0; part < 2; ++part) {
        appendSpaceValue(values, spaceIDs);
        if (lastSeenFileID != 0)
            values.append(lastSeenFileID);
        if (!path.isEmpty())
            values.append(pathValue(path, recursive));
        appendNameValue(values, namePattern, location, cs);
    }
    appendPagingValues(values, limit, 0);
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::listFilesWithUnconfirmedVersionsOrDelayedUploads(const QList<unsigned int>& spaceIDs,
                                                                  const QString& path, const QString& flagFilter,
                                                                  bool includeDelayedUploads, bool recursive,
                                                                  bool ascending, const QString& namePattern,
                                                                  CDBGlobal::Location location,
                                                                  Qt::CaseSensitivity cs, CDBGlobal::Limit limit,
                                                                  const QList<QByteArray>& heldBackBlobs)
{
    if (spaceIDs.isEmpty()) {
        klPrintAssert("!spaceIDs.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    const QString spaces = spaceIDs.size() == 1 ? QStringLiteral("SpaceID = ? ")
                                                : QStringLiteral("SpaceID IN (%1) ").arg(numbers(spaceIDs));
    const QString paths = pathCondition(QStringLiteral("F.Path"), recursive);
    QString extra;
    if (!flagFilter.isEmpty())
        extra += QStringLiteral(" AND F.Flags IN (%1)").arg(flagFilter);
    extra += nameCondition(QStringLiteral("F.Name"), namePattern, cs);

    QString statement =
        QStringLiteral("SELECT F.* FROM tbl_file F, tbl_version V WHERE F.%1 AND V.VersionNo = 0 AND F.ID = V.FileID "
                       "AND %2")
            .arg(spaces, paths) +
        extra;
    if (includeDelayedUploads) {
        const QString partB =
            QStringLiteral("SELECT F.* FROM tbl_file F, tbl_version V, tbl_transferout T WHERE T.%1 AND V.SpaceID = "
                           "T.SpaceID AND T.Type = %2 AND T.Flags IN (%3) AND T.GlobalID = V.ResourceID AND F.ID = "
                           "V.FileID AND %4")
                .arg(spaces, QString::number(CTransferTypes::DB_TRANSFEROUT_BLOB),
                     CDBTransferOutFlag().getFlagFilter(CDBTransferOutFlag::TOF_Delayed, true), paths) +
            extra;
        statement = QStringLiteral("%1 UNION %2").arg(statement, partB);
    }
    // Files whose blob the server refuses for its size: their version may
    // be confirmed through the log, yet the others cannot have its content.
    if (!heldBackBlobs.isEmpty()) {
        const QString partC =
            QStringLiteral("SELECT F.* FROM tbl_file F, tbl_version V WHERE V.%1 AND V.ResourceID IN (%2) AND "
                           "F.ID = V.FileID AND %3")
                .arg(spaces, placeholders(heldBackBlobs.size()), paths) +
            extra;
        statement = QStringLiteral("%1 UNION %2").arg(statement, partC);
    }
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY Path %1, Name COLLATE NOCASE ASC ").arg(ascOrDesc(ascending));
    if (limit >= CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" LIMIT %1").arg(static_cast<int>(limit));

    QVariantList values;
    for (int part = 0; part < (includeDelayedUploads ? 2 : 1); ++part) {
        appendSpaceValue(values, spaceIDs);
        values.append(pathValue(path, recursive));
        appendNameValue(values, namePattern, location, cs);
    }
    if (!heldBackBlobs.isEmpty()) {
        appendSpaceValue(values, spaceIDs);
        for (const QByteArray& blob : heldBackBlobs)
            values.append(orEmpty(blob));
        values.append(pathValue(path, recursive));
        appendNameValue(values, namePattern, location, cs);
    }
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::listFilesByGlobalIDs(const QList<QByteArray>& globalIDs, const QString& path,
                                      const QString& flagFilter, bool recursive, const QString& namePattern,
                                      CDBGlobal::Location location, Qt::CaseSensitivity cs)
{
    if (globalIDs.isEmpty()) {
        klPrintAssert("!globalIDs.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    // The IDs can come from the local API: each is bound as the byte array
    // that the column stores, never written into the statement.
    QVariantList values;
    for (const QByteArray& id : globalIDs)
        values.append(orEmpty(id));
    QString statement = QStringLiteral("SELECT * FROM tbl_file WHERE GlobalID IN (%1) AND %2")
                            .arg(placeholders(values.size()), pathCondition(QStringLiteral("Path"), recursive));
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND Flags IN (%1)").arg(flagFilter);
    statement += nameCondition(QStringLiteral("Name"), namePattern, cs);
    values.append(pathValue(path, recursive));
    appendNameValue(values, namePattern, location, cs);
    return runPrepared(statement, values);
}

int CDBAPI::getListFilesCount(unsigned int spaceID, const QString& parentPath, const QString& folderName,
                              const QString& flagFilter, const QString& namePattern, Qt::CaseSensitivity cs,
                              int atMost)
{
    // Counting up to a bound looks the folder up as a range of the path
    // index ("/a/" up to "/a0", '0' following '/'), which a bound pattern
    // does not always get.
    CPath folder(parentPath);
    folder.append(CPath(folderName));
    const QString prefix = folder.dbPathAndName();
    const bool range = atMost > 0 && prefix.endsWith(QLatin1Char('/'));
    QString statement = QStringLiteral("SELECT %1 FROM tbl_file WHERE SpaceID = ? AND %2")
                            .arg(atMost > 0 ? QStringLiteral("1") : QStringLiteral("COUNT(*)"),
                                 range ? QStringLiteral("Path >= ? AND Path < ?")
                                       : CDBGlobal::makeBindedLike(QStringLiteral("Path"), false, Qt::CaseSensitive));
    if (!namePattern.isEmpty())
        statement += QStringLiteral(" AND %1").arg(CDBGlobal::makeBindedLike(QStringLiteral("Name"), false, cs));
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND Flags IN (%1)").arg(flagFilter);
    if (atMost > 0)
        statement = QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT ?)").arg(statement);
    QVariantList values{spaceID};
    if (range)
        values << prefix << prefix.left(prefix.size() - 1) + QLatin1Char('0');
    else
        values << CDBGlobal::escapeLikePattern(prefix, CDBGlobal::LOC_AtStart, true, Qt::CaseSensitive);
    if (!namePattern.isEmpty())
        values.append(CDBGlobal::escapeLikePattern(namePattern, CDBGlobal::LOC_Anywhere, true, cs));
    if (atMost > 0)
        values.append(atMost);
    CDBQuery query = runPrepared(statement, values);
    if (!query.isActive() || !query.next())
        return -1;
    return query.valueAsInt(0, nullptr, true);
}

CDBQuery CDBAPI::listExistingVersionsOfTrashedFiles(unsigned int spaceID, const QDateTime& trashTimeLimit,
                                                    const QString& path, unsigned int retentionPeriodMonths,
                                                    bool retentionGuard, CDBGlobal::Limit limit,
                                                    unsigned int lastSeenFileID, const QDate& today)
{
    const bool byTime = !trashTimeLimit.isNull();
    if (trashTimeLimit.isNull() == path.isEmpty()) {
        klPrintAssert("ts.isNull() != path.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    QString retention;
    unsigned int threshold = 0;
    if (retentionPeriodMonths != 0 && (retentionGuard || byTime))
        retention = retentionCondition(retentionPeriodMonths, today, threshold);
    if (!retention.isEmpty() && byTime) {
        retention += QStringLiteral(" AND f.Flags IN (%1)")
                         .arg(fileFilter(CDBFileFlag::FF_VisibleTrashedFilesNotDeleteBlocked));
    }
    QString canBeDeleted;
    if (byTime) {
        canBeDeleted = retention.isEmpty()
                           ? QStringLiteral("(CASE WHEN f.TrashTime < ? THEN 1 ELSE 0 END)")
                           : QStringLiteral("(CASE WHEN f.TrashTime < ? AND %1 THEN 1 ELSE 0 END)").arg(retention);
    } else {
        canBeDeleted = retention.isEmpty() ? QStringLiteral("1")
                                           : QStringLiteral("(CASE WHEN %1 THEN 1 ELSE 0 END)").arg(retention);
    }
    QString statement = QStringLiteral("SELECT f.GlobalID AS FileGlobalID, f.Path, f.Name, v.*, %1 AS CanBeDeleted FROM "
                                       "tbl_version v, tbl_file f WHERE f.SpaceID = ? AND f.Flags IN (%2) AND v.FileID "
                                       "= f.ID AND v.Flags IN (%3)")
                            .arg(canBeDeleted, fileFilter(CDBFileFlag::FF_VisibleTrashedFiles),
                                 versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting));
    if (!byTime)
        statement += QStringLiteral(" AND %1").arg(pathCondition(QStringLiteral("f.Path"), true));
    if (lastSeenFileID != 0)
        statement += QStringLiteral(" AND f.ID > ?");
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY v.FileID ASC, v.ID ASC");
    if (limit > 0)
        statement += QStringLiteral(" LIMIT ?");

    QVariantList values;
    if (byTime)
        values.append(CQDateTimeConverter::convertQDateTimeToDouble(trashTimeLimit));
    if (!retention.isEmpty())
        values.append(threshold);
    values.append(spaceID);
    if (!byTime)
        values.append(pathValue(path, true));
    appendPagingValues(values, limit, lastSeenFileID);
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::listTrashedDirs(unsigned int spaceID, const QDateTime& trashTimeLimit, const QString& path)
{
    if (trashTimeLimit.isNull() == path.isEmpty()) {
        klPrintAssert("ts.isNull() != path.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }
    QString statement = QStringLiteral("SELECT f.* FROM tbl_file f WHERE f.SpaceID = ? AND f.Flags IN (%1)")
                            .arg(fileFilter(CDBFileFlag::FF_VisibleTrashedDirectories));
    QVariantList values{spaceID};
    if (!trashTimeLimit.isNull()) {
        statement += QStringLiteral(" AND f.TrashTime < ?");
        values.append(CQDateTimeConverter::convertQDateTimeToDouble(trashTimeLimit));
    } else {
        statement += QStringLiteral(" AND %1").arg(pathCondition(QStringLiteral("f.Path"), true));
        values.append(pathValue(path, true));
    }
    statement += QStringLiteral(" ORDER BY f.Path DESC, f.Name DESC");
    return runPrepared(statement, values);
}
