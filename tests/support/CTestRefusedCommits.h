// Makes SQLite refuse the next commits on the calling thread's database
// connection while it lives, as a commit fails when the disk does or a
// check made at the end does: the COMMIT fails and SQLite rolls the whole
// transaction back (its commit hook turns the commit into a rollback).
// Statements outside a transaction count too, as each commits by itself.
//
//   CTestRefusedCommits refused(1);
//   task->run();
//   EXPECT_EQ(refused.refused(), 1);
//
// Opens the thread's connection if needed. One per connection at a time.
#pragma once

struct sqlite3;

class CTestRefusedCommits
{
public:
    explicit CTestRefusedCommits(int count);
    ~CTestRefusedCommits();
    CTestRefusedCommits(const CTestRefusedCommits&) = delete;
    CTestRefusedCommits& operator=(const CTestRefusedCommits&) = delete;

    bool isValid() const { return m_Handle != nullptr; }
    // How many commits were refused so far.
    int refused() const { return m_Refused; }

private:
    static int onCommit(void* context);

    sqlite3* m_Handle = nullptr;
    int m_ToRefuse = 0;
    int m_Refused = 0;
};
