// The look-up of users to invite as the registration client offers it: the
// queue of the look-up task, and the registration calls of the users and
// rights (look-up, pictures, server versions, queued messages) answered by
// the client.
#include "RegServerCom/CRegServer.h"

#include "RegServerCom/CInviteUserLookupTask.h"
#include "RegServerCom/CPublicUserData.h"
#include "RegServerCom/CRegLookupPhrase.h"
#include "RegServerCom/CRegServerCalls.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"

#include <QMutexLocker>

void CRegServer::addSearchValue(const QString& value)
{
    auto* task = static_cast<CInviteUserLookupTask*>(registrationTask(CTask::T_InviteUserLookup));
    if (!task)
        return;
    task->addSearchValue(value);
    task->scheduleAsap(false);
}

CRegResult::Code CRegServer::getUserList(CRegResult::Code code, const QString& name, CPhrase& phrase,
                                         QStringList* userNames)
{
    const QString text = name.trimmed();
    if (!CUserAddress::isEmailAddress(text))
        return code;
    if (userNames)
        userNames->clear();
    CInviteMemberList found;
    CPhrase failure;
    const int result = CRegLookupPhrase::lookupOnServer(true, text, found, failure);
    // No user and several users are answers: the caller counts the names.
    if (result != CRegResult::eRegOK && result != CRegResult::eRegUnknownUser &&
        result != CRegResult::eRegSelectUserByEmail) {
        phrase = failure.isEmpty() ? CRegLookupPhrase::failurePhrase(CRegResult::Code(result)) : failure;
        return CRegResult::Code(result);
    }
    if (userNames) {
        for (const CInviteMember& member : found)
            userNames->append(member.m_UserName);
    }
    return CRegResult::eRegOK;
}

namespace {

CRegServer* lookupClient()
{
    return CRegServer::exists() && !CRegServer::isDestroyed() ? CRegServer::instance() : nullptr;
}

} // namespace

CRegResult::Code CRegServerCalls::lookupPhrase(bool lookupEmail, const QString& phrase,
                                               QList<SRegLookupMember>& members, QString& error)
{
    members.clear();
    error.clear();
    CInviteMemberList found;
    CPhrase failure;
    const int code = CRegLookupPhrase::lookupPhrase(lookupEmail, phrase, found, failure);
    for (const CInviteMember& member : found) {
        SRegLookupMember one;
        one.userName = member.m_UserName;
        one.email = member.m_EMail;
        one.regServerName = member.m_RegServerName;
        one.policy = member.m_Policy;
        one.rights = quint32(member.m_Rights);
        members.append(one);
    }
    if (!failure.isEmpty())
        error = failure.toString();
    return CRegResult::Code(code);
}

bool CRegServerCalls::downloadProfilePicture(const QString& pictureID, const QString& regServerName,
                                             const QString& secret, bool& secretRejected)
{
    secretRejected = false;
    if (!lookupClient())
        return false;
    return CPublicUserData::downloadProfilePicture(pictureID, regServerName, secret, secretRejected);
}

QByteArray CRegServerCalls::getProfilePicture(const QString& pictureID, const QString& regServerName,
                                              const QString& secret, bool& secretRejected)
{
    secretRejected = false;
    if (!lookupClient())
        return QByteArray();
    return CPublicUserData::getProfilePicture(pictureID, regServerName, secret, secretRejected);
}

CVersionNumber CRegServerCalls::getRegServerVersionByName(const QString& regServerName)
{
    CRegServer* client = lookupClient();
    if (!client)
        return CVersionNumber(0, 0, 0);
    const CServerVersionNumber version = client->getRegServerVersionByName(regServerName);
    return CVersionNumber(unsigned(qMax(0, std::get<0>(version))), unsigned(qMax(0, std::get<1>(version))),
                          unsigned(qMax(0, std::get<2>(version))));
}

void CRegServerCalls::setRegServerVersion(const QString& regServerName, const QString& version)
{
    if (CRegServer* client = lookupClient())
        client->setRegServerVersion(regServerName, version);
}

int CRegServerCalls::getRegistrationStatus()
{
    CRegServer* client = lookupClient();
    return client ? int(client->getRegistrationStatus()) : int(CRegServer::S_NotRegistered);
}

void CRegServerCalls::downloadSetUserInfoAsap()
{
    if (CRegServer* client = lookupClient())
        client->downloadSetUserInfoAsap();
}

bool CRegServerCalls::addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag)
{
    CRegServer* client = lookupClient();
    return client && client->addInvitationJob(message, flag);
}

void CRegServerCalls::scheduleSendMessageAsap()
{
    if (CRegServer* client = lookupClient())
        client->scheduleSendMessageAsap();
}

void CRegServerCalls::scheduleSendInvitationAsap()
{
    if (CRegServer* client = lookupClient())
        client->scheduleSendInvitationAsap();
}

// ---- Server versions --------------------------------------------------------------------

CServerVersionNumber CRegistrationData::getRegServerVersionByName(const QString& regServerName) const
{
    QMutexLocker lock(&m_ListMutex);
    const auto it = m_RegServerList.constFind(regServerName);
    return it == m_RegServerList.constEnd() ? CServerVersionNumber(0, 0, 0) : it->getVersionNumber();
}

void CRegistrationData::setRegServerVersion(const QString& regServerName, const QString& version)
{
    bool ok = false;
    const CServerVersionNumber number = serverVersionNumberFromString(version, &ok);
    if (!ok)
        return;
    bool changed = false;
    {
        QMutexLocker lock(&m_ListMutex);
        const auto it = m_RegServerList.find(regServerName);
        if (it != m_RegServerList.end())
            changed = it->setServerVersionNumber(number);
    }
    // Kept with the list, so that it is known at the next start.
    if (changed && getRegistrationID() != 0 && !saveRegServerList())
        KL_WARNING << "Registration-server version not saved" << regServerName;
}
