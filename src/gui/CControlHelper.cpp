#include "gui/CControlHelper.h"

#include "gui/CQmlManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernelPhrase.h"

#include <QMetaMethod>
#include <QMetaProperty>

CControlHelper::CControlHelper(const QString& name, bool check) : m_Name(name)
{
    if (check && !CQmlManager::instance()->getQmlView(m_Name)) {
        KL_CRITICAL << "Unable to find qml item " + m_Name;
        klPrintAssert("false", __FILE__, __LINE__);
    }
}

bool CControlHelper::connectQmlSignalToSlot(const char* signal, const QObject* receiver, const char* slot,
                                            Qt::ConnectionType type)
{
    QObject* item = CQmlManager::instance()->getQmlView(m_Name);
    if (!item)
        return false;
    // A unique connection made before is no failure.
    const bool connect_result = connect(item, signal, receiver, slot, type) || (type & Qt::UniqueConnection);
    KL_ASSERT(connect_result);
    if (connect_result)
        startAliasNotifications(item, signal);
    return connect_result;
}

void CControlHelper::startAliasNotifications(const QObject* item, const char* signal)
{
    // An alias property of a QML item (the text of a login field is its
    // inner field's) passes on its target's changes only after the alias
    // was read or written through the item once; a connection made from
    // C++ does not count. Without this, what a person types into a field
    // that nothing read before never reaches the receiver. The meta-object
    // is fixed data of the item's type: reading it here touches nothing the
    // GUI thread changes; the property itself is read on the GUI thread.
    if (!signal || !*signal)
        return;
    const QByteArray wanted = QMetaObject::normalizedSignature(signal + 1);
    const QMetaObject* meta = item->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal() && property.notifySignal().methodSignature() == wanted) {
            getQmlProperty(property.name());
            return;
        }
    }
}

bool CControlHelper::connectSignalToQmlSlot(const QObject* sender, const char* signal, const char* slot)
{
    QObject* item = CQmlManager::instance()->getQmlView(m_Name);
    if (!item)
        return false;
    const bool connect_result = connect(sender, signal, item, slot, Qt::AutoConnection);
    KL_ASSERT(connect_result);
    return connect_result;
}

QString CControlHelper::translate(KLPhrase phrase) const
{
    return CKernelPhrase().translate(phrase);
}

bool CControlHelper::setQmlProperty(const char* name, const QVariant& value, bool mandatory)
{
    const bool written = CQmlManager::instance()->setQmlProperty(m_Name, QString::fromLatin1(name), value);
    // A page without the item (the message and alert items of the pages)
    // loses only what it would have shown; the dialog goes on.
    if (!written && mandatory)
        KL_WARNING << QString::asprintf("unable to set property %s for qml view %s", name, qPrintable(m_Name));
    return written;
}

QVariant CControlHelper::getQmlProperty(const char* name)
{
    return CQmlManager::instance()->getQmlProperty(m_Name, QString::fromLatin1(name));
}

void CControlHelper::callQmlMethod(const char* method, QString& result, const QString& argument)
{
    CQmlManager* manager = CQmlManager::instance();
    QObject* item = manager->getQmlView(m_Name);
    if (!item) {
        result.clear();
        return;
    }
    // The meta-object is fixed data of the item's type: reading it here
    // touches nothing the GUI thread changes.
    const QByteArray typed = QByteArray(method) + "(QString)";
    if (item->metaObject()->indexOfMethod(typed.constData()) >= 0) {
        manager->callQmlMethod(m_Name, method, result, argument);
        return;
    }
    QVariant returned;
    manager->callQmlMethod(m_Name, method, &returned, QVariant(argument));
    result = returned.toString();
}

void CControlHelper::callQmlMethod(const char* method, QVariant* result, const QVariant& argument)
{
    CQmlManager::instance()->callQmlMethod(m_Name, method, result, argument);
}

void CControlHelper::setVisible(bool visible)
{
    setQmlProperty("visible", visible, true);
}

void CControlHelper::setEnabled(bool enabled)
{
    setQmlProperty("enabled", enabled, true);
}

void CControlHelper::setText(const char* utf8_text)
{
    setQmlProperty("text", QString::fromUtf8(utf8_text ? utf8_text : ""), true);
}

void CControlHelper::setText(KLPhrase phrase)
{
    setQmlProperty("text", translate(phrase), true);
}

void CControlHelper::setText(QString text)
{
    setQmlProperty("text", text, true);
}
