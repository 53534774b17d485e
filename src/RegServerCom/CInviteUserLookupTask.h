// The look-up of the people to invite (task type 8): typed search values
// queue here (CRegServer::addSearchValue) and each run resolves them one by
// one (CRegLookupPhrase), reporting every value once through the
// switchboard's doInviteUserSearchDone: the phrase of a failure (ID 0 when
// none) and the users found.
#pragma once

#include "RegServerCom/CInviteMember.h"
#include "core/CTask.h"
#include "kernel/CPhrase.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class CInviteUserLookupTask : public QObject, public CTask
{
    Q_OBJECT

public:
    CInviteUserLookupTask();

    // Queues a value (a value queued already is asked once).
    void addSearchValue(const QString& value);
    QStringList pendingValues() const;

    void performTask() override;

signals:
    void doInviteUserSearchDone(const QString& value, const CPhrase& error, const CInviteMemberList& members);

private:
    mutable QMutex m_Mutex;
    QStringList m_Values;
};
