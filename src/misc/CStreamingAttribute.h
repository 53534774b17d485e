// The attribute side of the program's binary records (events and snapshot
// records): the one-byte type tags that lead every stored value, the
// attribute flags, and the helpers that decide which value type a key takes,
// which tag a value is written with and which values are left out as
// defaults. A record kind brings its own key enumeration and `typeOfKey` in
// a base class and instantiates CStreamingAttribute over it.
#pragma once

#include <QMetaEnum>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

class CStreamingAttributeBase
{
    Q_GADGET

public:
    enum AttributeFlag {
        AF_None = 0,
        AF_MayIgnore = 1  // a reader that does not know the key may skip the attribute
    };
    Q_ENUM(AttributeFlag)

    // The main names come first so that a number with two names prints as
    // its main name.
    enum AttributeType {
        AT_Unknown = 0,
        AT_Bool_False = 1,
        AT_Bool_True = 2,
        AT_UInt_1 = 3,
        AT_UInt_2 = 4,
        AT_UInt_4 = 5,
        AT_UInt_8 = 6,
        AT_Double = 7,
        AT_DateTime = 8,
        AT_ByteArray_1 = 9,
        AT_ByteArray_2 = 10,
        AT_ByteArray_4 = 11,
        AT_Utf8_1 = 12,
        AT_Utf8_2 = 13,
        AT_Utf8_4 = 14,
        AT_UInt4_List = 15,
        AT_Utf8_List = 16,
        AT_ByteArray_List = 17,
        AT_MetaData = 18,
        AT_End = 19,
        AT_Begin = 0,
        AT_Bool = 1,
        AT_UInt = 5,
        AT_ByteArray = 11,
        AT_Utf8 = 14
    };
    Q_ENUM(AttributeType)

    // Tags 1 to 18 are the ones ever written.
    static bool isStoredAttributeType(int tag) { return tag > AT_Unknown && tag < AT_End; }
    static QString attributeTypeToString(int type);

    // The tag a free-standing value (the value inside a metadata attribute)
    // is written with; AT_Unknown for values that have none (signed
    // integers, empty lists, foreign types).
    static AttributeType attributeTypeFromVariant(const QVariant& value);

    // Whether a value is left out of a stored record: null values, zero
    // numbers, null times, empty texts, byte arrays and lists, and metadata
    // without a name. A bool is never default: false is written.
    static bool isDefaultOrEmptyValue(int declaredType, const QVariant& value);

    // The Qt meta type a key of the declared type keeps (for list keys: the
    // type of the elements); QMetaType::UnknownType for none.
    static int acceptedMetaType(int declaredType);

protected:
    // Reports a value of the wrong type for a key, once per refusal.
    static void reportRefusedValue();
};

template <class Base, typename Key>
class CStreamingAttribute : public Base
{
public:
    using AttributeKey = Key;

    // Whether a value of that meta type may be kept under the key. A list key
    // is asked with the type of its elements. An unknown key is refused
    // quietly (typeOfKey has said so); a known key with the wrong type raises
    // the assertion "accept".
    static bool acceptValueTypeForKey(Key key, int metaTypeId)
    {
        const int declared = Base::typeOfKey(key);
        if (declared == CStreamingAttributeBase::AT_Unknown)
            return false;
        const int accepted = CStreamingAttributeBase::acceptedMetaType(declared);
        if (accepted != QMetaType::UnknownType && accepted == metaTypeId)
            return true;
        CStreamingAttributeBase::reportRefusedValue();
        return false;
    }

    // The key's enumeration name, or its number when it has none.
    static QString attributeKeyToString(Key key)
    {
        const char* name = QMetaEnum::fromType<Key>().valueToKey(static_cast<int>(key));
        return name ? QString::fromLatin1(name) : QString::number(static_cast<int>(key));
    }
};
