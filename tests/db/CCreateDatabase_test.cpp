#include "app/CStartUp.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnection.h"
#include "kernel/CSettings.h"
#include "db/CDBQuery.h"

#include "DBTestHelpers.h"
#include "support/CTestDatabase.h"

#include <QSet>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Collects the progress texts of the start.
class CRecordingStartUp : public CStartUp
{
public:
    void showStartupMessage(QString text) override { m_Messages.append(text); }
    QStringList m_Messages;
};

QString strippedIfNotExists(QString sql) { return sql.replace(QStringLiteral(" IF NOT EXISTS "), QStringLiteral(" ")); }

QHash<QString, QString> storedSql()
{
    QHash<QString, QString> result;
    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite^_%' ESCAPE '^'"));
    EXPECT_TRUE(query.execute());
    while (query.next())
        result.insert(query.valueAsString(0), query.valueAsString(1));
    return result;
}

class CCreateDatabaseTest : public ::testing::Test
{
protected:
    void TearDown() override { CSettings::instance()->removeSetting(CSetting::PerformDbRecovery); }

    CTestDatabase m_DB;
    CRecordingStartUp m_StartUp;
};

} // namespace

TEST_F(CCreateDatabaseTest, definitionTextsAreTheSchema)
{
    CCreateDatabase create(&m_StartUp);
    const auto& tables = create.tableDefinitions();
    const auto& indices = create.indexDefinitions();
    EXPECT_EQ(tables.size(), 35);
    EXPECT_EQ(indices.size(), 50);
    int deprecatedTables = 0;
    for (const CDBDefinition& d : tables) {
        deprecatedTables += d.m_Deprecated ? 1 : 0;
        EXPECT_TRUE(d.isValid()) << d.m_Name.toStdString();
    }
    int deprecatedIndices = 0;
    for (const CDBDefinition& d : indices)
        deprecatedIndices += d.m_Deprecated ? 1 : 0;
    EXPECT_EQ(deprecatedTables, 3);
    EXPECT_EQ(deprecatedIndices, 4);

    struct Case {
        QString actual;
        QString expected;
    };
    const Case cases[] = {
        {tables.value("tbl_control").m_Sql,
         "CREATE TABLE IF NOT EXISTS tbl_control ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, DatabaseVersion "
         "INTEGER NOT NULL, KernelVersion TEXT COLLATE BINARY NULL )"},
        {indices.value("IndFileSpaceIDPathNameFlags").m_Sql,
         "CREATE INDEX IF NOT EXISTS IndFileSpaceIDPathNameFlags ON tbl_file (SpaceID, Path, Name, Flags)"},
        {indices.value("IndFileGlobalID").m_Sql, "CREATE UNIQUE INDEX IF NOT EXISTS IndFileGlobalID ON tbl_file (GlobalID)"},
        {indices.value("IndInboxSpaceIDPathFlags").m_Sql,
         "CREATE INDEX IF NOT EXISTS IndInboxSpaceIDPathFlags ON tbl_inbox (SpaceID, Path, Flags)"},
        {indices.value("IndVersionSpaceIDOpenTime").m_Sql,
         "CREATE INDEX IF NOT EXISTS IndVersionSpaceIDOpenTime ON tbl_version (SpaceID, OpenTime) WHERE OpenTime > 0.0"},
        {indices.value("IndFileSpaceIDNotInFS").m_Sql,
         "CREATE INDEX IF NOT EXISTS IndFileSpaceIDNotInFS ON tbl_file (SpaceID) WHERE CurrentVersionIDInFS != "
         "CurrentVersionID AND (Flags & 1) = 0"},
        {indices.value("IndFileSpaceIDToPurge").m_Sql,
         "CREATE INDEX IF NOT EXISTS IndFileSpaceIDToPurge ON tbl_file (SpaceID) WHERE CurrentVersionIDInFS != 0 AND "
         "(Flags & 161) != 128 AND (Flags & 1) = 0"},
        {indices.value("IndFileSpaceIDPathNameFolder").m_Sql,
         "CREATE INDEX IF NOT EXISTS IndFileSpaceIDPathNameFolder ON tbl_file (SpaceID, Path, Name) WHERE (Flags & 1) "
         "!= 0"},
        {indices.value("IndVersionSpaceIDOffline").m_Sql,
         "CREATE INDEX IF NOT EXISTS IndVersionSpaceIDOffline ON tbl_version (SpaceID, FileID, Flags) WHERE (Flags & "
         "336) != 0"},
        {indices.value("IndTransferOutResourceID").m_TableName, "tbl_transferdelete"},
        {tables.value("tbl_cookie").m_Sql,
         "CREATE TABLE IF NOT EXISTS tbl_cookie ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, RegistrationID INTEGER "
         "NOT NULL, Key TEXT COLLATE BINARY NOT NULL, CreateTime REAL NOT NULL, UNIQUE (Key) )"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
    EXPECT_TRUE(tables.value("tbl_inbox").m_Sql.contains("MaxFileCount INTEGER NOT NULL DEFAULT 4294967295"));
    EXPECT_TRUE(tables.value("tbl_space").m_Sql.contains("ServerVersionCount INTEGER NOT NULL DEFAULT 4294967295"));
    EXPECT_TRUE(tables.value("tbl_addressbook").m_Sql.contains("RegistrationID INTEGER NOT NULL DEFAULT 1"));
    EXPECT_TRUE(tables.value("tbl_package").m_Sql.contains("Size NUMERIC NOT NULL DEFAULT -1"));
    EXPECT_TRUE(tables.value("tbl_device").m_Sql.contains("DeviceCatagory INTEGER NULL"));
    EXPECT_TRUE(tables.value("tbl_eventin").m_Sql.endsWith(" )"));
}

TEST_F(CCreateDatabaseTest, freshDatabaseHoldsExactlyTheSchema)
{
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    EXPECT_EQ(CTestDatabase::scalar("PRAGMA page_size").toInt(), 4096);
    EXPECT_EQ(CTestDatabase::scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(CTestDatabase::scalar("PRAGMA encoding").toString(), "UTF-16le");
    CDBQuery version = CDBQuery::mkQuery("SELECT DatabaseVersion, KernelVersion FROM tbl_control ORDER BY ID DESC LIMIT 1");
    ASSERT_TRUE(version.execute() && version.next());
    EXPECT_EQ(version.valueAsInt(0, nullptr, true), 52);
    EXPECT_EQ(version.valueAsString(1), "4.6.2441");

    CCreateDatabase create(&m_StartUp);
    QHash<QString, QString> expected;
    for (const CDBDefinition& d : create.tableDefinitions())
        if (!d.m_Deprecated)
            expected.insert(d.m_Name, strippedIfNotExists(d.m_Sql));
    for (const CDBDefinition& d : create.indexDefinitions())
        if (!d.m_Deprecated)
            expected.insert(d.m_Name, strippedIfNotExists(d.m_Sql));
    EXPECT_EQ(storedSql(), expected);
    EXPECT_TRUE(m_StartUp.m_Messages.isEmpty());

    // A second start changes nothing and says nothing.
    CLogCapture log;
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    EXPECT_TRUE(m_StartUp.m_Messages.isEmpty());
    EXPECT_FALSE(logged(log, "is current, but db schema has changed."));
    EXPECT_EQ(CTestDatabase::scalar("SELECT COUNT(*) FROM tbl_control").toInt(), 1);
}

TEST_F(CCreateDatabaseTest, changedTableIsRebuiltWithItsRows)
{
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    ASSERT_TRUE(CTestDatabase::exec("DROP TABLE tbl_host"));
    ASSERT_TRUE(CTestDatabase::exec(
        "CREATE TABLE tbl_host ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, RegistrationID INTEGER NOT NULL DEFAULT 1, "
        "Flags INTEGER NOT NULL DEFAULT 0, PollFrequency NUMERIC NOT NULL DEFAULT 0, StatisticFactor NUMERIC NOT NULL DEFAULT 0, "
        "DefaultReadConfirmationMaxAge NUMERIC NOT NULL DEFAULT 0, DefaultSoftLockMaxAge NUMERIC NOT NULL DEFAULT 0, "
        "ServerVersion TEXT COLLATE BINARY NULL, HostName TEXT COLLATE UTF16CI NULL, URL TEXT COLLATE BINARY NOT NULL, "
        "Dropped INTEGER )"));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_host (PollFrequency, HostName, URL, Dropped) "
                                                       "VALUES (%1, 'h%1', 'u%1', 9)").arg(i)));
    ASSERT_TRUE(CTestDatabase::exec("CREATE TABLE temptbl_x (A INTEGER)"));

    CLogCapture log;
    CCreateDatabase create(&m_StartUp);
    ASSERT_TRUE(create.update());
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, "database_version (52/4.6.2441) is current, but db schema has changed."));
    EXPECT_EQ(m_StartUp.m_Messages, (QStringList{"Updating Database 50%", "Updating Database 100%"}));

    CDBQuery rows = CDBQuery::mkQuery("SELECT * FROM tbl_host ORDER BY ID");
    ASSERT_TRUE(rows.execute());
    EXPECT_EQ(rows.getRows(), 3);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.valueAsLongLong("PollFrequency", nullptr, true), i);
        EXPECT_EQ(rows.valueAsString("HostName"), QStringLiteral("h%1").arg(i));
        EXPECT_EQ(rows.valueAsLongLong("SnapshotThreshold", nullptr, true), 0);
        EXPECT_EQ(rows.index("Dropped"), -1);
    }
    EXPECT_FALSE(storedSql().contains("temptbl_x"));
    EXPECT_EQ(storedSql().value("tbl_host"), strippedIfNotExists(create.tableDefinitions().value("tbl_host").m_Sql)
                                                 .replace("tbl_host", "\"tbl_host\""));
}

TEST_F(CCreateDatabaseTest, failingRebuildLeavesTheTableAsItWas)
{
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    ASSERT_TRUE(CTestDatabase::exec("ALTER TABLE tbl_cookie ADD COLUMN Extra INTEGER"));
    ASSERT_TRUE(CTestDatabase::exec("INSERT INTO tbl_cookie (RegistrationID, Key, CreateTime, Extra) VALUES (1, 'k', 0, 5)"));
    // An index the definition knows, on a column the definition does not have.
    ASSERT_TRUE(CTestDatabase::exec("CREATE INDEX IndCookieExtra ON tbl_cookie (Extra)"));
    CCreateDatabase create(&m_StartUp);
    create.defineIndex("IndCookieExtra", "tbl_cookie", "(Extra)", false, 0, 0, false);

    EXPECT_FALSE(create.update());
    EXPECT_EQ(CTestDatabase::scalar("SELECT Extra FROM tbl_cookie").toInt(), 5);
    EXPECT_FALSE(storedSql().contains("temptbl_cookie"));
    EXPECT_FALSE(CDBConnection::aquire(CDBConnection::QSQLITE)->isTransactionRunning());
}

TEST_F(CCreateDatabaseTest, recoveryRebuildsEveryTableOnce)
{
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    ASSERT_TRUE(CTestDatabase::exec("INSERT INTO tbl_cookie (RegistrationID, Key, CreateTime) VALUES (1, 'k', 0)"));
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::PerformDbRecovery, true));
    CCreateDatabase create(&m_StartUp);
    ASSERT_TRUE(create.restore());
    EXPECT_FALSE(CSettings::instance()->getSettingAsBool(CSetting::PerformDbRecovery));
    EXPECT_FALSE(m_StartUp.m_Messages.isEmpty());
    for (const QString& text : m_StartUp.m_Messages)
        EXPECT_TRUE(text.startsWith("Checking Database ")) << text.toStdString();
    EXPECT_EQ(CTestDatabase::scalar("SELECT Key FROM tbl_cookie").toString(), "k");
    EXPECT_TRUE(storedSql().contains("IndVersionGlobalID"));
    // Nothing has changed for the comparison.
    CDBCompareResult tables;
    CDBCompareResult indices;
    ASSERT_TRUE(create.checkUpdateRequired(tables, indices));
    EXPECT_TRUE(tables.m_Different.isEmpty() && tables.m_OnlyLeft.isEmpty() && tables.m_OnlyRight.isEmpty());
}

TEST_F(CCreateDatabaseTest, recoveryPutsAnOrphanedTemporaryTableInPlace)
{
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    ASSERT_TRUE(CTestDatabase::exec("INSERT INTO tbl_cookie (RegistrationID, Key, CreateTime) VALUES (1, 'kept', 0)"));
    ASSERT_TRUE(CTestDatabase::exec("ALTER TABLE tbl_cookie RENAME TO temptbl_cookie"));
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::PerformDbRecovery, true));
    CCreateDatabase create(&m_StartUp);
    ASSERT_TRUE(create.restore());
    EXPECT_EQ(CTestDatabase::scalar("SELECT Key FROM tbl_cookie").toString(), "kept");
    EXPECT_FALSE(storedSql().contains("temptbl_cookie"));
}

TEST_F(CCreateDatabaseTest, versionRules)
{
    CCreateDatabase create(&m_StartUp);
    ASSERT_TRUE(create.createTables());
    struct Case {
        const char* rows;
        int tableCount;
        int version;
        QString text;
    };
    const Case cases[] = {
        {"(2, '3.0.100')", 31, 3, "3.0.100"},
        {"(2, '3.0.165')", 31, 2, "3.0.165"},
        {"(7, '4.0.1'), (51, '4.6.2441')", 31, 51, "4.6.2441"},
        {"", 29, 0, "3.0.060 Beta"},
        {"", 31, 52, "4.6.2441"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CTestDatabase::exec("DELETE FROM tbl_control"));
        if (qstrlen(c.rows) > 0)
            ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_control (DatabaseVersion, KernelVersion) VALUES %1")
                                                .arg(QLatin1String(c.rows))));
        int version = -1;
        QString text;
        ASSERT_TRUE(create.getDatabaseVersion(c.tableCount, version, text)) << c.rows;
        EXPECT_EQ(version, c.version) << c.rows;
        EXPECT_EQ(text, c.text) << c.rows;
        CDBQuery newest = CDBQuery::mkQuery("SELECT DatabaseVersion, KernelVersion FROM tbl_control ORDER BY ID DESC");
        ASSERT_TRUE(newest.execute() && newest.next());
        EXPECT_EQ(newest.valueAsInt(0, nullptr, true), c.version) << c.rows;
    }
}

TEST_F(CCreateDatabaseTest, failedVersionWriteIsReported)
{
    CCreateDatabase create(&m_StartUp);
    ASSERT_TRUE(create.createTables());
    ASSERT_TRUE(CTestDatabase::exec("CREATE TRIGGER refuse BEFORE INSERT ON tbl_control BEGIN SELECT RAISE(ABORT, 'no'); END"));
    int version = 0;
    QString text;
    EXPECT_FALSE(create.getDatabaseVersion(31, version, text));
}

TEST_F(CCreateDatabaseTest, smallPagesAreConvertedWhenSpaceAllows)
{
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(m_DB.fileName().toUtf8().constData(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "PRAGMA page_size=1024; CREATE TABLE old (A); INSERT INTO old VALUES (1);", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    ASSERT_EQ(CTestDatabase::scalar("PRAGMA page_size").toInt(), 1024);
    CCreateDatabase create(&m_StartUp);
    ASSERT_TRUE(create.createTables());
    EXPECT_EQ(CTestDatabase::scalar("PRAGMA page_size").toInt(), 4096);
    EXPECT_EQ(CTestDatabase::scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(CTestDatabase::scalar("SELECT A FROM old").toInt(), 1);
}

TEST_F(CCreateDatabaseTest, comparisonOfStoredTexts)
{
    CCreateDatabase create(&m_StartUp);
    const QString defined = create.tableDefinitions().value("tbl_cookie").m_Sql;
    struct Case {
        const char* what;
        QString stored;
        bool equal;
    };
    const Case cases[] = {
        {"without IF NOT EXISTS", strippedIfNotExists(defined), true},
        {"quoted name", QString(defined).replace("tbl_cookie", "\"tbl_cookie\""), true},
        {"keyword case", QString(defined).replace("INTEGER", "integer"), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CTestDatabase::exec("DROP TABLE IF EXISTS tbl_cookie"));
        ASSERT_TRUE(CTestDatabase::exec(c.stored)) << c.what;
        CDBCompareResult tables;
        CDBCompareResult indices;
        ASSERT_TRUE(create.checkUpdateRequired(tables, indices));
        bool foundEqual = false;
        for (const CDBDefinition& d : tables.m_Equal)
            foundEqual = foundEqual || d.m_Name == "tbl_cookie";
        EXPECT_EQ(foundEqual, c.equal) << c.what;
    }
}

TEST_F(CCreateDatabaseTest, whiteSpaceRunsCompareEqual)
{
    CCreateDatabase create(&m_StartUp);
    const QString defined = strippedIfNotExists(create.tableDefinitions().value("tbl_cookie").m_Sql);
    ASSERT_TRUE(CTestDatabase::exec(QString(defined).replace(", ", ",  \n\t").replace("( ", "(\n ")));
    CDBCompareResult tables;
    CDBCompareResult indices;
    ASSERT_TRUE(create.checkUpdateRequired(tables, indices));
    ASSERT_EQ(tables.m_Equal.size(), 1);
    EXPECT_EQ(tables.m_Equal.first().m_Name, "tbl_cookie");
}

TEST_F(CCreateDatabaseTest, compareSortsIntoTheFourLists)
{
    CCreateDatabase create(&m_StartUp);
    // Empty database: everything defined is missing, deprecated ones too.
    CDBCompareResult empty;
    CDBCompareResult emptyIndices;
    ASSERT_TRUE(create.checkUpdateRequired(empty, emptyIndices));
    EXPECT_EQ(empty.m_OnlyLeft.size(), 35);
    EXPECT_EQ(emptyIndices.m_OnlyLeft.size(), 50);

    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    ASSERT_TRUE(CTestDatabase::exec("CREATE TABLE temptbl_file (A INTEGER)"));
    CDBCompareResult tables;
    CDBCompareResult indices;
    ASSERT_TRUE(create.checkUpdateRequired(tables, indices));
    EXPECT_TRUE(tables.m_OnlyLeft.isEmpty()); // deprecated ones are missing silently
    ASSERT_EQ(tables.m_OnlyRight.size(), 1);
    EXPECT_EQ(tables.m_OnlyRight.first().m_Name, "temptbl_file");
    for (const CDBDefinition& d : tables.m_Equal)
        EXPECT_FALSE(d.m_Name.startsWith("sqlite_", Qt::CaseInsensitive));
    EXPECT_EQ(tables.m_Equal.size(), 32);

    QHash<QString, CDBDefinition> left = create.tableDefinitions();
    QHash<QString, CDBDefinition> right = create.tableDefinitions();
    CDBCompareResult same;
    ASSERT_TRUE(create.compare(left, right, same));
    EXPECT_TRUE(left.isEmpty());
    EXPECT_TRUE(right.isEmpty());
    EXPECT_EQ(same.m_Equal.size(), 35);
}

// A file of the release before the partial indices: its tables are current,
// so the start makes the indices it lacks and changes nothing else.
TEST_F(CCreateDatabaseTest, indicesAFileLacksAreMadeWithoutASchemaChange)
{
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    ASSERT_TRUE(CTestDatabase::exec("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, Path, Name, "
                                    "CurrentVersionID) VALUES (3, 1, 132, 1.0, '/', 'a.txt', 7)"));
    for (const char* index : {"IndFileSpaceIDNotInFS", "IndFileSpaceIDToPurge", "IndFileSpaceIDPathNameFolder",
                              "IndVersionSpaceIDOffline"})
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))));
    CLogCapture log;
    CCreateDatabase create(&m_StartUp);
    EXPECT_TRUE(create.update());
    EXPECT_TRUE(create.createIndices());
    EXPECT_FALSE(loggedAt(log, QtCriticalMsg, "schema has changed"));
    CDBCompareResult tables;
    CDBCompareResult indices;
    ASSERT_TRUE(create.checkUpdateRequired(tables, indices));
    EXPECT_TRUE(indices.m_OnlyLeft.isEmpty() && indices.m_OnlyRight.isEmpty() && indices.m_Different.isEmpty());
    // The file missing from its folder is found through the new index.
    EXPECT_EQ(CTestDatabase::scalar("SELECT COUNT(*) FROM tbl_file INDEXED BY IndFileSpaceIDNotInFS WHERE SpaceID = 3 "
                                    "AND CurrentVersionIDInFS != CurrentVersionID AND (Flags & 1) = 0")
                  .toInt(),
              1);
}

TEST_F(CCreateDatabaseTest, namesFromTheFileNeverBecomeStatements)
{
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    ASSERT_TRUE(CTestDatabase::exec("CREATE TABLE \"x; DROP TABLE tbl_file\" (A INTEGER)"));
    CLogCapture log;
    CCreateDatabase create(&m_StartUp);
    EXPECT_TRUE(create.update());
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, "unusable name"));
    EXPECT_TRUE(storedSql().contains("tbl_file"));
    EXPECT_TRUE(storedSql().contains("x; DROP TABLE tbl_file"));
}

TEST_F(CCreateDatabaseTest, deprecatedObjectsAreDropped)
{
    ASSERT_TRUE(m_DB.createSchema(&m_StartUp));
    CCreateDatabase create(&m_StartUp);
    ASSERT_TRUE(create.createDBDefinition(create.tableDefinitions().value("tbl_transferdelete"), false));
    ASSERT_TRUE(create.createDBDefinition(create.indexDefinitions().value("IndTransferOutResourceID"), false));
    ASSERT_TRUE(storedSql().contains("IndTransferOutResourceID"));
    EXPECT_TRUE(create.removeDeprecated());
    EXPECT_FALSE(storedSql().contains("tbl_transferdelete"));
    EXPECT_FALSE(storedSql().contains("IndTransferOutResourceID"));
}
