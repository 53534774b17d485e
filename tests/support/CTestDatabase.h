// A real SQLite database file in its own temporary folder for one test: every
// connection made while it lives opens that file. Destroying it closes all
// connections; the process's item cache forgets the rows it held at both
// ends. createSchema() builds schema 51 the way the start does.
#pragma once

#include <QString>
#include <QTemporaryDir>

class CStartUp;

class CTestDatabase
{
public:
    CTestDatabase();
    // The database file that another process left in `folder` (a restart of
    // the program on the same data folder): opened as it is, and kept when
    // this goes.
    explicit CTestDatabase(const QString& folder);
    ~CTestDatabase();
    CTestDatabase(const CTestDatabase&) = delete;
    CTestDatabase& operator=(const CTestDatabase&) = delete;

    bool isValid() const { return m_Folder.isEmpty() ? m_Dir.isValid() : m_FileFound; }
    QString folder() const { return m_Folder.isEmpty() ? m_Dir.path() : m_Folder; }
    QString fileName() const;

    // Creates every table, records the version and creates the indices.
    bool createSchema(CStartUp* startUp = nullptr);
    // The same database as createSchema() gives, copied from one that the
    // first call in the process builds: for test suites that need a fresh
    // schema-51 file per test and not the creation itself.
    bool createSchemaFromCopy();
    // Runs one plain statement on this thread's connection.
    static bool exec(const QString& statement);
    // The first column of the first row of a plain SELECT, or an invalid value.
    static QVariant scalar(const QString& statement);

    // Runs around every release of the process's database connections (each
    // test database's start and end). The data models' tests hold FETCH
    // still there: a fetch that runs over a test's end must not lose its
    // connection between making a statement and running it.
    using ReleaseGuard = void (*)(void (*release)());
    static void setReleaseGuard(ReleaseGuard guard);

private:
    QTemporaryDir m_Dir;
    // Set for a database of another process.
    QString m_Folder;
    bool m_FileFound = false;
};
