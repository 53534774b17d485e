// A choice as the program's logic offers it and the answer it gets back:
// what both share (the look, the caller's key), the title and the buttons
// with the caller's own IDs, and how the choice ended and by which button.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "gui/CNativeButtonDialog.h"
#include "kernel/CGlobal.h"

class CChoiceInfo
{
    Q_GADGET

public:
    // How the choice is drawn, by CNativeChoice::Style's numbers.
    enum Style : int { CHS_Default = 0, CHS_BlackTranslucent = 1, CHS_BlackOpaque = 2 };
    Q_ENUM(Style)

    CChoiceInfo() = default;
    CChoiceInfo(const CChoiceInfo&) = default;
    CChoiceInfo& operator=(const CChoiceInfo&) = default;
    virtual ~CChoiceInfo() = default;

    void setStyle(Style style) { m_Style = style; }
    Style style() const { return m_Style; }
    // Travels unchanged from the question to its answer.
    void setKey(const QVariant& key) { m_Key = key; }
    QVariant key() const { return m_Key; }

private:
    Style m_Style = CHS_Default;
    QVariant m_Key;
};

class CChoiceRequest : public CChoiceInfo
{
public:
    struct StandardButton
    {
        int id = -1;
        CNativeButtonDialog::StandardButton button = CNativeButtonDialog::NoButton;
    };
    struct CustomButton
    {
        int id = -1;
        QString text;
        CNativeButtonDialog::ButtonRole role = CNativeButtonDialog::InvalidRole;
    };

    CChoiceRequest() = default;
    explicit CChoiceRequest(const CChoiceInfo& info) : CChoiceInfo(info) {}

    // The answer goes to the receiver's member, written as SLOT() writes it
    // ("1onDone(CChoiceResponse)"), on the receiver's thread, if the
    // receiver still lives when the choice comes on screen.
    void setReceiver(const QPointer<QObject>& receiver) { m_Receiver = receiver; }
    void setReceiver(QObject* receiver) { m_Receiver = receiver; }
    QPointer<QObject> receiver() const { return m_Receiver; }
    void setMember(const QByteArray& member) { m_Member = member; }
    QByteArray member() const { return m_Member; }
    // Shown as typed, markup included: it may carry names from outside.
    void setTitle(const QString& title) { m_Title = title; }
    QString title() const { return m_Title; }

    // Buttons show in the order added; IDs are the caller's and unchecked.
    void addButton(CNativeButtonDialog::StandardButton button, int id);
    void addButton(const QString& text, CNativeButtonDialog::ButtonRole role, int id);
    // Each entry a StandardButton or a CustomButton.
    QList<QVariant> getButtons() const { return m_Buttons; }

private:
    QPointer<QObject> m_Receiver;
    QByteArray m_Member;
    QString m_Title;
    QList<QVariant> m_Buttons;
};
Q_DECLARE_METATYPE(CChoiceRequest::StandardButton)
Q_DECLARE_METATYPE(CChoiceRequest::CustomButton)
// A question prepared behind a warning travels as the warning's key.
Q_DECLARE_METATYPE(CChoiceRequest)

class CChoiceResponse : public CChoiceInfo
{
public:
    CChoiceResponse() = default;
    explicit CChoiceResponse(const CChoiceInfo& info) : CChoiceInfo(info) {}
    // An answer about key as a dialog gives it.
    CChoiceResponse(const QVariant& key, int buttonID,
                    CNativeButtonDialog::DialogCode dialogCode = CNativeButtonDialog::Rejected)
        : m_DialogCode(dialogCode), m_ButtonID(buttonID)
    {
        setKey(key);
    }

    void setDialogCode(CNativeButtonDialog::DialogCode dialogCode) { m_DialogCode = dialogCode; }
    CNativeButtonDialog::DialogCode dialogCode() const { return m_DialogCode; }
    // -1: closed without a choice.
    void setButtonID(int buttonID) { m_ButtonID = buttonID; }
    int buttonID() const { return m_ButtonID; }
    // Cancel (ID 0) or the question closed without a choice (Escape, the
    // window's close button): both leave everything as it was.
    bool isCancel() const { return m_ButtonID <= 0; }

private:
    CNativeButtonDialog::DialogCode m_DialogCode = CNativeButtonDialog::Rejected;
    int m_ButtonID = -1;
};
Q_DECLARE_METATYPE(CChoiceResponse)

// A question whose answer goes to receiver's member (in the form of a
// string-based connection, "1onX(CChoiceResponse)"), carrying key, with the
// standard Cancel (ID 0) as its first button.
CChoiceRequest cancellableChoice(const QString& title, const QVariant& key, const QPointer<QObject>& receiver,
                                 const char* member);

// The key of an answer as T. Without one of that type the assertion text
// names the type, is reported for file and line, and the answer is false.
template <class T>
bool choiceResponseKey(const CChoiceResponse& response, T& value, const char* assertion, const char* file, int line)
{
    const QVariant key = response.key();
    if (key.isNull() || !key.isValid() || !key.canConvert<T>()) {
        klPrintAssert(assertion, file, line);
        return false;
    }
    value = key.value<T>();
    return true;
}
#define KL_CHOICE_KEY(response, Type, value)                                                                      \
    choiceResponseKey<Type>((response), (value),                                                                   \
                            "!response.key().isNull() && response.key().isValid() && "                             \
                            "response.key().canConvert<" #Type ">()",                                              \
                            __FILE__, __LINE__)
