// One invitee of an invitation, or one user found by a look-up: who
// (registration user name, e-mail, registration server), the address-book
// flags it would get, the visibility policy the server gives for a new
// entry, the rights and whether the invitation is mailed too. Made from an
// address-book entry when the user is known already.
#pragma once

#include "core/CRightMap.h"
#include "core/CUserAddress.h"

#include <QList>
#include <QMetaType>
#include <QString>

class CInviteMember
{
public:
    CInviteMember() = default;

    // Asserts when the entry has neither user name nor e-mail.
    static CInviteMember fromUserAddress(const CUserAddress& address, CRightMap::ERightFlags rights);

    QString getUserName() const { return m_UserName; }
    QString getEMail() const { return m_EMail; }
    QString getRegServerName() const { return m_RegServerName; }
    CRightMap::ERightFlags getRights() const { return m_Rights; }

    QString m_UserName;
    QString m_EMail;
    QString m_RegServerName;
    CUserAddress::AFlags m_AddressFlags;
    // Bit 0: a new address-book entry is invisible.
    quint32 m_Policy = 0;
    CRightMap::ERightFlags m_Rights;
    bool m_SendEmail = true;
};

using CInviteMemberList = QList<CInviteMember>;
Q_DECLARE_METATYPE(CInviteMemberList)
