// Brings the database to the program's schema at start-up: creates missing
// tables and indices, converts or compacts the file, rebuilds tables whose
// stored CREATE statement is no longer the defined one (rows carried over),
// drops what the schema no longer has, records the schema version, and offers
// recovery (rebuild every table) and a fresh start (delete the file).
#pragma once

#include "db/CDBDefinition.h"
#include "db/CDBQuery.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

class CDataBase;
class CStartUp;

using CDBTableInfo = QPair<QString, QStringList>;

// The table information (stored CREATE statements of a table and its
// indices) of a query made by getTableInfo or getTableInfos.
CDBTableInfo extractTableInfo(CDBQuery query);

class CCreateDatabase
{
public:
    enum DBType {
        DBT_UInt = 0,
        DBT_Int,
        DBT_Double,
        DBT_AsciiString,
        DBT_AsciiStringCI,
        DBT_UnicodeString,
        DBT_UnicodeStringCI,
        DBT_Blob,
        DBT_MediumText,
        DBT_MediumTextCI,
        DBT_Text,
        DBT_TextCI,
        DBT_Binary,
        DBT_UInt64,
        DBT_Int64
    };
    enum DBDefault {
        DBD_None = 0,
        DBD_Zero,
        DBD_ZeroReal,
        DBD_CurrentTimestamp,
        DBD_1024,
        DBD_3600,
        DBD_One,
        DBD_MinusOne,
        DBD_MaxUInt,
        DBD_EmptyString
    };

    static const int CURRENT_DATABASE_VERSION = 52;
    static const int UPGRADE_DATABASE_VERSION = 2;

    explicit CCreateDatabase(CStartUp* startup);

    // ---- Definitions ----
    QString createColumn(const QString& name, DBType type, int width, bool nullable, bool primaryKey,
                         DBDefault defaultValue) const;
    void defineTable(const QString& name, int rowLengthHint, const QStringList& columns, bool deprecated);
    void defineIndex(const QString& name, const QString& table, const QString& columns, bool unique, int prefix1,
                     int prefix2, bool deprecated);
    void initDBDefinitions();
    const QHash<QString, CDBDefinition>& tableDefinitions() const { return m_TableDefinitions; }
    const QHash<QString, CDBDefinition>& indexDefinitions() const { return m_IndexDefinitions; }

    // ---- Reading and comparing ----
    CDBQuery getTableInfo(const QString& table);
    CDBQuery getTableInfos();
    bool isSimpleDiff(QHash<QString, CDBDefinition>& left, QHash<QString, CDBDefinition>& right,
                      CDBCompareResult& result);
    bool compare(QHash<QString, CDBDefinition>& left, QHash<QString, CDBDefinition>& right, CDBCompareResult& result);
    bool checkUpdateRequired(CDBCompareResult& tableResult, CDBCompareResult& indexResult);

    // ---- Creation and upgrade ----
    int getTableCount();
    CDBQuery getAllTableNames();
    bool restore();
    bool createTables();
    bool getDatabaseVersion(int tableCount, int& version, QString& kernelVersion);
    bool insertCurrentVersion(int version, const QString& kernelVersion);
    bool setCurrentVersion();
    bool update();
    bool createIndices();
    bool removeDeprecated();
    bool deleteAndShutdownDatabase(CDataBase* database);
    bool updateTable(const QString& name);
    bool restoreTable(const QString& name);
    bool copyTable(const QString& from, const QString& to);
    bool createDBDefinition(const CDBDefinition& definition, bool skipDeprecated);
    bool createTable(const QString& name, const QString& statement);
    bool createIndex(const QString& table, const QString& index, const QString& statement);
    bool dropTableIfExists(const QString& name);
    bool dropIndexIfExists(const QString& name);
    bool renameTable(const QString& from, QString to);
    bool rebuildDatabase();
    void showStartupMessage(const QString& text);

    bool isUsingSQLite() const { return m_UsingSQlite; }

    // A name read from a database file enters SQL text only when it is a plain
    // identifier; it is then written quoted.
    static bool isPlainName(const QString& name);
    static QString quotedName(const QString& name);

private:
    bool executePlain(const QString& statement);
    bool runStoredStatements(const QStringList& statements);

    bool m_UsingMySQL = false;
    bool m_UsingSQlite = false;
    CStartUp* m_Startup = nullptr;
    QHash<QString, CDBDefinition> m_TableDefinitions;
    QHash<QString, CDBDefinition> m_IndexDefinitions;
};
