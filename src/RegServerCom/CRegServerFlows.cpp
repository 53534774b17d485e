// The account flows of the login dialog and the settings pages: login,
// registration, activation, temporary passwords, the super-PIN test, the
// e-mail address and the password. Each runs on the caller's thread and
// waits for the server; what the server hands out for the account (the
// account part of connect and register, the device part) is stored in the
// account record and saved. The order of the commands is written down in
// docs/protocols/registration-service.md ("The client's flows").
#include "RegServerCom/CRegServer.h"

#include "IniFile/CIniFileSettings.h"
#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegistration.h"
#include "app/CTranslations.h"
#include "core/CUserProfile.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/DUDE.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"

#include <QCryptographicHash>
#include <QDomElement>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

namespace {

// The user names of the several accounts of an e-mail address (-1011).
QStringList userList(CXMLReader& reader)
{
    QStringList names;
    QDomDocument document = reader.getDocument();
    const QDomNodeList users = document.elementsByTagName(QStringLiteral("user"));
    for (int i = 0; i < users.size(); ++i) {
        const QString name = users.at(i).toElement().firstChildElement(QStringLiteral("username")).text();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// The "status" channel of connect and register: the transport's failure, or
// the number the server put there (a reply without one is no answer).
CRegResult::Code statusOf(CRegResult::Code transport, CXMLReader& reader)
{
    if (transport != CRegResult::eRegOK)
        return transport;
    bool found = false;
    const QString text = reader.getStringValue(QStringLiteral("status"), QString(), &found);
    if (!found || text.trimmed().isEmpty())
        return CRegResult::eRegCommsFailure;
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok ? CRegResult::Code(number) : CRegResult::eRegInvalidReply;
}

QString ownDistributorCode()
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getDistributorCode() : QString();
}

const QString c_IdentityKey = QStringLiteral("Installation/hardware-id");
// Beside the identity: where it was made, so that a copy of the home (the
// settings and the data folder) on another machine or in another folder
// knows it is not the installation that made it.
const QString c_PlaceKey = QStringLiteral("Installation/hardware-place");

// This machine (its machine id) and the data folder, as a digest: nothing
// of either is written in the clear.
QString installationPlace(const QString& dataFolder)
{
    return QString::fromLatin1(QCryptographicHash::hash(QSysInfo::machineUniqueId() + '\n' + dataFolder.toUtf8(),
                                                        QCryptographicHash::Sha256)
                                   .toHex());
}

QString installationPlace()
{
    CSettings* settings = CSettings::instance();
    return installationPlace(settings ? settings->getDataPath().absolutePathAndName() : QString());
}

// The settings file's identity was made for another place: the home was
// copied. An identity kept from before places were recorded is not (its
// place is taken as this one).
bool identityMadeElsewhere(CIniFileSettings& saved)
{
    const QString stored = saved.readVariantValue(c_IdentityKey, QString()).toString().trimmed();
    const QString place = saved.readVariantValue(c_PlaceKey, QString()).toString().trimmed();
    return !QUuid::fromString(stored).isNull() && !place.isEmpty() && place != installationPlace();
}

// The identity of this installation, made once and kept in its settings
// file: the server reuses a device by its name, so two machines of one host
// name would otherwise be one device, each replacing the other's keys.
// Empty (the server then goes by the name) where no settings file is kept.
// One the file cannot keep is kept for the run, so that the logins of a run
// stay one device, and written once the file can be; a start that never
// can makes another (a new device at its login), and says so in the log.
// One made on another machine or for another data folder (a copied home)
// is replaced by a new one: the copy is a device of its own at its login.
QString hardwareID()
{
    static QMutex mutex;
    static QString s_Unkept;
    QMutexLocker lock(&mutex);
    CSettings* settings = CSettings::instance();
    CIniFileSettings* saved = settings ? settings->saved() : nullptr;
    if (!saved || saved->file().isEmpty())
        return QString();
    const QString place = installationPlace();
    if (s_Unkept.isEmpty()) {
        const QString stored = saved->readVariantValue(c_IdentityKey, QString()).toString().trimmed();
        const QString storedPlace = saved->readVariantValue(c_PlaceKey, QString()).toString().trimmed();
        if (!QUuid::fromString(stored).isNull() && storedPlace == place)
            return stored;
        if (!QUuid::fromString(stored).isNull() && storedPlace.isEmpty()) {
            saved->writeVariantValue(c_PlaceKey, place);
            saved->sync();
            return stored;
        }
        if (!QUuid::fromString(stored).isNull())
            KL_WARNING << "this installation's identity was made on another machine or for another data folder "
                          "(a copied home): it takes a new one, and its next login makes it a device of its own";
    }
    const QString id = s_Unkept.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : s_Unkept;
    saved->writeVariantValue(c_IdentityKey, id);
    saved->writeVariantValue(c_PlaceKey, place);
    saved->sync();
    if (saved->fileHoldsText(id)) {
        s_Unkept.clear();
    } else if (s_Unkept.isEmpty()) {
        s_Unkept = id;
        KL_WARNING << "the settings file" << saved->file()
                   << "cannot be written: this installation's identity is kept for this run only; a start that "
                      "cannot write it either makes a new device at the registration service with its login";
    }
    return id;
}

} // namespace

// ---- Login ---------------------------------------------------------------------------

CRegResult::Code CRegServer::login(QString userName, QString password, const QString& pin,
                                   QString temporaryPassword, QString& url, CPhrase& phrase, QStringList* users)
{
    phrase.clear();
    userName = userName.trimmed();
    if (userName.isEmpty()) {
        phrase = CPhrase(40);
        return CRegResult::eRegUnknownUser;
    }
    // Without a password the super PIN (or its recovery code) stands in for
    // it: the server knows the super PIN's hash. The shared secret cannot be
    // derived from it; the one stored for this user stays.
    if (password.isEmpty() && !pin.isEmpty() && temporaryPassword.isEmpty()) {
        bool superPin = false;
        const QString hash = getMD6Hash(pin, &superPin);
        if (!superPin) {
            phrase = translateServerStatus(CRegResult::eRegPasswordIncorrect, userName, PT_SuperPin);
            return CRegResult::eRegPasswordIncorrect;
        }
        return connectAccount(userName, hash, nullptr, PT_SuperPin, url, phrase, users);
    }
    if (!checkPassword(password, phrase, !temporaryPassword.isEmpty()))
        return CRegResult::eRegPasswordIncorrect;

    bool superPin = false;
    const QString hash = getMD6Hash(password, &superPin);
    // A temporary password first makes the typed password the account's.
    if (!temporaryPassword.isEmpty()) {
        CRegistration registration(static_cast<CRegistrationData*>(this));
        QString shadowKey;
        const CRegResult::Code changed =
            registration.changePasswordByTmpPassword(userName, hash, QString(), temporaryPassword, shadowKey);
        if (changed != CRegResult::eRegOK) {
            handleRegServerStatus(changed, userName, phrase, false,
                                  changed == CRegResult::eRegPasswordIncorrect ? PT_TemporaryPassword : PT_Password);
            return changed;
        }
    }
    const CKeyAES secret = sharedSecretFor(password);
    return connectAccount(userName, hash, superPin ? nullptr : &secret, superPin ? PT_SuperPin : PT_Password, url,
                          phrase, users);
}

CRegResult::Code CRegServer::connectAccount(const QString& userName, const QString& hash, const CKeyAES* secret,
                                            PasswordType type, QString& url, CPhrase& phrase, QStringList* users)
{
    CRegistration registration(static_cast<CRegistrationData*>(this));
    QString deviceName;
    QString platform;
    CSettings::DevCat category = CSettings::DevCat();
    getLocalDeviceDetails(category, deviceName, platform);
    CXMLReader reply;
    const CRegResult::Code transport =
        registration.tryConnect(QString(), userName, hash, QString(), QString(), deviceName, getDistributor(),
                                ownDistributorCode(), hardwareID(), platform, false, QString(), reply);
    CRegResult::Code code = statusOf(transport, reply);
    if (code != CRegResult::eRegOK && code != CRegResult::eRegDeviceExists) {
        if (code == CRegResult::eRegSelectUserByEmail && users)
            *users = userList(reply);
        url = reply.isLoaded() ? reply.getStringValue(QStringLiteral("url"), QString()) : QString();
        // A mistyped password is the attempt's fault, not the stored one's:
        // whoever is logged in on this device stays so, and anyone who can
        // reach the login cannot end their sessions by guessing.
        if (code == CRegResult::eRegPasswordIncorrect)
            phrase = translateServerStatus(code, userName, type);
        else
            handleRegServerStatus(code, userName, phrase, false, type);
        return code;
    }
    CRegResult::Code refusal = CRegResult::eRegInternalError;
    if (!takeAccount(reply, hash, secret, phrase, &refusal))
        return refusal;
    // An activated account registers this device's keys with the server so
    // that other users can reach it.
    if (isAccountActive()) {
        unsigned long long capability = 0;
        QString activationUrl;
        CPhrase activationPhrase;
        const CRegResult::Code activated = checkIfRegistrationActivated(activationPhrase, capability, activationUrl);
        if (activated != CRegResult::eRegOK)
            KL_WARNING << "Device keys not registered after login:" << int(activated);
    }
    loginDone();
    return code;
}

bool CRegServer::takeAccount(CXMLReader& reply, const QString& hash, const CKeyAES* secret, CPhrase& phrase,
                             CRegResult::Code* refusal)
{
    auto text = [&reply](const char* name) { return reply.getStringValue(QLatin1String(name), QString()); };
    const QString userName = text("username");
    const quint64 deviceID = reply.getULongLongValue(QStringLiteral("deviceid"), 0);
    if (userName.isEmpty() || deviceID == 0) {
        phrase = CPhrase(78);
        return false;
    }
    // Another user's login. While this run holds the Spaces of the account
    // it started with, they would stay listed and served to the new one:
    // refused, until the program is started again after a logout. Else the
    // new user's own registration row, when this device kept one, so that
    // her Spaces (stored under that row) stay hers; else a new row.
    if (getRegUserName().compare(userName, Qt::CaseInsensitive) != 0) {
        if (!openedAccount().isEmpty() && openedAccount().compare(userName, Qt::CaseInsensitive) != 0) {
            KL_WARNING << "Login of another account refused: this run holds the data of the account it started with";
            phrase = CPhrase(259, userName);
            if (refusal)
                *refusal = CRegResult::eRegAccessDenied;
            return false;
        }
        if (!takeStoredAccount(userName, phrase)) {
            if (refusal)
                *refusal = CRegResult::eRegInternalError;
            return false;
        }
    }
    if (deviceID != getRegServerDeviceID())
        forgetMessagePosition();
    // A copy's first login makes it a device of its own: the key pair it
    // was copied with is the original device's, and stays the original's
    // alone (the new device makes its own when it first needs one).
    const QString copiedDeviceKey = isInstallationCopied() && getRegServerDeviceID() != 0 &&
                                            getRegServerDeviceID() != deviceID
                                        ? QStringLiteral("%1::%2").arg(getRegServerDeviceID()).arg(getRegServerName())
                                        : QString();
    beginTransaction();
    setRegUserName(userName);
    setRegServerUserID(reply.getULongLongValue(QStringLiteral("userid"), 0));
    setRegServerDeviceID(deviceID);
    setShadowKey(text("shadowkey"));
    setRegEmail(text("email"));
    setAccountActive(reply.getULongLongValue(QStringLiteral("activated"), 0) != 0);
    setAuthenticationCode(text("code"));
    if (!text("distributor").isEmpty())
        setDistributor(text("distributor"));
    if (!text("regservername").isEmpty())
        setRegServerName(text("regservername"));
    setPubDataSecret(text("pubdatasecret"));
    setPubModCount(reply.getULongLongValue(QStringLiteral("pubmod"), 0));
    setLocalUserPasswordMD5(hash);
    if (secret)
        setUserSharedSecret(*secret);
    setPasswordWrong(false);
    setLoginExpired(false);
    setUserDisabled(false);
    setDeviceWipedOut(false);
    setDeviceRemoved(false);
    setInstallationCopied(false);
    setDefaultToLogin(true);
    commitTransaction();
    emit passwordChanged();
    if (!text("clientsettings").isEmpty())
        setClientSettings(text("clientsettings"));
    gatesChanged();
    if (!saveRegistrationData(true)) {
        phrase = CPhrase(69);
        return false;
    }
    if (!copiedDeviceKey.isEmpty() && !DUDE().deleteKey(copiedDeviceKey))
        KL_CRITICAL << "The copied key pair of the original device could not be removed";
    CDBAPI api;
    api.setCurrentLogin(getRegistrationID());
    return true;
}

void CRegServer::loginDone()
{
    m_PreLoginDone.store(true);
    emit doRegistrationChanged();
    emit doRegistrationStatusChanged();
    loginStatusChanged();
    // The server list may have changed while this device was logged out:
    // it is renewed once after every login.
    scheduleRebalanceAsap();
}

// ---- Registration and activation ----------------------------------------------------

CRegResult::Code CRegServer::registerUser(QString userName, QString password, QString email, QString canvass,
                                          QString& url, CPhrase& phrase)
{
    phrase.clear();
    userName = userName.trimmed();
    email = email.trimmed();
    if (userName.isEmpty()) {
        phrase = CPhrase(40);
        return CRegResult::eRegReservedCharacters;
    }
    if (!checkPassword(password, phrase, true))
        return CRegResult::eRegPasswordIncorrect;
    if (email.isEmpty()) {
        phrase = CPhrase(22);
        return CRegResult::eRegEmailInUse;
    }
    // A new account is another user: not while this run holds the data of
    // the account it started with (see takeAccount).
    if (!openedAccount().isEmpty()) {
        phrase = CPhrase(259, userName);
        return CRegResult::eRegAccessDenied;
    }
    CRegistration registration(static_cast<CRegistrationData*>(this));
    const QString hash = getMD6Hash(password);
    QString deviceName;
    QString platform;
    CSettings::DevCat category = CSettings::DevCat();
    getLocalDeviceDetails(category, deviceName, platform);
    CXMLReader reply;
    const CRegResult::Code transport = registration.tryRegistration(
        deviceName, getDistributor(), userName, hash, QString(), email, false, CTranslations::instance()->currentAppLanguageCode(),
        getRegistrationSession(), ownDistributorCode(), hardwareID(), platform, canvass, 0, reply);
    const CRegResult::Code code = statusOf(transport, reply);
    if (code != CRegResult::eRegOK) {
        url = reply.isLoaded() ? reply.getStringValue(QStringLiteral("url"), QString()) : QString();
        phrase = translateServerStatus(code, code == CRegResult::eRegUserNameInUse ? userName : QString(),
                                       PT_Password);
        return code;
    }
    const CKeyAES secret = sharedSecretFor(password);
    CRegResult::Code refusal = CRegResult::eRegInternalError;
    if (!takeAccount(reply, hash, &secret, phrase, &refusal))
        return refusal;
    loginDone();
    return code;
}

CRegResult::Code CRegServer::checkIfRegistrationActivated(CPhrase& phrase, unsigned long long& capability,
                                                          QString& url)
{
    Q_UNUSED(url)
    phrase.clear();
    CRegistration registration(static_cast<CRegistrationData*>(this));
    QString shadowKey;
    QString package;
    QString recoveryData;
    quint64 bits = 0;
    const CRegResult::Code code = registration.isActivatedbyLink(shadowKey, bits, package, recoveryData, this);
    if (code != CRegResult::eRegOK) {
        handleRegServerStatus(code, QString(), phrase, true, PT_Password);
        return code;
    }
    capability = bits;
    const bool wasActive = isAccountActive();
    if (!shadowKey.isEmpty())
        setShadowKey(shadowKey);
    setAccountActive(true);
    if (!saveRegistrationData(false)) {
        phrase = CPhrase(68);
        return CRegResult::eRegInternalError;
    }
    if (!wasActive)
        loginDone();
    return CRegResult::eRegOK;
}

bool CRegServer::requestActivationEmail(CRegResult::Code* code)
{
    CRegistration registration(static_cast<CRegistrationData*>(this));
    const CRegResult::Code result = registration.getActivationMail();
    if (code)
        *code = result;
    return result == CRegResult::eRegOK;
}

// ---- Before login: temporary password and super-PIN test -----------------------------

CRegResult::Code CRegServer::requestTemporarPassword(QString userName, QString& url, CPhrase& phrase,
                                                     QStringList* users)
{
    phrase.clear();
    userName = userName.trimmed();
    if (userName.isEmpty()) {
        phrase = CPhrase(40);
        return CRegResult::eRegUnknownUser;
    }
    CRegistration registration(static_cast<CRegistrationData*>(this));
    QString serverName;
    const CRegResult::Code code = registration.sendPassword(userName, getDistributor(), url, serverName);
    if (code == CRegResult::eRegSelectUserByEmail && users)
        *users = usersOfEmail(userName);
    if (code != CRegResult::eRegOK)
        phrase = translateServerStatus(code, code == CRegResult::eRegSelectUserByEmail ? userName : QString(),
                                       PT_Password);
    return code;
}

CRegResult::Code CRegServer::testForSuperPin(QString userName, QString& url, CPhrase& phrase, QStringList* users)
{
    phrase.clear();
    userName = userName.trimmed();
    CRegistration registration(static_cast<CRegistrationData*>(this));
    QString serverName;
    const CRegResult::Code code = registration.testSuperPin(userName, getDistributor(), url, serverName);
    if (code == CRegResult::eRegSelectUserByEmail && users)
        *users = usersOfEmail(userName);
    if (code != CRegResult::eRegOK && code != CRegResult::eRegNotSupported)
        phrase = translateServerStatus(code, code == CRegResult::eRegSelectUserByEmail ? userName : QString(),
                                       PT_Password);
    return code;
}

QStringList CRegServer::usersOfEmail(const QString& phrase)
{
    // The account's e-mail address names several users: the server lists
    // them with a look-up of the address.
    CRegistration registration(static_cast<CRegistrationData*>(this));
    CXMLReader reader;
    if (registration.searchByPhrase(true, phrase, false, getDistributor(), &reader) != CRegResult::eRegOK)
        return QStringList();
    return userList(reader);
}

// ---- E-mail address and password -----------------------------------------------------

CRegResult::Code CRegServer::sendNewEmail(QString email, QString userName, CPhrase& phrase)
{
    Q_UNUSED(userName)
    phrase.clear();
    email = email.trimmed();
    if (email.isEmpty()) {
        phrase = CPhrase(22);
        return CRegResult::eRegEmailInUse;
    }
    QString confirmed;
    getRegEmail(&confirmed);
    if (email.compare(confirmed, Qt::CaseInsensitive) == 0)
        return CRegResult::eRegOK;
    static const QRegularExpression pattern(QStringLiteral("^.+@.+\\..+$"));
    if (!pattern.match(email).hasMatch()) {
        phrase = CPhrase(23);
        return CRegResult::eRegServerError;
    }
    CRegistration registration(static_cast<CRegistrationData*>(this));
    const CRegResult::Code code = registration.changeEmail(email);
    if (code == CRegResult::eRegOK) {
        // A confirmation e-mail went out: the address waits for it.
        setNewUserEmail(email);
    } else if (code == CRegResult::eRegUserNameInUse) {
        // Changed at once.
        setRegEmail(email);
        emit doRegistrationChanged();
    } else {
        phrase = translateServerStatus(code, QString(), PT_Password);
        return code;
    }
    if (getRegistrationID() != 0 && !saveRegistrationData(false))
        KL_CRITICAL << "Unable to save the new e-mail address";
    return code;
}

CRegResult::Code CRegServer::sendChangePassword(const QString& oldPassword, const QString& newPassword,
                                                CPhrase& phrase)
{
    phrase.clear();
    if (!checkPassword(newPassword, phrase, true))
        return CRegResult::eRegPasswordIncorrect;
    if (getMD6Hash(oldPassword) != getLocalUserPasswordMD5()) {
        phrase = CPhrase(53);
        return CRegResult::eRegPasswordIncorrect;
    }
    CRegistration registration(static_cast<CRegistrationData*>(this));
    const QString hash = getMD6Hash(newPassword);
    QString shadowKey;
    quint64 capability = 0;
    QString package;
    const CRegResult::Code code =
        registration.changePassword(hash, QString(), shadowKey, capability, package, this);
    if (code != CRegResult::eRegOK) {
        handleRegServerStatus(code, QString(), phrase, false, PT_Password);
        return code;
    }
    beginTransaction();
    setLocalUserPasswordMD5(hash);
    setUserSharedSecret(sharedSecretFor(newPassword));
    if (!shadowKey.isEmpty())
        setShadowKey(shadowKey);
    setSecretChanged(true);
    commitTransaction();
    emit passwordChanged();
    if (!saveRegistrationData(false)) {
        phrase = CPhrase(68);
        return CRegResult::eRegInternalError;
    }
    return CRegResult::eRegOK;
}

void CRegServer::logout()
{
    beginTransaction();
    setLocalUserPasswordMD5(QString());
    setShadowKey(QString());
    setPasswordWrong(true);
    commitTransaction();
    if (getRegistrationID() != 0 && !saveRegistrationData(false))
        KL_CRITICAL << "Unable to save the logout";
    emit doRegistrationStatusChanged();
}

// ---- Start after login -----------------------------------------------------------------

bool CRegServer::updatePreLoginSettings()
{
    CRegistration registration(static_cast<CRegistrationData*>(this));
    QString distributor = getDistributor();
    QString clientSettings;
    QString serverName;
    QByteArray serverList;
    QString url;
    const CRegResult::Code code =
        registration.getPreLoginSettings(distributor, clientSettings, serverName, serverList, url);
    if (code != CRegResult::eRegOK) {
        KL_WARNING << "Pre-login for the account failed:" << int(code);
        return false;
    }
    if (!serverList.isEmpty() && !newRegServerList(serverList, getRegServerName(), QStringLiteral("prelogin")))
        KL_WARNING << "Server list of the pre-login not taken";
    setPreLoginSettings(clientSettings);
    m_PreLoginDone.store(true);
    return true;
}

void CRegServer::setCurrentLogin()
{
    CDBAPI api;
    if (getRegistrationID() != 0)
        api.setCurrentLogin(getRegistrationID());
    // The start opens this account's Spaces, address book and tasks now;
    // they stay open for the rest of the run.
    QMutexLocker lock(&m_StateMutex);
    m_OpenedAccount = getRegUserName();
}

QString CRegServer::openedAccount() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_OpenedAccount;
}

void CRegServer::closeOpenedAccount()
{
    QMutexLocker lock(&m_StateMutex);
    m_OpenedAccount.clear();
}

bool CRegServer::takeStoredAccount(const QString& userName, CPhrase& phrase)
{
    // A first login keeps the pre-login state the record holds.
    const bool hadAccount = !getRegUserName().isEmpty();
    if (hadAccount)
        clearRecord();
    setRegistrationID(0);
    // The account's row of an earlier login here: the oldest, should an
    // older version have made more than one; a wiped-out row is gone.
    CDBAPI api;
    unsigned int stored = 0;
    CDBQuery rows = api.getRegistration(0);
    while (rows.next()) {
        if (rows.valueAsUInt(QStringLiteral("Current"), nullptr, true) & CLoginData::CF_WipedOut)
            continue;
        if (rows.valueAsString(QStringLiteral("UserRegName"), nullptr, true).compare(userName, Qt::CaseInsensitive) != 0)
            continue;
        const unsigned int id = rows.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        if (stored == 0 || id < stored)
            stored = id;
    }
    if (stored != 0) {
        clearRecord();
        CDBQuery row = api.getRegistration(stored);
        if (!row.next() || !loadRegDataFromQuery(row, phrase)) {
            // A second row would leave the stored one's Spaces behind.
            KL_CRITICAL << "The stored registration" << stored << "of the account does not load";
            clearRecord();
            setRegistrationID(0);
            if (phrase.isEmpty())
                phrase = CPhrase(9);
            return false;
        }
        setLoadedRegistrationID(stored);
        return true;
    }
    // A new account here: nothing of the previous one's local protection
    // or key-repository work stays in use.
    if (hadAccount) {
        if (CSuperPIN* pin = CSuperPIN::instance())
            pin->superPinDataLoaded(QByteArray());
        if (CRegRepository* repository = CRegRepository::current())
            repository->regDataLoaded(QByteArray());
    }
    return true;
}

void CRegServer::keepInstallationPlace(const CPath& movedFrom)
{
    CSettings* settings = CSettings::instance();
    CIniFileSettings* saved = settings ? settings->saved() : nullptr;
    if (!saved || saved->file().isEmpty())
        return;
    // Only the identity made where the folder was: a copy moved about is
    // still a copy.
    const QString place = saved->readVariantValue(c_PlaceKey, QString()).toString().trimmed();
    if (place.isEmpty() || place != installationPlace(movedFrom.absolutePathAndName()))
        return;
    saved->writeVariantValue(c_PlaceKey, installationPlace());
    saved->sync();
}

bool CRegServer::isCopiedInstallation()
{
    CSettings* settings = CSettings::instance();
    CIniFileSettings* saved = settings ? settings->saved() : nullptr;
    return saved && !saved->file().isEmpty() && identityMadeElsewhere(*saved);
}

bool CRegServer::noticeCopiedInstallation()
{
    if (!isCopiedInstallation())
        return false;
    // The copy takes an identity of its own now, so that its next login
    // is a device of its own and the installation it was copied from keeps
    // its device.
    hardwareID();
    if (getRegUserName().isEmpty() || getRegServerDeviceID() == 0)
        return false;
    // Until then it must not go on as that installation's device: it
    // stops as a removed device does and asks for a login, saying why.
    KL_CRITICAL << "This installation was copied from another machine or data folder: it stops being device"
                << getRegServerDeviceID() << "of the account until a login makes it a device of its own";
    setInstallationCopied(true);
    setDeviceRemoved(true);
    if (getRegistrationID() != 0 && !saveRegistrationData(false))
        KL_CRITICAL << "Unable to save the login flags";
    emit doRegistrationStatusChanged();
    return true;
}

void CRegServer::initRegServer()
{
    connectClientSignals();
    scheduleRegServerPollerAsap(false);
    // A start with a stored login is a login too.
    scheduleRebalanceAsap();
}
