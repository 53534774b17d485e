#include "gui/CNativeAlertManager.h"

#include "gui/CNativeDialogPresenter.h"
#include "gui/CDialogManagerHolder.h"

#include <QMutexLocker>

namespace {
CDialogManagerHolder<CNativeAlertManager, CNativeAlertManagerSingleton> g_AlertManagerHolder;
} // namespace

CNativeAlertManager* CNativeAlertManager::instance()
{
    return g_AlertManagerHolder.instance();
}

bool CNativeAlertManager::exists()
{
    return g_AlertManagerHolder.exists();
}

bool CNativeAlertManager::isDestroyed()
{
    return g_AlertManagerHolder.isDestroyed();
}

void CNativeAlertManager::release()
{
    g_AlertManagerHolder.release();
}

CNativeAlertManager::CNativeAlertManager()
{
    qRegisterMetaType<CAlertResponse>("CAlertResponse");
    qRegisterMetaType<CNativeButtonDialog::StandardButton>("CNativeButtonDialog::StandardButton");
}

CNativeAlertManager::~CNativeAlertManager()
{
    // Waiting requests go unanswered; their continuations' connections go
    // with this object.
    delete m_CurrentDialog.data();
}

void CNativeAlertManager::showAlert(const CAlertRequest& request)
{
    QMutexLocker lock(&m_Mutex);
    for (const CAlertRequest& queued : qAsConst(m_Queue)) {
        if (queued == request)
            return;
    }
    m_Queue.append(request);
    if (m_Queue.size() == 1)
        QMetaObject::invokeMethod(this, "onShowAlert", Qt::QueuedConnection);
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
    if (CNativeAlertManager* manager = instance())
        manager->showAlert(request);
}

void CNativeAlertManager::onShowAlert()
{
    QMutexLocker lock(&m_Mutex);
    if (m_Queue.isEmpty() || m_ShownSerial != 0)
        return;
    delete m_CurrentDialog.data();
    CAlertRequest& shown = m_Queue.first();
    const quint64 serial = ++m_LastSerial;
    m_ShownSerial = serial;
    m_MemberConnected = false;
    if (shown.receiver() && !shown.member().isEmpty()) {
        // A member naming no slot fails here with the toolkit's warning;
        // the alert is shown all the same.
        m_MemberConnected = bool(connect(this, SIGNAL(alertDone(CAlertResponse)), shown.receiver().data(),
                                         shown.member().constData(), Qt::QueuedConnection));
    }
    if (const CAlertRequest::Continuation continuation = shown.getContinuation()) {
        shown.setConnection(connect(
            this, &CNativeAlertManager::alertDone, this,
            [continuation](const CAlertResponse& response) { continuation(response); }, Qt::QueuedConnection));
    }
    const CAlertRequest request = shown;
    lock.unlock();

    QObject* dialog = CNativeDialogPresenterService::current()->presentAlert(
        request, dialogManagerAnswer<CAlertResponse>(this, serial, &CNativeAlertManager::onAlertDone));
    if (!dialog) {
        // Nothing could be shown: the question counts as cancelled, so that
        // the asker hears of it and the questions behind it still come.
        QMetaObject::invokeMethod(
            this, [this, serial] { onAlertDone(serial, CAlertResponse(CNativeButtonDialog::NoButton)); },
            Qt::QueuedConnection);
        return;
    }
    lock.relock();
    if (m_ShownSerial == serial)
        m_CurrentDialog = dialog;
    else
        dialog->deleteLater();
}

void CNativeAlertManager::onAlertDone(quint64 serial, const CAlertResponse& answer)
{
    QMutexLocker lock(&m_Mutex);
    if (serial != m_ShownSerial || m_Queue.isEmpty())
        return;
    m_ShownSerial = 0;
    const bool memberConnected = m_MemberConnected;
    if (m_CurrentDialog)
        m_CurrentDialog->deleteLater();
    m_CurrentDialog.clear();
    const CAlertRequest request = m_Queue.takeFirst();
    CAlertResponse response(static_cast<const CAlertInfo&>(request));
    response.setDialogCode(answer.dialogCode());
    response.setButton(answer.button());
    response.setTextFields(answer.textFields());
    if (!m_Queue.isEmpty())
        QMetaObject::invokeMethod(this, "onShowAlert", Qt::QueuedConnection);
    lock.unlock();

    emit alertDone(response);
    // The calls just posted stay; later answers no longer reach this
    // request's receiver or continuation.
    if (memberConnected && request.receiver())
        disconnect(this, SIGNAL(alertDone(CAlertResponse)), request.receiver().data(), request.member().constData());
    if (request.getConnection())
        disconnect(request.getConnection());
}
