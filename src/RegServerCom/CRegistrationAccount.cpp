// The commands that read what the registration server keeps about the
// account and other users: the depot, stored user data, public profiles and
// their change list, the user search and the waiting messages.
#include "RegServerCom/CRegistration.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CRegistrationReplies.h"
#include "core/CTask.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "kernel/CSettings.h"

using namespace RegistrationReplies;

namespace {

const int c_SearchTimeoutMs = 5000;

} // namespace

QByteArray CRegistration::getDepot(CRegResult::Code& code, QFlags<CServer::FlagsEnum>& flags)
{
    QByteArray body = versionTag(c_ClientVersion);
    dataTag(body, QStringLiteral("sendalldepots"), QStringLiteral("true"));
    CXMLReader reader;
    code = m_Access.sendAuthorizedRequest("getrepository", body, nullptr, &reader, 0, nullptr);
    if (code != CRegResult::eRegOK)
        return QByteArray();
    // Only the first depot of the reply is read.
    if (text(reader, "depot").isEmpty())
        return QByteArray();
    const QByteArray depot = base64Element(reader, "depot");
    flags |= CServer::IsRegServerDepot;
    if (reader.getBoolValue(QStringLiteral("iscloud"), false))
        flags |= CServer::IsMyCloudServer;
    if (reader.getBoolValue(QStringLiteral("isdefault"), false))
        flags |= CServer::IsDefaultDepot;
    if (reader.getBoolValue(QStringLiteral("isgroup"), false))
        flags |= CServer::IsGroupDepot;
    if (reader.getBoolValue(QStringLiteral("isaccount"), false))
        flags |= CServer::IsAccountDepot;
    return depot;
}

QByteArray CRegistration::getUserData(CRegResult::Code& code, const QString& dataGlobalId, const QString& dataType,
                                      quint64 deviceId)
{
    if (deviceId == 0)
        deviceId = CKernel::sRegServer()->getRegServerDeviceID();
    QByteArray body = "<deviceid>" + QByteArray::number(deviceId) + "</deviceid>";
    body += versionTag(c_ClientVersion);
    dataTag(body, QStringLiteral("dataglobalid"), dataGlobalId);
    dataTag(body, QStringLiteral("datatype"), dataType);
    CXMLReader reader;
    code = m_Access.sendAuthorizedRequest("getUserData", body, nullptr, &reader, 0, nullptr);
    if (code != CRegResult::eRegOK)
        return QByteArray();
    if (text(reader, "b64data").isEmpty())
        return QByteArray();
    return base64Element(reader, "b64data");
}

CRegResult::Code CRegistration::getPublicUserData(quint64 userId, const QString& pubDataSecret, quint64& pubMod,
                                                  QString& email, QString& pubUserData, QString& serverVersion,
                                                  QString& minVersion)
{
    QByteArray body = versionTag(c_ClientVersion);
    uintTag(body, QStringLiteral("userid"), userId);
    dataTag(body, QStringLiteral("pubdatasecret"), pubDataSecret);
    CXMLReader reader;
    const CRegResult::Code code =
        m_Access.sendAuthorizedRequest("getPublicUserData", body, nullptr, &reader, 0, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    // A reply about somebody else is no answer to this question.
    if (unsignedNumber(reader, "userid") != userId)
        return CRegResult::eRegOK;
    const QString modification = text(reader, "pubmod");
    const QString encoded = text(reader, "pubuserdata");
    minVersion = text(reader, "minver");
    serverVersion = text(reader, "rver");
    if (modification.isEmpty())
        return CRegResult::eRegOK;
    pubMod = modification.trimmed().toULongLong();
    email = text(reader, "email");
    if (encoded.isEmpty())
        return CRegResult::eRegOK;
    CStaticPasswordCrypter crypter(CSettings::instance()->getSettingAsString(CSetting::ProfileDataPassword));
    QByteArray plain;
    if (!crypter.decrypt(CTask::isApplicationRunning, QByteArray::fromBase64(encoded.toLatin1()), plain))
        return CRegResult::eRegDecryptFailed;
    const int zero = plain.indexOf('\0');
    if (zero >= 0)
        plain.truncate(zero);
    pubUserData = QString::fromUtf8(plain);
    return CRegResult::eRegOK;
}

CRegResult::Code CRegistration::getUserDataChangeList(const QString& changeList, QString& newChangeList)
{
    QByteArray body = versionTag(c_ClientVersion);
    dataTag(body, QStringLiteral("changelist"), changeList);
    CXMLReader reader;
    const CRegResult::Code code =
        m_Access.sendAuthorizedRequest("getUserDataChangeList", body, nullptr, &reader, 0, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    newChangeList = text(reader, "changelist");
    return CRegResult::eRegOK;
}

CRegResult::Code CRegistration::searchByPhrase(bool lookupEmail, const QString& phrase, bool askKlns,
                                               const QString& distributor, CXMLReader* reader)
{
    QByteArray body = versionTag(c_ClientVersion);
    booleanTag(body, QStringLiteral("askklns"), askKlns);
    dataTag(body, QStringLiteral("searchphrase"), phrase);
    optionalTag(body, "distributor", distributor);
    return sendAuthorizedRequest(lookupEmail ? "lookupemail" : "search", body, nullptr, reader, c_SearchTimeoutMs,
                                 nullptr);
}

QString CRegistration::recieve(const QString& distributor, const QString& media, const QString& platform,
                               int lastMessageId, CRegResult::Code& code)
{
    QByteArray body = versionTag(c_ClientVersion);
    dataTag(body, QStringLiteral("distributor"), distributor);
    optionalTag(body, "media", media);
    dataTag(body, QStringLiteral("platform"), platform);
    body += "<lastmessageid>" + QByteArray::number(lastMessageId) + "</lastmessageid><offset>0</offset>";
    QString reply;
    code = m_Access.sendAuthorizedRequest("getMessage", body, &reply, nullptr, 0, nullptr);
    if (code != CRegResult::eRegOK)
        return QString();
    if (reply.isEmpty()) {
        code = CRegResult::eRegCommsFailure;
        return QString();
    }
    return reply;
}
