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

void CNativeAlertManager::showAlert(const CAlertRequest& request)
{
    {
        QMutexLocker lock(&m_Mutex);
        if (m_Queue.contains(request))
            return;
        m_Queue.append(request);
    }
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
    for (;;) {
        CAlertRequest request;
        quint64 serial = 0;
        {
            QMutexLocker lock(&m_Mutex);
            if (m_Showing || m_Queue.isEmpty())
                return;
            request = m_Queue.takeFirst();
            m_Showing = true;
            serial = ++m_Serial;
            m_Current = request;
        }
        QPointer<CNativeAlertManager> self(this);
        auto answered = std::make_shared<QAtomicInt>(0);
        auto answer = [self, serial, answered](const CAlertResponse& response) {
            if (!answered->testAndSetOrdered(0, 1))
                return;
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(), [self, serial, response] { if (self) self->finish(serial, response); },
                Qt::QueuedConnection);
        };
        if (CNativeDialogPresenterService::current()->presentAlert(request, answer))
            return;
        QMutexLocker lock(&m_Mutex);
        m_Showing = false;
        m_Current = CAlertRequest();
    }
}

void CNativeAlertManager::finish(quint64 serial, const CAlertResponse& response)
{
    CAlertRequest request;
    {
        QMutexLocker lock(&m_Mutex);
        if (!m_Showing || serial != m_Serial)
            return;
        request = m_Current;
        m_Current = CAlertRequest();
        m_Showing = false;
    }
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
    {
        QMutexLocker lock(&m_Mutex);
        m_Queue.append(request);
    }
    QMetaObject::invokeMethod(this, "showNext", Qt::QueuedConnection);
}

void CNativeChoiceManager::showNext()
{
    for (;;) {
        CChoiceRequest request;
        quint64 serial = 0;
        {
            QMutexLocker lock(&m_Mutex);
            if (m_Showing || m_Queue.isEmpty())
                return;
            request = m_Queue.takeFirst();
            m_Showing = true;
            serial = ++m_Serial;
            m_Current = request;
        }
        QPointer<CNativeChoiceManager> self(this);
        auto answered = std::make_shared<QAtomicInt>(0);
        auto answer = [self, serial, answered](const CChoiceResponse& response) {
            if (!answered->testAndSetOrdered(0, 1))
                return;
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(), [self, serial, response] { if (self) self->finish(serial, response); },
                Qt::QueuedConnection);
        };
        if (CNativeDialogPresenterService::current()->presentChoice(request, answer))
            return;
        QMutexLocker lock(&m_Mutex);
        m_Showing = false;
        m_Current = CChoiceRequest();
    }
}

void CNativeChoiceManager::finish(quint64 serial, const CChoiceResponse& response)
{
    CChoiceRequest request;
    {
        QMutexLocker lock(&m_Mutex);
        if (!m_Showing || serial != m_Serial)
            return;
        request = m_Current;
        m_Current = CChoiceRequest();
        m_Showing = false;
    }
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
