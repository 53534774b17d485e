#include "misc/CMetaData.h"

#include "misc/CVariantHelper.h"

template <typename T>
T CMetaData::valueAs(bool* ok, bool allowConversion, const T& fallback) const
{
    bool localOk = false;
    if (!ok)
        ok = &localOk;
    const int metaType = qMetaTypeId<T>();
    const QVariant::Type variantType = CVariantHelper::toVariantType(metaType);
    if (variantType == QVariant::Invalid)
        *ok = m_Value.canConvert(metaType);
    else if (allowConversion)
        *ok = m_Value.canConvert(int(variantType));
    else
        *ok = m_Value.type() == variantType;

    // The value is converted whatever ok says.
    if (m_Value.userType() == metaType)
        return m_Value.value<T>();
    QVariant converted = m_Value;
    if (converted.convert(metaType))
        return converted.value<T>();
    return fallback;
}

bool CMetaData::valueAsBool(bool* ok, bool allowConversion) const { return valueAs<bool>(ok, allowConversion, false); }
qint32 CMetaData::valueAsInt(bool* ok, bool allowConversion) const { return valueAs<qint32>(ok, allowConversion, 0); }
quint32 CMetaData::valueAsUInt(bool* ok, bool allowConversion) const { return valueAs<quint32>(ok, allowConversion, 0); }
qint64 CMetaData::valueAsLongLong(bool* ok, bool allowConversion) const { return valueAs<qint64>(ok, allowConversion, 0); }
quint64 CMetaData::valueAsULongLong(bool* ok, bool allowConversion) const
{
    return valueAs<quint64>(ok, allowConversion, 0);
}
float CMetaData::valueAsFloat(bool* ok, bool allowConversion) const { return valueAs<float>(ok, allowConversion, 0); }
double CMetaData::valueAsDouble(bool* ok, bool allowConversion) const { return valueAs<double>(ok, allowConversion, 0); }
QByteArray CMetaData::valueAsByteArray(bool* ok, bool allowConversion) const
{
    return valueAs<QByteArray>(ok, allowConversion, QByteArray(""));
}
QString CMetaData::valueAsString(bool* ok, bool allowConversion) const
{
    return valueAs<QString>(ok, allowConversion, QString());
}
QDateTime CMetaData::valueAsDateTime(bool* ok, bool allowConversion) const
{
    return valueAs<QDateTime>(ok, allowConversion, QDateTime());
}

bool CMetaData::operator==(const CMetaData& other) const
{
    return m_Name == other.m_Name && m_Value == other.m_Value;
}

QString CMetaData::toString() const
{
    QString text;
    {
        QDebug debug(&text);
        debug << "CMetaData" << m_Name;
        CVariantHelper::variantToStringHelper(debug, m_Value);
    }
    return text;
}

QString CMetaDataList::toString() const
{
    QString text;
    {
        QDebug debug(&text);
        debug << "CMetaDataList"
              << "[ Entries:" << size();
        for (const CMetaData& data : *this)
            debug << data;
        debug << "]";
    }
    return text;
}

namespace {
QDebug writeQuoted(QDebug debug, const QString& text)
{
    {
        QDebugStateSaver saver(debug);
        debug.nospace().quote() << text;
    }
    return debug.space();
}
} // namespace

QDebug operator<<(QDebug debug, const CMetaData& data)
{
    return writeQuoted(debug, data.toString());
}

QDebug operator<<(QDebug debug, const CMetaDataList& list)
{
    return writeQuoted(debug, list.toString());
}
