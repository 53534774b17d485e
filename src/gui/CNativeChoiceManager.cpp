#include "gui/CNativeChoiceManager.h"

#include "gui/CNativeDialogPresenter.h"
#include "gui/CDialogManagerHolder.h"

#include <QMutexLocker>

namespace {
CDialogManagerHolder<CNativeChoiceManager, CNativeChoiceManagerSingleton> g_ChoiceManagerHolder;
} // namespace

CNativeChoiceManager* CNativeChoiceManager::instance()
{
    return g_ChoiceManagerHolder.instance();
}

bool CNativeChoiceManager::exists()
{
    return g_ChoiceManagerHolder.exists();
}

bool CNativeChoiceManager::isDestroyed()
{
    return g_ChoiceManagerHolder.isDestroyed();
}

void CNativeChoiceManager::release()
{
    g_ChoiceManagerHolder.release();
}

CNativeChoiceManager::CNativeChoiceManager()
{
    qRegisterMetaType<CChoiceResponse>("CChoiceResponse");
}

CNativeChoiceManager::~CNativeChoiceManager()
{
    delete m_CurrentDialog.data();
}

void CNativeChoiceManager::showChoice(const CChoiceRequest& request)
{
    QMutexLocker lock(&m_Mutex);
    m_Queue.append(request);
    if (m_Queue.size() == 1)
        QMetaObject::invokeMethod(this, "onShowChoice", Qt::QueuedConnection);
}

void CNativeChoiceManager::onShowChoice()
{
    QMutexLocker lock(&m_Mutex);
    if (m_Queue.isEmpty() || m_ShownSerial != 0)
        return;
    delete m_CurrentDialog.data();
    const CChoiceRequest request = m_Queue.first();
    const quint64 serial = ++m_LastSerial;
    m_ShownSerial = serial;
    m_MemberConnected = false;
    if (request.receiver() && !request.member().isEmpty()) {
        // A member naming no slot fails here with the toolkit's warning;
        // the choice is shown all the same.
        m_MemberConnected = bool(connect(this, SIGNAL(choiceDone(CChoiceResponse)), request.receiver().data(),
                                         request.member().constData(), Qt::QueuedConnection));
    }
    lock.unlock();

    QObject* dialog = CNativeDialogPresenterService::current()->presentChoice(
        request, dialogManagerAnswer<CChoiceResponse>(this, serial, &CNativeChoiceManager::onChoiceDone));
    if (!dialog) {
        // Nothing could be shown: the choice counts as cancelled, so that
        // the asker hears of it and the choices behind it still come.
        QMetaObject::invokeMethod(
            this, [this, serial] { onChoiceDone(serial, CChoiceResponse(QVariant(), -1)); }, Qt::QueuedConnection);
        return;
    }
    lock.relock();
    if (m_ShownSerial == serial)
        m_CurrentDialog = dialog;
    else
        dialog->deleteLater();
}

void CNativeChoiceManager::onChoiceDone(quint64 serial, const CChoiceResponse& answer)
{
    QMutexLocker lock(&m_Mutex);
    if (serial != m_ShownSerial || m_Queue.isEmpty())
        return;
    m_ShownSerial = 0;
    const bool memberConnected = m_MemberConnected;
    if (m_CurrentDialog)
        m_CurrentDialog->deleteLater();
    m_CurrentDialog.clear();
    const CChoiceRequest request = m_Queue.takeFirst();
    CChoiceResponse response(static_cast<const CChoiceInfo&>(request));
    response.setDialogCode(answer.dialogCode());
    response.setButtonID(answer.buttonID());
    if (!m_Queue.isEmpty())
        QMetaObject::invokeMethod(this, "onShowChoice", Qt::QueuedConnection);
    lock.unlock();

    emit choiceDone(response);
    // The call just posted stays; later answers no longer reach this
    // request's receiver.
    if (memberConnected && request.receiver())
        disconnect(this, SIGNAL(choiceDone(CChoiceResponse)), request.receiver().data(),
                   request.member().constData());
}
