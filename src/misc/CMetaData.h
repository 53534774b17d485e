// A named value, the metadata attribute of events and snapshots, and a list
// of them. Both travel inside variants and print in debug output.
#pragma once

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

class CMetaData
{
public:
    CMetaData() = default;
    CMetaData(const QString& name, const QVariant& value)
        : m_Name(name)
        , m_Value(value)
    {
    }
    CMetaData(const CMetaData&) = default;
    CMetaData& operator=(const CMetaData&) = default;
    virtual ~CMetaData() = default;

    const QString& name() const { return m_Name; }
    const QVariant& value() const { return m_Value; }

    // The value as the named type. ok (may be null) tells whether the value
    // is of that type, or with allowConversion whether it converts to it;
    // the result is converted either way, or the type's empty value.
    bool valueAsBool(bool* ok = nullptr, bool allowConversion = true) const;
    qint32 valueAsInt(bool* ok = nullptr, bool allowConversion = true) const;
    quint32 valueAsUInt(bool* ok = nullptr, bool allowConversion = true) const;
    qint64 valueAsLongLong(bool* ok = nullptr, bool allowConversion = true) const;
    quint64 valueAsULongLong(bool* ok = nullptr, bool allowConversion = true) const;
    float valueAsFloat(bool* ok = nullptr, bool allowConversion = true) const;
    double valueAsDouble(bool* ok = nullptr, bool allowConversion = true) const;
    QByteArray valueAsByteArray(bool* ok = nullptr, bool allowConversion = true) const;
    QString valueAsString(bool* ok = nullptr, bool allowConversion = true) const;
    QDateTime valueAsDateTime(bool* ok = nullptr, bool allowConversion = true) const;

    // Same name (case-sensitive) and equal values.
    bool operator==(const CMetaData& other) const;
    bool operator!=(const CMetaData& other) const { return !(*this == other); }

    // CMetaData "name" value
    QString toString() const;

private:
    template <typename T>
    T valueAs(bool* ok, bool allowConversion, const T& fallback) const;

    QString m_Name;
    QVariant m_Value;
};
Q_DECLARE_METATYPE(CMetaData)

class CMetaDataList : public QList<CMetaData>
{
public:
    CMetaDataList() = default;
    CMetaDataList(const QList<CMetaData>& other)
        : QList<CMetaData>(other)
    {
    }
    CMetaDataList& operator=(const QList<CMetaData>& other)
    {
        QList<CMetaData>::operator=(other);
        return *this;
    }

    // CMetaDataList [ Entries: n, then each entry's quoted text, then ].
    QString toString() const;
};
Q_DECLARE_METATYPE(CMetaDataList)

QDebug operator<<(QDebug debug, const CMetaData& data);
QDebug operator<<(QDebug debug, const CMetaDataList& list);
