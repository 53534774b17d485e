// A message to other users sent through the registration server (a row of
// tbl_regservermessage): its type, stored as its number, and its stored
// form, an XML document that the row keeps under the local crypter.
#pragma once

#include <QString>

class CRegServerMessage
{
public:
    enum MessageType : int {
        MT_None = 0,
        // An invitation to a Space (CInvitationMessage).
        MT_Invitation = 1,
        // A server's new address for one member (CChangeServerMessage).
        MT_ChangeServer = 2,
        // The refusal of an invitation, to its inviter.
        MT_RejectInvitation = 3,
    };

    // Messages are queued and dropped through pointers to this class.
    virtual ~CRegServerMessage() = default;

    virtual MessageType getMessageType() const { return MT_None; }
    // The Space the message is about (0: none).
    virtual unsigned int getMessageSpaceID() const { return 0; }
    // The stored form; empty for a message that cannot be stored.
    virtual QString toStoredXml() const { return QString(); }
};
