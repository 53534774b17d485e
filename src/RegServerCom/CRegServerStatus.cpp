// The registration client's view of the login: the status the start-up, the
// screens and the tasks ask for, the once-off login steps of the super PIN,
// the checks and texts of the login dialog, the links into the service's
// web pages and the password hash.
//
// Status precedence: no registration (0), account not activated (1), device
// wiped out (4), user disabled (3), password wrong or login expired (2),
// installation locked under the super PIN (6), a once-off login step
// pending (7), else logged in (5). A device the server removed counts as
// a wrong password: a login is asked for. The server's orders come first: a wiped
// device or a disabled user is not asked for a password.
#include "RegServerCom/CRegServer.h"

#include "RegServerCom/CRegistration.h"
#include "app/CStartUp.h"
#include "app/CTranslations.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include <QCryptographicHash>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>

#include <openssl/crypto.h>

namespace {

constexpr int c_PendingOnceOff = CRegServer::OOL_ProtectionSettings | CRegServer::OOL_ScreenLocked |
                                 CRegServer::OOL_RegRepo | CRegServer::OOL_Backups;

QString statusSettingText(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsString(id) : QString();
}

QString queryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// ---- Status --------------------------------------------------------------------------

CRegServer::Status CRegServer::getRegistrationStatus() const
{
    if (getRegUserName().isEmpty() || getRegServerDeviceID() == 0)
        return S_NotRegistered;
    if (!isAccountActive())
        return S_NotActivated;
    if (isDeviceWipedOut())
        return S_DeviceWipedOut;
    if (isUserDisabled())
        return S_UserDisabled;
    // A device the server removed needs a login, which gives it a device
    // again.
    if (isPasswordWrong() || isLoginExpired() || isDeviceRemoved())
        return S_PasswordWrong;
    CSuperPIN* pin = CSuperPIN::exists() && !CSuperPIN::isDestroyed() ? CSuperPIN::instance() : nullptr;
    if (pin && pin->getEncryptionStatus() == CSuperPIN::ENC_Locked)
        return S_SuperPinLocked;
    if (m_OnceOffLogin.load() & c_PendingOnceOff)
        return S_OnceOffLogin;
    return S_LoggedIn;
}

bool CRegServer::hasRegistrationStatus(int s1, int s2, int s3, int s4) const
{
    const int status = getRegistrationStatus();
    return status == s1 || status == s2 || status == s3 || status == s4;
}

bool CRegServer::isLoginRequired(bool withProfile) const
{
    if (!hasRegistrationStatus(S_LoggedIn, S_UserDisabled, S_DeviceWipedOut))
        return true;
    if (!withProfile || getRegistrationStatus() != S_LoggedIn)
        return false;
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->getSettingAsBool(CSetting::RequireProfile))
        return false;
    const bool noEmail = getProfileEmail().isEmpty() && getRegEmail().isEmpty();
    return getFullName().isEmpty() || noEmail;
}

CRegServer::OnceOffLoginFlags CRegServer::getOnceOffLogin() const
{
    return OnceOffLoginFlags(m_OnceOffLogin.load());
}

void CRegServer::setOnceOffLogin(OnceOffLoginFlags flags)
{
    const int value = int(flags);
    int before = 0;
    int after = 0;
    bool scheduleRepository = false;
    {
        QMutexLocker lock(&m_StateMutex);
        before = m_OnceOffLogin.load();
        after = before;
        if (value == OOL_None) {
            // Cancel: nothing stays pending, the backups wait for no login.
            after = 0;
            m_BackupsToLoad.clear();
        } else if (value == OOL_Completed) {
            // The PIN or recovery code unlocked the installation: the
            // protection settings are opened, the key repository may run,
            // the backups are loaded by their caller.
            if (before & OOL_ProtectionSettings)
                after |= OOL_ProtectionSettingsOpened;
            scheduleRepository = (before & OOL_RegRepo) != 0;
            after &= OOL_ProtectionSettingsOpened;
        } else {
            if (value & OOL_ProtectionSettings) {
                after |= OOL_ProtectionSettings;
                after &= ~OOL_ProtectionSettingsOpened;
            }
            after |= value & (OOL_ScreenLocked | OOL_RegRepo | OOL_Backups);
        }
        m_OnceOffLogin.store(after);
    }
    if (scheduleRepository)
        scheduleRegRepoAsap();
    if (before == after)
        return;
    // These flags lock the window and bring the login dialog back.
    KL_INFO << "once-off login flags:" << before << "->" << after;
    loginStatusChanged();
    emit doRegistrationStatusChanged();
    emit onceOffLoginChanged();
}

void CRegServer::setBackupsToLoad(const QStringList& files)
{
    QMutexLocker lock(&m_StateMutex);
    m_BackupsToLoad = files;
}

QStringList CRegServer::getBackupsToLoad() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_BackupsToLoad;
}

void CRegServer::setInBackground(bool inBackground)
{
    if (m_InBackground.exchange(inBackground) != inBackground && !inBackground)
        scheduleRegServerPollerAsap(false);
}

bool CRegServer::isInBackground() const
{
    return m_InBackground.load();
}

bool CRegServer::getPreLoginDone() const
{
    return m_PreLoginDone.load();
}

bool CRegServer::getPingDone() const
{
    return m_PingDone.load();
}

int CRegServer::getUpdateAvailable() const
{
    return m_UpdateAvailable.load();
}

bool CRegServer::getVersionExpired() const
{
    return m_VersionExpired.load();
}

void CRegServer::loginStatusChanged()
{
    CStartUp* startUp = CStartUp::s_Self;
    if (!startUp)
        return;
    if (QThread::currentThread() == startUp->thread()) {
        startUp->loginStatusChanged();
        return;
    }
    // The caller relies on the services being up when this returns.
    QMetaObject::invokeMethod(
        startUp, [startUp]() { startUp->loginStatusChanged(); }, Qt::BlockingQueuedConnection);
}

void CRegServer::startBackgroundTasks()
{
    CTask::setTasksMayStart(true);
    loginStatusChanged();
}

// ---- Checks and texts ----------------------------------------------------------------

bool CRegServer::checkPassword(const QString& password, CPhrase& phrase, bool newPassword)
{
    if (password.isEmpty()) {
        phrase = CPhrase(147);
        return false;
    }
    const int least = newPassword ? 8 : 1;
    if (password.size() < least) {
        phrase = CPhrase(148, QString::number(least));
        return false;
    }
    return true;
}

bool CRegServer::isRegNameAllowed(const QString& name, CPhrase& phrase)
{
    // The choices "basic-ascii", "non-space-ascii", "printable-unicode",
    // "all-unicode", "basic-ascii-or-magic".
    const CSettings* settings = CSettings::instance();
    const long long complexity = settings ? settings->getSettingAsInt(CSetting::RegNameComplexity) : 0;
    const QVector<uint> codePoints = name.toUcs4();
    auto hex = [](uint c) { return QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0')); };
    for (const uint c : codePoints) {
        if (complexity == 0 || complexity == 4) {
            const bool basic = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '_' || c == '.' || c == '-';
            if (!basic) {
                phrase = CPhrase(71);
                return false;
            }
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            phrase = CPhrase(74, hex(c));
            return false;
        }
        if (complexity == 3)
            continue;
        if (c == ' ') {
            phrase = CPhrase(72);
            return false;
        }
        if (complexity == 1 && c > 0x7E) {
            phrase = CPhrase(73);
            return false;
        }
        if (complexity == 2 && !QChar::isPrint(c)) {
            phrase = CPhrase(75, hex(c));
            return false;
        }
        if (c == '$' || c == ';') {
            phrase = CPhrase(76);
            return false;
        }
    }
    return true;
}

bool CRegServer::verifyPassword(const QString& repeat, const QString& password, CPhrase& phrase)
{
    if (repeat.isEmpty()) {
        phrase = CPhrase(149);
        return false;
    }
    if (repeat != password) {
        phrase = CPhrase(150);
        return false;
    }
    return true;
}

bool CRegServer::checkTemporaryPassword(const QString& text, CPhrase& phrase)
{
    if (text.isEmpty()) {
        phrase = CPhrase(151);
        return false;
    }
    if (text.size() <= 3) {
        phrase = CPhrase(152);
        return false;
    }
    return true;
}

CPhrase CRegServer::translateServerStatus(CRegResult::Code code, const QString& userName, PasswordType type)
{
    using R = CRegResult;
    const bool named = !userName.isEmpty();
    switch (code) {
    case R::eRegOK:
        return CPhrase();
    case R::eRegUserNameInUse:
        return named ? CPhrase(83, userName) : CPhrase(82);
    case R::eRegUnknownUser:
        return CPhrase(84);
    case R::eRegPasswordIncorrect:
        return CPhrase(type == PT_TemporaryPassword ? 54 : type == PT_SuperPin ? 56 : 53);
    case R::eRegActivationCodeIncorrect:
        return CPhrase(85);
    case R::eRegDeviceExists:
        return CPhrase(88);
    case R::eRegEmailInUse:
        return CPhrase(89);
    case R::eRegRegistrationCancelled:
        return CPhrase(95);
    case R::eRegDeviceNotFound:
        return CPhrase(96);
    case R::eRegVersionExpired:
        return CPhrase(107);
    case R::eRegNoActiveDevices:
        return CPhrase(97);
    case R::eRegUserOnOtherServer:
        return named ? CPhrase(99, userName) : CPhrase(98);
    case R::eRegUserDeactivated:
        return CPhrase(101);
    case R::eRegDeviceDeactivated:
        return CPhrase(102);
    case R::eRegUserReset:
        return CPhrase(103);
    case R::eRegDeviceReset:
        return CPhrase(106);
    case R::eRegClientNotPermitted:
        return CPhrase(100);
    case R::eRegInvalidMessage:
        return CPhrase(104);
    case R::eRegClientVersionIncorrect:
        return CPhrase(105);
    case R::eRegUnknownOrigin:
        return CPhrase(139);
    case R::eRegReservedCharacters:
        return CPhrase(140);
    case R::eRegUserDeleted:
        return CPhrase(141);
    case R::eRegLoginExpired:
        return CPhrase(155);
    case R::eRegEmailOnForeignServer:
        return CPhrase(90);
    case R::eRegTooManyFailedLogins:
        return CPhrase(92);
    case R::eRegRegistrationLimit:
        return CPhrase(93);
    case R::eRegSuperPinRequired:
        return CPhrase(58);
    case R::eRegEmailInvalid:
        return CPhrase(23);
    case R::eRegLoginUnknownStatus:
        return CPhrase(108);
    case R::eRegPasswordChangeRequired:
        return CPhrase(109);
    case R::eRegNotConfirmed:
        return CPhrase(110);
    case R::eRegLockedFailedLogins:
        return CPhrase(111);
    case R::eRegLockedExplicitly:
        return CPhrase(112);
    case R::eRegNotActivated:
        return CPhrase(113);
    case R::eRegServerError:
        return CPhrase(79);
    case R::eRegKeyImportFailed:
        return CPhrase(115);
    case R::eRegEncryptFailed:
        return CPhrase(116);
    case R::eRegDecryptFailed:
        return CPhrase(117);
    case R::eRegReplyNotEncryptable:
        return CPhrase(118);
    case R::eRegInvalidReply:
        return CPhrase(78);
    case R::eRegDeviceRemoved:
        return CPhrase(121);
    case R::eRegServerUnknown:
        return CPhrase(120);
    case R::eRegSelectUserByEmail:
        return named ? CPhrase(123, userName) : CPhrase(124);
    case R::eRegAccessDenied:
        return CPhrase(129);
    case R::eRegNotSupported:
        return CPhrase(128);
    case R::eRegHostAuthFailed:
        return CPhrase(126);
    case R::eRegNoBanner:
        return CPhrase(127);
    case R::eRegEmailAmbiguous:
        return CPhrase(125);
    case R::eRegUnknownRegServer:
        return CPhrase(134);
    case R::eRegAuthenticationUnverified:
        return CPhrase(135);
    case R::eRegKeyRepositoryDisabled:
        return CPhrase(136);
    case R::eRegKeyRepositoryError:
        return CPhrase(137);
    case R::eRegCommsFailure:
        return CPhrase(119);
    case R::eRegSpaceNotActive:
        return CPhrase(130);
    case R::eRegInternalError:
        return CPhrase(131);
    case R::eRegForeignServerNotAuthorized:
        return CPhrase(132);
    case R::eRegNoPublicKey:
        return CPhrase(133);
    case R::eRegConnectFailed:
        return CPhrase(114);
    default:
        return CPhrase(144, QString::number(int(code)));
    }
}

CRegResult::Code CRegServer::handleRegServerStatus(CRegResult::Code code, const QString& userName, CPhrase& phrase,
                                                   bool save, PasswordType type)
{
    phrase = translateServerStatus(code, userName, type);
    // The orders a failed request carries for this account's login.
    bool changed = false;
    switch (code) {
    case CRegResult::eRegLoginExpired:
        if (!isLoginExpired()) {
            setLoginExpired(true);
            changed = true;
        }
        break;
    case CRegResult::eRegPasswordIncorrect:
        if (type == PT_Password && !getRegUserName().isEmpty() && getRegServerDeviceID() != 0 &&
            !isPasswordWrong()) {
            setPasswordWrong(true);
            changed = true;
        }
        break;
    case CRegResult::eRegUserDeactivated:
        if (!isUserDisabled()) {
            setUserDisabled(true);
            changed = true;
        }
        break;
    case CRegResult::eRegDeviceRemoved:
        // The account goes on elsewhere: this device takes in and sends
        // nothing more and asks for a login, which makes it a device again.
        // Nothing local is deleted.
        if (!getRegUserName().isEmpty() && getRegServerDeviceID() != 0 && !isDeviceRemoved()) {
            KL_CRITICAL << "The registration server removed this device" << getRegServerDeviceID()
                        << "from the account: nothing is taken in or sent until the next login";
            setDeviceRemoved(true);
            changed = true;
        }
        break;
    default:
        break;
    }
    if (changed) {
        gatesChanged();
        if (save && getRegistrationID() != 0 && !saveRegistrationData(false))
            KL_CRITICAL << "Unable to save the login flags";
        emit doRegistrationStatusChanged();
        if (code == CRegResult::eRegDeviceRemoved)
            loginStatusChanged();
    }
    return code;
}

CRegResult::Code CRegServer::handleSuperPinError(int reason, CRegResult::Code code, CPhrase& phrase, bool save)
{
    switch (reason) {
    case CSuperPIN::R_Ok:
        phrase.clear();
        return CRegResult::eRegOK;
    case CSuperPIN::R_WrongPassword:
        phrase = CPhrase(53);
        return CRegResult::eRegPasswordIncorrect;
    case CSuperPIN::R_WrongSuperPin:
        phrase = CPhrase(56);
        return CRegResult::eRegPasswordIncorrect;
    case CSuperPIN::R_WrongRecoveryCode:
        phrase = CPhrase(57);
        return CRegResult::eRegPasswordIncorrect;
    case CSuperPIN::R_WrongPin:
        phrase = CPhrase(55);
        return CRegResult::eRegPasswordIncorrect;
    case CSuperPIN::R_PinWait:
        // The page says how long: the wait is the same for every caller.
        phrase = CPhrase(258, QString::number(qMax(1, CSuperPIN::instance()->pinRetryWait())));
        return CRegResult::eRegPasswordIncorrect;
    case CSuperPIN::R_SuperPinRequired:
        phrase = CPhrase(58);
        return CRegResult::eRegSuperPinRequired;
    case CSuperPIN::R_ServerError:
        if (code != CRegResult::eRegOK)
            return handleRegServerStatus(code, QString(), phrase, save, PT_SuperPin);
        phrase = CPhrase(79);
        return CRegResult::eRegServerError;
    default:
        if (code != CRegResult::eRegOK)
            return handleRegServerStatus(code, QString(), phrase, save, PT_SuperPin);
        phrase = CPhrase(131);
        return CRegResult::eRegInternalError;
    }
}

QString CRegServer::getGotoUrl(GotoUrl page, int width, int height, QString registrationServer,
                               QString distributor, QString cookie) const
{
    if (registrationServer.isEmpty())
        registrationServer = getRegServerName();
    if (distributor.isEmpty())
        distributor = getDistributor();
    if (cookie.isEmpty())
        cookie = getExtCookie();

    CTransferUrl redirector;
    if (registrationServer != getRegServerName()) {
        for (CRegServerData server : getRegServerList()) {
            if (server.getRegServerName() == registrationServer) {
                redirector = settingsAppliedUrl(server.getRedirectorUrl());
                break;
            }
        }
    }
    if (!redirector.isValid())
        redirector = getRedirectorUrl();
    QString base = redirector.isValid() ? redirector.toString() : QString();
    if (base.isEmpty()) {
        CSettings* settings = CSettings::instance();
        base = settings ? settings->getDistributorData().m_RedirectorUrl : QString();
    }
    QString platform;
    if (CSettings* settings = CSettings::instance())
        platform = settings->getPlatform(nullptr, nullptr);

    QString url = QStringLiteral("%1?lang=%2&distr=%3&platf=%4")
                      .arg(base, queryValue(CTranslations::instance()->currentAppLanguageCode()), queryValue(distributor),
                           queryValue(platform));
    if (const quint64 device = getRegServerDeviceID())
        url += QStringLiteral("&dev=%1").arg(device);
    if (width != 0 && height != 0)
        url += QStringLiteral("&size=%1x%2").arg(width).arg(height);
    if (!cookie.isEmpty())
        url += QStringLiteral("&cookie=%1").arg(queryValue(cookie));
    switch (page) {
    case GU_Login:
        url += QStringLiteral("&page=login");
        break;
    case GU_Registration:
        url += QStringLiteral("&page=register");
        break;
    case GU_LostPassword:
        url += QStringLiteral("&page=lostpassword");
        break;
    case GU_ProviderInfo:
        url += QStringLiteral("&page=providerinfo");
        break;
    case GU_Privacy:
        url += QStringLiteral("&page=privacy");
        break;
    case GU_Help:
        url += QStringLiteral("&page=help");
        break;
    case GU_Recovery:
        url += QStringLiteral("&p=recovery&u=") +
               QString::fromLatin1(getRegUserName().toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                      QByteArray::OmitTrailingEquals));
        break;
    }
    return url;
}

QString CRegServer::getMD6Hash(const QString& password, bool* isSuperPin) const
{
    if (isSuperPin)
        *isSuperPin = false;
    // Only the super-PIN test trims: a password is hashed as typed, so that
    // every device makes the one hash the server keeps.
    if (password.trimmed().size() > 53 && CSuperPIN::exists() && !CSuperPIN::isDestroyed()) {
        const QString hash = CSuperPIN::instance()->getServerSuperPinHash(password, QString(), nullptr);
        if (!hash.isEmpty()) {
            if (isSuperPin)
                *isSuperPin = true;
            return hash;
        }
    }
    const QByteArray salted = password.toUtf8() + statusSettingText(CSetting::PasswordHashSalt).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(salted, QCryptographicHash::Md5).toHex());
}

bool CRegServer::checkLoginNameAndPassword(const QString& name, const QString& password) const
{
    auto sameName = [&name](const QString& stored) {
        return !stored.isEmpty() && name.compare(stored, Qt::CaseInsensitive) == 0;
    };
    const bool nameMatches = sameName(getRegUserName()) || sameName(getLoginName());
    const QByteArray stored = getLocalUserPasswordMD5().toLatin1();
    const QByteArray given = getMD6Hash(password).toLatin1();
    // Both sides are hashed again so that the comparison takes the same time
    // whatever the lengths and wherever the texts differ.
    const QByteArray a = QCryptographicHash::hash(stored, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    const bool passwordMatches = CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
    return nameMatches && !stored.isEmpty() && passwordMatches;
}

CKeyAES CRegServer::sharedSecretFor(const QString& password)
{
    return CKeyAES::fromSha256(password, statusSettingText(CSetting::SharedSecretText));
}

void CRegServer::setAndSavePasswordWrong(bool wrong, const QString& text)
{
    if (isPasswordWrong() == wrong)
        return;
    if (wrong)
        setPasswordWrong(true, text);
    else {
        setPasswordWrong(false, text);
        setLoginExpired(false);
    }
    if (getRegistrationID() != 0 && !saveRegistrationData(false))
        KL_CRITICAL << "Unable to save the password-wrong flag";
    loginStatusChanged();
    emit doRegistrationStatusChanged();
}
