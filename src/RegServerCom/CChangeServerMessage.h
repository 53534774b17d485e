// The message that tells one member of a Depot's Spaces that the Depot's
// address changed: the server's global ID, the recipient's address-book ID,
// the new address, the log page size and the global IDs of the Spaces on
// the server. It goes through the registration server like an invitation;
// the receiving client applies it only after checking who sent it (the
// Space manager's server-change operations).
#pragma once

#include "RegServerCom/CRegServerMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class CXMLReader;
class CXmlStreamWriter;

class CChangeServerMessage : public CRegServerMessage
{
public:
    // The two numbers are the message's own IDs, 0 for a new message.
    CChangeServerMessage(unsigned int messageID, unsigned int invitationID);

    unsigned int getMessageID() const { return m_MessageID; }
    unsigned int getInvitationID() const { return m_InvitationID; }

    MessageType getMessageType() const override { return MT_ChangeServer; }
    // "<changeserver>" around the five elements.
    QString toStoredXml() const override;

    // "svrServerGlobalID"
    QByteArray m_ServerGlobalID;
    // "svrAddressID": the recipient in the sender's address book.
    quint32 m_AddressID = 0;
    // "srvUrl": the server address with its logical scheme.
    QString m_ServerUrl;
    // "srvPageSize"
    quint32 m_PageSize = 0;
    // "globalSpaceIds", joined with "," when written.
    QList<QByteArray> m_GlobalSpaceIDs;

    // Writes the five elements into the element the caller has opened.
    void writeElements(CXmlStreamWriter& writer) const;
    // Reads them from a received document (the first element of each name);
    // false when the server ID or the address is missing, or a text holds
    // control characters.
    bool readElements(const CXMLReader& reader);

private:
    unsigned int m_MessageID;
    unsigned int m_InvitationID;
};
