#include "db/CCreateDatabase.h"

#include "app/CStartUp.h"
#include "db/CDBAPI.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "IniFile/CVersionNumber.h"
#include "kernel/CSettings.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDataBase.h"
#include "kernel/CGlobal.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <sys/statvfs.h>

namespace {

// The bytes an ordinary writer may still use on the file system that holds
// the folder; -1 when that cannot be read. Asked of the file system itself:
// QStorageInfo first looks for the folder's mount in the mount table, which
// a chroot or a container may not show, and then knows nothing.
qint64 bytesAvailableIn(const QString& folder)
{
    struct statvfs vfs;
    if (::statvfs(QFile::encodeName(folder).constData(), &vfs) != 0)
        return -1;
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

const QString kTempPrefix = QStringLiteral("temp");
const QString kOrigAlias = QStringLiteral("_orig_");
} // namespace

// ---- Construction and definitions -------------------------------------------------

CCreateDatabase::CCreateDatabase(CStartUp* startup) : m_Startup(startup)
{
    if (!m_Startup)
        klPrintAssert("m_Startup", __FILE__, __LINE__);
    CDBConnection* db = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!db) {
        klPrintAssert("db", __FILE__, __LINE__);
        return;
    }
    m_UsingMySQL = CDBConnection::isMySQLType(db->getType());
    m_UsingSQlite = db->getType() == CDBConnection::QSQLITE;
    if (m_UsingMySQL == m_UsingSQlite) {
        klPrintAssert("(m_UsingMySQL != m_UsingSQlite)", __FILE__, __LINE__);
        return;
    }
    initDBDefinitions();
}

QString CCreateDatabase::createColumn(const QString& name, DBType type, int width, bool nullable, bool primaryKey,
                                      DBDefault defaultValue) const
{
    QString text = name;
    if (m_UsingMySQL) {
        switch (type) {
        case DBT_UInt: text += QStringLiteral(" INT UNSIGNED"); break;
        case DBT_Int: text += QStringLiteral(" INT"); break;
        case DBT_Double: text += QStringLiteral(" DOUBLE UNSIGNED"); break;
        case DBT_AsciiString:
            text += QStringLiteral(" VARCHAR(%1) CHARACTER SET latin1 COLLATE latin1_bin").arg(width);
            break;
        case DBT_AsciiStringCI:
            text += QStringLiteral(" VARCHAR(%1) CHARACTER SET latin1 COLLATE latin1_general_ci").arg(width);
            break;
        case DBT_UnicodeString: text += QStringLiteral(" VARCHAR(%1) CHARACTER SET ucs2").arg(width); break;
        case DBT_UnicodeStringCI:
            text += QStringLiteral(" VARCHAR(%1) CHARACTER SET ucs2 COLLATE ucs2_unicode_ci").arg(width);
            break;
        case DBT_Blob: text += QStringLiteral(" MEDIUMBLOB"); break;
        case DBT_MediumText: text += QStringLiteral(" MEDIUMTEXT CHARACTER SET ucs2"); break;
        case DBT_MediumTextCI:
            text += QStringLiteral(" MEDIUMTEXT CHARACTER SET ucs2 COLLATE ucs2_unicode_ci");
            break;
        case DBT_Text: text += QStringLiteral(" TEXT CHARACTER SET ucs2"); break;
        case DBT_TextCI: text += QStringLiteral(" TEXT CHARACTER SET ucs2 COLLATE ucs2_unicode_ci"); break;
        case DBT_Binary: text += QStringLiteral(" VARBINARY(%1)").arg(width); break;
        case DBT_UInt64: text += QStringLiteral(" BIGINT UNSIGNED"); break;
        case DBT_Int64: text += QStringLiteral(" BIGINT SIGNED"); break;
        }
    } else {
        switch (type) {
        case DBT_UInt:
        case DBT_Int: text += QStringLiteral(" INTEGER"); break;
        case DBT_Double: text += QStringLiteral(" REAL"); break;
        case DBT_AsciiString:
        case DBT_UnicodeString:
        case DBT_Blob:
        case DBT_Binary: text += QStringLiteral(" TEXT COLLATE BINARY"); break;
        case DBT_AsciiStringCI:
        case DBT_UnicodeStringCI:
        case DBT_MediumTextCI:
        case DBT_TextCI: text += QStringLiteral(" TEXT COLLATE UTF16CI"); break;
        case DBT_MediumText:
        case DBT_Text: text += QStringLiteral(" TEXT COLLATE UTF16"); break;
        case DBT_UInt64:
        case DBT_Int64: text += QStringLiteral(" NUMERIC"); break;
        }
    }
    text += nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    if (primaryKey)
        text += m_UsingMySQL ? QStringLiteral(" AUTO_INCREMENT PRIMARY KEY") : QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    switch (defaultValue) {
    case DBD_None: break;
    case DBD_Zero: text += QStringLiteral(" DEFAULT 0"); break;
    case DBD_ZeroReal: text += QStringLiteral(" DEFAULT 0.0"); break;
    case DBD_CurrentTimestamp: text += QStringLiteral(" DEFAULT CURRENT_TIMESTAMP"); break;
    case DBD_1024: text += QStringLiteral(" DEFAULT 1024"); break;
    case DBD_3600: text += QStringLiteral(" DEFAULT 3600"); break;
    case DBD_One: text += QStringLiteral(" DEFAULT 1"); break;
    case DBD_MinusOne: text += QStringLiteral(" DEFAULT -1"); break;
    case DBD_MaxUInt: text += QStringLiteral(" DEFAULT 4294967295"); break;
    case DBD_EmptyString: text += QStringLiteral(" DEFAULT ''"); break;
    }
    return text;
}

void CCreateDatabase::defineTable(const QString& name, int rowLengthHint, const QStringList& columns, bool deprecated)
{
    QString text = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ( %2 )").arg(name, columns.join(QStringLiteral(", ")));
    if (m_UsingMySQL) {
        text += QStringLiteral(" ENGINE=INNODB");
        if (rowLengthHint != 0)
            text += QStringLiteral(" AVG_ROW_LENGTH=%1").arg(rowLengthHint);
    }
    text = text.simplified();
    if (!m_TableDefinitions.contains(name))
        m_TableDefinitions.insert(name, CDBDefinition(CDBDefinition::DEF_TABLE, name, name, text, deprecated));
}

void CCreateDatabase::defineIndex(const QString& name, const QString& table, const QString& columns, bool unique,
                                  int prefix1, int prefix2, bool deprecated)
{
    const auto prefix = [this](int length) {
        return length != 0 && m_UsingMySQL ? QStringLiteral("(%1)").arg(length) : QString();
    };
    QString list = columns;
    if (prefix1 != 0 && prefix2 != 0)
        list = list.arg(prefix(prefix1), prefix(prefix2));
    else if (prefix1 != 0)
        list = list.arg(prefix(prefix1));
    else if (prefix2 != 0)
        list = list.arg(QString(), prefix(prefix2));

    QString text = unique ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX ");
    if (m_UsingSQlite)
        text += QStringLiteral("IF NOT EXISTS ");
    text += name + QStringLiteral(" ON ") + table + QLatin1Char(' ') + list;
    text = text.simplified();
    if (!m_IndexDefinitions.contains(name))
        m_IndexDefinitions.insert(name, CDBDefinition(CDBDefinition::DEF_INDEX, name, table, text, deprecated));
}

// ---- Names from the file ---------------------------------------------------------------

bool CCreateDatabase::isPlainName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

QString CCreateDatabase::quotedName(const QString& name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

namespace {
bool acceptName(const QString& name)
{
    if (CCreateDatabase::isPlainName(name))
        return true;
    KL_CRITICAL << "skipping database object with an unusable name:" << name;
    return false;
}
} // namespace

// ---- Reading and comparing ---------------------------------------------------------------

CDBQuery CCreateDatabase::getTableInfo(const QString& table)
{
    const QString statement =
        QStringLiteral("SELECT * FROM sqlite_master WHERE (type = 'table' OR type = 'index') AND tbl_name = ? AND") +
        CDBGlobal::makeBindedLike(QStringLiteral("name"), true, Qt::CaseInsensitive);
    CDBQuery query = CDBQuery::mkPrepared(statement);
    query.bindValue(0, table);
    query.bindValue(1, CDBGlobal::escapeLikePattern(QStringLiteral("sqlite_"), CDBGlobal::LOC_AtStart, true,
                                                    Qt::CaseInsensitive));
    query.execute();
    return query;
}

CDBQuery CCreateDatabase::getTableInfos()
{
    const QString statement =
        QStringLiteral("SELECT * FROM sqlite_master WHERE (type = 'table' OR type = 'index') AND") +
        CDBGlobal::makeUnbindedLike(QStringLiteral("name"), QStringLiteral("sqlite_"), CDBGlobal::LOC_AtStart, true,
                                    Qt::CaseInsensitive);
    CDBQuery query = CDBQuery::mkQuery(statement);
    query.execute();
    return query;
}

CDBTableInfo extractTableInfo(CDBQuery query)
{
    CDBTableInfo info;
    while (query.next()) {
        const QString type = query.valueAsString(QStringLiteral("type"));
        const QString sql = query.valueAsString(QStringLiteral("sql"));
        if (type == QLatin1String("table"))
            info.first = sql;
        else if (type == QLatin1String("index"))
            info.second.append(sql);
    }
    return info;
}

bool CCreateDatabase::isSimpleDiff(QHash<QString, CDBDefinition>& left, QHash<QString, CDBDefinition>& right,
                                   CDBCompareResult& result)
{
    if (!left.isEmpty() && !right.isEmpty())
        return false;
    if (!left.isEmpty()) {
        result.m_OnlyLeft = left.values();
        left.clear();
        return true;
    }
    result.m_OnlyRight = right.values();
    right.clear();
    return true;
}

namespace {
QString withoutIfNotExists(QString sql)
{
    return sql.replace(QStringLiteral(" IF NOT EXISTS "), QStringLiteral(" "));
}

bool matches(const CDBDefinition& a, const CDBDefinition& b)
{
    return a.m_Type == b.m_Type && a.m_Name == b.m_Name && a.m_TableName == b.m_TableName &&
           withoutIfNotExists(a.m_Sql) == withoutIfNotExists(b.m_Sql);
}
} // namespace

bool CCreateDatabase::compare(QHash<QString, CDBDefinition>& left, QHash<QString, CDBDefinition>& right,
                              CDBCompareResult& result)
{
    if (isSimpleDiff(left, right, result))
        return true;
    const bool walkRight = right.size() < left.size();
    QHash<QString, CDBDefinition>& walked = walkRight ? right : left;
    QHash<QString, CDBDefinition>& other = walkRight ? left : right;
    QList<CDBDefinition>& walkedOnly = walkRight ? result.m_OnlyRight : result.m_OnlyLeft;
    QList<CDBDefinition>& otherOnly = walkRight ? result.m_OnlyLeft : result.m_OnlyRight;

    for (auto it = walked.begin(); it != walked.end(); it = walked.erase(it)) {
        const CDBDefinition& mine = it.value();
        auto found = other.find(it.key());
        if (found == other.end()) {
            if (!mine.m_Deprecated)
                walkedOnly.append(mine);
            continue;
        }
        const CDBDefinition theirs = found.value();
        other.erase(found);
        const CDBDefinition& l = walkRight ? theirs : mine;
        const CDBDefinition& r = walkRight ? mine : theirs;
        if (matches(l, r))
            result.m_Equal.append(l);
        else
            result.m_Different.append(qMakePair(l, r));
    }
    for (const CDBDefinition& rest : qAsConst(other)) {
        if (!rest.m_Deprecated)
            otherOnly.append(rest);
    }
    other.clear();
    return true;
}

bool CCreateDatabase::checkUpdateRequired(CDBCompareResult& tableResult, CDBCompareResult& indexResult)
{
    QHash<QString, CDBDefinition> leftTables = m_TableDefinitions;
    QHash<QString, CDBDefinition> leftIndices = m_IndexDefinitions;
    QHash<QString, CDBDefinition> rightTables;
    QHash<QString, CDBDefinition> rightIndices;

    CDBQuery query = getTableInfos();
    while (query.next()) {
        const QString type = query.valueAsString(QStringLiteral("type"));
        const QString name = query.valueAsString(QStringLiteral("name"));
        const QString tableName = query.valueAsString(QStringLiteral("tbl_name"));
        QString sql = query.valueAsString(QStringLiteral("sql"));
        sql.replace(QStringLiteral("\"%1\"").arg(name), name);
        if (type == QLatin1String("table")) {
            if (name != tableName) {
                klPrintAssert("(name == tbl_name)", __FILE__, __LINE__);
                return false;
            }
            rightTables.insert(name, CDBDefinition(CDBDefinition::DEF_TABLE, name, tableName, sql.simplified(), false));
        } else if (type == QLatin1String("index")) {
            if (name == tableName) {
                klPrintAssert("(name != tbl_name)", __FILE__, __LINE__);
                return false;
            }
            rightIndices.insert(name, CDBDefinition(CDBDefinition::DEF_INDEX, name, tableName, sql.simplified(), false));
        }
    }
    if (!compare(leftTables, rightTables, tableResult))
        return false;
    return compare(leftIndices, rightIndices, indexResult);
}

// ---- Statements ---------------------------------------------------------------------------

bool CCreateDatabase::executePlain(const QString& statement)
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &ok);
    return ok && query.execute();
}

bool CCreateDatabase::createDBDefinition(const CDBDefinition& definition, bool skipDeprecated)
{
    if (definition.isNull()) {
        klPrintAssert("!def.isNull()", __FILE__, __LINE__);
        return false;
    }
    if (skipDeprecated && definition.m_Deprecated)
        return true;
    if (definition.isIndex())
        return createIndex(definition.m_TableName, definition.m_Name, definition.m_Sql);
    return createTable(definition.m_Name, definition.m_Sql);
}

bool CCreateDatabase::createTable(const QString&, const QString& statement)
{
    if (statement.isEmpty()) {
        klPrintAssert("!table_def.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    bool ok = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &ok);
    if (!ok || !query.execute()) {
        KL_CRITICAL << query.lastError().text() << statement;
        return false;
    }
    return true;
}

bool CCreateDatabase::createIndex(const QString& table, const QString& index, const QString& statement)
{
    if (statement.isEmpty()) {
        klPrintAssert("!index_def.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (m_UsingMySQL) {
        // Code constants only: the schema's own table and index names.
        const QString check = QStringLiteral("SELECT * FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = ? AND "
                                             "TABLE_NAME = ? AND INDEX_NAME = ?");
        CDBQuery query = CDBQuery::mkPrepared(check);
        query.bindValue(0, CDBConnectOptions::getDefault(CDBConnection::QSQLITE).getDatabaseName());
        query.bindValue(1, table);
        query.bindValue(2, index);
        if (!query.execute()) {
            KL_CRITICAL << query.lastError().text() << query.toString();
            return false;
        }
        if (query.next())
            return true;
    }
    bool ok = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &ok);
    if (!ok || !query.execute()) {
        KL_CRITICAL << query.lastError().text() << statement;
        return false;
    }
    return true;
}

bool CCreateDatabase::dropTableIfExists(const QString& name)
{
    if (!acceptName(name))
        return true;
    return executePlain(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quotedName(name)));
}

bool CCreateDatabase::dropIndexIfExists(const QString& name)
{
    if (!acceptName(name))
        return true;
    return executePlain(QStringLiteral("DROP INDEX IF EXISTS %1").arg(quotedName(name)));
}

bool CCreateDatabase::renameTable(const QString& from, QString to)
{
    if (!isPlainName(from) || !isPlainName(to)) {
        KL_CRITICAL << "refusing to rename a table with an unusable name:" << from << to;
        return false;
    }
    return executePlain(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quotedName(from), quotedName(to)));
}

bool CCreateDatabase::rebuildDatabase()
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("VACUUM"), &ok);
    if (!ok || !query.execute()) {
        KL_CRITICAL << query.lastError().text();
        return false;
    }
    return true;
}

void CCreateDatabase::showStartupMessage(const QString& text)
{
    if (m_Startup)
        m_Startup->showStartupMessage(text);
}

// ---- Creation ---------------------------------------------------------------------------

int CCreateDatabase::getTableCount()
{
    CDBQuery query = getAllTableNames();
    if (!query.isActive())
        return -1;
    return query.getRows();
}

CDBQuery CCreateDatabase::getAllTableNames()
{
    if (m_UsingMySQL) {
        CDBQuery query = CDBQuery::mkPrepared(
            QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME"));
        query.bindValue(0, CDBConnectOptions::getDefault(CDBConnection::QSQLITE).getDatabaseName());
        query.execute();
        return query;
    }
    CDBQuery query =
        CDBQuery::mkQuery(QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'table' ORDER BY tbl_name"));
    query.execute();
    return query;
}

bool CCreateDatabase::createTables()
{
    if (m_UsingSQlite) {
        CDBAPI api;
        bool ok = false;
        api.pragma(QStringLiteral("encoding=\"UTF-16\""), &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        ok = false;
        CDBQuery pageSizeQuery = api.pragma(QStringLiteral("page_size"), &ok);
        if (!ok || !pageSizeQuery.next()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        const int pageSize = pageSizeQuery.valueAsInt(0, nullptr, true);
        ok = false;
        CDBQuery freeListQuery = api.pragma(QStringLiteral("freelist_count"), &ok);
        if (!ok || !freeListQuery.next()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        const qlonglong freePages = freeListQuery.valueAsLongLong(0, nullptr, true);

        if (pageSize == 4096) {
            if (freePages > 4000 && !rebuildDatabase())
                return false;
        } else {
            const QString path = CDBConnectOptions::getDefault(CDBConnection::QSQLITE).getDatabaseName();
            const double fileSize = double(QFileInfo(path).size());
            const double available = double(bytesAvailableIn(QFileInfo(path).absolutePath()));
            if (available >= 2.1 * fileSize) {
                bool first = false;
                api.pragma(QStringLiteral("journal_mode=TRUNCATE"), &first);
                if (!first)
                    return false;
                bool second = false;
                api.pragma(QStringLiteral("page_size=%1").arg(4096), &second);
                if (first && second)
                    first = rebuildDatabase();
                second = false;
                api.pragma(QStringLiteral("journal_mode=WAL"), &second);
                if (!(first && second))
                    return false;
            }
        }
    }
    for (const CDBDefinition& definition : qAsConst(m_TableDefinitions)) {
        if (!createDBDefinition(definition, true))
            return false;
    }
    return true;
}

bool CCreateDatabase::createIndices()
{
    for (const CDBDefinition& definition : qAsConst(m_IndexDefinitions)) {
        if (!createDBDefinition(definition, true))
            return false;
    }
    return true;
}

bool CCreateDatabase::getDatabaseVersion(int tableCount, int& version, QString& kernelVersion)
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM tbl_control ORDER BY ID DESC"), &ok);
    if (!ok || !query.execute())
        return false;
    const int rows = query.getRows();
    if (rows <= 0) {
        if (tableCount == 29) {
            version = 0;
            kernelVersion = QStringLiteral("3.0.060 Beta");
            return insertCurrentVersion(0, kernelVersion);
        }
        version = CURRENT_DATABASE_VERSION;
        kernelVersion = CVersionNumber().toKernelString();
        // The row must really be there: a version that was never recorded
        // would make the next start take this database for an old one.
        return setCurrentVersion();
    }
    if (!query.first()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    version = query.valueAsInt(QStringLiteral("DatabaseVersion"), nullptr, true);
    kernelVersion = query.valueAsString(QStringLiteral("KernelVersion"), nullptr, true);
    if (rows == 1 && version == 2 &&
        CVersionNumber::readKernelString(kernelVersion) < CVersionNumber::readKernelString(QStringLiteral("3.0.165"))) {
        const unsigned int id = query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        if (id != 1)
            klPrintAssert("id == 1", __FILE__, __LINE__);
        CDBQuery update = CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_control SET DatabaseVersion = 3 WHERE ID = ?"));
        update.bindValue(0, id);
        if (!update.execute())
            return false;
        version = 3;
        return true;
    }
    return true;
}

bool CCreateDatabase::insertCurrentVersion(int version, const QString& kernelVersion)
{
    bool ok = false;
    CDBQuery query =
        CDBQuery::mkPrepared(QStringLiteral("INSERT INTO tbl_control (DatabaseVersion, KernelVersion) VALUES (?, ?)"), &ok);
    if (!ok)
        return false;
    query.bindValue(0, version);
    query.bindValue(1, kernelVersion);
    return query.execute();
}

bool CCreateDatabase::setCurrentVersion()
{
    return insertCurrentVersion(CURRENT_DATABASE_VERSION, CVersionNumber().toKernelString());
}

// ---- Upgrade ------------------------------------------------------------------------------

bool CCreateDatabase::update()
{
    if (m_UsingMySQL) {
        klPrintAssert("!m_UsingMySQL", __FILE__, __LINE__);
        return true;
    }
    CDBCompareResult tables;
    CDBCompareResult indices;
    if (!checkUpdateRequired(tables, indices)) {
        KL_CRITICAL << "failed to check db for update";
        return false;
    }
    const bool tablesCurrent = tables.m_OnlyLeft.isEmpty() && tables.m_OnlyRight.isEmpty() && tables.m_Different.isEmpty();
    // Indices the file lacks are made by createIndices at every start: a
    // file that lacks only some is current, not a changed schema.
    const bool indicesCurrent = indices.m_OnlyRight.isEmpty() && indices.m_Different.isEmpty();
    if (tablesCurrent && indicesCurrent)
        return true;

    int version = 0;
    QString kernelVersion;
    if (!getDatabaseVersion(getTableCount(), version, kernelVersion)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (version < UPGRADE_DATABASE_VERSION) {
        klPrintAssert("(database_version >= UPGRADE_DATABASE_VERSION)", __FILE__, __LINE__);
        return false;
    }
    if (version > CURRENT_DATABASE_VERSION) {
        klPrintAssert("(database_version <= CURRENT_DATABASE_VERSION)", __FILE__, __LINE__);
        return false;
    }
    if (CVersionNumber().getMajor() < CVersionNumber::readKernelString(kernelVersion).getMajor()) {
        klPrintAssert("(CVersionNumber().getMajorNo() >= CVersionNumber::readKernelString(kernel_version).getMajorNo())",
                      __FILE__, __LINE__);
        return false;
    }
    if (version == CURRENT_DATABASE_VERSION)
        KL_CRITICAL << QStringLiteral("database_version (%1/%2) is current, but db schema has changed.")
                           .arg(version)
                           .arg(kernelVersion);
    KL_TRACE << "updating db schema ...";

    for (const auto& pair : qAsConst(indices.m_Different)) {
        indices.m_OnlyLeft.append(pair.first);
        indices.m_OnlyRight.append(pair.second);
    }
    indices.m_Different.clear();

    const qint64 total = tables.m_OnlyLeft.size() + tables.m_OnlyRight.size() + tables.m_Different.size() +
                         indices.m_OnlyRight.size();
    qint64 step = 0;
    const auto progress = [&]() {
        ++step;
        showStartupMessage(QStringLiteral("Updating Database %1%").arg(100 * step / total));
    };
    for (const CDBDefinition& index : qAsConst(indices.m_OnlyRight)) {
        progress();
        if (!dropIndexIfExists(index.m_Name))
            return false;
    }
    for (const CDBDefinition& table : qAsConst(tables.m_OnlyRight)) {
        progress();
        if (!dropTableIfExists(table.m_Name))
            return false;
    }
    for (const CDBDefinition& table : qAsConst(tables.m_OnlyLeft)) {
        progress();
        if (!createDBDefinition(table, false))
            return false;
    }
    for (const auto& pair : qAsConst(tables.m_Different)) {
        progress();
        if (!updateTable(pair.first.m_Name))
            return false;
    }
    KL_TRACE << "updating db schema finished.";
    return true;
}

bool CCreateDatabase::runStoredStatements(const QStringList& statements)
{
    for (const QString& statement : statements) {
        if (!executePlain(statement))
            return false;
    }
    return true;
}

bool CCreateDatabase::updateTable(const QString& name)
{
    if (name.contains(QLatin1String("sqlite")) || name.contains(kTempPrefix))
        return false;
    if (!acceptName(name))
        return false;
    KL_TRACE << QStringLiteral("updating table %1").arg(name);
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;

    const QString tempName = kTempPrefix + name;
    const CDBTableInfo info = extractTableInfo(getTableInfo(name));
    const CDBTableInfo tempInfo = extractTableInfo(getTableInfo(tempName));
    const bool nameExists = !info.first.isEmpty();
    const bool tempNameExists = !tempInfo.first.isEmpty();
    if (!nameExists || tempNameExists) {
        klPrintAssert("(nameExists && !tempNameExists)", __FILE__, __LINE__);
        return false;
    }
    QString statement = m_TableDefinitions.value(name).m_Sql;
    statement.replace(name, tempName);

    if (!dropTableIfExists(tempName) || !createTable(tempName, statement) || !copyTable(name, tempName) ||
        !dropTableIfExists(name) || !renameTable(tempName, name))
        return false;
    if (!runStoredStatements(info.second))
        return false;
    return guard.commit();
}

bool CCreateDatabase::copyTable(const QString& from, const QString& to)
{
    if (!isPlainName(from) || !isPlainName(to)) {
        KL_CRITICAL << "refusing to copy a table with an unusable name:" << from << to;
        return false;
    }
    bool ok = false;
    CDBQuery source = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quotedName(from)), &ok);
    ok = ok && source.execute();
    bool targetOk = false;
    CDBQuery target = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quotedName(to)), &targetOk);
    ok = ok && targetOk && target.execute();
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    QStringList sourceColumns = source.getColumnNames(QString());
    const QStringList targetColumns = target.getColumnNames(QString());
    std::sort(sourceColumns.begin(), sourceColumns.end());
    QStringList kept;
    QStringList selected;
    for (const QString& column : qAsConst(sourceColumns)) {
        if (!targetColumns.contains(column))
            continue;
        if (!acceptName(column))
            continue;
        kept.append(quotedName(column));
        selected.append(kOrigAlias + QLatin1Char('.') + quotedName(column));
    }
    return executePlain(QStringLiteral("INSERT INTO %4 (%5) SELECT %3 FROM %1 %2")
                            .arg(quotedName(from), kOrigAlias, selected.join(QLatin1Char(',')), quotedName(to),
                                 kept.join(QLatin1Char(','))));
}

// ---- Recovery ------------------------------------------------------------------------------

bool CCreateDatabase::restore()
{
    if (!CSettings::instance()->getSettingAsBool(CSetting::PerformDbRecovery))
        return true;
    CDBQuery query = getAllTableNames();
    const int count = query.getRows();
    QStringList names;
    QSet<QString> seen;
    while (query.next()) {
        QString name = query.valueAsString(0, nullptr, true);
        name.remove(kTempPrefix);
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    int k = 0;
    for (const QString& name : qAsConst(names)) {
        ++k;
        showStartupMessage(QStringLiteral("Checking Database %1%").arg(count > 0 ? k * 100 / count : 100));
        if (!restoreTable(name))
            return false;
    }
    CSettings::instance()->removeSetting(CSetting::PerformDbRecovery);
    return true;
}

bool CCreateDatabase::restoreTable(const QString& name)
{
    if (name.contains(QLatin1String("sqlite")) || name.contains(kTempPrefix))
        return true;
    if (!acceptName(name))
        return true;
    KL_TRACE << QStringLiteral("restoring table %1").arg(name);
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;

    const QString tempName = kTempPrefix + name;
    CDBTableInfo info = extractTableInfo(getTableInfo(name));
    const CDBTableInfo tempInfo = extractTableInfo(getTableInfo(tempName));
    const bool tableExists = !info.first.isEmpty();
    if (!tableExists) {
        if (tempInfo.first.isEmpty())
            return false;
        info = tempInfo;
        info.first.replace(tempName, name);
        for (QString& index : info.second)
            index.replace(tempName, name);
    }
    QString tempStatement = info.first;
    tempStatement.replace(name, tempName);

    if (tableExists) {
        if (!dropTableIfExists(tempName) || !executePlain(tempStatement) || !copyTable(name, tempName))
            return false;
    }
    if (!dropTableIfExists(name) || !renameTable(tempName, name))
        return false;
    if (!runStoredStatements(info.second))
        return false;
    return guard.commit();
}

bool CCreateDatabase::removeDeprecated()
{
    for (const CDBDefinition& index : qAsConst(m_IndexDefinitions)) {
        if (index.m_Deprecated && !dropIndexIfExists(index.m_Name))
            return false;
    }
    for (const CDBDefinition& table : qAsConst(m_TableDefinitions)) {
        if (table.m_Deprecated && !dropTableIfExists(table.m_Name))
            return false;
    }
    return true;
}

bool CCreateDatabase::deleteAndShutdownDatabase(CDataBase* database)
{
    if (m_UsingMySQL) {
        klPrintAssert("false", __FILE__, __LINE__);
        return true;
    }
    if (database)
        database->shutDown(true);
    const QString path = CSettings::instance()->DBDataBaseName();
    if (!QFile::remove(path))
        return false;
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFile::exists(companion) && !QFile::remove(companion))
            return false;
    }
    return true;
}
