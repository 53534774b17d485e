#include "db/CDBAPI.h"

#include "app/CStartUp.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnection.h"
#include "db/CDBFlags.h"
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

// Prepares the statement, binds the values in placeholder order and runs it.
// A statement that cannot be prepared gives a query that was never run.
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

// For statements whose values are all written into the text.
CDBQuery runUnprepared(const QString& statement)
{
    bool made = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &made);
    if (!made)
        return CDBQuery();
    query.execute();
    return query;
}

bool executePrepared(const QString& statement, const QVariantList& values, int* rows = nullptr,
                     bool* constraintHit = nullptr)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &prepared);
    if (!prepared)
        return false;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i), QSql::In);
    return query.execute(rows, constraintHit);
}

bool executeUnprepared(const QString& statement, int* rows = nullptr)
{
    bool made = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &made);
    return made && query.execute(rows);
}

// A null argument is bound as an empty value, so that it finds or stores
// empty column values (the root entry's path, a version without a blob)
// instead of nothing or NULL.
QVariant orEmpty(const QByteArray& bytes) { return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes); }
QVariant orEmpty(const QString& text) { return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text); }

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

template <class Container>
QString numberList(const Container& numbers)
{
    return CStringHelper::intContainerToString(numbers, QStringLiteral(", "));
}

// "= ?" for exactly one ID, else the written-out list.
QString idCondition(const QList<unsigned int>& ids)
{
    return ids.size() == 1 ? QStringLiteral("= ?") : QStringLiteral("IN (%1)").arg(numberList(ids));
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

unsigned int CDBAPI::getLastID(const QString& table) const
{
    CDBConnection* db = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!db) {
        klPrintAssert("db", __FILE__, __LINE__);
        return 0;
    }
    if (db->getType() != CDBConnection::QSQLITE) {
        klPrintAssert("db->getType() == CDBConnection::SQLITE", __FILE__, __LINE__);
        return 0;
    }
    if (!CDBTransactionGuard().isTransactionRunning())
        klPrintAssert("CDBTransactionGuard().isTransactionRunning()", __FILE__, __LINE__);
    CDBQuery query = runPrepared(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table});
    if (!query.isActive() || !query.checkRows(CDBQuery::ZeroOrOne) || !query.next())
        return 0;
    return query.valueAsUInt(QStringLiteral("seq"), nullptr, true);
}

unsigned int CDBAPI::getNextID(const QString& table) const
{
    CDBConnection* db = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!db) {
        klPrintAssert("db", __FILE__, __LINE__);
        return 0;
    }
    if (db->getType() != CDBConnection::QSQLITE) {
        klPrintAssert("db->getType() == CDBConnection::SQLITE", __FILE__, __LINE__);
        return 0;
    }
    return getLastID(table) + 1;
}

bool CDBAPI::deleteRows(const QString& table)
{
    if (!checkTable(table))
        return false;
    return executeUnprepared(QStringLiteral("DELETE FROM %1").arg(table));
}

bool CDBAPI::isEmpty(const QString& table)
{
    if (!checkTable(table))
        return false;
    CDBQuery query = runUnprepared(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table));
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
    return executeUnprepared(statement);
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
    return values.isEmpty() ? runUnprepared(statement) : runPrepared(statement, values);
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
    return executeUnprepared(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) SELECT DISTINCT "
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
    return executePrepared(QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (?, ?, ?)"),
                           {spaceID, orEmpty(md5), orEmpty(event)}, nullptr, constraintHit);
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

QString ascOrDesc(bool ascending) { return ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"); }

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

// The threshold and condition of a data-retention period. Periods over 11
// months count in whole years, rounded up: a document is never listed before
// its period has passed.
QString retentionCondition(unsigned int periodMonths, unsigned int& threshold)
{
    const QDate today = CDBAPI::nowDateTime().date();
    const unsigned int year = static_cast<unsigned int>(today.year());
    if (periodMonths > 11) {
        threshold = year - (periodMonths + 11) / 12;
        return QStringLiteral("f.DocumentYear < ?");
    }
    threshold = year * 12 - 12 + static_cast<unsigned int>(today.month()) - periodMonths;
    return QStringLiteral("(((f.DocumentYear - 1) * 12) + f.DocumentMonth) < ?");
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
    return runUnprepared(QStringLiteral("SELECT * FROM tbl_version WHERE ID IN (%1)").arg(numberList(ids)));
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
    QString statement = QStringLiteral("SELECT * FROM tbl_file WHERE ID IN (%1)").arg(numberList(ids));
    if (!flagFilter.isEmpty())
        statement += QStringLiteral(" AND Flags IN (%1)").arg(flagFilter);
    return runUnprepared(statement);
}

CDBQuery CDBAPI::getFilesInPath(const QList<unsigned int>& fileIDs, const CSpacePathKey& key)
{
    if (fileIDs.isEmpty() || !key.isValid()) {
        klPrintAssert("!fileIDs.isEmpty() && key.isValid()", __FILE__, __LINE__);
        return CDBQuery();
    }
    const QString flags = fileFilter(key.isTrashed() ? CDBFileFlag::FF_VisibleTrashed : CDBFileFlag::FF_VisibleNotTrashed);
    return runPrepared(QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND ID IN (%1) AND Flags "
                                      "IN (%2)")
                           .arg(numberList(fileIDs), flags),
                       {key.getSpaceID(), key.getPath().dbPathAndName()});
}

CDBQuery CDBAPI::getPathNameIDComponents(unsigned int spaceID, unsigned int fileID, const QString& path, bool trashed)
{
    // The folders on the path come from other members' events and the file
    // system: they are bound, one placeholder each, never written into the
    // statement.
    QVariantList values{spaceID, fileID};
    QStringList placeholders;
    for (const auto& pair : CPath(path).decomposed(false, true, false, false)) {
        placeholders.append(QStringLiteral("?"));
        values.append(orEmpty(pair.first));
    }
    const QString flags = fileFilter(trashed ? CDBFileFlag::FF_TrashedDirectories : CDBFileFlag::FF_DirectoriesNotTrashed);
    const QString statement =
        QStringLiteral("SELECT ID, Path, Name FROM tbl_file WHERE SpaceID = ? AND (ID = ? OR ((Path || Name) IN (%1) "
                       "AND Flags IN (%2)) OR (Path = '' AND NAME = '/')) ORDER BY Path")
            .arg(placeholders.join(QStringLiteral(", ")), flags);
    return runPrepared(statement, values);
}

CDBQuery CDBAPI::listFileVersionsInFS(unsigned int spaceID, const QString& path, bool recursive, bool ascending)
{
    QString statement =
        QStringLiteral("SELECT f.ID FileID, f.SpaceID, f.CurrentVersionID, f.CurrentVersionIDInFS, f.CreatorID "
                       "FileCreatorID, f.TrasherID, f.CreateTime FileCreateTime, f.TrashTime, f.Flags FileFlags, "
                       "f.FSID, f.Attributes, f.Permissions, f.GlobalID FileGlobalID, f.Path, f.Name, v.ID VersionID, "
                       "v.ParentVersionID, v.ResolvingVersionID, v.CreatorID VersionCreatorID, v.DeleterID, "
                       "v.CreateTime VersionCreateTime, v.DeleteTime, v.ArchiveTime, v.Size, v.VersionNo, v.Flags "
                       "VersionFlags, v.Fingerprint, v.GlobalID VersionGlobalID, v.ResourceID FROM tbl_file f, "
                       "tbl_version v WHERE f.SpaceID = ? AND %1 AND f.SpaceID = v.SpaceID AND f.ID = v.FileID AND "
                       "f.CurrentVersionIDInFS = v.ID AND f.Flags IN (%2) AND v.Flags IN (%3)")
            .arg(pathCondition(QStringLiteral("f.Path"), recursive), fileFilter(CDBFileFlag::FF_VisibleFilesNotTrashed),
                 versionFilter(CDBVersionFlag::VF_NotDeletedNorDeleting));
    statement += QStringLiteral(" ORDER BY Path %1, Name ASC").arg(ascOrDesc(ascending));
    return runPrepared(statement, {spaceID, pathValue(path, recursive)});
}

CDBQuery CDBAPI::listFilesWithExpiredDataRetention(unsigned int spaceID, unsigned int periodMonths,
                                                   CDBGlobal::Limit limit)
{
    unsigned int threshold = 0;
    QString statement = QStringLiteral("SELECT f.* FROM tbl_file f WHERE f.SpaceID = ? AND f.Flags IN (%1) ")
                            .arg(fileFilter(CDBFileFlag::FF_VisibleFilesNotTrashed));
    statement += QStringLiteral("AND ") + retentionCondition(periodMonths, threshold);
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
                           .arg(numberList(spaceIDs)),
                       {from, to, from, to});
}
