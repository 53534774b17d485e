#include "misc/CStreamingAttribute.h"

#include "kernel/CGlobal.h"
#include "misc/CMetaData.h"
#include "misc/CValueList.h"

#include <QDateTime>
#include <QStringList>

namespace {
// Tag of a byte string or text by its length: 1-, 2- or 4-byte length prefix.
CStreamingAttributeBase::AttributeType byLength(int length, CStreamingAttributeBase::AttributeType oneByte)
{
    if (length < 0x100)
        return oneByte;
    if (length <= 0xFFFF)
        return static_cast<CStreamingAttributeBase::AttributeType>(oneByte + 1);
    return static_cast<CStreamingAttributeBase::AttributeType>(oneByte + 2);
}
} // namespace

QString CStreamingAttributeBase::attributeTypeToString(int type)
{
    const char* name = QMetaEnum::fromType<AttributeType>().valueToKey(type);
    return name ? QString::fromLatin1(name) : QString::number(type);
}

CStreamingAttributeBase::AttributeType CStreamingAttributeBase::attributeTypeFromVariant(const QVariant& value)
{
    const int type = value.userType();
    switch (type) {
    case QMetaType::Bool:
        return value.toBool() ? AT_Bool_True : AT_Bool_False;
    case QMetaType::UInt: {
        const uint number = value.toUInt();
        if (number < 0x100)
            return AT_UInt_1;
        if (number <= 0xFFFF)
            return AT_UInt_2;
        return AT_UInt_4;
    }
    case QMetaType::ULongLong:
        return AT_UInt_8;
    case QMetaType::Double:
        return AT_Double;
    case QMetaType::QDateTime:
        return AT_DateTime;
    case QMetaType::QString:
        return byLength(value.toString().toUtf8().size(), AT_Utf8_1);
    case QMetaType::QByteArray:
        return byLength(value.toByteArray().size(), AT_ByteArray_1);
    case QMetaType::QStringList:
        return AT_Utf8_List;
    default:
        break;
    }
    if (type == qMetaTypeId<CValueList>()) {
        const CValueList list = value.value<CValueList>();
        if (list.isEmpty())
            return AT_Unknown;
        const int first = list.first().userType();
        if (first == QMetaType::UInt)
            return AT_UInt4_List;
        if (first == QMetaType::QByteArray)
            return AT_ByteArray_List;
        return AT_Unknown;
    }
    if (type == qMetaTypeId<CMetaData>())
        return AT_MetaData;
    return AT_Unknown;
}

bool CStreamingAttributeBase::isDefaultOrEmptyValue(int declaredType, const QVariant& value)
{
    if (value.isNull())
        return true;
    switch (declaredType) {
    case AT_UInt_1:
    case AT_UInt_2:
    case AT_UInt_4:
        return value.toUInt() == 0;
    case AT_UInt_8:
        return value.toULongLong() == 0;
    case AT_Double:
        return value.toDouble() == 0.0;
    case AT_DateTime:
        return value.toDateTime().isNull();
    case AT_ByteArray_1:
    case AT_ByteArray_2:
    case AT_ByteArray_4:
        return value.toByteArray().isEmpty();
    case AT_Utf8_1:
    case AT_Utf8_2:
    case AT_Utf8_4:
        return value.toString().isEmpty();
    case AT_UInt4_List:
    case AT_ByteArray_List:
        return value.value<CValueList>().isEmpty();
    case AT_Utf8_List:
        return value.toStringList().isEmpty();
    case AT_MetaData:
        return value.value<CMetaData>().name().isEmpty();
    default:
        return false;
    }
}

int CStreamingAttributeBase::acceptedMetaType(int declaredType)
{
    switch (declaredType) {
    case AT_Bool_False:
    case AT_Bool_True:
        return QMetaType::Bool;
    case AT_UInt_1:
    case AT_UInt_2:
    case AT_UInt_4:
    case AT_UInt4_List:
        return QMetaType::UInt;
    case AT_UInt_8:
        return QMetaType::ULongLong;
    case AT_Double:
        return QMetaType::Double;
    case AT_DateTime:
        return QMetaType::QDateTime;
    case AT_ByteArray_1:
    case AT_ByteArray_2:
    case AT_ByteArray_4:
    case AT_ByteArray_List:
        return QMetaType::QByteArray;
    case AT_Utf8_1:
    case AT_Utf8_2:
    case AT_Utf8_4:
        return QMetaType::QString;
    case AT_Utf8_List:
        return QMetaType::QStringList;
    case AT_MetaData:
        return qMetaTypeId<CMetaData>();
    default:
        return QMetaType::UnknownType;
    }
}

void CStreamingAttributeBase::reportRefusedValue()
{
    klPrintAssert("accept", __FILE__, __LINE__);
}
