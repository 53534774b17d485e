// The login of a web page or a local tool to the registration server (with
// the password, a temporary password or an external authentication), the
// logout of a web session, and the login information from which the web GUI
// decides what to show. A successful login opens the "api" session that
// every request needing a login checks.
//
// A login is a password check against the registration server; so that it
// cannot be used to try passwords in bulk, a run of failures from one
// address locks that address out for a while before any server call, and
// the sessions a client without cookie gets are limited per address.
#include "api/CJsonApi.h"

#include "RegServerCom/CRegServer.h"
#include "api/CLoginThrottle.h"
#include "api/CWebSocketServer.h"
#include "api/CWebSessions.h"
#include "app/CTranslations.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceStatistics.h"
#include "core/CUserManager.h"
#include "core/CUserProfile.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "misc/CStringHelper.h"
#include "platform/http/CHttpServerRequest.h"
#include "transfer/CNetworkSettings.h"

#include <QCoreApplication>
#include <QThread>

namespace {

QString jsonApiLoginString(const COptional<QString>& value)
{
    return value ? *value : QString();
}

// The browser's language for the texts of the answers, in the modes where
// a browser is the only user interface.
void jsonApiLoginFollowBrowserLanguage(const QStringList& languages)
{
    CSettings* settings = CSettings::instance();
    if (!settings || !(settings->isDaemon() || settings->isWebGuiClient()))
        return;
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    if (CTranslations* translations = CTranslations::instance())
        translations->updateTranslations(languages);
}

} // namespace

QVariant CJsonApi::refuseLockedOutLogin()
{
    const QString address = m_Request ? m_Request->remoteAddress() : QString();
    if (!CLoginThrottle::instance().isLockedOut(address))
        return QVariant();
    KL_WARNING << "Login refused: too many failed logins from" << address;
    return jsonError(InvalidLogin, tr("Too many failed logins. Please try again later."));
}

void CJsonApi::countLoginOutcome(bool succeeded)
{
    const QString address = m_Request ? m_Request->remoteAddress() : QString();
    if (succeeded)
        CLoginThrottle::instance().recordSuccess(address);
    else
        CLoginThrottle::instance().recordFailure(address);
}

void CJsonApi::ensureLoginSession()
{
    const QMap<QByteArray, QByteArray> cookies = CWebSessions::parseCookieString(requestHeader(QByteArrayLiteral("cookie")));
    if (cookies.contains(CWebSessions::kSessionCookie))
        return;
    // Each attempt without cookie makes a session; an address keeps only
    // its newest ones.
    if (CWebSessions* sessions = CWebSessions::instance())
        sessions->dropOldestSessions(m_Request ? m_Request->remoteAddress() : QString(), QStringLiteral("none"),
                                     c_MaxAnonymousSessions - 1);
    createSession(QStringLiteral("none"), CWebSessions::kSessionCookie);
}

bool CJsonApi::openAuthenticatedSession()
{
    if (!createSession(QStringLiteral("api"), CWebSessions::kSessionCookie))
        return false;
    setSessionValue(CWebSessions::AccessProtectionSettings, true);
    return true;
}

void CJsonApi::endPreviousAccountsSessions(const QString& previousUser)
{
    CRegServer* account = CKernel::sRegServer();
    if (previousUser.isEmpty() || !account || account->getRegUserName().compare(previousUser, Qt::CaseInsensitive) == 0)
        return;
    // The sessions of the account that was logged in here would reach the
    // new one's data.
    if (CWebSessions* sessions = CWebSessions::instance()) {
        KL_INFO << "Another account logged in: the sessions of the previous one end";
        sessions->dropAllSessions();
    }
}

QVariant CJsonApi::login()
{
    if (CNetworkSettings* network = CNetworkSettings::instance())
        network->askAgainForMissingCredentials();
    return loginImpl(PasswordLogin);
}

QVariant CJsonApi::loginImpl(LoginType type)
{
    const QString username = jsonApiLoginString(getStringParameter(QStringLiteral("username")));
    const QString password = jsonApiLoginString(getStringParameter(QStringLiteral("password")));
    const COptional<QString> tempPassword = getStringParameter(QStringLiteral("tempPassword"));
    const QString pin = jsonApiLoginString(getStringParameter(QStringLiteral("pin")));
    ensureLoginSession();

    if ((type == TempPasswordLogin) != bool(tempPassword))
        return jsonError(MissingParameter, tr("Invalid Parameter: '%1'").arg(QStringLiteral("tempPassword")));
    if (username.isEmpty() || (password.isEmpty() && pin.isEmpty()))
        return jsonError(InvalidParameter, QString());
    const QVariant refused = refuseLockedOutLogin();
    if (refused.isValid())
        return refused;

    CRegServer* account = CKernel::sRegServer();
    if (!account)
        return jsonError(InternalError, QString());
    CPhrase phrase;
    QString text;
    const QString previousUser = account->getRegUserName();
    const CRegResult::Code result = account->login(username, password, pin, tempPassword ? *tempPassword : QString(),
                                                   text, phrase, nullptr);
    const bool loggedIn = result == CRegResult::eRegOK || result == CRegResult::eRegDeviceExists;
    countLoginOutcome(loggedIn);
    if (!loggedIn)
        return regResultToVariant(result, phrase, InvalidParameter);
    endPreviousAccountsSessions(previousUser);

    unsigned long long capability = 0;
    QString package;
    const CRegResult::Code activated = account->checkIfRegistrationActivated(phrase, capability, package);
    if (activated != CRegResult::eRegOK)
        return regResultToVariant(activated, phrase,
                                  activated == CRegResult::eRegNotActivated ? RegistrationNotActivated : InvalidLogin);

    CSettings* settings = CSettings::instance();
    const bool encryptLocally = settings && settings->getSettingAsBool(CSetting::AllowLocalEncryption) &&
                                settings->isWebportalAgent() && account->getSecureDataLen() == 0;

    if (account->isLoginRequired(false) || account->isUserDisabled() || account->isDeviceWipedOut()) {
        KL_CRITICAL << "CRegServer::Status" << int(account->getRegistrationStatus());
        return jsonError(InvalidLogin, account->isUserDisabled() ? CPhrase(101).toString() : tr("Failed to login"));
    }

    CSuperPIN* superPin = CSuperPIN::instance();
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    QString secret = password;
    if (superPin->initServerSuperPackage(secret, QString(), true, reason, code, capability, package) < 2)
        KL_CRITICAL << "Unable to load super PIN / determine status:" << int(reason) << code;
    superPin->setTempPassPhrase(CKeyAES::fromByteArray(password.toUtf8()));

    if (encryptLocally) {
        const COptional<bool> confirm = getParameter<bool>(QStringLiteral("requireSuperPinConfirm"));
        if (!isSuperPinActive(true) && confirm && *confirm)
            return jsonError(SuperPinConfirmationRequired, QString());
        if (!superPin->encryptLocalInstallation(CKeyAES::fromString(password), QString(), true, reason, code)) {
            const CRegResult::Code failed = account->handleSuperPinError(int(reason), CRegResult::Code(code), phrase, false);
            return regResultToVariant(failed, phrase, UnknownError);
        }
    }

    if (!openAuthenticatedSession())
        return jsonError(InternalError, tr("Failed to create session"));
    return getLoginInformationImpl(true);
}

QVariant CJsonApi::tempPasswordLogin()
{
    const QString password = jsonApiLoginString(getStringParameter(QStringLiteral("password")));
    const QString verify = jsonApiLoginString(getStringParameter(QStringLiteral("verifyPassword")));
    const QString tempPassword = jsonApiLoginString(getStringParameter(QStringLiteral("tempPassword")));
    if (CNetworkSettings* network = CNetworkSettings::instance())
        network->askAgainForMissingCredentials();
    CPhrase phrase;
    if (!CRegServer::checkPassword(password, phrase, true) || !CRegServer::checkTemporaryPassword(tempPassword, phrase) ||
        !CRegServer::verifyPassword(verify, password, phrase))
        return jsonError(InvalidParameter, phrase.toString());

    CRegServer* account = CKernel::sRegServer();
    if (account && !account->isLoginRequired(false) && validateSession(QStringLiteral("api"), true)) {
        // A logged-in session changes the password; the old one is tried
        // against the server like a login.
        const QVariant refused = refuseLockedOutLogin();
        if (refused.isValid())
            return refused;
        const CRegResult::Code result = account->sendChangePassword(tempPassword, password, phrase);
        countLoginOutcome(result == CRegResult::eRegOK);
        if (result == CRegResult::eRegOK)
            return getLoginInformationImpl(true);
        return regResultToVariant(result, phrase, UnknownError);
    }
    return loginImpl(TempPasswordLogin);
}

QVariant CJsonApi::performExternalAuthentication()
{
    m_ExternalLoginUrl = jsonApiLoginString(getStringParameter(QStringLiteral("loginUrl")));
    const auto text = [this](const char* name) {
        return jsonApiLoginString(getStringParameter(QString::fromLatin1(name)));
    };
    const QString regServer = text("regServer");
    const QString distCode = text("distCode");
    const QString authToken = text("authToken");
    const QString authCookie = text("authCookie");
    QString userSecret = text("userSecret");
    const QString altUserSecret = text("altUserSecret");
    const CUserProfile profile(text("fullName"), text("eMail"), text("phone"), text("mobile"), text("miscellaneous"));

    const QVariant refused = refuseLockedOutLogin();
    if (refused.isValid())
        return refused;
    CRegServer* account = CKernel::sRegServer();
    if (!account)
        return jsonError(InternalError, QString());
    QString redirectUrl;
    CPhrase phrase;
    const QString previousUser = account->getRegUserName();
    const CRegResult::Code result =
        account->authenticate(regServer, distCode, authCookie, authToken, userSecret, altUserSecret, redirectUrl, phrase);
    countLoginOutcome(result == CRegResult::eRegOK);
    if (result != CRegResult::eRegOK) {
        QVariantMap reply = regResultToVariant(result, phrase, InvalidParameter);
        if (!redirectUrl.isEmpty())
            reply.insert(QStringLiteral("redirectUrl"), redirectUrl);
        return reply;
    }
    endPreviousAccountsSessions(previousUser);
    if (!account->saveProfileData(profile))
        KL_CRITICAL << "[Error]" << "Failed to save profile data!";
    jsonApiLoginFollowBrowserLanguage(getBrowserLanguages());

    CSuperPIN* superPin = CSuperPIN::instance();
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    const QString secret = userSecret;
    if (superPin->initServerSuperPackage(userSecret, QString(), true, reason, code, 0, QString()) < 2)
        KL_CRITICAL << "Unable to load super PIN / determine status:" << int(reason) << code;
    superPin->setTempPassPhrase(CKeyAES::fromByteArray(secret.toUtf8()));

    if (!openAuthenticatedSession())
        return jsonError(InternalError, tr("Failed to create session"));
    return getLoginInformationImpl(true);
}

QVariant CJsonApi::getLoginInformation()
{
    return getLoginInformationImpl(false);
}

QVariant CJsonApi::getLoginInformationImpl(bool justLoggedIn)
{
    jsonApiLoginFollowBrowserLanguage(getBrowserLanguages());
    CRegServer* account = CKernel::sRegServer();
    int status = account ? int(account->getRegistrationStatus()) : int(CRegServer::S_NotRegistered);
    // A pending activation is asked again, but not on every call: the page
    // polls this and each check is a request to the registration server.
    if (account && status == CRegServer::S_NotActivated && CLoginThrottle::instance().mayCheckActivation()) {
        CPhrase phrase;
        unsigned long long capability = 0;
        QString package;
        account->checkIfRegistrationActivated(phrase, capability, package);
        status = int(account->getRegistrationStatus());
    }
    bool loginRequired = false;
    if (!justLoggedIn) {
        if (!account || status == CRegServer::S_PasswordWrong || account->isLoginRequired(false))
            loginRequired = true;
        else
            loginRequired = !validateSession(QStringLiteral("api"), true) && !hasValidAuthorizationHeader();
    }
    return loginInfoToVariant(status, loginRequired);
}

QVariantMap CJsonApi::loginInfoToVariant(int status, bool isLoginRequired)
{
    QVariantMap info;
    info.insert(QStringLiteral("isLoginRequired"), isLoginRequired);
    CSettings* settings = CSettings::instance();
    const auto setting = [settings](CSetting::ID id) {
        return settings ? settings->getSettingAsString(id) : QString();
    };
    if (!isLoginRequired) {
        CRegServer* account = CKernel::sRegServer();
        const QString displayName = account ? account->getDisplayName(false) : QString();
        if (!displayName.isEmpty()) {
            info.insert(QStringLiteral("username"), displayName);
            info.insert(QStringLiteral("initials"), CStringHelper::computeUserInitials(displayName));
        }
        CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
        info.insert(QStringLiteral("address"), addressToVariant(users ? users->getSelf() : CUserAddress()));
        if (CSpaceManager* spaces = CKernel::isSpaceManagerInitialized() ? CKernel::sSpaceManager() : nullptr) {
            const CSpaceStatistics statistics = spaces->getStatisticsForMyCloudServer();
            if (statistics.has(CSpaceStatistics::DepotDiskUsed))
                info.insert(QStringLiteral("DepotUsed"), statistics.get<quint64>(CSpaceStatistics::DepotDiskUsed, 0));
            if (statistics.has(CSpaceStatistics::DepotDiskLimit))
                info.insert(QStringLiteral("DepotLimit"), statistics.get<quint64>(CSpaceStatistics::DepotDiskLimit, 0));
        }
        const bool superPinActive = isSuperPinActive(true);
        CSuperPIN* superPin = CSuperPIN::instance();
        info.insert(QStringLiteral("superPinActivated"), superPinActive);
        info.insert(QStringLiteral("superPinExportRequired"), superPinActive && superPin->getSuperPinExported() == 0);
        if (settings && settings->getSettingAsBool(CSetting::AllowLocalEncryption)) {
            const CSuperPIN::EncryptionStatus encryption = superPin->getEncryptionStatus();
            info.insert(QStringLiteral("localEncryptionEnabled"), encryption != CSuperPIN::ENC_Off);
        }
        info.insert(QStringLiteral("accessProtectionSettings"), getSessionValue(CWebSessions::AccessProtectionSettings));
    }
    CRegServer* current = CKernel::sRegServer();
    if (status == CRegServer::S_NotActivated) {
        info.insert(QStringLiteral("reason"), QStringLiteral("notActivated"));
    } else if (status == CRegServer::S_PasswordWrong && current && current->isInstallationCopied()) {
        info.insert(QStringLiteral("reason"), QStringLiteral("installationCopied"));
        info.insert(QStringLiteral("message"), CPhrase(260).toString());
    } else if (status == CRegServer::S_PasswordWrong && current && current->isDeviceRemoved()) {
        info.insert(QStringLiteral("reason"), QStringLiteral("deviceRemoved"));
        info.insert(QStringLiteral("message"), CPhrase(121).toString());
    } else if (status == CRegServer::S_PasswordWrong) {
        info.insert(QStringLiteral("reason"), QStringLiteral("wrongPassword"));
    }
    info.insert(QStringLiteral("apiUrl"), QStringLiteral("/"));
    if (!m_ExternalLoginUrl.isEmpty())
        info.insert(QStringLiteral("loginUrl"), m_ExternalLoginUrl);
    const QString registerUrl = setting(CSetting::HttpApiExternalRegisterUrl);
    if (!registerUrl.isEmpty())
        info.insert(QStringLiteral("registerUrl"), registerUrl);
    const QString header = setting(CSetting::WebguiHeader);
    if (!header.isEmpty())
        info.insert(QStringLiteral("header"), header);
    QString footer = setting(CSetting::WebguiFooter);
    if (footer.isEmpty())
        footer = setting(CSetting::WebguiBannerUrl);
    if (!footer.isEmpty())
        info.insert(QStringLiteral("footer"), footer);
    const QString inboxHeader = setting(CSetting::InboxHeader);
    if (!inboxHeader.isEmpty())
        info.insert(QStringLiteral("inboxHeader"), inboxHeader);
    const QString inboxFooter = setting(CSetting::InboxFooter);
    if (!inboxFooter.isEmpty())
        info.insert(QStringLiteral("inboxFooter"), inboxFooter);
    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    if (users && users->iAmInboxUser())
        info.insert(QStringLiteral("enableInbox"), true);
    if (isLocalRequest())
        info.insert(QStringLiteral("isLocal"), true);
    info.insert(QStringLiteral("isWebApi"), m_ApiType == WebApi);
    info.insert(QStringLiteral("canMountFileSystem"), settings && settings->canMountFileSystem());
    info.insert(QStringLiteral("websocketUrl"), QStringLiteral(":%1").arg(CWebSocketServer::getPort()));
    return info;
}

bool CJsonApi::isSuperPinActive(bool askServer)
{
    switch (CSuperPIN::instance()->getSuperPinStatus()) {
    case CSuperPIN::ENC_Off:
        return false;
    case CSuperPIN::ENC_Locked:
    case CSuperPIN::ENC_Unlocked:
        return true;
    default:
        break;
    }
    if (!askServer)
        return false;
    CRegServer* account = CKernel::sRegServer();
    if (!account)
        return false;
    QString text;
    CPhrase phrase;
    return account->testForSuperPin(account->getRegUserName(), text, phrase, nullptr) == CRegResult::eRegSuperPinRequired;
}

QVariant CJsonApi::logout()
{
    const COptional<bool> account = getBoolParameter(QStringLiteral("account"));
    if (!account || !*account)
        return boolToVariant(invalidateCurrentSession());
    // The run keeps the account's data open until it ends, so another
    // account can log in only after a start without a login: the web page
    // needs this as much as the shell extension's "quitApplication".
    KL_INFO << "The account logs out of this program, which then ends";
    if (CRegServer* regServer = CKernel::sRegServer())
        regServer->logout();
    invalidateCurrentSession();
    if (CWebSessions* sessions = CWebSessions::instance())
        sessions->dropAllSessions();
    quitSoon();
    return boolToVariant(true);
}
