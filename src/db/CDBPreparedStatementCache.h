// Per connection: the prepared form of every statement text prepared on it,
// so that a statement is prepared once per thread and reused. Unbounded:
// statement texts are constants with their values bound.
#pragma once

#include "db/CDBQuery.h"

#include <QHash>
#include <QMutex>
#include <QString>

class CDBConnection;

class CDBPreparedStatementCache
{
public:
    CDBPreparedStatementCache() = default;
    ~CDBPreparedStatementCache();
    CDBPreparedStatementCache(const CDBPreparedStatementCache&) = delete;
    CDBPreparedStatementCache& operator=(const CDBPreparedStatementCache&) = delete;

    CDBQuery get(const QString& statement, CDBConnection* connection, bool* ok);
    bool isCached(const QString& statement) const;
    void clearCache();

private:
    QHash<QString, CDBQuery*> m_Statements;
    mutable QMutex m_Mutex;
};
