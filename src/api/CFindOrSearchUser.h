// One search for a person to invite: the address book answers a known user
// name at once; anything else (e-mail addresses always) is handed to the
// registration client's look-up task, and the search waits for the
// switchboard's report of exactly its own query. Several searches may wait
// at the same time, each taking only its own answer, and none waits longer
// than the limit.
#pragma once

#include "core/CUserAddress.h"
#include "kernel/CPhrase.h"
#include "misc/cont/Cont.h"
#include "RegServerCom/CInviteMember.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class CFindOrSearchUser : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        // Phrase ID 0: no error.
        CPhrase m_Phrase;
        // Users found on the server have address-book ID 0.
        QList<CUserAddress> m_Addresses;
        // No answer came within the limit.
        bool m_TimedOut = false;
    };
    using Callback = std::function<void(const Result&)>;

    // The search for the query, run when the chain runs; guarded by the
    // request, so that nothing goes on once the client is gone.
    static Cont<Result> search(const QString& query, QObject* guard);

    // How long a search waits for the registration server.
    static int s_WaitLimitMs;

    ~CFindOrSearchUser() override;

public slots:
    void onInviteUserSearchDone(const QString& value, const CPhrase& phrase, const CInviteMemberList& members);

private:
    CFindOrSearchUser(const QString& query, Callback callback);
    // Hands the answer over once; the object then deletes itself.
    void answer(const Result& result);

    QString m_Query;
    Callback m_Callback;
    QTimer m_Limit;
};
