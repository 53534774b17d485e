#include "gui/CNativeAlertManager.h"

#include "gui/CNativeDialogPresenter.h"
#include "gui/CDialogManagerHolder.h"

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

// Waiting requests go unanswered; their continuations' connections go with
// this object, what stands on screen with the queue.
CNativeAlertManager::~CNativeAlertManager() = default;

void CNativeAlertManager::showAlert(const CAlertRequest& request)
{
    m_Queue.appendUnlessQueued(this, "onShowAlert", request);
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
    m_Queue.showFirst(
        this, SIGNAL(alertDone(CAlertResponse)),
        [this](CAlertRequest& shown) {
            if (const CAlertRequest::Continuation continuation = shown.getContinuation()) {
                shown.setConnection(connect(
                    this, &CNativeAlertManager::alertDone, this,
                    [continuation](const CAlertResponse& response) { continuation(response); },
                    Qt::QueuedConnection));
            }
        },
        [this](const CAlertRequest& request, quint64 serial) {
            return CNativeDialogPresenterService::current()->presentAlert(
                request, dialogManagerAnswer<CAlertResponse>(this, serial, &CNativeAlertManager::onAlertDone));
        },
        // Nothing could be shown: the question counts as cancelled.
        [this](quint64 serial) { onAlertDone(serial, CAlertResponse(CNativeButtonDialog::NoButton)); });
}

void CNativeAlertManager::onAlertDone(quint64 serial, const CAlertResponse& answer)
{
    CDialogQueue<CAlertRequest>::Answered answered;
    if (!m_Queue.takeAnswered(this, "onShowAlert", serial, answered))
        return;
    const CAlertRequest& request = answered.request;
    CAlertResponse response(static_cast<const CAlertInfo&>(request));
    response.setDialogCode(answer.dialogCode());
    response.setButton(answer.button());
    response.setTextFields(answer.textFields());
    emit alertDone(response);
    // Later answers no longer reach this request's continuation either.
    CDialogQueue<CAlertRequest>::disconnectMember(this, SIGNAL(alertDone(CAlertResponse)), answered);
    if (request.getConnection())
        disconnect(request.getConnection());
}
