#include "db/CDBQuery.h"

#include "db/CDBConnection.h"
#include "core/CTask.h"
#include "db/CDBGlobal.h"
#include "kernel/CGlobal.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QStringList>

CDBQuery::CDBQuery() = default;

CDBQuery::CDBQuery(CDBConnection& connection, const QString& statement)
    : m_Query(connection), m_Statement(statement), m_QueryConnection(&connection)
{
}

// ---- Makers -----------------------------------------------------------------------

CDBQuery CDBQuery::mkQuery(const QString& statement, bool* ok)
{
    return CDBConnection::makeQuery(statement, false, CDBConnection::AutoForUpdate, ok);
}
CDBQuery CDBQuery::mkQueryForUpdate(const QString& statement, bool* ok)
{
    return CDBConnection::makeQuery(statement, false, CDBConnection::AlwaysForUpdate, ok);
}
CDBQuery CDBQuery::mkPrepared(const QString& statement, bool* ok)
{
    return CDBConnection::makeQuery(statement, true, CDBConnection::AutoForUpdate, ok);
}
CDBQuery CDBQuery::mkPreparedForUpdate(const QString& statement, bool* ok)
{
    return CDBConnection::makeQuery(statement, true, CDBConnection::AlwaysForUpdate, ok);
}
CDBQuery CDBQuery::mkPreparedNoForUpdate(const QString& statement, bool* ok)
{
    return CDBConnection::makeQuery(statement, true, CDBConnection::NeverForUpdate, ok);
}

// ---- Binding ------------------------------------------------------------------------

namespace {
// A null value of its own type binds SQL NULL; an empty one an empty value.
QVariant bindable(const QByteArray& v) { return v.isNull() ? QVariant(QVariant::ByteArray) : QVariant(v); }
QVariant bindable(const QString& v) { return v.isNull() ? QVariant(QVariant::String) : QVariant(v); }
QVariant bindable(const QDateTime& v) { return v.isNull() ? QVariant(QVariant::DateTime) : QVariant(v); }
} // namespace

void CDBQuery::bindValue(int index, const QVariant& value, QSql::ParamType type)
{
    if (m_Prepared)
        m_Query.bindValue(index, value, type);
}
void CDBQuery::bindValue(int index, const QByteArray& value, QSql::ParamType type)
{
    bindValue(index, bindable(value), type);
}
void CDBQuery::bindValue(int index, const QDateTime& value, QSql::ParamType type)
{
    bindValue(index, bindable(value), type);
}
void CDBQuery::bindValue(int index, const QString& value, QSql::ParamType type)
{
    bindValue(index, bindable(value), type);
}
void CDBQuery::bindValue(const QString& placeholder, const QVariant& value, QSql::ParamType type)
{
    if (m_Prepared)
        m_Query.bindValue(placeholder, value, type);
}
void CDBQuery::bindValue(const QString& placeholder, const QByteArray& value, QSql::ParamType type)
{
    bindValue(placeholder, bindable(value), type);
}
void CDBQuery::bindValue(const QString& placeholder, const QDateTime& value, QSql::ParamType type)
{
    bindValue(placeholder, bindable(value), type);
}
void CDBQuery::bindValue(const QString& placeholder, const QString& value, QSql::ParamType type)
{
    bindValue(placeholder, bindable(value), type);
}
void CDBQuery::addBindValue(const QVariant& value, QSql::ParamType type)
{
    if (m_Prepared)
        m_Query.addBindValue(value, type);
}
void CDBQuery::addBindValue(const QByteArray& value, QSql::ParamType type) { addBindValue(bindable(value), type); }
void CDBQuery::addBindValue(const QDateTime& value, QSql::ParamType type) { addBindValue(bindable(value), type); }
void CDBQuery::addBindValue(const QString& value, QSql::ParamType type) { addBindValue(bindable(value), type); }

QVariant CDBQuery::boundValue(int index) const { return m_Prepared ? m_Query.boundValue(index) : QVariant(); }
QVariant CDBQuery::boundValue(const QString& placeholder) const
{
    return m_Prepared ? m_Query.boundValue(placeholder) : QVariant();
}
QMap<QString, QVariant> CDBQuery::boundValues() const
{
    return m_Prepared ? m_Query.boundValues() : QMap<QString, QVariant>();
}

void CDBQuery::markSecret(int index) { m_SecretPositions.insert(index); }
void CDBQuery::markSecret(const QString& placeholder) { m_SecretNames.insert(placeholder); }

int CDBQuery::toVariantType(int metaType)
{
    switch (metaType) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        return metaType;
    case QMetaType::Float:
        return QMetaType::Double;
    default:
        return QMetaType::UnknownType;
    }
}

// ---- Running -------------------------------------------------------------------------

bool CDBQuery::execute(int* rows, bool* duplicateKeyError)
{
    m_Rows = -1;
    m_ColumnIndexMap.clear();
    if (CTask::s_AppState.load() != 0)
        return false;
    if (!m_QueryConnection || !m_QueryConnection->isValid()) {
        klPrintAssert("m_QueryConnection && m_QueryConnection->isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!m_QueryConnection->execute(*this, rows, duplicateKeyError)) {
        KL_CRITICAL << "execute failed:" << toString();
        return false;
    }
    if (isSelect())
        fillColumnIndex();
    return true;
}

bool CDBQuery::executeAndGetLastInsertID(unsigned int& id, int* rows, bool* duplicateKeyError)
{
    id = 0;
    return execute(rows, duplicateKeyError) && checkRows(One) && getLastInsertID(id);
}

bool CDBQuery::isSelect() const
{
    if (m_Statement.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
        return true;
    return m_Query.isSelect();
}

void CDBQuery::fillColumnIndex()
{
    const QSqlRecord rec = m_Query.record();
    for (int i = 0; i < rec.count(); ++i) {
        const QString name = rec.fieldName(i);
        if (name.isEmpty()) {
            klPrintAssert("!name.isEmpty()", __FILE__, __LINE__);
            return;
        }
        if (m_ColumnIndexMap.contains(name))
            klPrintAssert("!m_ColumnIndexMap.contains(name)", __FILE__, __LINE__);
        m_ColumnIndexMap.insert(name, i);
    }
}

void CDBQuery::noteFailedStep()
{
    const QSqlError error = m_Query.lastError();
    if (error.type() != QSqlError::NoError)
        CDBGlobal::noteDatabaseDamage(error);
}

bool CDBQuery::fetchAll()
{
    if (!isSelect() || !m_QueryConnection) {
        klPrintAssert("isSelect() && m_QueryConnection", __FILE__, __LINE__);
        return false;
    }
    if (m_Rows != -1)
        return false;
    if (!m_Query.isActive()) {
        CDBGlobal::checkSqlError(m_Query.lastError());
        return false;
    }
    return afterLast() && beforeFirst();
}

bool CDBQuery::afterLast()
{
    int n = 0;
    if (m_Query.last()) {
        n = m_Query.at() + 1;
        const bool stepped = m_Query.next();
        KL_ASSERT(!stepped);
    }
    m_Rows = n;
    return m_Query.at() == QSql::AfterLastRow;
}

bool CDBQuery::beforeFirst()
{
    m_Query.first();
    m_Query.previous();
    return m_Query.at() == QSql::BeforeFirstRow || m_Query.at() == QSql::AfterLastRow;
}

QVariant CDBQuery::value(int row, int column)
{
    if (!m_Query.seek(row))
        return QVariant();
    return m_Query.value(column);
}

QVariant CDBQuery::value(int row, const QString& name)
{
    if (!m_Query.seek(row))
        return QVariant();
    return m_Query.value(index(name));
}

int CDBQuery::index(const QString& name) const { return m_ColumnIndexMap.value(name, -1); }

// ---- Typed getters ---------------------------------------------------------------------

namespace {
template <class T>
T typedValue(const QVariant& value, bool* ok, bool convert, const T& fallback)
{
    const int expected = CDBQuery::toVariantType(qMetaTypeId<T>());
    if (ok)
        *ok = convert ? value.canConvert(expected) : value.userType() == expected;
    if (value.userType() == qMetaTypeId<T>())
        return value.value<T>();
    QVariant converted = value;
    if (value.isValid() && converted.convert(qMetaTypeId<T>()))
        return converted.value<T>();
    return fallback;
}
} // namespace

#define KL_DB_QUERY_GETTER_IMPL(Name, Type, Fallback)                                  \
    Type CDBQuery::Name(int column, bool* ok, bool convert) const                      \
    {                                                                                  \
        return typedValue<Type>(m_Query.value(column), ok, convert, Fallback);         \
    }                                                                                  \
    Type CDBQuery::Name(const QString& name, bool* ok, bool convert) const             \
    {                                                                                  \
        return typedValue<Type>(m_Query.value(index(name)), ok, convert, Fallback);    \
    }                                                                                  \
    Type CDBQuery::Name(int row, int column, bool* ok, bool convert)                   \
    {                                                                                  \
        return typedValue<Type>(value(row, column), ok, convert, Fallback);            \
    }                                                                                  \
    Type CDBQuery::Name(int row, const QString& name, bool* ok, bool convert)          \
    {                                                                                  \
        return typedValue<Type>(value(row, name), ok, convert, Fallback);              \
    }

KL_DB_QUERY_GETTER_IMPL(valueAsBool, bool, false)
KL_DB_QUERY_GETTER_IMPL(valueAsInt, int, 0)
KL_DB_QUERY_GETTER_IMPL(valueAsUInt, unsigned int, 0u)
KL_DB_QUERY_GETTER_IMPL(valueAsLongLong, long long, 0LL)
KL_DB_QUERY_GETTER_IMPL(valueAsULongLong, unsigned long long, 0ULL)
KL_DB_QUERY_GETTER_IMPL(valueAsFloat, float, 0.0f)
KL_DB_QUERY_GETTER_IMPL(valueAsDouble, double, 0.0)
KL_DB_QUERY_GETTER_IMPL(valueAsByteArray, QByteArray, QByteArray())
KL_DB_QUERY_GETTER_IMPL(valueAsString, QString, QString())
KL_DB_QUERY_GETTER_IMPL(valueAsDateTime, QDateTime, QDateTime())
#undef KL_DB_QUERY_GETTER_IMPL

int CDBQuery::getColumns() const
{
    if (!m_Query.isActive() || !isSelect()) {
        klPrintAssert("isActive() && isSelect()", __FILE__, __LINE__);
        return -1;
    }
    return m_Query.record().count();
}

QString CDBQuery::getColumnName(int column) const
{
    if (!m_Query.isActive() || !isSelect()) {
        klPrintAssert("isActive() && isSelect()", __FILE__, __LINE__);
        return QString();
    }
    return m_Query.record().fieldName(column);
}

QStringList CDBQuery::getColumnNames(const QString& alias) const
{
    if (!m_Query.isActive() || !isSelect() || m_ColumnIndexMap.isEmpty()) {
        klPrintAssert("isActive() && isSelect() && !m_ColumnIndexMap.isEmpty()", __FILE__, __LINE__);
        return QStringList();
    }
    QString prefix = alias;
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('.')))
        prefix += QLatin1Char('.');
    QStringList names;
    for (auto it = m_ColumnIndexMap.cbegin(); it != m_ColumnIndexMap.cend(); ++it)
        names.append(prefix + it.key());
    return names;
}

// ---- Counting ----------------------------------------------------------------------

int CDBQuery::rowCount()
{
    if (!isSelect() || !m_QueryConnection) {
        klPrintAssert("isSelect() && m_QueryConnection", __FILE__, __LINE__);
        return -1;
    }
    if (m_Rows >= 0)
        return m_Rows;
    if (!m_Query.isActive()) {
        CDBGlobal::checkSqlError(m_Query.lastError());
        return -1;
    }
    const int position = m_Query.at();
    int n = 0;
    if (m_Query.driver() && m_Query.driver()->hasFeature(QSqlDriver::QuerySize))
        n = m_Query.size();
    else if (m_Query.last())
        n = m_Query.at() + 1;
    if (position == QSql::BeforeFirstRow) {
        m_Query.first();
        m_Query.previous();
    } else if (position == QSql::AfterLastRow) {
        m_Query.last();
        m_Query.next();
    } else {
        m_Query.seek(position);
    }
    m_Rows = n;
    return n;
}

int CDBQuery::rowsAffected()
{
    if (isSelect()) {
        klPrintAssert("!isSelect()", __FILE__, __LINE__);
        return -1;
    }
    if (m_Rows >= 0)
        return m_Rows;
    if (m_Query.isActive()) {
        m_Rows = m_Query.numRowsAffected();
        return m_Rows;
    }
    CDBGlobal::checkSqlError(m_Query.lastError());
    m_Rows = -1;
    return -1;
}

int CDBQuery::getRows() { return isSelect() ? rowCount() : rowsAffected(); }

bool CDBQuery::checkRows(Quantifier quantifier)
{
    const int n = getRows();
    bool match = false;
    if (n >= 0) {
        switch (quantifier) {
        case Zero: match = n == 0; break;
        case One: match = n == 1; break;
        case ZeroOrOne: match = n == 0 || n == 1; break;
        case ZeroOrMore: match = true; break;
        case OneOrMore: match = n >= 1; break;
        }
    }
    if (match)
        return true;
    KL_CRITICAL << toString()
                << QStringLiteral("%1 %2 expected: %3 retrieved: %4")
                       .arg(n < 0 ? QStringLiteral("invalid") : QStringLiteral("unexpected"),
                            isSelect() ? QStringLiteral("rowCount") : QStringLiteral("rowsAffected"),
                            quantifierToString(quantifier), QString::number(n));
    return false;
}

QString CDBQuery::quantifierToString(Quantifier quantifier)
{
    switch (quantifier) {
    case Zero: return QStringLiteral("0");
    case One: return QStringLiteral("1");
    case ZeroOrOne: return QStringLiteral("{0,1}");
    case ZeroOrMore: return QStringLiteral("0+");
    case OneOrMore: return QStringLiteral("1+");
    }
    return QString();
}

// ---- Last insert id ----------------------------------------------------------------

bool CDBQuery::getLastInsertID(QVariant& id) const
{
    if (isSelect()) {
        klPrintAssert("!isSelect()", __FILE__, __LINE__);
        return false;
    }
    if (m_Query.isActive() && m_Query.driver()) {
        id = m_Query.driver()->hasFeature(QSqlDriver::LastInsertId) ? m_Query.lastInsertId() : QVariant();
        return id.isValid();
    }
    CDBGlobal::checkSqlError(m_Query.lastError());
    return false;
}

namespace {
template <class T>
bool typedInsertId(const CDBQuery& query, T& id, std::initializer_list<int> accepted)
{
    id = 0;
    QVariant value;
    if (!query.getLastInsertID(value))
        return false;
    bool typeOk = false;
    for (int type : accepted)
        typeOk = typeOk || value.userType() == type;
    if (!typeOk) {
        klPrintAssert("accepted last insert id type", __FILE__, __LINE__);
        return false;
    }
    if (!value.convert(qMetaTypeId<T>()))
        return false;
    id = value.value<T>();
    return true;
}
} // namespace

bool CDBQuery::getLastInsertID(unsigned int& id) const
{
    return typedInsertId(*this, id, {QMetaType::UInt, QMetaType::LongLong, QMetaType::ULongLong});
}
bool CDBQuery::getLastInsertID(int& id) const { return typedInsertId(*this, id, {QMetaType::Int}); }
bool CDBQuery::getLastInsertID(unsigned long long& id) const
{
    return typedInsertId(*this, id, {QMetaType::ULongLong});
}
bool CDBQuery::getLastInsertID(long long& id) const { return typedInsertId(*this, id, {QMetaType::LongLong}); }

// ---- Text for logs -------------------------------------------------------------------

QString CDBQuery::toString() const
{
    const QString last = m_Query.lastQuery();
    QString text;
    if (last == m_Statement || last.isEmpty())
        text = m_Statement;
    else
        text = last;
    if (m_Prepared)
        text += QLatin1Char('\n') + posBoundValsToString();
    return text;
}

QString CDBQuery::boundValueText(int position, const QString& name) const
{
    if (m_SecretPositions.contains(position) || (!name.isEmpty() && m_SecretNames.contains(name)))
        return QStringLiteral("<secret>");
    return name.isEmpty() ? m_Query.boundValue(position).toString() : m_Query.boundValue(name).toString();
}

QString CDBQuery::posBoundValsToString() const
{
    const int count = m_Prepared ? m_Query.boundValues().size() : 0;
    if (count == 0)
        return QStringLiteral("- no bound values");
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("%1 : %2").arg(QString::number(i), boundValueText(i, QString())));
    return lines.join(QLatin1Char('\n'));
}

QString CDBQuery::nameBoundValsToString() const
{
    const QMap<QString, QVariant> values = boundValues();
    if (values.isEmpty())
        return QStringLiteral("- no bound values");
    QStringList lines;
    int position = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++position) {
        const bool secret = m_SecretNames.contains(it.key()) || m_SecretPositions.contains(position);
        lines.append(QStringLiteral("%1 : %2").arg(it.key(), secret ? QStringLiteral("<secret>") : it.value().toString()));
    }
    return lines.join(QLatin1Char('\n'));
}

void CDBQuery::clear()
{
    m_ColumnIndexMap.clear();
    m_Query.clear();
}
