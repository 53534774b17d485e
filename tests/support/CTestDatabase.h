// A real SQLite database file in its own temporary folder for one test: every
// connection made while it lives opens that file. Destroying it closes all
// connections. createSchema() builds schema 51 the way the start does.
#pragma once

#include <QString>
#include <QTemporaryDir>

class CStartUp;

class CTestDatabase
{
public:
    CTestDatabase();
    ~CTestDatabase();
    CTestDatabase(const CTestDatabase&) = delete;
    CTestDatabase& operator=(const CTestDatabase&) = delete;

    bool isValid() const { return m_Dir.isValid(); }
    QString folder() const { return m_Dir.path(); }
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

private:
    QTemporaryDir m_Dir;
};
