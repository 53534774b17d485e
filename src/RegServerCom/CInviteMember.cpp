#include "RegServerCom/CInviteMember.h"

#include "kernel/CGlobal.h"

CInviteMember CInviteMember::fromUserAddress(const CUserAddress& address, CRightMap::ERightFlags rights)
{
    CInviteMember member;
    member.m_UserName = address.getUserRegName();
    member.m_EMail = address.getRegEmail();
    member.m_RegServerName = address.getRegServerName();
    if (member.m_UserName.isEmpty() && member.m_EMail.isEmpty())
        klPrintAssert("!userName.isEmpty() || !email.isEmpty()", __FILE__, __LINE__);
    member.m_Rights = rights;
    return member;
}
