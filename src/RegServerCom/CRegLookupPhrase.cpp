#include "RegServerCom/CRegLookupPhrase.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "core/CUserManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>

namespace {

CUserManager* liveUserManager()
{
    return CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
}

QString childText(const QDomElement& parent, const char* name)
{
    return parent.firstChildElement(QLatin1String(name)).text().trimmed();
}

} // namespace

CPhrase CRegLookupPhrase::failurePhrase(CRegResult::Code code)
{
    switch (code) {
    case CRegResult::eRegAccessDenied:
        return CPhrase(129);
    case CRegResult::eRegUnknownUser:
        return CPhrase(84);
    default:
        return CPhrase(119);
    }
}

int CRegLookupPhrase::lookupPhrase(bool lookupEmail, const QString& phrase, CInviteMemberList& members,
                                   CPhrase& error)
{
    members.clear();
    error = CPhrase();
    const QString text = phrase.trimmed();
    if (text.isEmpty())
        return CRegResult::eRegUnknownUser;
    const bool isAddress = CUserAddress::isEmailAddress(text);

    // Known users need no request.
    if (CUserManager* users = liveUserManager()) {
        const CUserAddress known = isAddress ? users->getAddressByEmail(text) : users->getAddress(text);
        if (known.getID() != 0 && !known.getUserRegName().isEmpty()) {
            CInviteMember member = CInviteMember::fromUserAddress(known, CRightMap::ERightFlags());
            member.m_AddressFlags = known.getFlags();
            members.append(member);
            return CRegResult::eRegOK;
        }
    }
    return lookupOnServer(lookupEmail, text, members, error);
}

int CRegLookupPhrase::lookupOnServer(bool lookupEmail, const QString& phrase, CInviteMemberList& members,
                                     CPhrase& error)
{
    members.clear();
    error = CPhrase();
    const QString text = phrase.trimmed();
    if (text.isEmpty())
        return CRegResult::eRegUnknownUser;
    const bool isAddress = CUserAddress::isEmailAddress(text);
    CRegServer* client = CRegServer::exists() && !CRegServer::isDestroyed() ? CRegServer::instance() : nullptr;
    if (!client) {
        error = failurePhrase(CRegResult::eRegConnectFailed);
        return CRegResult::eRegConnectFailed;
    }
    CRegistration registration(static_cast<CRegistrationData*>(client));
    CXMLReader reader;
    const CRegResult::Code code =
        registration.searchByPhrase(lookupEmail && isAddress, text, false, client->getDistributor(), &reader);
    if (code != CRegResult::eRegOK) {
        error = failurePhrase(code);
        return code;
    }
    const QDomNodeList found = reader.getDocument().elementsByTagName(QStringLiteral("user"));
    for (int i = 0; i < found.size(); ++i) {
        const QDomElement user = found.at(i).toElement();
        CInviteMember member;
        member.m_UserName = childText(user, "username");
        member.m_RegServerName = childText(user, "regservername");
        if (member.m_UserName.isEmpty())
            continue;
        // A search by name lists every name that holds the text; only the
        // user of exactly that name is meant.
        if (!isAddress && member.m_UserName.compare(text, Qt::CaseInsensitive) != 0)
            continue;
        if (member.m_RegServerName.isEmpty())
            member.m_RegServerName = client->getRegServerName();
        if (isAddress)
            member.m_EMail = text;
        // "pubmod:userid:secret" opens the user's public data, which names
        // the address of a user found by name.
        const QStringList publicData = childText(user, "publicdata").split(QLatin1Char(':'));
        if (member.m_EMail.isEmpty() && publicData.size() == 3 && members.size() < c_MaxFoundUsers) {
            bool ok = false;
            const quint64 userID = publicData.at(1).toULongLong(&ok);
            quint64 pubMod = 0;
            QString email;
            QString data;
            QString version;
            QString minVersion;
            CRegistration server(member.m_RegServerName);
            if (ok && server.getPublicUserData(userID, publicData.at(2), pubMod, email, data, version,
                                               minVersion) == CRegResult::eRegOK)
                member.m_EMail = email;
        }
        members.append(member);
    }
    if (members.isEmpty())
        return CRegResult::eRegUnknownUser;
    if (members.size() > 1) {
        for (CInviteMember& member : members)
            member.m_AddressFlags |= CUserAddress::A_DupEmail;
        return CRegResult::eRegSelectUserByEmail;
    }
    return CRegResult::eRegOK;
}
