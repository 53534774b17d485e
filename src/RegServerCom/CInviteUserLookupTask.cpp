#include "RegServerCom/CInviteUserLookupTask.h"

#include "RegServerCom/CRegLookupPhrase.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QMutexLocker>

CInviteUserLookupTask::CInviteUserLookupTask()
    : CTask(T_InviteUserLookup, QStringLiteral("InviteUserLookup"),
            QStringLiteral("Looks up the users to invite at the registration server"), -1)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    const bool connected = board && connect(this, &CInviteUserLookupTask::doInviteUserSearchDone, board,
                                            &CSwitchBoard::doInviteUserSearchDone, Qt::QueuedConnection);
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

void CInviteUserLookupTask::addSearchValue(const QString& value)
{
    QMutexLocker lock(&m_Mutex);
    if (!m_Values.contains(value))
        m_Values.append(value);
}

QStringList CInviteUserLookupTask::pendingValues() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Values;
}

void CInviteUserLookupTask::performTask()
{
    for (;;) {
        if (!isRunnable(false, true))
            return;
        QString value;
        {
            QMutexLocker lock(&m_Mutex);
            if (m_Values.isEmpty())
                return;
            value = m_Values.first();
        }
        CInviteMemberList members;
        CPhrase error;
        const int code = CRegLookupPhrase::lookupPhrase(true, value, members, error);
        // No user and several users are answers, not failures: the list
        // shows them.
        if (code == CRegResult::eRegOK || code == CRegResult::eRegUnknownUser ||
            code == CRegResult::eRegSelectUserByEmail)
            error = CPhrase();
        else if (error.isEmpty())
            error = CRegLookupPhrase::failurePhrase(CRegResult::Code(code));
        {
            QMutexLocker lock(&m_Mutex);
            m_Values.removeAll(value);
        }
        emit doInviteUserSearchDone(value, error, members);
    }
}
