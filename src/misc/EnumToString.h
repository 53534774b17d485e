// The text of an enumeration value from the meta-object of its class: the
// key ("LT_FileAdded"), the keys of all set flags, or the number for a value
// without a key; in full form "Class::Enum (text)".
#pragma once

#include <QByteArray>
#include <QMetaEnum>
#include <QMetaObject>
#include <QString>

template <class Class, typename Enum>
QString enumToString(Enum value, const char* enumName, bool asFlags, bool keyOnly)
{
    const QMetaObject& meta = Class::staticMetaObject;
    const int index = meta.indexOfEnumerator(enumName);
    const int number = static_cast<int>(value);
    QString text;
    if (index >= 0) {
        const QMetaEnum metaEnum = meta.enumerator(index);
        text = asFlags ? QString::fromLatin1(metaEnum.valueToKeys(number))
                       : QString::fromLatin1(metaEnum.valueToKey(number));
    }
    if (text.isEmpty())
        text = QString::number(number);
    if (keyOnly)
        return text;
    return QStringLiteral("%1::%2 (%3)")
        .arg(QString::fromLatin1(meta.className()), QString::fromLatin1(enumName), text);
}
