#include "gui/CNativeChoiceManager.h"

#include "gui/CNativeDialogPresenter.h"
#include "gui/CDialogManagerHolder.h"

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

// What stands on screen goes with the queue.
CNativeChoiceManager::~CNativeChoiceManager() = default;

void CNativeChoiceManager::showChoice(const CChoiceRequest& request)
{
    m_Queue.append(this, "onShowChoice", request);
}

void CNativeChoiceManager::onShowChoice()
{
    m_Queue.showFirst(
        this, SIGNAL(choiceDone(CChoiceResponse)), [](CChoiceRequest&) {},
        [this](const CChoiceRequest& request, quint64 serial) {
            return CNativeDialogPresenterService::current()->presentChoice(
                request, dialogManagerAnswer<CChoiceResponse>(this, serial, &CNativeChoiceManager::onChoiceDone));
        },
        // Nothing could be shown: the choice counts as cancelled.
        [this](quint64 serial) { onChoiceDone(serial, CChoiceResponse(QVariant(), -1)); });
}

void CNativeChoiceManager::onChoiceDone(quint64 serial, const CChoiceResponse& answer)
{
    CDialogQueue<CChoiceRequest>::Answered answered;
    if (!m_Queue.takeAnswered(this, "onShowChoice", serial, answered))
        return;
    CChoiceResponse response(static_cast<const CChoiceInfo&>(answered.request));
    response.setDialogCode(answer.dialogCode());
    response.setButtonID(answer.buttonID());
    emit choiceDone(response);
    CDialogQueue<CChoiceRequest>::disconnectMember(this, SIGNAL(choiceDone(CChoiceResponse)), answered);
}
