#include "RegServerCom/CLoginData.h"

#include "IniFile/CIniFile.h"
#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegLogRedactor.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CTask.h"
#include "core/CUserAddress.h"
#include "core/CUserProfile.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"
#include "platform/json/CJson.h"

#include <QDataStream>
#include <QFile>
#include <QMutexLocker>
#include <QVariantMap>

#include <cerrno>
#include <cstdio>

namespace {

// Profile and server texts come from the server or the user: one line each,
// at most max characters.
QString oneLine(const QString& text, int max)
{
    QString cut = text.left(max);
    cut.replace(QLatin1Char('\n'), QLatin1Char(' '));
    cut.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return cut;
}

QString loginSettingText(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsString(id) : QString();
}

unsigned int encryptionStatus()
{
    CSuperPIN* pin = CSuperPIN::instance();
    return pin ? static_cast<unsigned int>(pin->getEncryptionStatus()) : 0u;
}

const char* boolLiteral(bool value)
{
    return value ? "true" : "false";
}

// The legacy file and its spare copy in the home folder.
CPath legacyFile(bool spare)
{
    CSettings* settings = CSettings::instance();
    CPath path = settings ? settings->getKLHome() : CPath();
    path.append(CPath(CSettings::getRegistrationFileName() + (spare ? QStringLiteral("-tmp") : QString())));
    return path;
}

} // namespace

#define KL_RECORD_LOCK QMutexLocker recordLock(&m_RecordMutex)

CLoginData::CLoginData() = default;

CLoginData::~CLoginData() = default;

bool CLoginData::beginTransaction()
{
    KL_RECORD_LOCK;
    return CTransactionData<CLoginSharedData>::beginTransaction();
}

bool CLoginData::commitTransaction()
{
    KL_RECORD_LOCK;
    return CTransactionData<CLoginSharedData>::commitTransaction();
}

bool CLoginData::rollbackTransaction()
{
    bool rolledBack = false;
    {
        KL_RECORD_LOCK;
        rolledBack = CTransactionData<CLoginSharedData>::rollbackTransaction();
    }
    if (rolledBack)
        gatesChanged();
    return rolledBack;
}

bool CLoginData::isTransactionRunning() const
{
    KL_RECORD_LOCK;
    return CTransactionData<CLoginSharedData>::isTransactionRunning();
}

// Plain accessors: one field each, under the record mutex.
#define KL_GETTER(Type, name, field) \
    Type CLoginData::name() const    \
    {                                \
        KL_RECORD_LOCK;              \
        return constData()->field;   \
    }
#define KL_SETTER(Type, name, field)     \
    void CLoginData::name(Type value)    \
    {                                    \
        KL_RECORD_LOCK;                  \
        data()->field = value;           \
    }

KL_GETTER(bool, isDefaultToLogin, m_DefaultToLogin)
KL_SETTER(bool, setDefaultToLogin, m_DefaultToLogin)
KL_GETTER(bool, isAccountActive, m_Activated)
KL_SETTER(bool, setAccountActive, m_Activated)
KL_GETTER(bool, isPasswordWrong, m_PasswordWrong)
KL_GETTER(bool, isLoginExpired, m_LoginExpired)
KL_SETTER(bool, setLoginExpired, m_LoginExpired)
KL_GETTER(bool, isUserDisabled, m_UserDisabled)
KL_GETTER(bool, isDeviceWipedOut, m_DeviceWipedOut)
KL_GETTER(bool, isDeviceRemoved, m_DeviceRemoved)
KL_GETTER(bool, isInstallationCopied, m_InstallationCopied)
KL_SETTER(bool, setInstallationCopied, m_InstallationCopied)
KL_GETTER(bool, isUseAuthService, m_UseAuthService)
KL_SETTER(bool, setUseAuthService, m_UseAuthService)
KL_GETTER(QString, getRegDistributor, m_Distributor)
KL_SETTER(const QString&, setRegServerName, m_RegServerName)
KL_GETTER(quint64, getRegServerUserID, m_UserID)
KL_SETTER(quint64, setRegServerUserID, m_UserID)
KL_GETTER(quint64, getRegServerDeviceID, m_DeviceID)
KL_SETTER(quint64, setRegServerDeviceID, m_DeviceID)
KL_GETTER(QString, getRegUserName, m_UserName)
KL_SETTER(const QString&, setRegUserName, m_UserName)
KL_GETTER(QString, getPreLoginSettings, m_PreLoginSettings)
KL_SETTER(const QString&, setPreLoginSettings, m_PreLoginSettings)
KL_GETTER(QString, getLocalUserPasswordMD5, m_MD5PassWd)
KL_GETTER(CKeyAES, getUserSharedSecret, m_SHA256PassWd)
KL_SETTER(const CKeyAES&, setUserSharedSecret, m_SHA256PassWd)
KL_GETTER(CKeyAES, getAltUserSecret, m_AltUserSecret)
KL_SETTER(const CKeyAES&, setAltUserSecret, m_AltUserSecret)
KL_GETTER(quint64, getUserPublicKeyID, m_UserPublicKeyID)
KL_GETTER(QString, getUserKeyGlobalID, m_UserKeyGlobalID)
KL_GETTER(bool, getSecretChanged, m_SecretChanged)
KL_SETTER(bool, setSecretChanged, m_SecretChanged)
KL_GETTER(QString, getAuthenticationCode, m_AuthenticationCode)
KL_SETTER(const QString&, setAuthenticationCode, m_AuthenticationCode)
KL_GETTER(QString, getShadowKey, m_ShadowKey)
KL_SETTER(const QString&, setShadowKey, m_ShadowKey)
KL_GETTER(QString, getDistributorsAllowed, m_DistributorsAllowed)
KL_SETTER(const QString&, setDistributorsAllowed, m_DistributorsAllowed)
KL_GETTER(QString, getExtCookie, m_AuthServiceCookie)
KL_SETTER(const QString&, setExtCookie, m_AuthServiceCookie)
KL_GETTER(quint64, getPrivModCount, m_PrivMod)
KL_SETTER(quint64, setPrivModCount, m_PrivMod)
KL_GETTER(QString, getServerlanguge, m_Language)
KL_GETTER(quint64, getPubModCount, m_PubMod)
KL_SETTER(quint64, setPubModCount, m_PubMod)
KL_GETTER(QString, getPubDataSecret, m_PubDataSecret)
KL_GETTER(QString, getInitials, m_Initials)
KL_GETTER(QString, getProfilePicureID, m_ProfilePic)
KL_GETTER(QString, getFullName, m_ProfileName)
KL_GETTER(QString, getPhone, m_ProfilePhone)
KL_GETTER(QString, getMobile, m_ProfileMobile)
KL_GETTER(QString, getProfileNotes, m_ProfileNotes)
KL_GETTER(qint32, getDataChanged, m_Changed)
KL_GETTER(QString, getClientSettings, m_ClientSettings)

#undef KL_GETTER
#undef KL_SETTER

void CLoginData::setUserDisabled(bool value)
{
    {
        KL_RECORD_LOCK;
        data()->m_UserDisabled = value;
    }
    gatesChanged();
}

void CLoginData::setDeviceWipedOut(bool value)
{
    {
        KL_RECORD_LOCK;
        data()->m_DeviceWipedOut = value;
    }
    gatesChanged();
}

void CLoginData::setDeviceRemoved(bool value)
{
    {
        KL_RECORD_LOCK;
        data()->m_DeviceRemoved = value;
    }
    gatesChanged();
}

void CLoginData::setPasswordWrong(bool value, const QString& shadowKey)
{
    KL_RECORD_LOCK;
    CLoginSharedData* d = data();
    d->m_PasswordWrong = value;
    if (!shadowKey.isNull())
        d->m_ShadowKey = shadowKey;
}

QString CLoginData::getDistributor() const
{
    const QString stored = getRegDistributor();
    if (!stored.isEmpty())
        return stored;
    CSettings* settings = CSettings::instance();
    return settings ? settings->getDistributorCode() : QString();
}

void CLoginData::setDistributor(const QString& value)
{
    KL_RECORD_LOCK;
    if (constData()->m_Distributor != value)
        data()->m_Distributor = value;
}

QString CLoginData::getRegServerName() const
{
    QString stored;
    {
        KL_RECORD_LOCK;
        stored = constData()->m_RegServerName;
    }
    if (!stored.isEmpty())
        return stored;
    CSettings* settings = CSettings::instance();
    return settings ? settings->getRegServerName() : QString();
}

QString CLoginData::getRegServerDudeID() const
{
    KL_RECORD_LOCK;
    const QString stored = constData()->m_RegServerName;
    return stored.isEmpty() ? QString() : QStringLiteral("regserver::%1").arg(stored);
}

QString CLoginData::getRegEmail(QString* confirmed) const
{
    KL_RECORD_LOCK;
    const CLoginSharedData* d = constData();
    if (confirmed)
        *confirmed = d->m_UserEmail;
    return d->m_NewUserEmail.isEmpty() ? d->m_UserEmail : d->m_NewUserEmail;
}

void CLoginData::setRegEmail(const QString& value)
{
    KL_RECORD_LOCK;
    CLoginSharedData* d = data();
    d->m_UserEmail = value;
    d->m_NewUserEmail = QString();
}

bool CLoginData::setNewUserEmail(const QString& value)
{
    KL_RECORD_LOCK;
    if (constData()->m_NewUserEmail == value)
        return false;
    data()->m_NewUserEmail = value;
    return true;
}

QString CLoginData::getLoginName() const
{
    const QString userName = getRegUserName();
    if (CUserAddress::isMagicName(userName)) {
        const QString email = getRegEmail();
        if (!email.isEmpty())
            return email;
    }
    return userName;
}

QString CLoginData::getDisplayName(bool fullName) const
{
    CSettings* settings = CSettings::instance();
    if (!fullName && !(settings && settings->getSettingAsBool(CSetting::DisplayFullName)))
        return getLoginName();
    const QString name = getFullName();
    return name.isEmpty() ? getLoginName() : name;
}

int CLoginData::getSecureDataLen() const
{
    KL_RECORD_LOCK;
    return constData()->m_SecureData.getSize();
}

bool CLoginData::setLocalUserPasswordMD5(const QString& value, CPhrase* phrase)
{
    KL_RECORD_LOCK;
    if (phrase && CSuperPIN::isSuperPinHash(value)) {
        KL_CRITICAL << "May not set password to super pin!";
        *phrase = CPhrase(156);
        return false;
    }
    data()->m_MD5PassWd = value;
    return true;
}

void CLoginData::setUserPublicKeyID(quint64 value, bool& changed)
{
    KL_RECORD_LOCK;
    const quint64 stored = constData()->m_UserPublicKeyID;
    if (stored != 0 && value != 0 && stored != value)
        changed = true;
    data()->m_UserPublicKeyID = value;
}

void CLoginData::setUserKeyGlobalID(const QString& value, bool& changed)
{
    KL_RECORD_LOCK;
    const QString stored = constData()->m_UserKeyGlobalID;
    if (!stored.isEmpty() && !value.isEmpty() && stored != value)
        changed = true;
    data()->m_UserKeyGlobalID = value;
}

QString CLoginData::getRegistrationSession()
{
    KL_RECORD_LOCK;
    if (constData()->m_RegistrationSession.isEmpty()) {
        CGlobalIDGenerator* generator = CGlobalIDGenerator::instance();
        if (generator)
            data()->m_RegistrationSession = QString::fromLatin1(generator->createGlobalID());
    }
    return constData()->m_RegistrationSession;
}

void CLoginData::setServerLanguage(const QString& value)
{
    const QString language = oneLine(value, 20);
    CSettings* settings = CSettings::instance();
    if (settings && settings->getSettingAsString(CSetting::Language) != language)
        settings->setSetting(CSetting::Language, language);
    KL_RECORD_LOCK;
    data()->m_Language = language;
}

void CLoginData::incPubModCount()
{
    KL_RECORD_LOCK;
    ++data()->m_PubMod;
}

void CLoginData::setPubDataSecret(const QString& value)
{
    KL_RECORD_LOCK;
    data()->m_PubDataSecret = oneLine(value, 100);
}

QString CLoginData::getUserPublicSecret() const
{
    KL_RECORD_LOCK;
    const CLoginSharedData* d = constData();
    return CUserAddress::packUserPublicSecret(d->m_PrivMod, d->m_UserID, d->m_PubDataSecret);
}

QString CLoginData::getProfileEmail() const
{
    QString email;
    {
        KL_RECORD_LOCK;
        email = constData()->m_ProfileEmail;
    }
    return email.isEmpty() ? getRegEmail() : email;
}

bool CLoginData::isChanged(qint32 mask) const
{
    return (getDataChanged() & mask) == mask;
}

QString& CLoginData::profileField(CLoginSharedData& d, Changed field)
{
    switch (field) {
    case C_ProfilePictureID:
        return d.m_ProfilePic;
    case C_Initials:
        return d.m_Initials;
    case C_FullName:
        return d.m_ProfileName;
    case C_ProfileEmail:
        return d.m_ProfileEmail;
    case C_Phone:
        return d.m_ProfilePhone;
    case C_Mobile:
    default:
        return d.m_ProfileMobile;
    }
}

void CLoginData::setChanged(Changed field, const QString& value, bool clear)
{
    int max = 100;
    switch (field) {
    case C_Initials:
        max = 20;
        break;
    case C_FullName:
    case C_ProfileEmail:
        max = 200;
        break;
    case C_ProfilePictureID:
    case C_Phone:
    case C_Mobile:
        max = 100;
        break;
    default:
        klPrintAssert("known profile field", __FILE__, __LINE__);
        return;
    }
    const QString text = oneLine(value, max);
    bool upload = false;
    {
        KL_RECORD_LOCK;
        CLoginSharedData* d = data();
        QString& stored = profileField(*d, field);
        if (clear) {
            stored = text;
            d->m_Changed &= ~qint32(field);
        } else if (stored != text) {
            stored = text;
            d->m_Changed |= qint32(field);
            upload = true;
        }
    }
    if (upload)
        profileChanged();
}

void CLoginData::setInitials(const QString& value, bool clear)
{
    setChanged(C_Initials, value, clear);
}

void CLoginData::setProfilePictureID(const QString& value, bool clear)
{
    setChanged(C_ProfilePictureID, value, clear);
}

void CLoginData::setFullName(const QString& value, bool clear)
{
    setChanged(C_FullName, value, clear);
}

void CLoginData::setProfileEmail(const QString& value, bool clear)
{
    setChanged(C_ProfileEmail, value, clear);
}

void CLoginData::setPhone(const QString& value, bool clear)
{
    setChanged(C_Phone, value, clear);
}

void CLoginData::setMobile(const QString& value, bool clear)
{
    setChanged(C_Mobile, value, clear);
}

void CLoginData::setProfileNotes(const QString& value)
{
    // Notes are the user's own text: line breaks stay, only the length is cut.
    KL_RECORD_LOCK;
    data()->m_ProfileNotes = value.left(2000);
}

void CLoginData::setProfile(const CUserProfile& profile)
{
    setFullName(profile.getFullName());
    setProfileEmail(profile.getEmail());
    setPhone(profile.getPhone());
    setMobile(profile.getMobile());
    KL_RECORD_LOCK;
    data()->m_ProfileNotes = profile.getNotes();
}

// An account without a user name is nobody's master: two empty texts never
// make a match.
bool CLoginData::isMasterUser() const
{
    const QString userName = getRegUserName();
    const QString master = loginSettingText(CSetting::MasterUser);
    return !userName.isEmpty() && !master.isEmpty() && userName == master;
}

bool CLoginData::isInboxUser() const
{
    const QString userName = getRegUserName();
    const QString inbox = loginSettingText(CSetting::InboxUser);
    return !userName.isEmpty() && !inbox.isEmpty() && userName == inbox;
}

// ---- Server-sent client settings --------------------------------------------------

void CLoginData::setClientSettings(const QString& value)
{
    KL_RECORD_LOCK;
    if (constData()->m_ClientSettings == value)
        return;
    data()->m_ClientSettings = value;
    if (isRegistrationBooted())
        setRegistrationSettings();
}

void CLoginData::setRegistrationSettings()
{
    const QString text = getClientSettings();
    CIniFile ini(text.toUtf8(), CPath(), false, false);
    const QList<CIniValue> values = ini.getValueList(QString());
    if (values.isEmpty())
        return;
    KL_LOG << "SERVER SETTINGS:";
    for (const CIniValue& value : values)
        KL_LOG << value.key + QStringLiteral("=") + CRegLogRedactor::settingValue(value.key, value.value);
    KL_LOG << "---";
    CSettings* settings = CSettings::instance();
    if (settings)
        settings->setFromIniValues(values, CSetting::RegistrationServer);
}

// ---- Stored forms ---------------------------------------------------------------------

QByteArray CLoginData::packLoginData()
{
    KL_RECORD_LOCK;
    const CLoginSharedData d = *constData();
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Settings"));
    const auto text = [&writer](const char* name, const QString& value) {
        writer.writeTextElement(QString::fromLatin1(name), value);
    };
    const auto number = [&text](const char* name, quint64 value) { text(name, QString::number(value)); };
    const auto flag = [&text](const char* name, bool value) { text(name, QString::fromLatin1(boolLiteral(value))); };
    flag("DefaultToLogin", d.m_DefaultToLogin);
    flag("Activated", d.m_Activated);
    flag("PasswordWrong", d.m_PasswordWrong);
    if (d.m_LoginExpired)
        flag("LoginExpired", true);
    flag("UserDisabled", d.m_UserDisabled);
    flag("DeviceWipedOut", d.m_DeviceWipedOut);
    if (d.m_DeviceRemoved)
        flag("DeviceRemoved", true);
    if (d.m_InstallationCopied)
        flag("InstallationCopied", true);
    flag("UseAuthService", d.m_UseAuthService);
    text("LoginReq", QString::number(d.m_LoginReq));
    text("Distributor", d.m_Distributor);
    text("RegServerName", d.m_RegServerName);
    number("UserID", d.m_UserID);
    number("DeviceID", d.m_DeviceID);
    text("UserName", d.m_UserName);
    text("UserEmail", d.m_UserEmail);
    text("NewUserEmail", d.m_NewUserEmail);
    text("PreLoginSettings", d.m_PreLoginSettings);
    flag("SecretChanged", d.m_SecretChanged);
    text("ClientSettings", d.m_ClientSettings);
    text("DistributorsAllowed", d.m_DistributorsAllowed);
    text("AuthServiceCookie", d.m_AuthServiceCookie);
    text("RegistrationSession", d.m_RegistrationSession);
    number("PrivMod", d.m_PrivMod);
    text("Language", d.m_Language);
    number("PubMod", d.m_PubMod);
    text("Initials", d.m_Initials);
    text("ProfilePic", d.m_ProfilePic);
    text("Changed", QString::number(d.m_Changed));
    text("ProfileName", d.m_ProfileName);
    text("ProfileEmail", d.m_ProfileEmail);
    text("ProfilePhone", d.m_ProfilePhone);
    text("ProfileMobile", d.m_ProfileMobile);
    text("ProfileNotes", d.m_ProfileNotes);

    const unsigned int status = encryptionStatus();
    if (status == CSuperPIN::ENC_Unlocked) {
        QVariantMap secrets;
        secrets.insert(QStringLiteral("user-pwd-md5"), d.m_MD5PassWd);
        secrets.insert(QStringLiteral("user-s-secret"), d.m_SHA256PassWd.toBase64());
        secrets.insert(QStringLiteral("alt-s-secret"), d.m_AltUserSecret.toBase64());
        secrets.insert(QStringLiteral("public-key-id"), QVariant::fromValue<qulonglong>(d.m_UserPublicKeyID));
        secrets.insert(QStringLiteral("key-global-id"), d.m_UserKeyGlobalID);
        secrets.insert(QStringLiteral("auth-code"), d.m_AuthenticationCode);
        secrets.insert(QStringLiteral("shadow-key"), d.m_ShadowKey);
        secrets.insert(QStringLiteral("pub-data-secret"), d.m_PubDataSecret);
        bool serialised = false;
        const QByteArray json = CJson::serialize(secrets, &serialised);
        const CKeyAES sealed = serialised ? CKeyAES::localEncrypt(CKeyAES::fromByteArray(json)) : CKeyAES();
        if (sealed.isEmpty()) {
            KL_CRITICAL << "Cannot write user login data to database, failed to encrypt super pin package";
            return QByteArray();
        }
        text("SecureData", sealed.toBase64());
        data()->m_SecureData = sealed;
    } else if (status == CSuperPIN::ENC_Locked) {
        text("SecureData", d.m_SecureData.toBase64());
    } else {
        text("MD5PassWd", d.m_MD5PassWd);
        text("SHA256PassWd", d.m_SHA256PassWd.toHex());
        text("AltUserSecret", d.m_AltUserSecret.toHex());
        number("UserPublicKeyID", d.m_UserPublicKeyID);
        text("UserKeyGlobalID", d.m_UserKeyGlobalID);
        text("AuthenticationCode", d.m_AuthenticationCode);
        text("ShadowKey", d.m_ShadowKey);
        text("PubDataSecret", d.m_PubDataSecret);
    }
    writer.writeEndElement();
    writer.writeEndDocument();

    QByteArray out;
    CStaticMasterCrypter crypter;
    if (!writer.writeEncrypted(CTask::isApplicationRunning, out, crypter) || out.isEmpty()) {
        KL_CRITICAL << "Failed to write user login data to database";
        return QByteArray();
    }
    return out;
}

bool CLoginData::unpackLoginData(const QByteArray& bytes, CPhrase& phrase)
{
    KL_RECORD_LOCK;
    CEncryptedXMLReader reader;
    CStaticMasterCrypter crypter;
    if (!reader.readEncrypted(CTask::isApplicationRunning, bytes, crypter, true, true)) {
        KL_CRITICAL << "Failed to read encrypted reg data";
        phrase = CPhrase(9);
        return false;
    }
    const auto text = [&reader](const char* name) {
        return reader.getValueDefNull(QString::fromLatin1(name));
    };
    // A flag counts as set only when its text is exactly "true".
    const auto flag = [&reader](const char* name, bool absent) {
        bool found = false;
        const QString value = reader.getValueDefNull(QString::fromLatin1(name), &found);
        return found ? value == QLatin1String("true") : absent;
    };
    const auto number = [&text](const char* name) { return text(name).toULongLong(); };

    CLoginSharedData* d = data();
    d->m_DefaultToLogin = flag("DefaultToLogin", true);
    d->m_Activated = flag("Activated", false);
    d->m_PasswordWrong = flag("PasswordWrong", false);
    d->m_LoginExpired = flag("LoginExpired", false);
    d->m_UserDisabled = flag("UserDisabled", false);
    d->m_DeviceWipedOut = flag("DeviceWipedOut", false);
    d->m_DeviceRemoved = flag("DeviceRemoved", false);
    d->m_InstallationCopied = flag("InstallationCopied", false);
    d->m_UseAuthService = flag("UseAuthService", false);
    d->m_LoginReq = text("LoginReq").toInt();
    d->m_Distributor = text("Distributor");
    d->m_RegServerName = text("RegServerName");
    d->m_UserID = number("UserID");
    d->m_DeviceID = number("DeviceID");
    d->m_UserName = text("UserName");
    d->m_UserEmail = text("UserEmail");
    d->m_NewUserEmail = text("NewUserEmail");
    d->m_PreLoginSettings = text("PreLoginSettings");
    if (d->m_PreLoginSettings == QLatin1String("0"))
        d->m_PreLoginSettings = QString();
    d->m_SecretChanged = flag("SecretChanged", false);
    d->m_ClientSettings = text("ClientSettings");
    d->m_DistributorsAllowed = text("DistributorsAllowed");
    d->m_AuthServiceCookie = text("AuthServiceCookie");
    d->m_RegistrationSession = text("RegistrationSession");
    d->m_PrivMod = number("PrivMod");
    d->m_Language = text("Language");
    d->m_PubMod = number("PubMod");
    d->m_Initials = text("Initials");
    d->m_ProfilePic = text("ProfilePic");

    if (reader.hasValue(QStringLiteral("ProfileName"))) {
        d->m_ProfileName = text("ProfileName");
        d->m_ProfileEmail = text("ProfileEmail");
        d->m_ProfilePhone = text("ProfilePhone");
        d->m_ProfileMobile = text("ProfileMobile");
        d->m_ProfileNotes = text("ProfileNotes");
    } else {
        // A document of an older version: the profile lived in the user's
        // settings file.
        CSettings* settings = CSettings::instance();
        const CUserProfile profile =
            settings && settings->saved() ? settings->saved()->readUserProfile() : CUserProfile();
        d->m_ProfileName = profile.getFullName();
        d->m_ProfileEmail = profile.getEmail();
        d->m_ProfilePhone = profile.getPhone();
        d->m_ProfileMobile = profile.getMobile();
        d->m_ProfileNotes = profile.getNotes();
    }
    if (reader.hasValue(QStringLiteral("Changed"))) {
        d->m_Changed = static_cast<qint32>(number("Changed"));
    } else {
        if (!d->m_ProfileName.isEmpty())
            d->m_Changed |= C_FullName;
        if (!d->m_ProfileEmail.isEmpty())
            d->m_Changed |= C_ProfileEmail;
        if (!d->m_ProfilePhone.isEmpty())
            d->m_Changed |= C_Phone;
        if (!d->m_ProfileMobile.isEmpty())
            d->m_Changed |= C_Mobile;
    }

    const QString secure = text("SecureData");
    d->m_SecureData = secure.isEmpty() ? CKeyAES() : CKeyAES::fromBase64(secure);
    d->m_MD5PassWd = text("MD5PassWd");
    d->m_SHA256PassWd = text("SHA256PassWd").isEmpty() ? CKeyAES() : CKeyAES::fromHex(text("SHA256PassWd"));
    d->m_AltUserSecret = text("AltUserSecret").isEmpty() ? CKeyAES() : CKeyAES::fromHex(text("AltUserSecret"));
    d->m_UserPublicKeyID = number("UserPublicKeyID");
    d->m_UserKeyGlobalID = text("UserKeyGlobalID");
    d->m_AuthenticationCode = text("AuthenticationCode");
    d->m_ShadowKey = text("ShadowKey");
    d->m_PubDataSecret = text("PubDataSecret");

    if (!unpackSecureData()) {
        phrase = CPhrase(9);
        return false;
    }
    return true;
}

bool CLoginData::unpackSecureData()
{
    KL_RECORD_LOCK;
    const CLoginSharedData* d = constData();
    if (d->m_SecureData.isEmpty())
        return true;
    // Secrets already open, or the installation still locked: nothing to do
    // until it is unlocked.
    if (!d->m_MD5PassWd.isEmpty() || encryptionStatus() != CSuperPIN::ENC_Unlocked)
        return true;
    const CKeyAES plain = CKeyAES::localDecrypt(d->m_SecureData);
    if (plain.isNull()) {
        KL_CRITICAL << "Unabled to decrypt super PIN package in user login data";
        return false;
    }
    bool parsed = false;
    const QVariant json = CJson::parse(QString::fromUtf8(plain.toByteArray()), &parsed);
    if (!parsed || json.type() != QVariant::Map) {
        KL_CRITICAL << "Failed to JSON parse super PIN package in user login data";
        return false;
    }
    const QVariantMap map = json.toMap();
    const auto key = [&map](const char* name) { return map.value(QString::fromLatin1(name)).toString(); };
    const auto secret = [&key](const char* name) {
        const QString text = key(name);
        return text.isEmpty() ? CKeyAES() : CKeyAES::fromBase64(text);
    };
    CLoginSharedData* w = data();
    w->m_MD5PassWd = key("user-pwd-md5");
    w->m_SHA256PassWd = secret("user-s-secret");
    w->m_AltUserSecret = secret("alt-s-secret");
    w->m_UserPublicKeyID = map.value(QStringLiteral("public-key-id")).toULongLong();
    w->m_UserKeyGlobalID = key("key-global-id");
    w->m_AuthenticationCode = key("auth-code");
    w->m_ShadowKey = key("shadow-key");
    w->m_PubDataSecret = key("pub-data-secret");
    return true;
}

bool CLoginData::readFile(const CPath& path, CPhrase& phrase)
{
    QFile file(path.absolutePathAndName(false, false));
    if (!file.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Failed to open registration file:" << path.absolutePathAndName(false, false);
        phrase = CPhrase(8);
        return false;
    }
    QByteArray document;
    QDataStream stream(&file);
    stream >> document;
    file.close();
    return unpackLoginData(document, phrase);
}

bool CLoginData::readRegistrationFile(CPhrase& phrase)
{
    KL_RECORD_LOCK;
    const CPath main = legacyFile(false);
    const CPath spare = legacyFile(true);
    const QString mainName = main.absolutePathAndName(false, false);
    const QString spareName = spare.absolutePathAndName(false, false);
    const bool mainExists = QFile::exists(mainName);
    if (mainExists && readFile(main, phrase)) {
        if (QFile::exists(spareName))
            QFile::remove(spareName);
        return true;
    }
    if (QFile::exists(spareName)) {
        if (!readFile(spare, phrase))
            return false;
        // The spare takes the main name in one step (an unreadable main
        // file is replaced by it), and the new name is forced onto the
        // disk: a power cut leaves one of the two whole files, never none.
        if (::rename(QFile::encodeName(spareName).constData(), QFile::encodeName(mainName).constData()) != 0)
            KL_CRITICAL << "Failed to rename" << spareName << "to" << mainName << qt_error_string(errno);
        else
            CFile::syncFolder(main.parent());
        return true;
    }
    return !mainExists;
}

void CLoginData::clearRecord()
{
    {
        KL_RECORD_LOCK;
        static_cast<CLoginFields&>(*data()) = CLoginFields();
    }
    // The flags of the account that was here (disabled, wiped out) must not
    // keep gating the tasks of the next one.
    gatesChanged();
}

void CLoginData::removeRegistrationFile()
{
    const QString mainName = legacyFile(false).absolutePathAndName(false, false);
    if (QFile::exists(mainName))
        QFile::remove(mainName);
}
