#include "db/CDBGlobal.h"

#include "kernel/CGlobal.h"

#include <QRegularExpression>
#include <QSqlError>

bool CDBGlobal::checkSqlError(const QSqlError& error)
{
    if (error.type() == QSqlError::NoError)
        return true;
    QString typeName;
    switch (error.type()) {
    case QSqlError::ConnectionError: typeName = QStringLiteral("ConnectionError"); break;
    case QSqlError::StatementError: typeName = QStringLiteral("StatementError"); break;
    case QSqlError::TransactionError: typeName = QStringLiteral("TransactionError"); break;
    default: typeName = QStringLiteral("UnknownError"); break;
    }
    const QString message = typeName + QStringLiteral(": [%1] %2").arg(error.nativeErrorCode(), error.text());
    if (shouldLog(QtCriticalMsg, QStringLiteral("[Critical]")))
        getLogMessageTemplate(__FILE__, "checkSqlError", __LINE__, QtCriticalMsg, QStringLiteral("[Critical]"))
            << message;
    return false;
}

namespace {
bool addWildcards(QString& text, CDBGlobal::Location location, QChar any)
{
    switch (location) {
    case CDBGlobal::LOC_Exact: return true;
    case CDBGlobal::LOC_AtStart: text.append(any); return true;
    case CDBGlobal::LOC_AtEnd: text.prepend(any); return true;
    case CDBGlobal::LOC_Anywhere: text = any + text + any; return true;
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return false;
}
} // namespace

QString CDBGlobal::escapeForLike(QString text, Location location, bool bound)
{
    text.replace(QLatin1Char('^'), QStringLiteral("^^"));
    if (!bound)
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
    text.replace(QLatin1Char('%'), QStringLiteral("^%"));
    text.replace(QLatin1Char('_'), QStringLiteral("^_"));
    addWildcards(text, location, QLatin1Char('%'));
    return text;
}

QString CDBGlobal::escapeForGlob(QString text, Location location, bool bound)
{
    text.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    if (!bound)
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
    text.replace(QStringLiteral("["), QStringLiteral("\\["));
    text.replace(QStringLiteral("]"), QStringLiteral("\\]"));
    text.replace(QStringLiteral("*"), QStringLiteral("[*]"));
    text.replace(QStringLiteral("?"), QStringLiteral("[?]"));
    text.replace(QStringLiteral("\\["), QStringLiteral("[[]"));
    text.replace(QStringLiteral("\\]"), QStringLiteral("[]]"));
    text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    addWildcards(text, location, QLatin1Char('*'));
    return text;
}

QString CDBGlobal::escapeLikePattern(const QString& text, Location location, bool bound, Qt::CaseSensitivity cs)
{
    return cs == Qt::CaseSensitive ? escapeForGlob(text, location, bound) : escapeForLike(text, location, bound);
}

QString CDBGlobal::makeBindedLike(const QString& column, bool negate, Qt::CaseSensitivity cs)
{
    if (cs == Qt::CaseSensitive)
        return QStringLiteral(" %1 %2 ? ").arg(column, negate ? QStringLiteral("NOT GLOB") : QStringLiteral("GLOB"));
    return QStringLiteral(" %1 %2 ? ESCAPE '^' ")
        .arg(column, negate ? QStringLiteral("NOT LIKE") : QStringLiteral("LIKE"));
}

QString CDBGlobal::makeUnbindedLike(const QString& column, const QString& text, Location location, bool negate,
                                    Qt::CaseSensitivity cs)
{
    // Only for the program's own constants ("sqlite_"): text from outside
    // is bound through makeBindedLike instead.
    static const QRegularExpression constant(QStringLiteral("^[A-Za-z0-9_./ -]*$"));
    KL_ASSERT(constant.match(text).hasMatch());
    // The pattern is filled in last so that a "%" followed by a digit inside it
    // is not taken for a placeholder.
    if (cs == Qt::CaseSensitive) {
        const QString head =
            QStringLiteral(" %1 %2 ").arg(column, negate ? QStringLiteral("NOT GLOB") : QStringLiteral("GLOB"));
        return head + QLatin1Char('\'') + escapeForGlob(text, location, false) + QStringLiteral("' ");
    }
    const QString head = QStringLiteral(" %1 %2 ").arg(column, negate ? QStringLiteral("NOT LIKE") : QStringLiteral("LIKE"));
    return head + QLatin1Char('\'') + escapeForLike(text, location, false) + QStringLiteral("' ESCAPE '^' ");
}
