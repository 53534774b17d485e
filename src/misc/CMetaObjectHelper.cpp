#include "misc/CMetaObjectHelper.h"

#include "kernel/CGlobal.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

// The reports name the conditions as the callers' logs have always shown them.
#define KL_REPORT(text) klPrintAssert(text, __FILE__, __LINE__)

void CMetaObjectHelper::connectNotifiersToSlot(QObject* object, const char* slot)
{
    KL_ASSERT(object);
    if (!object)
        return;
    const QMetaObject* metaObject = object->metaObject();
    const QByteArray signature = QMetaObject::normalizedSignature(slot);
    const int slotIndex = metaObject->indexOfSlot(signature.constData());
    const QMetaMethod updateSlot = slotIndex >= 0 ? metaObject->method(slotIndex) : QMetaMethod();
    if (!updateSlot.isValid()) {
        KL_REPORT("__updateSlot.isValid()");
        return;
    }
    // Only the properties of the most-derived class: a base class connects
    // its own.
    for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i) {
        const QMetaProperty property = metaObject->property(i);
        if (!property.hasNotifySignal())
            continue;
        if (!QObject::connect(object, property.notifySignal(), object, updateSlot, Qt::AutoConnection))
            KL_REPORT("__ok");
    }
}

void CMetaObjectHelper::updatePropertyEmitNotifier(QObject* object, const char* propertyName, const QVariant& value)
{
    KL_ASSERT(object);
    if (!object)
        return;
    const QMetaObject* metaObject = object->metaObject();
    const int propertyIndex = metaObject->indexOfProperty(propertyName);
    const QMetaProperty property = propertyIndex >= 0 ? metaObject->property(propertyIndex) : QMetaProperty();
    if (!property.isValid()) {
        KL_REPORT("__metaProperty.isValid()");
        return;
    }
    if (!property.hasNotifySignal())
        return;
    const QMetaMethod notifySignal = property.notifySignal();
    const int parameterCount = notifySignal.parameterCount();
    if (parameterCount != 0 && parameterCount != 1) {
        KL_REPORT("(__notifySignal.parameterCount() == 0) || (__notifySignal.parameterCount() == 1)");
        return;
    }
    bool ok = false;
    if (parameterCount == 0) {
        ok = notifySignal.invoke(object, Qt::AutoConnection);
    } else {
        const int type = property.userType();
        if (notifySignal.parameterType(0) != type || type == QMetaType::UnknownType) {
            KL_REPORT("(__notifySignal.parameterType(0) == __metaProperty.userType()) && "
                      "(__metaProperty.userType() != QMetaType::UnknownType)");
            return;
        }
        // The slots read the argument as the property's type: a value of
        // another type is converted first (an unconvertible one arrives as
        // that type's empty value) rather than handed over as foreign bytes.
        QVariant argument = value;
        if (argument.userType() != type)
            argument.convert(type);
        ok = notifySignal.invoke(object, Qt::AutoConnection, QGenericArgument(argument.typeName(), argument.constData()));
    }
    if (!ok)
        KL_REPORT("__ok");
}
