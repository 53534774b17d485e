// Before the login proper: the pre-login that tells the client which
// registration server and distributor it works with and which client
// settings apply, the check of a stored account's server, and the login
// through the external authentication service's pages. The commands and
// what is kept are written down in docs/protocols/registration-service.md
// ("The client's flows").
#include "RegServerCom/CRegServer.h"

#include "IniFile/CIniFile.h"
#include "RegServerCom/CRegistration.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"

namespace {

// The service's page hands the user secrets as URL-safe Base64 of 32 bytes.
bool userSecretFrom(const QString& text, CKeyAES& secret)
{
    const QByteArray bytes = QByteArray::fromBase64(text.trimmed().toLatin1(),
                                                    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (bytes.size() != 32)
        return false;
    secret = CKeyAES::fromByteArray(bytes);
    return true;
}

} // namespace

// ---- Pre-login ---------------------------------------------------------------------------------

bool CRegServer::preLogin(const QString& distributorCode, bool& changed, QString& url, CPhrase& phrase)
{
    changed = false;
    url.clear();
    phrase.clear();
    QString distributor = distributorCode.trimmed();
    if (distributor.isEmpty())
        distributor = getDistributor();
    // A server may name another one as responsible for the distributor:
    // that one is asked once, never a chain.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CRegistration registration(static_cast<CRegistrationData*>(this));
        QString replyDistributor = distributor;
        QString settings;
        QString serverName;
        QByteArray list;
        const CRegResult::Code code = registration.getPreLoginSettings(replyDistributor, settings, serverName, list, url);
        if (code == CRegResult::eRegUserOnOtherServer && attempt == 0 && !serverName.isEmpty() &&
            serverName != getRegServerName()) {
            // The list must hold the server named, or there is no address
            // to ask it at.
            if (list.isEmpty() || !newRegServerList(list, serverName, QStringLiteral("prelogin"))) {
                phrase = CPhrase(64, serverName);
                return false;
            }
            KL_INFO << "Pre-login continues at" << serverName;
            setRegServerName(serverName);
            continue;
        }
        if (code != CRegResult::eRegOK) {
            phrase = translateServerStatus(code, QString(), PT_Password);
            return false;
        }
        if (!list.isEmpty() && !newRegServerList(list, getRegServerName(), QStringLiteral("prelogin")))
            KL_WARNING << "Server list of the pre-login not taken";
        if (!replyDistributor.isEmpty())
            setDistributor(replyDistributor);
        processPreLoginSettings(changed, settings, true);
        initPreLoginRegData();
        if (getRegistrationID() != 0 && !saveRegistrationData(true))
            KL_CRITICAL << "Unable to save the pre-login data";
        m_PreLoginDone.store(true);
        return true;
    }
    phrase = translateServerStatus(CRegResult::eRegUserOnOtherServer, QString(), PT_Password);
    return false;
}

bool CRegServer::processPreLoginSettings(bool& changed, const QString& settings, bool store)
{
    changed = settings != getPreLoginSettings();
    if (store)
        setPreLoginSettings(settings);
    if (settings.isEmpty())
        return true;
    CIniFile ini(settings.toUtf8(), CPath(), false, false);
    const QList<CIniValue> values = ini.getValueList(QString());
    // The settings decide, value by value, what a pre-login may set; the
    // protected ones (the password salt among them) refuse it.
    if (CSettings* current = CSettings::instance())
        current->setFromIniValues(values, CSetting::PreLoginSettings);
    return true;
}

bool CRegServer::checkRegServer(const QString& name, CPhrase& phrase) const
{
    const QString server = name.isEmpty() ? getRegServerName() : name;
    if (!server.isEmpty() && hasRegServer(server))
        return true;
    phrase = CPhrase(64, server);
    return false;
}

void CRegServer::preLoginDataChanged()
{
    m_PreLoginDone.store(false);
}

// ---- Login through the external authentication service -------------------------------------

CRegResult::Code CRegServer::authenticate(QString registrationServer, QString distributor, const QString& cookie,
                                          const QString& token, const QString& userSecret,
                                          const QString& altUserSecret, QString& url, CPhrase& phrase)
{
    phrase.clear();
    url.clear();
    registrationServer = registrationServer.trimmed();
    distributor = distributor.trimmed();
    if (registrationServer.isEmpty())
        registrationServer = getRegServerName();
    if (distributor.isEmpty())
        distributor = getDistributor();
    if (!checkRegServer(registrationServer, phrase))
        return CRegResult::eRegUnknownRegServer;
    CKeyAES secret;
    CKeyAES altSecret;
    if (token.isEmpty() || !userSecretFrom(userSecret, secret) ||
        (!altUserSecret.isEmpty() && !userSecretFrom(altUserSecret, altSecret))) {
        phrase = translateServerStatus(CRegResult::eRegAuthenticationUnverified, QString(), PT_Password);
        return CRegResult::eRegAuthenticationUnverified;
    }
    if (registrationServer != getRegServerName())
        setRegServerName(registrationServer);

    CRegistration registration(static_cast<CRegistrationData*>(this));
    QString userName;
    QString hash;
    QString shadowKey;
    const CRegResult::Code code =
        registration.authenticate(token, distributor, 0, userName, hash, shadowKey, url);
    if (code != CRegResult::eRegOK || userName.isEmpty() || hash.isEmpty()) {
        const CRegResult::Code failed = code != CRegResult::eRegOK ? code : CRegResult::eRegInvalidReply;
        phrase = translateServerStatus(failed, QString(), PT_Password);
        return failed;
    }
    const CRegResult::Code connected = connectAccount(userName, hash, &secret, PT_Password, url, phrase, nullptr);
    if (connected != CRegResult::eRegOK && connected != CRegResult::eRegDeviceExists)
        return connected;
    beginTransaction();
    setUseAuthService(true);
    setExtCookie(cookie);
    if (!altSecret.isEmpty())
        setAltUserSecret(altSecret);
    commitTransaction();
    if (!saveRegistrationData(false)) {
        phrase = CPhrase(69);
        return CRegResult::eRegInternalError;
    }
    return CRegResult::eRegOK;
}
