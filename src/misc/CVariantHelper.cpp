#include "misc/CVariantHelper.h"

#include "kernel/CGlobal.h"
#include "misc/CMetaData.h"
#include "misc/CStringHelper.h"
#include "misc/CValueHash.h"
#include "misc/CValueList.h"
#include "misc/CValueMap.h"

#include <QMetaType>

namespace {
// The variant's ordering, -1, 0 or 1. Qt 5.15 keeps it only behind the
// deprecated comparison operators.
int compareVariants(const QVariant& a, const QVariant& b)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    return 0;
    QT_WARNING_POP
}

bool bothStrings(const QVariant& a, const QVariant& b)
{
    return a.type() == QVariant::String && b.type() == QVariant::String;
}

} // namespace

void CVariantHelper::reportMissingResultFlag()
{
    klPrintAssert("ok", __FILE__, __LINE__);
}

QVariant::Type CVariantHelper::toVariantType(int type)
{
    switch (type) {
    case QMetaType::Bool:
        return QVariant::Bool;
    case QMetaType::Int:
        return QVariant::Int;
    case QMetaType::UInt:
        return QVariant::UInt;
    case QMetaType::LongLong:
        return QVariant::LongLong;
    case QMetaType::ULongLong:
        return QVariant::ULongLong;
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant::Double;
    case QMetaType::QString:
        return QVariant::String;
    case QMetaType::QByteArray:
        return QVariant::ByteArray;
    case QMetaType::QDateTime:
        return QVariant::DateTime;
    default:
        return QVariant::Invalid;
    }
}

bool CVariantHelper::lessThan(const QVariant& a, const QVariant& b)
{
    if (bothStrings(a, b))
        return CStringHelper::naturalCompare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
    return compareVariants(a, b) < 0;
}

bool CVariantHelper::greaterThan(const QVariant& a, const QVariant& b)
{
    if (bothStrings(a, b))
        return CStringHelper::naturalCompare(a.toString(), b.toString(), Qt::CaseInsensitive) > 0;
    return compareVariants(a, b) > 0;
}

QDebug CVariantHelper::variantToStringHelper(QDebug debug, const QVariant& value)
{
    if (!value.typeName()) {
        debug.nospace() << "Invalid";
    } else if (value.type() == QVariant::UserType) {
        const char* name = QMetaType::typeName(value.userType());
        const QByteArray typeName = name ? QByteArray(name) : QByteArray();
        if (typeName == "CValueList")
            debug.nospace() << valueAs<CValueList>(value);
        else if (typeName == "CValueHash")
            debug.nospace() << valueAs<CValueHash>(value);
        else if (typeName == "CValueMap")
            debug.nospace() << valueAs<CValueMap>(value);
        else if (typeName == "CMetaData")
            debug.nospace() << valueAs<CMetaData>(value);
        else if (typeName == "CMetaDataList")
            debug.nospace() << valueAs<CMetaDataList>(value);
        else
            debug.nospace() << value;
    } else if (value.type() == QVariant::String || value.type() == QVariant::StringList ||
               value.type() == QVariant::ByteArray) {
        debug.nospace().noquote() << '"' << value.toString() << '"';
    } else {
        debug.nospace().noquote() << value.toString();
    }
    return debug.nospace();
}

QString CVariantHelper::variantToString(const QVariant& value)
{
    QString text;
    {
        QDebug debug(&text);
        variantToStringHelper(debug, value);
    }
    return text;
}
