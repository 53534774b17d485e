#include "db/CDBGlobal.h"

#include "kernel/CGlobal.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSqlError>

#include <atomic>

namespace {

std::atomic<bool> s_DatabaseDamaged{false};
QMutex s_DatabaseDamageMutex;
QString s_DatabaseDamageText;
std::function<void(const QString&)> s_DatabaseDamageHook;

// SQLite's codes for a damaged file: SQLITE_CORRUPT with its extended forms
// (virtual table, sequence, index) and SQLITE_NOTADB. Other drivers' codes
// are four-digit numbers, so none of them is mistaken for one of these.
bool isDamageCode(const QString& nativeCode)
{
    bool ok = false;
    const int code = nativeCode.toInt(&ok);
    if (!ok)
        return false;
    switch (code) {
    case 11:
    case 26:
    case 267:
    case 523:
    case 779:
        return true;
    default:
        return false;
    }
}

} // namespace

void CDBGlobal::noteDatabaseDamage(const QSqlError& error)
{
    if (error.type() == QSqlError::NoError || s_DatabaseDamaged.load() || !isDamageCode(error.nativeErrorCode()))
        return;
    std::function<void(const QString&)> hook;
    QString text;
    {
        QMutexLocker locker(&s_DatabaseDamageMutex);
        if (s_DatabaseDamaged.load())
            return;
        text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        s_DatabaseDamageText = text;
        s_DatabaseDamaged.store(true);
        hook = s_DatabaseDamageHook;
    }
    KL_CRITICAL << "the database is damaged:" << text;
    if (hook)
        hook(text);
}

bool CDBGlobal::isDatabaseDamaged() { return s_DatabaseDamaged.load(); }

bool CDBGlobal::isDamage(const QSqlError& error)
{
    return error.type() != QSqlError::NoError && isDamageCode(error.nativeErrorCode());
}

QString CDBGlobal::databaseDamageText()
{
    QMutexLocker locker(&s_DatabaseDamageMutex);
    return s_DatabaseDamageText;
}

void CDBGlobal::setDatabaseDamageHook(std::function<void(const QString&)> hook)
{
    QMutexLocker locker(&s_DatabaseDamageMutex);
    s_DatabaseDamageHook = std::move(hook);
}

void CDBGlobal::resetDatabaseDamage()
{
    QMutexLocker locker(&s_DatabaseDamageMutex);
    s_DatabaseDamaged.store(false);
    s_DatabaseDamageText.clear();
}

bool CDBGlobal::checkSqlError(const QSqlError& error)
{
    if (error.type() == QSqlError::NoError)
        return true;
    noteDatabaseDamage(error);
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
