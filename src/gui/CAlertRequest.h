// An alert as the program's logic asks it and the answer it gets back: what
// both share (the input style, the caller's key, the input texts), what only
// the question carries (title, text, buttons and where the answer goes) and
// what only the answer carries (how the dialog ended and by which button).
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QHash>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeButtonDialog.h"

class CAlertResponse;

class CAlertInfo
{
public:
    using TextFields = QHash<CNativeAlertDialog::TextField, QString>;

    CAlertInfo() = default;
    CAlertInfo(const CAlertInfo&) = default;
    CAlertInfo& operator=(const CAlertInfo&) = default;
    virtual ~CAlertInfo() = default;

    void setStyle(CNativeAlertDialog::Style style) { m_Style = style; }
    CNativeAlertDialog::Style style() const { return m_Style; }
    // Travels unchanged from the question to its answer.
    void setKey(const QVariant& key) { m_Key = key; }
    QVariant key() const { return m_Key; }
    void setTextField(CNativeAlertDialog::TextField field, const QString& text) { m_TextFields.insert(field, text); }
    // Null when the field was never set.
    QString textField(CNativeAlertDialog::TextField field) const { return m_TextFields.value(field); }
    void setTextFields(const TextFields& fields) { m_TextFields = fields; }
    TextFields textFields() const { return m_TextFields; }

private:
    CNativeAlertDialog::Style m_Style = CNativeAlertDialog::Style(0);
    QVariant m_Key;
    TextFields m_TextFields;
};

class CAlertRequest : public CAlertInfo
{
public:
    using Continuation = std::function<void(CAlertResponse)>;

    CAlertRequest() = default;
    explicit CAlertRequest(const CAlertInfo& info) : CAlertInfo(info) {}

    // The answer goes to the receiver's member, written as SLOT() writes it
    // ("1onDone(CAlertResponse)"), while the receiver lives when the alert
    // comes on screen; and to the continuation, on the manager's thread.
    void setReceiver(const QPointer<QObject>& receiver) { m_Receiver = receiver; }
    void setReceiver(QObject* receiver) { m_Receiver = receiver; }
    QPointer<QObject> receiver() const { return m_Receiver; }
    void setMember(const QByteArray& member) { m_Member = member; }
    QByteArray member() const { return m_Member; }
    void setContinuation(const Continuation& continuation) { m_Continuation = continuation; }
    Continuation getContinuation() const { return m_Continuation; }
    // The manager's own bookkeeping while the alert is shown.
    void setConnection(const QMetaObject::Connection& connection) { m_Connection = connection; }
    QMetaObject::Connection getConnection() const { return m_Connection; }

    void setTitle(const QString& title) { m_Title = title; }
    QString title() const { return m_Title; }
    void setText(const QString& text) { m_Text = text; }
    QString text() const { return m_Text; }
    void setButtons(CNativeButtonDialog::StandardButtons buttons) { m_Buttons = buttons; }
    CNativeButtonDialog::StandardButtons buttons() const { return m_Buttons; }
    // Title and text are shown as typed, markup included: they carry file,
    // member and server names from outside. Only a text the program wrote
    // itself as markup may ask for it to be rendered.
    void setRichText(bool richText) { m_RichText = richText; }
    bool richText() const { return m_RichText; }

    // A question somebody waits on (a continuation, a member or a living
    // receiver) is its own and equal to none, itself included; notices are
    // equal when they say the same with the same buttons.
    bool operator==(const CAlertRequest& other) const;
    bool operator!=(const CAlertRequest& other) const { return !(*this == other); }

private:
    bool waitedOn() const;

    QPointer<QObject> m_Receiver;
    QByteArray m_Member;
    Continuation m_Continuation;
    QMetaObject::Connection m_Connection;
    QString m_Title;
    QString m_Text;
    CNativeButtonDialog::StandardButtons m_Buttons;
    bool m_RichText = false;
};

class CAlertResponse : public CAlertInfo
{
public:
    CAlertResponse() = default;
    explicit CAlertResponse(const CAlertInfo& info) : CAlertInfo(info) {}
    // An answer as a dialog gives it.
    CAlertResponse(CNativeButtonDialog::StandardButton button,
                   CNativeButtonDialog::DialogCode dialogCode = CNativeButtonDialog::Rejected,
                   const TextFields& textFields = TextFields())
        : m_DialogCode(dialogCode), m_Button(button)
    {
        setTextFields(textFields);
    }

    void setDialogCode(CNativeButtonDialog::DialogCode dialogCode) { m_DialogCode = dialogCode; }
    CNativeButtonDialog::DialogCode dialogCode() const { return m_DialogCode; }
    void setButton(CNativeButtonDialog::StandardButton button) { m_Button = button; }
    CNativeButtonDialog::StandardButton button() const { return m_Button; }

private:
    CNativeButtonDialog::DialogCode m_DialogCode = CNativeButtonDialog::Rejected;
    CNativeButtonDialog::StandardButton m_Button = CNativeButtonDialog::NoButton;
};
Q_DECLARE_METATYPE(CAlertResponse)
