#include "RegServerCom/CRegServerSenderTasks.h"

#include "RegServerCom/CRegRepository.h"

#include "RegServerCom/CRegServer.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

CInvitationSenderTask::CInvitationSenderTask()
    : CRegServerTask(T_InvitationSender, QStringLiteral("InvitationSender"),
                     QStringLiteral("Sends invitations and server changes to other users"))
{
}

void CInvitationSenderTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    if (!CKernel::sRegServer()->sendQueuedRegServerMessages())
        schedule(c_RegServerRetryMs);
}

CSendMessageTask::CSendMessageTask()
    : CRegServerTask(T_SendMessage, QStringLiteral("SendMessage"),
                     QStringLiteral("Sends notification mails through the registration server"))
{
    CSwitchBoard* board = CSwitchBoard::instance();
    const bool connected = board && connect(this, &CSendMessageTask::dailyEmailQuotaExceeded, board,
                                            &CSwitchBoard::dailyEmailQuotaExceeded, Qt::QueuedConnection);
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

void CSendMessageTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    bool quotaExceeded = false;
    const bool done = CKernel::sRegServer()->sendQueuedNotifications(quotaExceeded);
    if (quotaExceeded)
        emit dailyEmailQuotaExceeded();
    if (!done && !quotaExceeded)
        schedule(c_RegServerRetryMs);
}

CSetUserInfoTask::CSetUserInfoTask()
    : CRegServerTask(T_SetUserInfo, QStringLiteral("SetUserInfo"),
                     QStringLiteral("Sends the own profile and fetches changed profiles"))
{
}

void CSetUserInfoTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    if (!CKernel::sRegServer()->runProfileTask())
        schedule(c_RegServerRetryMs);
}

CRebalanceTask::CRebalanceTask()
    : CRegServerTask(T_Rebalance, QStringLiteral("Rebalance"),
                     QStringLiteral("Renews the list of registration servers"))
{
}

void CRebalanceTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    if (!CKernel::sRegServer()->runRebalance())
        schedule(c_RegServerRetryMs);
}

CRegRepoTask::CRegRepoTask()
    : CRegServerTask(T_RegRepo, QStringLiteral("RegRepo"), QStringLiteral("Keeps the Space keys in the key repository"))
{
}

void CRegRepoTask::performTask()
{
    if (!isRunnable(false, true) || !CKernel::sRegServer()->isRegRepoRunnable())
        return;
    CRegRepository* repository = CKernel::sRegServer()->repository();
    if (repository && !repository->runRepositoryTask([this]() { return isRunnable(false, true); }))
        schedule(c_RegServerRetryMs);
}
