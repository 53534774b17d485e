#include "RegServerCom/CInviteMember.h"

#include "core/CUserAddress.h"

CInviteMember CInviteMember::fromUserAddress(const CUserAddress& address, CRightMap::ERightFlags rights)
{
    CInviteMember member;
    member.m_UserName = address.getUserRegName();
    member.m_EMail = address.getRegEmail();
    member.m_RegServerName = address.getRegServerName();
    member.m_Rights = rights;
    return member;
}
