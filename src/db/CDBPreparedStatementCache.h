// Per connection: the prepared form of the statements run on it, so that a
// statement used again and again is prepared once per thread and reused.
//
// Bounded twice over. The cache keeps the statements last used, at most
// kMaxStatements of them: a text that carries values (a list of IDs written
// into it) is prepared, used and in time dropped instead of being kept for
// the connection's life. And a statement's result is let go when the last
// copy of the query handed out for it is gone: the statement is reset, so it
// holds no read of the database open, and one that read more than
// kMaxKeptRows rows is dropped with its rows rather than kept.
#pragma once

#include "db/CDBQuery.h"

#include <QString>

#include <memory>

class CDBConnection;

class CDBPreparedStatementCache
{
public:
    static constexpr int kMaxStatements = 512;
    static constexpr int kMaxKeptRows = 64;

    CDBPreparedStatementCache();
    ~CDBPreparedStatementCache();
    CDBPreparedStatementCache(const CDBPreparedStatementCache&) = delete;
    CDBPreparedStatementCache& operator=(const CDBPreparedStatementCache&) = delete;

    CDBQuery get(const QString& statement, CDBConnection* connection, bool* ok);
    bool isCached(const QString& statement) const;
    // The number of statements kept.
    int size() const;
    void clearCache();

    struct CState;

private:
    std::shared_ptr<CState> m_State;
};
