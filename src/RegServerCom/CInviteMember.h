// One invitee of an invitation: who (registration user name, e-mail,
// registration server) and with which rights. Made from an address-book
// entry when the user is known already.
#pragma once

#include "core/CRightMap.h"

#include <QList>
#include <QString>

class CUserAddress;

class CInviteMember
{
public:
    CInviteMember() = default;

    static CInviteMember fromUserAddress(const CUserAddress& address, CRightMap::ERightFlags rights);

    QString getUserName() const { return m_UserName; }
    QString getEMail() const { return m_EMail; }
    QString getRegServerName() const { return m_RegServerName; }
    CRightMap::ERightFlags getRights() const { return m_Rights; }

    QString m_UserName;
    QString m_EMail;
    QString m_RegServerName;
    CRightMap::ERightFlags m_Rights;
};

using CInviteMemberList = QList<CInviteMember>;
