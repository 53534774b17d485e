// One statement of the program: made on the calling thread's connection by
// one of the makers, bound, executed under the connection's locking rules and
// read by column name through typed getters. Copies share the underlying
// prepared statement, its bound values and its result.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <memory>

class CDBConnection;

class CDBQuery
{
public:
    enum Quantifier : int { Zero = 0, One = 1, ZeroOrOne = 2, ZeroOrMore = 3, OneOrMore = 4 };

    CDBQuery();
    CDBQuery(CDBConnection& connection, const QString& statement);

    // ---- Makers (the calling thread's connection) ----
    static CDBQuery mkQuery(const QString& statement, bool* ok = nullptr);
    static CDBQuery mkQueryForUpdate(const QString& statement, bool* ok = nullptr);
    static CDBQuery mkPrepared(const QString& statement, bool* ok = nullptr);
    static CDBQuery mkPreparedForUpdate(const QString& statement, bool* ok = nullptr);
    static CDBQuery mkPreparedNoForUpdate(const QString& statement, bool* ok = nullptr);

    const QString& getStatement() const { return m_Statement; }
    bool isPrepared() const { return m_Prepared; }
    void setPrepared(bool prepared) { m_Prepared = prepared; }
    CDBConnection* getConnection() const { return m_QueryConnection; }

    // ---- Binding (ignored on unprepared queries) ----
    // A null QString, QByteArray or QDateTime binds SQL NULL.
    void bindValue(int index, const QVariant& value, QSql::ParamType type = QSql::In);
    void bindValue(int index, const QByteArray& value, QSql::ParamType type = QSql::In);
    void bindValue(int index, const QDateTime& value, QSql::ParamType type = QSql::In);
    void bindValue(int index, const QString& value, QSql::ParamType type = QSql::In);
    void bindValue(const QString& placeholder, const QVariant& value, QSql::ParamType type = QSql::In);
    void bindValue(const QString& placeholder, const QByteArray& value, QSql::ParamType type = QSql::In);
    void bindValue(const QString& placeholder, const QDateTime& value, QSql::ParamType type = QSql::In);
    void bindValue(const QString& placeholder, const QString& value, QSql::ParamType type = QSql::In);
    void addBindValue(const QVariant& value, QSql::ParamType type = QSql::In);
    void addBindValue(const QByteArray& value, QSql::ParamType type = QSql::In);
    void addBindValue(const QDateTime& value, QSql::ParamType type = QSql::In);
    void addBindValue(const QString& value, QSql::ParamType type = QSql::In);
    template <class T>
    void bindNull(int index, QSql::ParamType type = QSql::In)
    {
        bindValue(index, QVariant(static_cast<QVariant::Type>(toVariantType(qMetaTypeId<T>()))), type);
    }
    QVariant boundValue(int index) const;
    QVariant boundValue(const QString& placeholder) const;
    QMap<QString, QVariant> boundValues() const;

    // A secret bound value (a key, a password hash) is written as "<secret>"
    // in every text form of the query, so failed statements do not put it in
    // the log files.
    void markSecret(int index);
    void markSecret(const QString& placeholder);

    // ---- Running ----
    bool execute(int* rows = nullptr, bool* duplicateKeyError = nullptr);
    bool executeAndGetLastInsertID(unsigned int& id, int* rows = nullptr, bool* duplicateKeyError = nullptr);
    bool isSelect() const;

    // ---- Rows ----
    bool isActive() const { return m_Query.isActive(); }
    bool isValid() const { return m_Query.isValid(); }
    int at() const { return m_Query.at(); }
    // A step that fails (rather than reaching the end) is told to the
    // database's damage watch.
    bool next()
    {
        if (m_Query.next())
            return true;
        noteFailedStep();
        return false;
    }
    bool previous() { return m_Query.previous(); }
    bool first() { return m_Query.first(); }
    bool last() { return m_Query.last(); }
    bool seek(int index, bool relative = false) { return m_Query.seek(index, relative); }
    bool beforeFirst();
    bool afterLast();
    QSqlRecord record() const { return m_Query.record(); }
    bool isNull(int column) const { return m_Query.isNull(column); }
    bool isNull(const QString& name) const { return m_Query.isNull(index(name)); }
    QVariant value(int column) const { return m_Query.value(column); }
    QVariant value(const QString& name) const { return m_Query.value(index(name)); }
    QVariant value(int row, int column);
    QVariant value(int row, const QString& name);
    int index(const QString& name) const;

#define KL_DB_QUERY_GETTER(Name, Type)                                                   \
    Type Name(int column, bool* ok = nullptr, bool convert = false) const;               \
    Type Name(const QString& name, bool* ok = nullptr, bool convert = false) const;      \
    Type Name(int row, int column, bool* ok, bool convert);                              \
    Type Name(int row, const QString& name, bool* ok, bool convert);
    KL_DB_QUERY_GETTER(valueAsBool, bool)
    KL_DB_QUERY_GETTER(valueAsInt, int)
    KL_DB_QUERY_GETTER(valueAsUInt, unsigned int)
    KL_DB_QUERY_GETTER(valueAsLongLong, long long)
    KL_DB_QUERY_GETTER(valueAsULongLong, unsigned long long)
    KL_DB_QUERY_GETTER(valueAsFloat, float)
    KL_DB_QUERY_GETTER(valueAsDouble, double)
    KL_DB_QUERY_GETTER(valueAsByteArray, QByteArray)
    KL_DB_QUERY_GETTER(valueAsString, QString)
    KL_DB_QUERY_GETTER(valueAsDateTime, QDateTime)
#undef KL_DB_QUERY_GETTER

    int getColumns() const;
    QString getColumnName(int column) const;
    QStringList getColumnNames(const QString& alias) const;

    // ---- Counting ----
    int rowCount();
    int rowsAffected();
    int getRows();
    bool checkRows(Quantifier quantifier);
    static QString quantifierToString(Quantifier quantifier);

    // ---- Last insert id ----
    bool getLastInsertID(QVariant& id) const;
    bool getLastInsertID(unsigned int& id) const;
    bool getLastInsertID(int& id) const;
    bool getLastInsertID(unsigned long long& id) const;
    bool getLastInsertID(long long& id) const;

    // ---- Text for logs ----
    QString toString() const;
    QString posBoundValsToString() const;
    QString nameBoundValsToString() const;

    // ---- Thin forwards ----
    QSqlError lastError() const { return m_Query.lastError(); }
    const QSqlDriver* driver() const { return m_Query.driver(); }
    const QSqlResult* result() const { return m_Query.result(); }
    bool isForwardOnly() const { return m_Query.isForwardOnly(); }
    void setForwardOnly(bool forward) { m_Query.setForwardOnly(forward); }
    QSql::NumericalPrecisionPolicy numericalPrecisionPolicy() const { return m_Query.numericalPrecisionPolicy(); }
    void setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy p) { m_Query.setNumericalPrecisionPolicy(p); }
    void finish() { m_Query.finish(); }
    bool nextResult() { return m_Query.nextResult(); }
    void clear();

    // The variant type of a meta type for binding and reading: the numbers,
    // texts, byte arrays and date-times stay, float becomes double, anything
    // else is invalid.
    static int toVariantType(int metaType);

private:
    friend class CDBConnection;
    friend class CDBPreparedStatementCache;

    QSqlQuery& sqlQuery() { return m_Query; }
    void noteFailedStep();
    bool fetchAll();
    void fillColumnIndex();
    QString boundValueText(int position, const QString& name) const;
    QVariant valueAt(int column) const { return m_Query.value(column); }

    QSqlQuery m_Query;
    QString m_Statement;
    bool m_Prepared = false;
    int m_Rows = -1;
    CDBConnection* m_QueryConnection = nullptr;
    QHash<QString, int> m_ColumnIndexMap;
    QSet<int> m_SecretPositions;
    QSet<QString> m_SecretNames;
    // Shared by the copies handed out for one cached statement; when the
    // last of them is gone, the cache lets the statement's result go.
    std::shared_ptr<void> m_Reader;
};
