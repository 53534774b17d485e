#include "gui/CLoginDialogRunner.h"

#include "gui/CLoginDialog.h"
#include "kernel/CGlobal.h"

void CLoginDialogRunner::runLoginDialog(QObject* startUp)
{
    delete m_Dialog.data();
    m_Dialog = new CLoginDialog(startUp);
    const bool connect_result = QObject::connect(m_Dialog.data(), SIGNAL(loginFinished()), startUp,
                                                 SLOT(onLoginFinished()), Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    m_Dialog->run();
}

void CLoginDialogRunner::disconnectLoginDialog(QObject* startUp)
{
    if (m_Dialog)
        QObject::disconnect(m_Dialog.data(), SIGNAL(loginFinished()), startUp, SLOT(onLoginFinished()));
}

void CLoginDialogRunner::runLoginDialogAgain(QObject* startUp)
{
    // A dialog made here ends without a start waiting for it: the start
    // after the first login has run already.
    if (!m_Dialog)
        m_Dialog = new CLoginDialog(startUp);
    else if (m_Dialog->isRunning())
        return;
    m_Dialog->run();
}

void CLoginDialogRunner::stopLoginDialogTimer()
{
    if (m_Dialog)
        m_Dialog->stopTimer();
}
