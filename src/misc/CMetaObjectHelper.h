// Two conveniences over Qt's meta-object system for classes whose properties
// declare notify signals: route every notify signal to one slot, and emit a
// property's notify signal after its setter stored a new value.
#pragma once

#include <QVariant>

class QObject;

class CMetaObjectHelper
{
public:
    // Connects the notify signals of the properties the object's own class
    // declares (not inherited ones) to the given slot of the same object,
    // e.g. "update()".
    static void connectNotifiersToSlot(QObject* object, const char* slot);
    // Emits the property's notify signal, with value as its argument when
    // the signal takes one. Does not write the property.
    static void updatePropertyEmitNotifier(QObject* object, const char* propertyName, const QVariant& value);
};
