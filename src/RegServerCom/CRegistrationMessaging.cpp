// The commands through which one user reaches others: messages encrypted for
// each device of a user, store-and-forward messages, invitation e-mails and
// their withdrawal, notifications and the deletion of read messages.
#include "RegServerCom/CRegistration.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CRegistrationReplies.h"
#include "core/CTask.h"
#include "cryptography/dude/DUDE.h"
#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"

#include <QSet>

using namespace RegistrationReplies;

namespace {

// Whether the key store holds a key of that name, asked under the
// process-wide database lock.
bool keyStored(const QString& owner)
{
    CDBConnection::lockDatabase();
    DUDE dude;
    const bool stored = dude.keyExist(owner, 0);
    CDBConnection::unlockDatabase();
    return stored;
}

// "emailoruser" with "username" when a user name is given, else with "email".
void userOrAddress(QByteArray& body, const QString& userName, const QString& email)
{
    if (!userName.isEmpty()) {
        CRegistration::dataTag(body, QStringLiteral("emailoruser"), userName);
        CRegistration::dataTag(body, QStringLiteral("username"), userName);
    } else {
        CRegistration::dataTag(body, QStringLiteral("emailoruser"), email);
        CRegistration::dataTag(body, QStringLiteral("email"), email);
    }
}

} // namespace

CRegResult::Code CRegistration::sendAuthorizedRequestIntResult(const char* command, QByteArray& body, int timeoutMs,
                                                               CRegistrationData* data)
{
    quint64 dropped = 0;
    return sendAuthorizedRequest(command, body, &dropped, nullptr, timeoutMs, data);
}

CRegResult::Code CRegistration::sendToDevice(quint64 deviceId, const QString& message, const char* command,
                                             const QString& spaceHash, const QString& messageType,
                                             quint64* nextDeviceId)
{
    const QString owner = getDeviceDudeID(deviceId);
    // The key is fetched without the database lock: the request may wait
    // for seconds, and every writer of the process would wait with it.
    if (!keyStored(owner)) {
        const CRegResult::Code fetched = fetchUserKey(deviceId, true);
        if (fetched != CRegResult::eRegOK)
            return fetched;
    }
    DUDE dude;
    const QByteArray encrypted = dude.encrypt(CTask::isApplicationRunning, utf8UpToZero(message), owner);
    if (encrypted.isEmpty()) {
        KL_CRITICAL << "ERROR" << keyStoreError(dude);
        return CRegResult::eRegEncryptFailed;
    }
    QByteArray body = "<device><id>" + QByteArray::number(deviceId) + "</id>";
    body += versionTag(c_ClientVersion);
    body += "</device><spacehash>" + spaceHash.toUtf8() + "</spacehash><mtype>" + messageType.toUtf8() +
            "</mtype><message>" + encrypted + "</message>";
    return sendAuthorizedRequest(command, body, nextDeviceId, nullptr, 0, nullptr);
}

CRegResult::Code CRegistration::send(const QString& userName, const QString& message, const char* command,
                                     const QString& spaceHash, const QString& messageType, QString& serverVersion)
{
    quint64 deviceId = 0;
    CRegResult::Code code = getDeviceID(userName, messageType, &deviceId, serverVersion);
    // The server names the devices one by one; one it names twice, or a
    // chain without end, is a server gone wrong, not a user with that many
    // devices.
    QSet<quint64> sentTo;
    while (code == CRegResult::eRegOK && deviceId != 0) {
        if (sentTo.contains(deviceId) || sentTo.size() >= c_MaxDeviceChain) {
            KL_WARNING << "Registration server keeps naming devices for" << userName << "; stopped at device"
                       << deviceId << "after" << sentTo.size() << "devices";
            code = CRegResult::eRegInvalidReply;
            break;
        }
        sentTo.insert(deviceId);
        KL_INFO << "Sending message to " << m_RegServerName << " Device: " << deviceId;
        code = sendToDevice(deviceId, message, command, spaceHash, messageType, &deviceId);
    }
    if (code != CRegResult::eRegOK)
        KL_INFO << "CRegistration::send ERROR" << code;
    return code;
}

CRegResult::Code CRegistration::invite(const QString& userName, const QString& message, const QString& spaceHash,
                                       const QString& messageType, QString& serverVersion)
{
    return send(userName, message, "send", spaceHash, messageType, serverVersion);
}

CRegResult::Code CRegistration::notifyEMailChange(const QString& userName, const QString& message,
                                                  const QString& messageType)
{
    QString serverVersion;
    return send(userName, message, "notify", QString(), messageType, serverVersion);
}

CRegResult::Code CRegistration::revoke(const QString& userName, const QString& email, const QString& spaceHash,
                                       bool ownSpace)
{
    QByteArray body = "<enduser>";
    body += versionTag(c_ClientVersion);
    userOrAddress(body, userName, email);
    dataTag(body, QStringLiteral("regservername"), m_RegServerName);
    dataTag(body, QStringLiteral("spacehash"), spaceHash);
    booleanTag(body, QStringLiteral("ownspace"), ownSpace);
    body += "</enduser>";
    return sendAuthorizedRequestIntResult("revoke", body, 0, nullptr);
}

CRegResult::Code CRegistration::sendEmail(const QString& userName, const QString& email, const QString& text,
                                          const QString& spaceName, const QString& distributor, int invitationType)
{
    CRegServer* account = CKernel::sRegServer();
    QByteArray body = versionTag(c_ClientVersion);
    userOrAddress(body, userName, email);
    dataTag(body, QStringLiteral("text"), text);
    dataTag(body, QStringLiteral("space"), spaceName);
    dataTag(body, QStringLiteral("distributor"), distributor);
    dataTag(body, QStringLiteral("sender"), account->getRegUserName());
    QString confirmedEmail;
    account->getRegEmail(&confirmedEmail);
    dataTag(body, QStringLiteral("senderemail"), confirmedEmail);
    intTag(body, QStringLiteral("invitationtype"), invitationType);
    return sendAuthorizedRequestIntResult("sendEmail", body, 0, nullptr);
}

CRegResult::Code CRegistration::sendsf(const QString& email, const QString& userName, const QString& message,
                                       const QString& spaceHash)
{
    DUDE dude;
    const QByteArray encrypted = dude.encrypt(CTask::isApplicationRunning, utf8UpToZero(message), getRegServerDudeID());
    if (encrypted.isEmpty()) {
        KL_CRITICAL << "ERROR" << keyStoreError(dude);
        return CRegResult::eRegEncryptFailed;
    }
    QByteArray body = "<enduser>";
    body += versionTag(c_ClientVersion);
    body += "<origin>" + QByteArray::number(CKernel::sRegServer()->getRegServerDeviceID()) + "</origin>";
    optionalTag(body, "email", email);
    optionalTag(body, "username", userName);
    body += "</enduser><spacehash>" + spaceHash.toUtf8() + "</spacehash><message>" + encrypted + "</message>";
    return sendAuthorizedRequestIntResult("sendsf", body, 0, nullptr);
}

CRegResult::Code CRegistration::deleteMessage(quint32 messageId)
{
    QByteArray body = versionTag(c_ClientVersion);
    body += "<messageid>" + QByteArray::number(messageId) + "</messageid>";
    return sendAuthorizedRequestIntResult("deleteMessage", body, 0, nullptr);
}

CRegResult::Code CRegistration::sendNotification(const QString& distributor, quint32 type,
                                                 const QStringList& receivers, const QString& subject,
                                                 const QString& text, QString& failureList)
{
    QByteArray body = "<enduser>";
    body += versionTag(c_ClientVersion);
    dataTag(body, QStringLiteral("distributor"), distributor);
    body += "</enduser><message>";
    uintTag(body, QStringLiteral("type"), type);
    body += "<recievers>";
    for (const QString& receiver : receivers)
        dataTag(body, QStringLiteral("username"), receiver);
    body += "</recievers>";
    dataTag(body, QStringLiteral("subject"), subject);
    dataTag(body, QStringLiteral("text"), text);
    body += "</message>";
    CXMLReader reader;
    quint64 dropped = 0;
    const CRegResult::Code code = sendAuthorizedRequest("sendNotification", body, &dropped, &reader, 0, nullptr);
    if (reader.isLoaded())
        failureList = RegistrationReplies::text(reader, "failurelist");
    return code;
}
