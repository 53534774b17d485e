// The record template. A record class lists its columns once, in
// copyFields(); that one list drives loading from a query row, inserting all
// columns, updating only the columns changed since the row was loaded or last
// stored, and deleting by ID.
//
//   class CDBFile : public CDBObject<CDBFile, CDBFileData> { ... };
//
// RecordData is an implicitly shared plain data class with one member per
// column, a default constructor giving the default values, and an equality
// operator over the column members. Record supplies getTableName(),
// getIDColumnName(), the virtual operations and its setters.
//
// Statement texts are built only from the record class's constant table and
// column names; every value is bound.
#pragma once

#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBRowReader.h"
#include "kernel/CGlobal.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <type_traits>

// Column types: how a registered column's value is written. 0 writes the
// value as it is (a null string or byte array as NULL); each marker below is
// an empty type whose meta-type ID names one conversion.
struct NullStringIfEmpty {};       // an empty string is written as NULL
struct EmptyStringIfNull {};       // a null string is written as ''
struct NullByteArrayIfEmpty {};    // an empty byte array is written as NULL
struct EmptyByteArrayIfNull {};    // a null byte array is written as a blob of length 0
namespace CDBObjectPrivate {
struct EnumAsIntPrivate {};        // an enumerator is written as its int value
struct FlagsAsIntPrivate {};       // a flag set is written as its unsigned value
} // namespace CDBObjectPrivate

Q_DECLARE_METATYPE(NullStringIfEmpty)
Q_DECLARE_METATYPE(EmptyStringIfNull)
Q_DECLARE_METATYPE(NullByteArrayIfEmpty)
Q_DECLARE_METATYPE(EmptyByteArrayIfNull)
Q_DECLARE_METATYPE(CDBObjectPrivate::EnumAsIntPrivate)
Q_DECLARE_METATYPE(CDBObjectPrivate::FlagsAsIntPrivate)

namespace CDBObjectPrivate {

template <class T>
struct IsFlags : std::false_type
{
};
template <class E>
struct IsFlags<QFlags<E>> : std::true_type
{
};

// The three kinds of member a column can have: plain values (numbers,
// strings, byte arrays), enumerations and flag sets.
template <class T>
constexpr bool isEnum = std::is_enum<T>::value;
template <class T>
constexpr bool isFlags = IsFlags<T>::value;

// Registers the conversion of a flag set to its unsigned value once per flag
// type, so flag variants convert like numbers everywhere.
template <class F>
bool registerFlagsConverter()
{
    static const bool registered = [] {
        if (QMetaType::hasRegisteredConverterFunction(qMetaTypeId<F>(), QMetaType::UInt))
            return true;
        const bool ok = QMetaType::registerConverter<F, unsigned int>(
            [](const F& flags) { return static_cast<unsigned int>(typename F::Int(flags)); });
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        return ok;
    }();
    return registered;
}

// Member equality for deciding whether a column changed: doubles unequal
// when either is NaN, strings and byte arrays by content.
template <class T>
bool fieldEqual(const T& a, const T& b)
{
    return a == b;
}

} // namespace CDBObjectPrivate

template <class Record, class RecordData>
class CDBObject
{
public:
    enum FieldMode { FM_Idle = 0, FM_Load = 1, FM_InsertAll = 2, FM_UpdateChanged = 3 };
    enum CommitMode { CM_Auto = 0, CM_Insert = 1, CM_Update = 2 };

    CDBObject() : d(new RecordData), m_LoadedData(d) {}
    CDBObject(const CDBObject&) = default;
    CDBObject& operator=(const CDBObject&) = default;

    // True when both share one data block or their column values are equal;
    // the loaded copies play no part.
    bool operator==(const Record& other) const
    {
        const CDBObject& o = other;
        return d.constData() == o.d.constData() || *d == *o.d;
    }
    bool operator!=(const Record& other) const { return !(*this == other); }

    virtual bool commitDB(CommitMode mode = CM_Auto) = 0;
    virtual bool deleteDB() = 0;
    virtual bool isValid(bool needID = true) const = 0;
    virtual QString toString() const = 0;
    virtual ~CDBObject() = default;

    // Loads the record from the row on which the query stands.
    bool fromQuery(const CDBQuery& query)
    {
        if (!query.isActive()) {
            klPrintAssert("query.isActive()", __FILE__, __LINE__);
            return false;
        }
        if (!query.isValid()) {
            klPrintAssert("query.isValid()", __FILE__, __LINE__);
            return false;
        }
        clearCollected();
        const QStringList names = query.getColumnNames(QString());
        for (const QString& name : names)
            m_UpdatedFieldValues.insert(name, query.value(name));
        m_FieldMode = FM_Load;
        copyFields();
        m_FieldMode = FM_Idle;
        clearCollected();
        m_LoadedData = d;
        return true;
    }

    // The single record of an executed SELECT: no row gives a fresh empty
    // record with ok true; a failed statement or more rows give the empty
    // record with ok false.
    static Record getEntry(CDBQuery query, bool* ok = nullptr)
    {
        return CDBRowReader::getEntry<Record>(query, ok, emptyRecord(), loadRow);
    }

    // All valid records of an executed SELECT. A row that loads into an
    // invalid record is left out (its isValid() has logged it): one bad row
    // must not hide the others.
    static QList<Record> getList(CDBQuery query, bool* ok = nullptr)
    {
        return CDBRowReader::getList<Record>(query, ok, loadRow);
    }

    template <class T>
    static Record getEntryByID(T id, bool* ok = nullptr)
    {
        bool prepared = false;
        CDBQuery query = CDBQuery::mkPrepared(
            QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(Record::getTableName(), Record::getIDColumnName()),
            &prepared);
        if (prepared) {
            query.bindValue(0, QVariant::fromValue(id));
            query.execute();
        }
        return getEntry(query, ok);
    }

    // The canonical empty record: failed look-ups return copies of it and
    // the validity checks compare with it. Made once, on first use.
    static const Record& emptyRecord()
    {
        static const Record s_EmptyRecord;
        return s_EmptyRecord;
    }
    static inline const Record& s_Empty = emptyRecord();

    // Columns whose bound values never appear in the log; a record class
    // hides this with its own.
    static bool isSecretColumn(const QString&) { return false; }

protected:
    virtual void copyFields() = 0;

    // True for a record that shares or equals the data of the empty record.
    bool isEmptyRecord() const
    {
        const CDBObject& empty = emptyRecord();
        return d.constData() == empty.d.constData() || *d == *empty.d;
    }

    // The column values as last loaded from or stored to the database.
    const RecordData& loadedData() const { return *m_LoadedData; }

    // Stores the record: an insert when mode is CM_Insert (CM_Auto with ID 0),
    // otherwise an update of the changed columns. An insert with ID 0 leaves
    // the ID to the database and writes the new one into idMember.
    template <class T>
    bool commitDB(T& idMember, CommitMode mode)
    {
        clearCollected();
        if (mode == CM_Auto)
            mode = idMember == 0 ? CM_Insert : CM_Update;
        m_FieldMode = mode == CM_Insert ? FM_InsertAll : FM_UpdateChanged;
        copyFields();
        m_FieldMode = FM_Idle;

        const QString idColumn = Record::getIDColumnName();
        if (idMember && m_UpdatedFieldValues.contains(idColumn) &&
            !(idMember == m_UpdatedFieldValues.value(idColumn).template value<T>())) {
            klPrintAssert("!idMember || !m_UpdatedFieldValues.contains(C::getIDColumnName()) || "
                          "(idMember == m_UpdatedFieldValues[C::getIDColumnName()].template value<T>())",
                          __FILE__, __LINE__);
            clearCollected();
            return false;
        }
        if (mode == CM_Update || idMember == 0) {
            m_UpdatedFieldValues.remove(idColumn);
            m_UpdatedFieldOrder.removeAll(idColumn);
        }
        if (m_UpdatedFieldOrder.isEmpty()) {
            clearCollected();
            return true;
        }

        QStringList names;
        QVariantList values;
        for (const QString& name : qAsConst(m_UpdatedFieldOrder)) {
            names.append(mode == CM_Insert ? name : QStringLiteral("%1 = ?").arg(name));
            values.append(m_UpdatedFieldValues.value(name));
        }
        const QStringList columns = m_UpdatedFieldOrder;
        clearCollected();

        QString statement;
        if (mode == CM_Insert) {
            statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(Record::getTableName(), names.join(QStringLiteral(", ")),
                                 QStringLiteral("?, ").repeated(names.size() - 1) + QStringLiteral("?"));
        } else {
            statement = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(Record::getTableName(), names.join(QStringLiteral(", ")), idColumn);
        }

        bool prepared = false;
        CDBQuery query = CDBQuery::mkPrepared(statement, &prepared);
        if (!prepared) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        for (int i = 0; i < values.size(); ++i) {
            query.bindValue(i, values.at(i), QSql::In);
            if (Record::isSecretColumn(columns.at(i)))
                query.markSecret(i);
        }

        int rows = -1;
        bool duplicateKeyError = false;
        bool ok = false;
        if (mode == CM_Insert && idMember == 0) {
            unsigned int newID = 0;
            ok = query.executeAndGetLastInsertID(newID, &rows, &duplicateKeyError);
            if (ok)
                idMember = static_cast<T>(newID);
        } else {
            if (mode == CM_Update)
                query.bindValue(values.size(), QVariant::fromValue(idMember), QSql::In);
            ok = query.execute(&rows, &duplicateKeyError);
        }
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        if (rows != 1)
            klPrintAssert("rowsAffected == 1", __FILE__, __LINE__);
        if (duplicateKeyError)
            klPrintAssert("!duplicateKeyError", __FILE__, __LINE__);

        // A statement that hit a unique key or found no row to change stored
        // nothing: the loaded copy stays, so the next commit writes the same
        // columns again.
        ok = ok && !duplicateKeyError && rows == 1;
        if (ok)
            m_LoadedData = d;
        return ok;
    }

    template <class T>
    bool deleteDB(T& idMember)
    {
        if (!idMember) {
            klPrintAssert("idMember", __FILE__, __LINE__);
            return false;
        }
        bool prepared = false;
        CDBQuery query = CDBQuery::mkPrepared(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(Record::getTableName(), Record::getIDColumnName()),
            &prepared);
        if (!prepared) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        query.bindValue(0, QVariant::fromValue(idMember), QSql::In);
        if (!query.execute())
            return false;
        idMember = 0;
        m_LoadedData = d;
        return true;
    }

    // Registers one column: its name, the data member, the record's setter
    // (which loading goes through, so its rules apply to loaded values) and
    // the column type (0 or a marker's meta-type ID). The member may belong
    // to a base class of RecordData, the setter to a base class of Record.
    template <class T, class C, class S, class Arg>
    void copyField(const QString& columnName, T C::*member, void (S::*setter)(Arg), int columnType = 0)
    {
        static_assert(std::is_base_of<C, RecordData>::value, "the member must belong to the record's data");
        static_assert(std::is_base_of<S, Record>::value, "the setter must belong to the record");
        if (columnName.isEmpty()) {
            klPrintAssert("!columnName.isEmpty()", __FILE__, __LINE__);
            return;
        }
        if (!member) {
            klPrintAssert("member", __FILE__, __LINE__);
            return;
        }
        if (!setter) {
            klPrintAssert("setter", __FILE__, __LINE__);
            return;
        }
        if constexpr (CDBObjectPrivate::isFlags<T>)
            CDBObjectPrivate::registerFlagsConverter<T>();

        switch (m_FieldMode) {
        case FM_Idle:
            return;
        case FM_Load: {
            Record* derivedThis = dynamic_cast<Record*>(this);
            if (!derivedThis) {
                klPrintAssert("derivedThis", __FILE__, __LINE__);
                return;
            }
            const QVariant var = m_UpdatedFieldValues.value(columnName);
            if (!canConvertFromDB<T>(var))
                klPrintAssert("canConvertFromDB<T>(m_UpdatedFieldValues[columnName])", __FILE__, __LINE__);
            (derivedThis->*setter)(convertFromDB<T>(var));
            return;
        }
        case FM_InsertAll:
            break;
        case FM_UpdateChanged:
            if (CDBObjectPrivate::fieldEqual(d.constData()->*member, m_LoadedData.constData()->*member))
                return;
            break;
        }

        const QVariant varValue = QVariant::fromValue(d.constData()->*member);
        if (!canConvertForDB<T>(varValue, columnType))
            klPrintAssert("canConvertForDB<T>(varValue, columnType)", __FILE__, __LINE__);
        if (m_UpdatedFieldValues.contains(columnName))
            klPrintAssert("!m_UpdatedFieldValues.contains(columnName)", __FILE__, __LINE__);
        else
            m_UpdatedFieldOrder.append(columnName);
        m_UpdatedFieldValues.insert(columnName, convertForDB<T>(varValue, columnType));
    }

    // ---- Conversions between members and stored values ----

    template <class T>
    static bool canConvertForDB(const QVariant& var, int targetType)
    {
        if (targetType == 0)
            return true;
        if constexpr (CDBObjectPrivate::isEnum<T>) {
            return targetType == qMetaTypeId<CDBObjectPrivate::EnumAsIntPrivate>() && var.userType() >= QMetaType::User;
        } else if constexpr (CDBObjectPrivate::isFlags<T>) {
            return targetType == qMetaTypeId<CDBObjectPrivate::FlagsAsIntPrivate>() &&
                   var.userType() >= QMetaType::User;
        } else {
            if (targetType == qMetaTypeId<NullStringIfEmpty>() || targetType == qMetaTypeId<EmptyStringIfNull>())
                return var.userType() == QMetaType::QString;
            if (targetType == qMetaTypeId<NullByteArrayIfEmpty>() || targetType == qMetaTypeId<EmptyByteArrayIfNull>())
                return var.userType() == QMetaType::QByteArray;
            return false;
        }
    }

    template <class T>
    static QVariant convertForDB(const QVariant& var, int targetType)
    {
        if (targetType == 0)
            return var;
        if (!canConvertForDB<T>(var, targetType)) {
            klPrintAssert("canConvertForDB<T>(var, targetType)", __FILE__, __LINE__);
            return var;
        }
        if constexpr (CDBObjectPrivate::isEnum<T>) {
            return QVariant(static_cast<int>(var.value<T>()));
        } else if constexpr (CDBObjectPrivate::isFlags<T>) {
            QVariant converted = var;
            if (converted.convert(QMetaType::UInt))
                return converted;
            return QVariant(static_cast<unsigned int>(typename T::Int(var.value<T>())));
        } else {
            if (targetType == qMetaTypeId<NullStringIfEmpty>())
                return var.toString().isEmpty() ? QVariant(QVariant::String) : var;
            if (targetType == qMetaTypeId<EmptyStringIfNull>())
                return var.toString().isNull() ? QVariant(QString(QLatin1String(""))) : var;
            if (targetType == qMetaTypeId<NullByteArrayIfEmpty>())
                return var.toByteArray().isEmpty() ? QVariant(QVariant::ByteArray) : var;
            if (targetType == qMetaTypeId<EmptyByteArrayIfNull>())
                return var.toByteArray().isNull() ? QVariant(QByteArray("")) : var;
            return var;
        }
    }

    // What a stored value must convert to: the member type itself, int for
    // enumerations, unsigned int for flag sets. NULL converts to zero.
    template <class T>
    static bool canConvertFromDB(const QVariant& var)
    {
        if (!var.isValid())
            return false;
        if (var.isNull())
            return true;
        if constexpr (CDBObjectPrivate::isEnum<T>)
            return var.canConvert(QMetaType::Int);
        else if constexpr (CDBObjectPrivate::isFlags<T>)
            return var.canConvert(QMetaType::UInt);
        else
            return var.canConvert(qMetaTypeId<T>());
    }

    template <class T>
    static T convertFromDB(const QVariant& var)
    {
        if (!canConvertFromDB<T>(var)) {
            klPrintAssert("canConvertFromDB<T>(var)", __FILE__, __LINE__);
            return T();
        }
        if (var.isNull())
            return T();
        if constexpr (CDBObjectPrivate::isEnum<T>)
            return static_cast<T>(var.toInt());
        else if constexpr (CDBObjectPrivate::isFlags<T>)
            return T(QFlag(static_cast<int>(var.toUInt())));
        else
            return var.value<T>();
    }

    QSharedDataPointer<RecordData> d;

private:
    static bool loadRow(Record& entry, const CDBQuery& query) { return entry.fromQuery(query); }

    void clearCollected()
    {
        m_UpdatedFieldValues.clear();
        m_UpdatedFieldOrder.clear();
    }

    // Column name to value, filled only during one operation: with the row's
    // values while loading, with the values to write while committing.
    QHash<QString, QVariant> m_UpdatedFieldValues;
    // The collected columns in registration order, so one set of changed
    // columns always makes the same statement text.
    QStringList m_UpdatedFieldOrder;
    FieldMode m_FieldMode = FM_Idle;
    // The values as last loaded from or stored to the database: the
    // reference for deciding which columns changed.
    QSharedDataPointer<RecordData> m_LoadedData;
};
