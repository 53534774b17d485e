// Resolves a typed user name or e-mail address to the users it names: the
// address book first, then the registration server ("search" for a name,
// "lookupemail" for an address when asked to, else "search"). Runs on the
// caller's thread and waits for the server.
#pragma once

#include "RegServerCom/CInviteMember.h"
#include "RegServerCom/CRegResult.h"

#include <QString>

class CPhrase;

class CRegLookupPhrase
{
public:
    // 0 with one member; -1011 with the several members an address names;
    // -2 with none; another code with error set when the server failed.
    static int lookupPhrase(bool lookupEmail, const QString& phrase, CInviteMemberList& members, CPhrase& error);
    // The same without the address book: always the server's answer, so
    // that every account an address names is found, not only a known one.
    static int lookupOnServer(bool lookupEmail, const QString& phrase, CInviteMemberList& members, CPhrase& error);

    // The phrase to show for a look-up that failed at the server.
    static CPhrase failurePhrase(CRegResult::Code code);

    // The server's look-up of more users than this is not opened up user by
    // user (each needs a request for its e-mail address).
    static constexpr int c_MaxFoundUsers = 20;
};
