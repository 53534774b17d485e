// Records the SQL statements that run on the calling thread's database
// connection while it lives, as SQLite starts them (the text as prepared,
// its placeholders shown as "?"). Tests assert on what reached the database:
//
//   CTestStatementTrace trace;
//   record.commitDB();
//   EXPECT_EQ(trace.statements(), QStringList{"UPDATE tbl_file SET Name = ? WHERE ID = ?"});
//
// Opens the thread's connection if needed. One trace per connection at a time.
#pragma once

#include <QStringList>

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

private:
    static int onTrace(unsigned int type, void* context, void* statement, void* sqlText);

    sqlite3* m_Handle = nullptr;
    QStringList m_Statements;
};
