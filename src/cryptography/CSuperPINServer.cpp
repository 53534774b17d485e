// The super-PIN package at the registration server: either secret, the pass
// phrase or the super PIN, opens the other.
#include "cryptography/CSuperPIN.h"

#include "core/CTask.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"

#include <QMutexLocker>

namespace {

const quint64 c_ExportedBit = 32;

CKeyAES packageOf(const QString& name, const CKeyAES& value)
{
    QVariantMap object;
    object.insert(name, value.toBase64());
    return CKeyAES::fromByteArray(CJson::serialize(object));
}

} // namespace

QString CSuperPIN::createSuperPinPackage(const CKeyAES& passPhrase, const CKeyAES& superPin, Reason& reason)
{
    if (passPhrase.isEmpty()) {
        KL_CRITICAL << "Cannot upload server PIN package, user password (pass phrase) not available";
        reason = R_NoPassPhrase;
        return QString();
    }
    if (superPin.isEmpty()) {
        KL_CRITICAL << "Cannot upload server PIN package, super PIN not available";
        reason = R_NoSuperPin;
        return QString();
    }
    CKeyAES salt;
    salt.initRandom(c_PassPhraseSaltSize);
    const CKeyAES key = CKeyAES::pbkdf(passPhrase, salt, c_PassPhraseExponent);
    const CKeyAES superPinPackage =
        key.isNull() ? CKeyAES()
                     : CKeyAES::encrypt(CTask::isApplicationRunning, key, packageOf(QStringLiteral("s-pin"), superPin));
    if (superPinPackage.isEmpty()) {
        KL_CRITICAL << "Cannot upload server PIN package, failed to encrypt super pin package";
        reason = R_Failed;
        return QString();
    }
    const CKeyAES passPhrasePackage =
        CKeyAES::encrypt(CTask::isApplicationRunning, superPin, packageOf(QStringLiteral("p-phrase"), passPhrase));
    if (passPhrasePackage.isEmpty()) {
        KL_CRITICAL << "Cannot upload server PIN package, failed to encrypt pass phrase package";
        reason = R_Failed;
        return QString();
    }
    QVariantMap object;
    object.insert(QStringLiteral("p-phrase-salt"), salt.toBase64());
    object.insert(QStringLiteral("p-phrase-iter"), c_PassPhraseExponent);
    object.insert(QStringLiteral("enc-s-pin-pkg"), superPinPackage.toBase64());
    object.insert(QStringLiteral("enc-p-phrase-pkg"), passPhrasePackage.toBase64());
    return QString::fromUtf8(CJson::serialize(object));
}

bool CSuperPIN::createAndUploadSuperPin(const CKeyAES& passPhrase, Reason& reason)
{
    CKeyAES superPin;
    if (!superPin.initRandom(c_SuperPinSize)) {
        KL_CRITICAL << "Unabled to allocate memory for the super PIN";
        return false;
    }
    QString package = createSuperPinPackage(passPhrase, superPin, reason);
    if (package.isEmpty())
        return false;
    // Never upload a super PIN without its hash: the server would keep a
    // package nobody can log in with.
    const QString hash = superPinHash(superPin.getData());
    if (hash.isEmpty()) {
        KL_CRITICAL << "Cannot upload server PIN package, super PIN hash failed";
        reason = R_Failed;
        return false;
    }
    quint64 capability = 0;
    QString recoveryData;
    const int result = serverOrDefault()->superpinexchange(hash, package, capability, recoveryData, nullptr);
    if (result != 0) {
        KL_CRITICAL << "Cannot upload server PIN package, Reg Server access failed" << result;
        reason = R_Failed;
        return false;
    }
    {
        QMutexLocker lock(&m_Mutex);
        m_passPhrase = passPhrase;
        m_superPin = superPin;
    }
    setSuperPinStatus(ENC_Unlocked);
    setSuperPinExported((capability & c_ExportedBit) ? 1 : 0);
    reason = R_Ok;
    return true;
}

int CSuperPIN::superPinExchange(const CKeyAES& secret, bool asLoggedIn, Reason& reason, quint64& capability,
                                QString& package, QString& recoveryData)
{
    bool isSuperPinText = false;
    CSuperPinCredentials credentials;
    const QString hash = secret.toMD6Hash(&isSuperPinText);
    if (!asLoggedIn) {
        std::shared_ptr<ASuperPinAccount> account = accountOrNone();
        credentials.m_PasswordHash = hash;
        credentials.m_DeviceID = account->regServerDeviceID();
        credentials.m_RegServerName = account->regServerName();
        CSettings* settings = CSettings::instance();
        credentials.m_Distributor = settings ? settings->getDistributorCode() : account->distributor();
    }
    const int result = serverOrDefault()->superpinexchange(QString(), package, capability, recoveryData,
                                                           asLoggedIn ? nullptr : &credentials);
    if (result == ASuperPinServer::RC_UnknownCommand) {
        KL_WARNING << "Super PIN functionality not yet supported by Reg Server";
        reason = R_NotSupported;
        setSuperPinStatus(ENC_Off);
    } else if (result == ASuperPinServer::RC_AccessDenied) {
        reason = isSuperPinText ? R_WrongSuperPin : secret.isRecoveryCode() ? R_WrongRecoveryCode : R_WrongPassword;
    } else if (result != 0) {
        KL_CRITICAL << "Unable to exchange super pin with registration server" << result;
        reason = R_ServerError;
    }
    return result;
}

CSuperPIN::EncryptionStatus CSuperPIN::loadServerPinPackage(CKeyAES& secret, bool asLoggedIn, Reason& reason,
                                                           int& code, quint64 capability, const QString& package)
{
    QString thePackage = package;
    QString recoveryData;
    if (thePackage.isEmpty()) {
        const int result = superPinExchange(secret, asLoggedIn, reason, capability, thePackage, recoveryData);
        code = result;
        if (result != 0)
            return getSuperPinStatus();
    }
    setSuperPinExported((capability & c_ExportedBit) ? 1 : 0);

    if (secret.isEmpty()) {
        if (!thePackage.isEmpty()) {
            reason = R_NoPassPhrase;
            return setSuperPinStatus(ENC_Locked);
        }
        reason = R_NoData;
        return setSuperPinStatus(ENC_Off);
    }

    CKeyAES superPin = stringToSuperPin(secret);
    if (superPin.isEmpty() && !recoveryData.isEmpty()) {
        const CKeyAES recovered = CKeyAES::decrypt(CTask::isApplicationRunning, superPinKey(QString()),
                                                   CKeyAES::fromBase64(recoveryData));
        if (!recovered.isEmpty())
            superPin = recovered;
    }
    const bool withPassPhrase = superPin.isEmpty();
    if (withPassPhrase) {
        QMutexLocker lock(&m_Mutex);
        m_passPhrase = secret;
    }

    if (thePackage.isEmpty()) {
        reason = R_NoData;
        return setSuperPinStatus(ENC_Off);
    }

    setSuperPinStatus(ENC_Locked);
    {
        QMutexLocker lock(&m_Mutex);
        m_superPin.setNull();
    }
    QVariantMap object;
    if (!parseJsonObject(thePackage.toUtf8(), object)) {
        KL_CRITICAL << "Failed to JSON parse server pin package, remove if corrupted!";
        reason = R_BadData;
        return ENC_Locked;
    }
    emit superPinStateChanged();
    const CKeyAES salt = CKeyAES::fromBase64(object.value(QStringLiteral("p-phrase-salt")).toString());
    const int iterations = object.value(QStringLiteral("p-phrase-iter")).toInt();

    if (withPassPhrase) {
        const CKeyAES key = CKeyAES::pbkdf(secret, salt, iterations);
        if (key.isNull()) {
            KL_CRITICAL << "Cannot open server PIN package, key derivation failed";
            reason = R_Failed;
            return ENC_Locked;
        }
        const CKeyAES plain = CKeyAES::decrypt(
            CTask::isApplicationRunning, key, CKeyAES::fromBase64(object.value(QStringLiteral("enc-s-pin-pkg")).toString()));
        if (plain.isEmpty()) {
            KL_CRITICAL << "Unabled to decrypt super PIN package in server PIN package";
            reason = R_WrongPassword;
            return ENC_Locked;
        }
        QVariantMap inner;
        if (!parseJsonObject(plain.toByteArray(), inner)) {
            KL_CRITICAL << "Failed to JSON parse super PIN package in server PIN package";
            reason = R_BadData;
            return ENC_Locked;
        }
        const CKeyAES opened = CKeyAES::fromBase64(inner.value(QStringLiteral("s-pin")).toString());
        {
            QMutexLocker lock(&m_Mutex);
            m_superPin = opened;
        }
        if (opened.isEmpty()) {
            KL_CRITICAL << "Cannot get super pin out of server PIN package";
            reason = R_BadData;
            return ENC_Locked;
        }
    } else {
        const CKeyAES plain =
            CKeyAES::decrypt(CTask::isApplicationRunning, superPin,
                             CKeyAES::fromBase64(object.value(QStringLiteral("enc-p-phrase-pkg")).toString()));
        if (plain.isEmpty()) {
            KL_CRITICAL << "Unabled to decrypt pass phrase package in server PIN package";
            reason = R_WrongSuperPin;
            return ENC_Locked;
        }
        {
            QMutexLocker lock(&m_Mutex);
            m_superPin = superPin;
        }
        QVariantMap inner;
        if (!parseJsonObject(plain.toByteArray(), inner)) {
            KL_CRITICAL << "Failed to JSON parse pass phrase package in server PIN package";
            reason = R_BadData;
            return ENC_Locked;
        }
        const CKeyAES passPhrase = CKeyAES::fromBase64(inner.value(QStringLiteral("p-phrase")).toString());
        {
            QMutexLocker lock(&m_Mutex);
            m_passPhrase = passPhrase;
        }
        if (passPhrase.isEmpty()) {
            KL_CRITICAL << "Cannot get pass phrase out of server PIN package";
            reason = R_BadData;
            return ENC_Locked;
        }
        secret = passPhrase;
    }
    reason = R_Ok;
    return setSuperPinStatus(ENC_Unlocked);
}

CSuperPIN::EncryptionStatus CSuperPIN::initServerSuperPackage(QString& secretText, const QString& oldPassPhrase,
                                                             bool asLoggedIn, Reason& reason, int& code,
                                                             quint64 capability, const QString& package)
{
    const CKeyAES key = !secretText.isEmpty() ? CKeyAES::fromString(secretText) : getPassPhraseCopy();
    const EncryptionStatus status = getSuperPinStatus();
    switch (status) {
    case ENC_Off:
        if (asLoggedIn && !secretText.isEmpty()) {
            QMutexLocker lock(&m_Mutex);
            m_passPhrase = key;
        }
        reason = R_NoData;
        return ENC_Off;
    case ENC_Unlocked:
        if (package.isEmpty()) {
            secretText = getPassPhraseCopy().toString();
            return ENC_Unlocked;
        }
        Q_FALLTHROUGH();
    case ENC_Unknown:
    case ENC_Locked: {
        CKeyAES opened = key;
        EncryptionStatus result = loadServerPinPackage(opened, asLoggedIn, reason, code, capability, package);
        if (result == ENC_Off) {
            if (asLoggedIn && !secretText.isEmpty()) {
                QMutexLocker lock(&m_Mutex);
                m_passPhrase = key;
            }
        } else if (result == ENC_Unlocked) {
            secretText = opened.toString();
        } else if (result == ENC_Locked &&
                   (reason == R_WrongPassword || reason == R_WrongSuperPin || reason == R_WrongRecoveryCode) &&
                   !oldPassPhrase.isEmpty() && !CKeyAES::fromString(oldPassPhrase).equals(key)) {
            // The server package still belongs to the old pass phrase: pack the
            // super PIN for the new one.
            QString old = oldPassPhrase;
            QString newPackage;
            result = createNewSuperPinPackage(old, asLoggedIn, secretText, newPackage, reason, code);
            if (result == ENC_Unlocked) {
                quint64 newCapability = 0;
                QString recoveryData;
                code = superPinExchange(CKeyAES::fromString(oldPassPhrase), asLoggedIn, reason, newCapability,
                                        newPackage, recoveryData);
            }
        }
        return result;
    }
    }
    return ENC_Unlocked;
}

CSuperPIN::EncryptionStatus CSuperPIN::createNewSuperPinPackage(QString& oldPassPhrase, bool asLoggedIn,
                                                               const QString& newPassPhrase, QString& package,
                                                               Reason& reason, int& code)
{
    const EncryptionStatus result =
        initServerSuperPackage(oldPassPhrase, QString(), asLoggedIn, reason, code, 0, QString());
    if (result <= ENC_Off)
        return result;
    package = createSuperPinPackage(CKeyAES::fromString(newPassPhrase), getSuperPin(), reason);
    return ENC_Unlocked;
}

QString CSuperPIN::getSuperPinAsString()
{
    QString secret;
    Reason reason = R_Ok;
    int code = 0;
    if (initServerSuperPackage(secret, QString(), true, reason, code, 0, QString()) != ENC_Unlocked)
        return QString();
    return superPintoString(getSuperPin());
}

bool CSuperPIN::loadSuperPin()
{
    QString secret;
    Reason reason = R_Ok;
    int code = 0;
    return initServerSuperPackage(secret, QString(), true, reason, code, 0, QString()) == ENC_Unlocked;
}

void CSuperPIN::superPinExported()
{
    if (getSuperPinExported() == 1)
        return;
    const int result = serverOrDefault()->queryCapability(QStringLiteral("set"), c_ExportedBit, nullptr, nullptr);
    if (result != 0) {
        KL_CRITICAL << "Unabled to write capabilities" << result;
        return;
    }
    setSuperPinExported(1);
}
