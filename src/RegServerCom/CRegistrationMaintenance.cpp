// The commands that keep an account and its device in order: key-repository
// parcels, the renewed login, activation, e-mail and password changes, the
// temporary password, the super PIN and the capability bits, and the removal
// of this device.
#include "RegServerCom/CRegistration.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CRegistrationReplies.h"
#include "app/CTranslations.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

using namespace RegistrationReplies;

namespace {

const int c_MaintenanceTimeoutMs = 5000;

// "<enduser>", the client version, the optional user name and distributor,
// as the two requests before login write them.
QByteArray userBeforeLogin(const QString& userName, const QString& distributor)
{
    QByteArray body = "<enduser>";
    body += CRegistration::versionTag(c_ClientVersion);
    optionalTag(body, "username", userName);
    optionalTag(body, "distributor", distributor);
    return body;
}

} // namespace

CRegResult::Code CRegistration::getParcels(const QByteArray& parcelList, CXMLReader* reader)
{
    QByteArray body = versionTag(c_ClientVersion) + parcelList;
    return sendAuthorizedRequest("getparcels", body, nullptr, reader, c_MaintenanceTimeoutMs, nullptr);
}

CRegResult::Code CRegistration::setParcels(const QByteArray& parcelList, CXMLReader* reader)
{
    QByteArray body = versionTag(c_ClientVersion) + parcelList;
    return sendAuthorizedRequest("setparcels", body, nullptr, reader, c_MaintenanceTimeoutMs, nullptr);
}

CRegResult::Code CRegistration::relogin(CXMLReader* reader)
{
    QByteArray body = versionTag(c_ClientVersion);
    return sendAuthorizedRequest("relogin", body, nullptr, reader, c_MaintenanceTimeoutMs, nullptr);
}

CRegResult::Code CRegistration::removeDevice(CRegistrationData* data)
{
    QByteArray body = versionTag(c_ClientVersion);
    return sendAuthorizedRequestIntResult("remove", body, 0, data);
}

CRegResult::Code CRegistration::getActivationMail()
{
    QByteArray body = versionTag(c_ClientVersion);
    return sendAuthorizedRequestIntResult("getactivation", body, c_MaintenanceTimeoutMs, nullptr);
}

CRegResult::Code CRegistration::changeEmail(const QString& email)
{
    QByteArray body = versionTag(c_ClientVersion);
    dataTag(body, QStringLiteral("email"), email);
    return sendAuthorizedRequestIntResult("changeEmail", body, c_MaintenanceTimeoutMs, nullptr);
}

CRegResult::Code CRegistration::isActivatedbyLink(QString& shadowKey, quint64& capability, QString& superPinPackage,
                                                  QString& recoveryData, CRegistrationData* data)
{
    CLoginData* account = data ? static_cast<CLoginData*>(data) : static_cast<CLoginData*>(CKernel::sRegServer());
    const quint64 deviceId = account->getRegServerDeviceID();
    QByteArray body = versionTag(c_ClientVersion);
    CSuperPIN* pin = CSuperPIN::instance();
    if (pin && pin->getEncryptionStatus() > 1) {
        const CRegResult::Code tagged = m_Access.getPublicAsTagByDeviceID(deviceId, body, true);
        if (tagged != CRegResult::eRegOK)
            return tagged;
    }
    CXMLReader reader;
    quint64 result = 0;
    const CRegResult::Code code =
        sendAuthorizedRequest("isActivated", body, &result, &reader, c_MaintenanceTimeoutMs, data);
    if (code != CRegResult::eRegOK)
        return code;
    shadowKey = reader.getValueDefNull(QStringLiteral("shadowkey"));
    capability = unsignedNumber(reader, "capability");
    superPinPackage = reader.getValueDefNull(QStringLiteral("superpinpackage"));
    recoveryData = reader.getValueDefNull(QStringLiteral("recoverydata"));
    return result == 1 ? CRegResult::eRegNotActivated : CRegResult::eRegOK;
}

CRegResult::Code CRegistration::changePasswordByTmpPassword(const QString& userName, const QString& newMd5Password,
                                                            const QString& newPassword, const QString& tmpPassword,
                                                            QString& shadowKey)
{
    QByteArray body = "<enduser>";
    dataTag(body, QStringLiteral("username"), userName);
    dataTag(body, QStringLiteral("newmd5password"), newMd5Password);
    dataTag(body, QStringLiteral("newpassword"), newPassword);
    dataTag(body, QStringLiteral("tmppassword"), tmpPassword);
    body += versionTag(c_ClientVersion);
    body += "</enduser>";
    dataTag(body, QStringLiteral("testsuperpin"), QStringLiteral("true"));
    CXMLReader reader;
    quint64 dropped = 0;
    const CRegResult::Code code =
        sendAuthorizedRequest("setpasswordbytmp", body, &dropped, &reader, c_MaintenanceTimeoutMs, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    shadowKey = reader.getValueDefNull(QStringLiteral("shadowkey"));
    return CRegResult::eRegOK;
}

CRegResult::Code CRegistration::changePassword(const QString& newMd5Password, const QString& newPassword,
                                               QString& shadowKey, quint64& capability, QString& superPinPackage,
                                               CRegistrationData* data)
{
    QByteArray body = "<enduser>";
    dataTag(body, QStringLiteral("newmd5password"), newMd5Password);
    dataTag(body, QStringLiteral("newpassword"), newPassword);
    body += versionTag(c_ClientVersion);
    body += "</enduser>";
    dataTag(body, QStringLiteral("superpinpackage"), superPinPackage);
    CXMLReader reader;
    quint64 dropped = 0;
    const CRegResult::Code code =
        sendAuthorizedRequest("setpassword", body, &dropped, &reader, c_MaintenanceTimeoutMs, data);
    if (code != CRegResult::eRegOK)
        return code;
    shadowKey = reader.getValueDefNull(QStringLiteral("shadowkey"));
    capability = unsignedNumber(reader, "capability");
    superPinPackage = reader.getValueDefNull(QStringLiteral("superpinpackage"));
    return CRegResult::eRegOK;
}

CRegResult::Code CRegistration::queryCapability(const QString& action, quint64 capabilityBits, quint64* capability,
                                                quint64* serverCapability)
{
    QByteArray body = versionTag(c_ClientVersion);
    dataTag(body, QStringLiteral("action"), action);
    uintTag(body, QStringLiteral("capability"), capabilityBits);
    CXMLReader reader;
    const CRegResult::Code code =
        sendAuthorizedRequest("querycapability", body, nullptr, &reader, c_MaintenanceTimeoutMs, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    const QString bits = text(reader, "capability");
    if (bits.isEmpty()) {
        KL_CRITICAL << "ERROR in XML. Expected <capability>-value is missing: " << logged(reader);
        return CRegResult::eRegCommsFailure;
    }
    if (capability)
        *capability = bits.trimmed().toULongLong();
    if (serverCapability)
        *serverCapability = unsignedNumber(reader, "servercap");
    return CRegResult::eRegOK;
}

CRegResult::Code CRegistration::superpinexchange(const QString& hash, QString& package, quint64& capability,
                                                 QString& recoveryData, CRegistrationData* data)
{
    QByteArray body = versionTag(c_ClientVersion);
    dataTag(body, QStringLiteral("hash"), hash);
    dataTag(body, QStringLiteral("package"), package);
    CXMLReader reader;
    const CRegResult::Code code =
        sendAuthorizedRequest("superpinexchange", body, nullptr, &reader, c_MaintenanceTimeoutMs, data);
    if (code != CRegResult::eRegOK)
        return code;
    capability = unsignedNumber(reader, "capability");
    package = text(reader, "package");
    recoveryData = reader.getValueDefNull(QStringLiteral("recoverydata"));
    return CRegResult::eRegOK;
}

CRegResult::Code CRegistration::sendPassword(const QString& userName, const QString& distributor, QString& url,
                                             QString& serverName)
{
    QByteArray body = userBeforeLogin(userName, distributor);
    dataTag(body, QStringLiteral("clientdist"), CSettings::instance()->getDistributorCode());
    dataTag(body, QStringLiteral("language"), CTranslations::instance()->currentAppLanguageCode());
    body += "</enduser>";
    dataTag(body, QStringLiteral("testsuperpin"), QStringLiteral("true"));
    return sendRequest("sendPasswd", body, url, serverName, c_MaintenanceTimeoutMs);
}

CRegResult::Code CRegistration::testSuperPin(const QString& userName, const QString& distributor, QString& url,
                                             QString& serverName)
{
    QByteArray body = userBeforeLogin(userName, distributor);
    body += "</enduser>";
    return sendRequest("testsuperpin", body, url, serverName, c_MaintenanceTimeoutMs);
}

CRegResult::Code CRegistration::sendRequest(const char* command, const QByteArray& body, QString& url,
                                            QString& serverName, int timeoutMs)
{
    CXMLReader reader;
    const CRegResult::Code code = m_Access.sendRequest(command, body, nullptr, &reader, timeoutMs);
    if (code != CRegResult::eRegOK)
        return code;
    qint64 value = 0;
    bool ok = false;
    if (!readNumber(&reader, "intresult", value, ok)) {
        KL_CRITICAL << "ERROR in XML. Expected <intresult>-value is missing: " << logged(reader);
        return CRegResult::eRegCommsFailure;
    }
    // A garbled number is no success.
    if (!ok) {
        KL_CRITICAL << "Error in Reg Server response" << logged(reader);
        return CRegResult::eRegInvalidReply;
    }
    if (value >= 0)
        return CRegResult::eRegOK;
    url = text(reader, "url");
    serverName = text(reader, "servername");
    return static_cast<CRegResult::Code>(static_cast<qint32>(value));
}
