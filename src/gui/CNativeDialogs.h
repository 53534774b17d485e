// The requests the program's questions and notices travel as, and the two
// managers that show them one at a time on the GUI thread. A request may be
// filed from any thread; its answer always comes back on the GUI thread.
// What actually draws the dialog is an installable presenter, so the models
// can ask before the native dialogs exist and tests can answer in their
// place.
#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeButtonDialog.h"
#include "kernel/CGlobal.h"
#include "misc/CInstalledService.h"

// ---- Alerts ----------------------------------------------------------------

class CAlertInfo
{
public:
    QVariant key() const { return m_Key; }
    void setKey(const QVariant& key) { m_Key = key; }

protected:
    QVariant m_Key;
};

class CAlertResponse : public CAlertInfo
{
public:
    CAlertResponse() = default;
    CAlertResponse(CNativeButtonDialog::StandardButton button, int dialogCode = 0,
                   const QMap<int, QString>& textFields = {})
        : m_Button(button), m_DialogCode(dialogCode), m_TextFields(textFields)
    {
    }

    CNativeButtonDialog::StandardButton button() const { return m_Button; }
    int dialogCode() const { return m_DialogCode; }
    // Keyed by CNativeAlertDialog::TextField.
    QMap<int, QString> textFields() const { return m_TextFields; }
    // The receiver of a password takes it out and wipes this copy.
    QMap<int, QString>& textFieldsRef() { return m_TextFields; }

private:
    CNativeButtonDialog::StandardButton m_Button = CNativeButtonDialog::NoButton;
    int m_DialogCode = 0;
    QMap<int, QString> m_TextFields;
};

class CAlertRequest : public CAlertInfo
{
public:
    using Continuation = std::function<void(const CAlertResponse&)>;

    CNativeAlertDialog::Style style() const { return m_Style; }
    void setStyle(CNativeAlertDialog::Style style) { m_Style = style; }
    QString title() const { return m_Title; }
    void setTitle(const QString& title) { m_Title = title; }
    QString text() const { return m_Text; }
    void setText(const QString& text) { m_Text = text; }
    CNativeButtonDialog::StandardButtons buttons() const { return m_Buttons; }
    void setButtons(CNativeButtonDialog::StandardButtons buttons) { m_Buttons = buttons; }
    Continuation continuation() const { return m_Continuation; }
    void setContinuation(const Continuation& continuation) { m_Continuation = continuation; }
    // Prefills an input field of the input styles.
    void setTextField(CNativeAlertDialog::TextField field, const QString& text) { m_TextFields.insert(field, text); }
    // Keyed by CNativeAlertDialog::TextField.
    QMap<int, QString> textFields() const { return m_TextFields; }

    // Equal alerts say the same; whoever waits on them does not matter.
    bool operator==(const CAlertRequest& other) const;

private:
    QMap<int, QString> m_TextFields;
    CNativeAlertDialog::Style m_Style = CNativeAlertDialog::Information;
    QString m_Title;
    QString m_Text;
    CNativeButtonDialog::StandardButtons m_Buttons = CNativeButtonDialog::Ok;
    Continuation m_Continuation;
};

// ---- Choices ---------------------------------------------------------------

class CChoiceInfo
{
public:
    QVariant key() const { return m_Key; }
    void setKey(const QVariant& key) { m_Key = key; }

protected:
    QVariant m_Key;
};

class CChoiceResponse : public CChoiceInfo
{
public:
    CChoiceResponse() = default;
    CChoiceResponse(const QVariant& key, int buttonID, int dialogCode = 0)
        : m_ButtonID(buttonID), m_DialogCode(dialogCode)
    {
        m_Key = key;
    }

    int buttonID() const { return m_ButtonID; }
    int dialogCode() const { return m_DialogCode; }

private:
    int m_ButtonID = 0;
    int m_DialogCode = 0;
};
Q_DECLARE_METATYPE(CChoiceResponse)

struct CChoiceButton
{
    int id = 0;
    // NoButton for a button with its own text.
    CNativeButtonDialog::StandardButton standardButton = CNativeButtonDialog::NoButton;
    QString text;
    CNativeButtonDialog::ButtonRole role = CNativeButtonDialog::NonDestructiveRole;
};

class CChoiceRequest : public CChoiceInfo
{
public:
    using Continuation = std::function<void(const CChoiceResponse&)>;

    QString title() const { return m_Title; }
    void setTitle(const QString& title) { m_Title = title; }
    QString text() const { return m_Text; }
    void setText(const QString& text) { m_Text = text; }

    void addButton(CNativeButtonDialog::StandardButton button, int id);
    void addButton(const QString& text, CNativeButtonDialog::ButtonRole role, int id);
    QList<CChoiceButton> buttons() const { return m_Buttons; }

    // The answer goes to the receiver's slot, given as SLOT() writes it
    // ("1onDone(CChoiceResponse)"), or to the continuation; either only
    // while the receiver lives.
    QPointer<QObject> receiver() const { return m_Receiver; }
    void setReceiver(QObject* receiver)
    {
        m_Receiver = receiver;
        m_HasReceiver = receiver != nullptr;
    }
    // From another thread pass the pointer guarded where it was taken, so
    // that a receiver gone meanwhile is seen as gone.
    void setReceiver(const QPointer<QObject>& receiver)
    {
        m_Receiver = receiver;
        m_HasReceiver = true;
    }
    bool hasReceiver() const { return m_HasReceiver; }
    QByteArray member() const { return m_Member; }
    void setMember(const char* member) { m_Member = member; }
    Continuation continuation() const { return m_Continuation; }
    void setContinuation(const Continuation& continuation) { m_Continuation = continuation; }

private:
    QString m_Title;
    QString m_Text;
    QList<CChoiceButton> m_Buttons;
    QPointer<QObject> m_Receiver;
    bool m_HasReceiver = false;
    QByteArray m_Member;
    Continuation m_Continuation;
};
// A question prepared behind a warning travels as the warning's key.
Q_DECLARE_METATYPE(CChoiceRequest)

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

// ---- Presenter -------------------------------------------------------------

// Called on the GUI thread. A presenter that shows the request returns true
// and calls answer exactly once when the user has answered; one that returns
// false showed nothing and the manager moves on to the next request.
class ANativeDialogPresenter
{
public:
    using AlertAnswer = std::function<void(const CAlertResponse&)>;
    using ChoiceAnswer = std::function<void(const CChoiceResponse&)>;

    virtual ~ANativeDialogPresenter() = default;
    virtual bool presentAlert(const CAlertRequest& request, AlertAnswer answer) = 0;
    virtual bool presentChoice(const CChoiceRequest& request, ChoiceAnswer answer) = 0;
};

// Until the native dialogs are plugged in: shows nothing and says so once.
class CNoNativeDialogPresenter : public ANativeDialogPresenter
{
public:
    bool presentAlert(const CAlertRequest& request, AlertAnswer answer) override;
    bool presentChoice(const CChoiceRequest& request, ChoiceAnswer answer) override;

private:
    void warnOnce(const QString& title);
    QAtomicInt m_Warned = 0;
};

using CNativeDialogPresenterService = CInstalledService<ANativeDialogPresenter, CNoNativeDialogPresenter>;

// ---- Managers --------------------------------------------------------------

// What a manager keeps between threads: the questions waiting, the one shown
// and its serial number, which tells its answer from a late answer to an
// earlier one. Every member may be called from any thread.
template <typename Request>
class CDialogQueue
{
public:
    void add(const Request& request)
    {
        QMutexLocker lock(&m_Mutex);
        m_Queue.append(request);
    }
    // False, adding nothing, when an equal request waits already.
    bool addUnlessWaiting(const Request& request)
    {
        QMutexLocker lock(&m_Mutex);
        if (m_Queue.contains(request))
            return false;
        m_Queue.append(request);
        return true;
    }
    // The next request, now the shown one; false while one is shown or when
    // none waits.
    bool takeNext(Request& request, quint64& serial)
    {
        QMutexLocker lock(&m_Mutex);
        if (m_Showing || m_Queue.isEmpty())
            return false;
        request = m_Queue.takeFirst();
        m_Showing = true;
        serial = ++m_Serial;
        m_Current = request;
        return true;
    }
    // The request taken last was not shown after all.
    void notShown()
    {
        QMutexLocker lock(&m_Mutex);
        m_Showing = false;
        m_Current = Request();
    }
    // The shown request, if the answer of that serial is its own; it is shown
    // no longer.
    bool finish(quint64 serial, Request& request)
    {
        QMutexLocker lock(&m_Mutex);
        if (!m_Showing || serial != m_Serial)
            return false;
        request = m_Current;
        m_Current = Request();
        m_Showing = false;
        return true;
    }

private:
    QMutex m_Mutex;
    QList<Request> m_Queue;
    bool m_Showing = false;
    quint64 m_Serial = 0;
    Request m_Current;
};

class CNativeAlertManager : public QObject
{
    Q_OBJECT

public:
    // Created on first use and kept in the application object's thread.
    static CNativeAlertManager* instance();

    // Any thread. An alert equal to one still waiting is dropped.
    void showAlert(const CAlertRequest& request);
    void showAlertRequest(const QString& title, const QString& text, CNativeButtonDialog::StandardButtons buttons,
                          const CAlertRequest::Continuation& continuation);

private:
    explicit CNativeAlertManager(QObject* parent);
    Q_INVOKABLE void showNext();
    void finish(quint64 serial, const CAlertResponse& response);
    template <typename Response, typename Manager>
    friend std::function<void(const Response&)> dialogAnswer(Manager* manager, quint64 serial);

    CDialogQueue<CAlertRequest> m_Queue;
};

class CNativeChoiceManager : public QObject
{
    Q_OBJECT

public:
    static CNativeChoiceManager* instance();

    // Any thread; every request is shown, equal ones too.
    void showChoice(const CChoiceRequest& request);

private:
    explicit CNativeChoiceManager(QObject* parent);
    Q_INVOKABLE void showNext();
    void finish(quint64 serial, const CChoiceResponse& response);
    template <typename Response, typename Manager>
    friend std::function<void(const Response&)> dialogAnswer(Manager* manager, quint64 serial);
    static void deliver(const CChoiceRequest& request, const CChoiceResponse& response);

    CDialogQueue<CChoiceRequest> m_Queue;
};
