// Who creates or joins a Space: the identity of the logged-in account as
// the Space creator reads it, always through the account in use
// (ALoginAccount::current()), so the creator follows whichever account the
// registration client (or a test) installed.
#pragma once

#include "RegServerCom/ALoginAccount.h"

#include <QString>
#include <QtGlobal>

namespace CSpaceCreatorAccount {

inline bool iAmInboxUser()
{
    return ALoginAccount::current()->iAmInboxUser();
}
inline quint32 registrationID()
{
    return ALoginAccount::current()->getRegistrationID();
}
inline QString regUserName()
{
    return ALoginAccount::current()->getRegUserName();
}
inline quint64 regServerDeviceID()
{
    return ALoginAccount::current()->getRegServerDeviceID();
}
inline QString regServerName()
{
    return ALoginAccount::current()->getRegServerName();
}
inline QString displayName(bool fullName)
{
    return ALoginAccount::current()->getDisplayName(fullName);
}
inline quint64 regServerUserID()
{
    return ALoginAccount::current()->getRegServerUserID();
}
inline QString regEmail()
{
    return ALoginAccount::current()->getRegEmail();
}

} // namespace CSpaceCreatorAccount
