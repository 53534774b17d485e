// An invitation to a Space that the registration server delivered (a row of
// tbl_invitation). Declared here with what the database statements need.
#pragma once

#include <QFlags>
#include <QObject>

class CInvitation
{
    Q_GADGET

public:
    // Stored whole in tbl_invitation.Flags. Bits 2 and 4 hold the web-access
    // setting of the invited Space.
    enum InvitationFlag : uint { IF_None = 0, IF_Read = 1, IF_WebAccess1 = 2, IF_WebAccess2 = 4 };
    Q_DECLARE_FLAGS(InvitationFlags, InvitationFlag)
    Q_FLAG(InvitationFlags)
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CInvitation::InvitationFlags)
