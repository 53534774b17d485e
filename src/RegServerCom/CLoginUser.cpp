#include "RegServerCom/CLoginUser.h"

#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "kernel/CPhrase.h"

CLoginUser::CLoginUser()
    : m_Record(std::make_shared<CLoginData>())
{
}

bool CLoginUser::loadLoginUserFromQuery(CDBQuery& query)
{
    const unsigned int current = query.valueAsUInt(QStringLiteral("Current"), nullptr, true);
    if (current & CLoginData::CF_WipedOut)
        return false;
    m_RegistrationID = query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
    CPhrase phrase;
    return m_Record->unpackLoginData(query.valueAsByteArray(QStringLiteral("LoginData"), nullptr, true), phrase);
}

void CLoginUserList::loadList()
{
    m_Users.clear();
    m_InternalCount = 0;
    CDBQuery query = CDBAPI().getRegistration(0);
    while (query.next()) {
        CLoginUser user;
        if (!user.loadLoginUserFromQuery(query))
            continue;
        m_Users.append(user);
        if (!user.isUseAuthService())
            ++m_InternalCount;
    }
}
