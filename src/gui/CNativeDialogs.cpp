#include "gui/CNativeDialogs.h"

#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMutexLocker>

bool CAlertRequest::operator==(const CAlertRequest& other) const
{
    return m_Style == other.m_Style && m_Title == other.m_Title && m_Text == other.m_Text &&
           m_Buttons == other.m_Buttons && m_Key == other.m_Key;
}

void CChoiceRequest::addButton(CNativeButtonDialog::StandardButton button, int id)
{
    CChoiceButton entry;
    entry.id = id;
    entry.standardButton = button;
    m_Buttons.append(entry);
}

void CChoiceRequest::addButton(const QString& text, CNativeButtonDialog::ButtonRole role, int id)
{
    CChoiceButton entry;
    entry.id = id;
    entry.text = text;
    entry.role = role;
    m_Buttons.append(entry);
}

void CNoNativeDialogPresenter::warnOnce(const QString& title)
{
    if (m_Warned.testAndSetRelaxed(0, 1))
        KL_WARNING << "No dialogs can be shown yet; not shown:" << title;
}

bool CNoNativeDialogPresenter::presentAlert(const CAlertRequest& request, AlertAnswer)
{
    warnOnce(request.title());
    return false;
}

bool CNoNativeDialogPresenter::presentChoice(const CChoiceRequest& request, ChoiceAnswer)
{
    warnOnce(request.title());
    return false;
}

namespace {
// The managers live as long as the process and in the application object's
// thread, wherever they are first asked for.
template <class Manager>
Manager* makeDialogManagerInGuiThread(Manager* manager)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        manager->moveToThread(app->thread());
    return manager;
}
} // namespace

// ---- Alerts ----------------------------------------------------------------

CNativeAlertManager::CNativeAlertManager(QObject* parent) : QObject(parent) {}

CNativeAlertManager* CNativeAlertManager::instance()
{
    static CNativeAlertManager* s_Instance = makeDialogManagerInGuiThread(new CNativeAlertManager(nullptr));
    return s_Instance;
}

// The presenter's answer to question `serial`: taken once, whatever thread
// gives it, and handed to the manager's thread while the manager lives.
template <typename Response, typename Manager>
std::function<void(const Response&)> dialogAnswer(Manager* manager, quint64 serial)
{
    QPointer<Manager> self(manager);
    auto answered = std::make_shared<QAtomicInt>(0);
    return [self, serial, answered](const Response& response) {
        if (!answered->testAndSetOrdered(0, 1) || !self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, serial, response] { if (self) self->finish(serial, response); },
            Qt::QueuedConnection);
    };
}

void CNativeAlertManager::showAlert(const CAlertRequest& request)
{
    if (m_Queue.addUnlessWaiting(request))
        QMetaObject::invokeMethod(this, "showNext", Qt::QueuedConnection);
}

void CNativeAlertManager::showAlertRequest(const QString& title, const QString& text,
                                           CNativeButtonDialog::StandardButtons buttons,
                                           const CAlertRequest::Continuation& continuation)
{
    CAlertRequest request;
    request.setTitle(title);
    request.setText(text);
    request.setButtons(buttons);
    request.setContinuation(continuation);
    showAlert(request);
}

void CNativeAlertManager::showNext()
{
    CAlertRequest request;
    quint64 serial = 0;
    while (m_Queue.takeNext(request, serial)) {
        if (CNativeDialogPresenterService::current()->presentAlert(request, dialogAnswer<CAlertResponse>(this, serial)))
            return;
        m_Queue.notShown();
    }
}

void CNativeAlertManager::finish(quint64 serial, const CAlertResponse& response)
{
    CAlertRequest request;
    if (!m_Queue.finish(serial, request))
        return;
    CAlertResponse delivered = response;
    delivered.setKey(request.key());
    if (request.continuation())
        request.continuation()(delivered);
    showNext();
}

// ---- Choices ---------------------------------------------------------------

CNativeChoiceManager::CNativeChoiceManager(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<CChoiceResponse>("CChoiceResponse");
}

CNativeChoiceManager* CNativeChoiceManager::instance()
{
    static CNativeChoiceManager* s_Instance = makeDialogManagerInGuiThread(new CNativeChoiceManager(nullptr));
    return s_Instance;
}

void CNativeChoiceManager::showChoice(const CChoiceRequest& request)
{
    m_Queue.add(request);
    QMetaObject::invokeMethod(this, "showNext", Qt::QueuedConnection);
}

void CNativeChoiceManager::showNext()
{
    CChoiceRequest request;
    quint64 serial = 0;
    while (m_Queue.takeNext(request, serial)) {
        if (CNativeDialogPresenterService::current()->presentChoice(request, dialogAnswer<CChoiceResponse>(this, serial)))
            return;
        m_Queue.notShown();
    }
}

void CNativeChoiceManager::finish(quint64 serial, const CChoiceResponse& response)
{
    CChoiceRequest request;
    if (!m_Queue.finish(serial, request))
        return;
    // The key goes back exactly as the asker gave it.
    deliver(request, CChoiceResponse(request.key(), response.buttonID(), response.dialogCode()));
    showNext();
}

void CNativeChoiceManager::deliver(const CChoiceRequest& request, const CChoiceResponse& response)
{
    QObject* receiver = request.receiver().data();
    if (request.hasReceiver() && !receiver)
        return;
    if (request.continuation()) {
        request.continuation()(response);
        return;
    }
    if (!receiver || request.member().size() < 2)
        return;
    // SLOT() puts a digit before the signature.
    const QByteArray signature = QMetaObject::normalizedSignature(request.member().constData() + 1);
    const int index = receiver->metaObject()->indexOfMethod(signature.constData());
    if (index < 0) {
        klPrintAssert("index >= 0", __FILE__, __LINE__, signature.constData());
        return;
    }
    receiver->metaObject()->method(index).invoke(receiver, Qt::DirectConnection, Q_ARG(CChoiceResponse, response));
}

CChoiceRequest cancellableChoice(const QString& title, const QVariant& key, const QPointer<QObject>& receiver,
                                 const char* member)
{
    CChoiceRequest request;
    request.setTitle(title);
    request.setKey(key);
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.setReceiver(receiver);
    request.setMember(member);
    return request;
}
