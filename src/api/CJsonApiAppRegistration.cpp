// Another program (an "app") registers itself as a device of a user's
// account on the registration server through this client, checks that
// registration later and removes it again. The client keeps nothing: the
// app holds its device id and shadow key and sends them back.
//
// Each request tries a password or a shadow key against the server, so
// they need a login, and their failures count against the remote address
// like failed logins: after a run of them the address gets error 51 for a
// while without any server call. Neither passwords nor their hashes nor
// reply bodies are logged.
#include "api/CJsonApi.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CRegistrationData.h"
#include "cryptography/dude/CDBVXPGCacheEntry.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <memory>

namespace {

QString appRegistrationText(const COptional<QString>& value)
{
    return value ? *value : QString();
}

// The record of an app device for the commands that act on it; never
// saved.
std::unique_ptr<CRegistrationData> appRegistrationRecord(quint64 deviceId, const QString& shadowKey,
                                                         const QString& regServerName)
{
    auto record = std::make_unique<CRegistrationData>();
    // "?" matches no password hash: the shadow key alone authorises.
    record->setLocalUserPasswordMD5(QStringLiteral("?"));
    record->setRegServerDeviceID(deviceId);
    record->setShadowKey(shadowKey);
    record->setRegServerName(regServerName);
    if (CSettings* settings = CSettings::instance())
        record->setDistributor(settings->getDistributorCode());
    return record;
}

// The app device is known to this client when it holds its private key.
bool appRegistrationHasDeviceKey(quint64 deviceId, const QString& regServerName)
{
    return CDBVXPGCacheEntry::getMaxEntryByDevice(QStringLiteral("%1::%2").arg(deviceId).arg(regServerName))
        .isPrivateKey();
}

} // namespace

QVariant CJsonApi::readAppDevice(quint64& deviceId, QString& shadowKey, QString& username)
{
    const QString device = appRegistrationText(getStringParameter(QStringLiteral("deviceid")));
    shadowKey = appRegistrationText(getStringParameter(QStringLiteral("shadowkey")));
    username = appRegistrationText(getStringParameter(QStringLiteral("username")));
    if (username.isEmpty())
        username = QStringLiteral("?");
    if (device.isEmpty())
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("deviceid")));
    if (shadowKey.isEmpty())
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("shadowkey")));
    bool ok = false;
    deviceId = device.toULongLong(&ok);
    if (!ok || deviceId == 0)
        return jsonError(InvalidParameter, tr("Invalid Parameter: '%1'").arg(QStringLiteral("deviceid")));
    return refuseLockedOutLogin();
}

QVariant CJsonApi::registerApp()
{
    const char* const names[] = {"app", "uuid", "username", "password", "distributorcode"};
    QStringList values;
    for (const char* name : names) {
        values.append(appRegistrationText(getStringParameter(QString::fromLatin1(name))));
        if (values.last().isEmpty())
            return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QString::fromLatin1(name)));
    }
    const QString& app = values.at(0);
    const QString& uuid = values.at(1);
    QString username = values.at(2);
    const QString& password = values.at(3);
    const QString& distributor = values.at(4);
    const QVariant refused = refuseLockedOutLogin();
    if (refused.isValid())
        return refused;
    CRegServer* account = sRegServer();
    CSettings* settings = CSettings::instance();
    if (!account || !settings)
        return jsonError(InternalError, QString());

    const QString passwordHash = account->getMD6Hash(password);
    // One app installation maps to one device name for a user, and the name
    // tells the server nothing of the user or the installation.
    const QString deviceName = app + QLatin1Char('~') + account->getMD6Hash(username + uuid);
    const QString regServerName = account->getRegServerName();
    CRegistration registration(regServerName);
    CPhrase phrase;
    int status = 0;
    QString deviceId;
    QString shadowKey;
    for (bool firstTry = true;; firstTry = false) {
        CXMLReader reply;
        const CRegResult::Code result = registration.tryConnect(
            QString(), username, passwordHash, QString(), QString(), deviceName, distributor, distributor,
            settings->getHardwareID(), settings->getPlatform(nullptr, nullptr), true, QString(), reply);
        if (result != CRegResult::eRegOK) {
            if (result == CRegResult::eRegPasswordIncorrect)
                countLoginOutcome(false);
            return regResultToVariant(result, CRegServer::translateServerStatus(result, username, CRegServer::PT_Password),
                                      InvalidParameter);
        }
        status = CRegistration::getIntValueFromXML(&reply, "status", 0);
        if (status == 0) {
            deviceId = reply.getStringValue(QStringLiteral("deviceid"), QString()).trimmed();
            shadowKey = reply.getStringValue(QStringLiteral("shadowkey"), QString()).trimmed();
            break;
        }
        // A user known only by an e-mail address: the one account of that
        // address, once. Several accounts leave the phrase that says so.
        const bool unknown = status == CRegResult::eRegUnknownUser || status == CRegResult::eRegSelectUserByEmail;
        if (unknown && firstTry && settings->getSettingAsBool(CSetting::AllowEmailLogin)) {
            const QString altName = findAltName(username, phrase);
            if (!altName.isEmpty()) {
                username = altName;
                continue;
            }
        }
        break;
    }

    QVariantMap answer = boolToVariant(true);
    answer.insert(QStringLiteral("result_message"), phrase.isEmpty() ? QString() : phrase.toString());
    if (status == 0) {
        const std::unique_ptr<CRegistrationData> record =
            appRegistrationRecord(deviceId.toULongLong(), shadowKey, regServerName);
        QString activationKey;
        quint64 capability = 0;
        QString package;
        QString recovery;
        registration.isActivatedbyLink(activationKey, capability, package, recovery, record.get());
        answer.insert(QStringLiteral("registered"), true);
        answer.insert(QStringLiteral("deviceid"), deviceId);
        answer.insert(QStringLiteral("shadowkey"), shadowKey);
        return answer;
    }
    const bool badPassword = status == CRegResult::eRegPasswordIncorrect;
    const bool badUser = status == CRegResult::eRegUnknownUser || status == CRegResult::eRegUserDeactivated ||
                         status == CRegResult::eRegReservedCharacters || status == CRegResult::eRegUserDeleted ||
                         status == CRegResult::eRegSelectUserByEmail;
    if (badPassword || badUser)
        countLoginOutcome(false);
    answer.insert(QStringLiteral("registered"), false);
    answer.insert(QStringLiteral("bad_app"), false);
    answer.insert(QStringLiteral("bad_distributor"), false);
    answer.insert(QStringLiteral("duplicate_registration"), status == CRegResult::eRegRegistrationLimit);
    answer.insert(QStringLiteral("bad_passwd"), badPassword);
    answer.insert(QStringLiteral("bad_user"), badUser);
    return answer;
}

QVariant CJsonApi::verifyAppRegisteration()
{
    quint64 deviceId = 0;
    QString shadowKey;
    QString username;
    const QVariant refused = readAppDevice(deviceId, shadowKey, username);
    if (refused.isValid())
        return refused;
    CRegServer* account = sRegServer();
    if (!account)
        return jsonError(InternalError, QString());
    const QString regServerName = account->getRegServerName();
    QVariantMap answer = boolToVariant(true);
    if (!appRegistrationHasDeviceKey(deviceId, regServerName)) {
        answer.insert(QStringLiteral("result_message"), tr("Private key for device not found"));
        answer.insert(QStringLiteral("passwordok"), true);
        answer.insert(QStringLiteral("duplicate_registration"), false);
        answer.insert(QStringLiteral("registered"), false);
        return answer;
    }
    const std::unique_ptr<CRegistrationData> record = appRegistrationRecord(deviceId, shadowKey, regServerName);
    CRegistration registration(regServerName);
    CRegResult::Code code = CRegResult::eRegOK;
    const QString text = registration.getinfo(code, record.get());
    const CPhrase phrase = CRegServer::translateServerStatus(code, username, CRegServer::PT_Password);
    bool passwordOk = true;
    bool duplicate = false;
    bool registered = false;
    if (code == CRegResult::eRegOK) {
        CXMLReader reader;
        if (!reader.loadInXMLByString(text)) {
            KL_CRITICAL << "Could not parse XML " << text.size();
            return jsonError(InternalError, QStringLiteral("Could not parse XML "));
        }
        registered = true;
    } else if (code == CRegResult::eRegRegistrationLimit) {
        duplicate = true;
    } else if (code == CRegResult::eRegPasswordIncorrect) {
        passwordOk = false;
        countLoginOutcome(false);
    } else if (code != CRegResult::eRegAccessDenied && text.isEmpty()) {
        KL_CRITICAL << "Cannot get registration info" << int(code);
        return regResultToVariant(code, phrase, InternalError);
    }
    answer.insert(QStringLiteral("result_message"), phrase.toString());
    answer.insert(QStringLiteral("passwordok"), passwordOk);
    answer.insert(QStringLiteral("duplicate_registration"), duplicate);
    answer.insert(QStringLiteral("registered"), registered);
    return answer;
}

QVariant CJsonApi::deregisterApp()
{
    quint64 deviceId = 0;
    QString shadowKey;
    QString username;
    const QVariant refused = readAppDevice(deviceId, shadowKey, username);
    if (refused.isValid())
        return refused;
    CRegServer* account = sRegServer();
    if (!account)
        return jsonError(InternalError, QString());
    const QString regServerName = account->getRegServerName();
    if (!appRegistrationHasDeviceKey(deviceId, regServerName))
        return boolToVariant(true);
    const std::unique_ptr<CRegistrationData> record = appRegistrationRecord(deviceId, shadowKey, regServerName);
    CRegistration registration(regServerName);
    const CRegResult::Code result = registration.removeDevice(record.get());
    if (result == CRegResult::eRegOK)
        return boolToVariant(true);
    if (result == CRegResult::eRegPasswordIncorrect)
        countLoginOutcome(false);
    return regResultToVariant(result, CRegServer::translateServerStatus(result, username, CRegServer::PT_Password),
                              InvalidParameter);
}
