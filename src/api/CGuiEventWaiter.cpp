#include "api/CGuiEventWaiter.h"

#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QTimer>

int CGuiEventWaiter::s_WaitLimitMs = 120 * 1000;

CGuiEventWaiter::CGuiEventWaiter(const QByteArray& eventGroupGlobalID)
    : m_EventGroupGlobalID(eventGroupGlobalID)
{
    const bool connect_result =
        connect(CSwitchBoard::instance(), SIGNAL(doGuiEventGroupProcessingFinished(QByteArray, bool)), this,
                SLOT(onGuiEventGroupProcessingFinished(QByteArray, bool)));
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    // Each event of the group that ends is progress: a long group (a folder
    // of many files moved) is waited for as long as its events keep ending.
    const bool progress_connected =
        connect(CSwitchBoard::instance(), &CSwitchBoard::doGuiEventProcessingFinished, this,
                &CGuiEventWaiter::onGuiEventProcessingFinished);
    if (!progress_connected)
        klPrintAssert("progress_connected", __FILE__, __LINE__);
    // A group can stay open for good (a synchroniser that stopped, a Space
    // that went away with its queue); the client gets an answer all the same
    // once none of its events has ended within the limit.
    m_WaitLimit.setSingleShot(true);
    connect(&m_WaitLimit, &QTimer::timeout, this, &CGuiEventWaiter::onWaitLimitReached);
    m_WaitLimit.start(s_WaitLimitMs);
}

CGuiEventWaiter::~CGuiEventWaiter()
{
    if (m_Cont)
        KL_WARNING << "Object destroyed, callback function will not be called";
}

Cont<CGuiEventWaiter::Outcome> CGuiEventWaiter::getCont(QObject* guard)
{
    QPointer<CGuiEventWaiter> self(this);
    return Cont<Outcome>(guard, [self](const Cont<Outcome>::Callback& callback) {
        if (!self)
            return;
        self->m_Cont = callback;
        if (self->m_Finished)
            self->doCallbackAndFinish();
    });
}

void CGuiEventWaiter::onGuiEventGroupProcessingFinished(const QByteArray& eventGroupGlobalID, bool result)
{
    if (eventGroupGlobalID != m_EventGroupGlobalID)
        return;
    // A second notice for the group finds the callback gone and changes
    // nothing the first one reported.
    if (m_Finished)
        return;
    m_Finished = true;
    m_Result = result;
    if (m_Cont)
        doCallbackAndFinish();
}

void CGuiEventWaiter::onGuiEventProcessingFinished(const QByteArray& eventGroupGlobalID, quint32, bool)
{
    if (eventGroupGlobalID != m_EventGroupGlobalID || m_Finished)
        return;
    m_WaitLimit.start(s_WaitLimitMs);
}

void CGuiEventWaiter::onWaitLimitReached()
{
    if (m_Finished)
        return;
    KL_WARNING << "Event group" << m_EventGroupGlobalID << "made no progress within" << s_WaitLimitMs << "ms";
    m_Finished = true;
    m_Result = false;
    m_TimedOut = true;
    if (m_Cont)
        doCallbackAndFinish();
}

void CGuiEventWaiter::doCallbackAndFinish()
{
    if (!m_Cont) {
        klPrintAssert("m_Cont", __FILE__, __LINE__);
        deleteLater();
        return;
    }
    // Moved out first: the callback runs at most once, even when it leads
    // back here.
    const std::function<void(Outcome)> callback = std::move(m_Cont);
    m_Cont = nullptr;
    deleteLater();
    callback(Outcome{m_EventGroupGlobalID, m_Result, m_TimedOut});
}
