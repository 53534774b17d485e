#include "support/CTestStatementTrace.h"

#include "db/CDBConnection.h"

#include <QRegularExpression>

#include <sqlite3.h>

CTestStatementTrace::CTestStatementTrace()
{
    CDBConnection* connection = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!connection || (!connection->isOpen() && !connection->openConnection()))
        return;
    m_Handle = connection->sqliteHandle();
    if (m_Handle) {
        sqlite3_trace_v2(m_Handle, SQLITE_TRACE_STMT, &CTestStatementTrace::onTrace, this);
        sqlite3_commit_hook(m_Handle, &CTestStatementTrace::onCommit, this);
    }
}

CTestStatementTrace::~CTestStatementTrace()
{
    if (m_Handle) {
        sqlite3_trace_v2(m_Handle, 0, nullptr, nullptr);
        sqlite3_commit_hook(m_Handle, nullptr, nullptr);
    }
}

int CTestStatementTrace::onCommit(void* context)
{
    ++static_cast<CTestStatementTrace*>(context)->m_Commits;
    return 0; // the commit goes on
}

QStringList CTestStatementTrace::startingWith(const QString& prefix) const
{
    QStringList result;
    for (const QString& statement : m_Statements) {
        if (statement.startsWith(prefix, Qt::CaseInsensitive))
            result.append(statement);
    }
    return result;
}

int CTestStatementTrace::onTrace(unsigned int type, void* context, void* statement, void* sqlText)
{
    if (type != SQLITE_TRACE_STMT)
        return 0;
    auto* self = static_cast<CTestStatementTrace*>(context);
    const char* sql = static_cast<const char*>(sqlText);
    // Triggers report their own lines starting with "--"; keep statements.
    if (!sql || qstrncmp(sql, "--", 2) == 0)
        return 0;
    // The Qt driver hands positional placeholders to SQLite as named ones
    // (":a", ":b", ...); show them as the program wrote them.
    static const QRegularExpression named(QStringLiteral("(?<=[\\s(,=<>])\\:[A-Za-z0-9_]+"));
    QString text = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    self->m_Statements.append(text.replace(named, QStringLiteral("?")));
    if (self->m_OnStatement)
        self->m_OnStatement(self->m_Statements.last());
    return 0;
}
