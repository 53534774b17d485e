// Records the SQL statements that run on the calling thread's database
// connection while it lives, as SQLite starts them (the text as prepared,
// its placeholders shown as "?"). Tests assert on what reached the database:
//
//   CTestStatementTrace trace;
//   record.commitDB();
//   EXPECT_EQ(trace.statements(), QStringList{"UPDATE tbl_file SET Name = ? WHERE ID = ?"});
//
// A test that must act between two statements (stop the program after the
// first read of a series) hands a callback that sees each one as it starts.
// commits() counts the transactions SQLite committed on the connection
// meanwhile (its commit hook: each one a wait for the disk).
//
// Opens the thread's connection if needed. One trace per connection at a time.
#pragma once

#include <QStringList>

#include <functional>

struct sqlite3;

class CTestStatementTrace
{
public:
    CTestStatementTrace();
    ~CTestStatementTrace();
    CTestStatementTrace(const CTestStatementTrace&) = delete;
    CTestStatementTrace& operator=(const CTestStatementTrace&) = delete;

    bool isValid() const { return m_Handle != nullptr; }
    QStringList statements() const { return m_Statements; }
    // The statements whose text starts with the prefix ("INSERT", "UPDATE").
    QStringList startingWith(const QString& prefix) const;
    void clear() { m_Statements.clear(); }
    int commits() const { return m_Commits; }
    // Called with each statement's text as it starts, after it is recorded.
    void setOnStatement(std::function<void(const QString&)> callback) { m_OnStatement = std::move(callback); }

private:
    static int onTrace(unsigned int type, void* context, void* statement, void* sqlText);
    static int onCommit(void* context);

    sqlite3* m_Handle = nullptr;
    QStringList m_Statements;
    int m_Commits = 0;
    std::function<void(const QString&)> m_OnStatement;
};
