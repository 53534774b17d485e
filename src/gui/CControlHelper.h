// One QML item of the login pages, by object name. No pointer to the item is
// kept: each call finds it again through the QML manager, on the GUI thread,
// so a rebuilt scene never leaves this helper with a dangling item.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CPhrase.h"

#include <QObject>
#include <QString>
#include <QVariant>

class CControlHelper : public QObject, public CKernel
{
    Q_OBJECT

public:
    // With check, a missing item is reported at once; the helper works all
    // the same (reads give invalid values, writes do nothing).
    CControlHelper(const QString& name, bool check);

    QString name() const { return m_Name; }

    // The item's signal (SIGNAL()) to the receiver's slot; false without an
    // item or when the connection fails.
    bool connectQmlSignalToSlot(const char* signal, const QObject* receiver, const char* slot,
                                Qt::ConnectionType type = Qt::AutoConnection);
    // The sender's signal to the item's slot or method (SLOT()).
    bool connectSignalToQmlSlot(const QObject* sender, const char* signal, const char* slot);

    QString translate(KLPhrase phrase) const;
    // True when the item exists and took the value. A mandatory write that
    // fails is reported.
    bool setQmlProperty(const char* name, const QVariant& value, bool mandatory);
    QVariant getQmlProperty(const char* name);
    // method(QString) -> QString. A method written in QML (arguments and
    // result as variants) is called the same way.
    void callQmlMethod(const char* method, QString& result, const QString& argument);
    // method(QVariant) -> QVariant, or method() when argument is null; a
    // null result drops the value.
    void callQmlMethod(const char* method, QVariant* result, const QVariant& argument);

    void log(const char* text) { Q_UNUSED(text) }

public slots:
    void setVisible(bool visible);
    void setEnabled(bool enabled);
    void setText(const char* utf8_text);
    void setText(KLPhrase phrase);
    void setText(QString text);

private:
    // Reads the property whose change the signal (SIGNAL()) announces, if
    // any, so that a QML alias starts passing its changes on.
    void startAliasNotifications(const QObject* item, const char* signal);

    QString m_Name;
};
