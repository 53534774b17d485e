// The local PIN data and the encryption of the installation.
#include "cryptography/CSuperPIN.h"

#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CZipArchive.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CTransactionGuard.h"
#include "platform/json/CJson.h"

#include <QDateTime>
#include <QMutexLocker>

namespace {

const int c_PinExponent = 19;
const int c_HashSaltSize = 32;

const QString c_PassPhraseSalt = QStringLiteral("p-phrase-salt");
const QString c_PinIter = QStringLiteral("pin-iter");
const QString c_EncPassPhrase = QStringLiteral("enc-p-phrase");
const QString c_HashSalt = QStringLiteral("s-pin-hash-salt");
const QString c_PassPhraseIter = QStringLiteral("p-phrase-iter");
const QString c_EncHashPackage = QStringLiteral("enc-s-pin-hash-pkg");
const QString c_Pin = QStringLiteral("pin");
const QString c_HashedSuperPin = QStringLiteral("s-pin-hash");
// Written while the stores are converted to the installation's new state and
// removed once all of them are: a conversion that did not finish is finished
// by the next call, with the key material still there to read the old form.
const QString c_Conversion = QStringLiteral("pending-conversion");

QByteArray serialize(const QVariantMap& object)
{
    return CJson::serialize(object);
}

CKeyAES decodeMember(const QVariantMap& object, const QString& name)
{
    return CKeyAES::fromBase64(object.value(name).toString());
}

int intMember(const QVariantMap& object, const QString& name)
{
    return object.value(name).toInt();
}

void setScreenLockPin(const QString& text)
{
    if (CSettings* settings = CSettings::instance())
        settings->setSetting(CSetting::ScreenLockPin, text);
}

QString screenLockPin()
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsString(CSetting::ScreenLockPin) : QString();
}

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

CSuperPIN::Conversion CSuperPIN::conversionOf(const QVariantMap& data)
{
    const QString value = data.value(c_Conversion).toString();
    if (value == QLatin1String("encrypt"))
        return CV_Encrypt;
    if (value == QLatin1String("decrypt"))
        return CV_Decrypt;
    return CV_None;
}

void CSuperPIN::superPinDataLoaded(const QByteArray& data)
{
    {
        QMutexLocker lock(&m_Mutex);
        if (m_encryptionStatus != ENC_Unknown && data == m_superPinData)
            return;
        m_superPinData = data;
    }
    EncryptionStatus status = ENC_Off;
    Conversion conversion = CV_None;
    QVariantMap object;
    if (!data.isEmpty()) {
        if (!parseJsonObject(data, object)) {
            KL_CRITICAL << "Failed to JSON parse local super pin data, remove if corrupted!";
        } else {
            status = object.contains(c_HashSalt) ? ENC_Locked : ENC_Off;
            conversion = conversionOf(object);
        }
    }
    {
        QMutexLocker lock(&m_Mutex);
        m_conversion = conversion;
    }
    setEncryptionStatus(status);
}

CSuperPIN::EncryptionStatus CSuperPIN::loadLocalSuperPinData(CKeyAES passPhrase, const QString& pin,
                                                            CKeyAES* hashSalt, Reason& reason)
{
    QByteArray data;
    EncryptionStatus previous;
    {
        QMutexLocker lock(&m_Mutex);
        previous = m_encryptionStatus;
        if ((previous == ENC_Off || previous == ENC_Unlocked) && !hashSalt) {
            // The keys in memory answer for a PIN the caller compares, or for
            // the very pass phrase that opened them; any other pass phrase is
            // checked against the stored data.
            const bool pinShortcut = !pin.isEmpty() && !m_localPin.isEmpty() && !m_passPhrase.isEmpty();
            const bool passShortcut =
                !passPhrase.isEmpty() && !m_passPhrase.isEmpty() && passPhrase.equals(m_passPhrase);
            if (pinShortcut || passShortcut)
                return previous;
        }
        data = m_superPinData;
    }

    // An installation that is already unlocked stays so when a secret fails:
    // its keys in memory are still right.
    auto fail = [&](Reason why, EncryptionStatus status) {
        reason = why;
        if (previous == ENC_Unlocked)
            return status;
        return setEncryptionStatus(status);
    };

    if (data.isEmpty()) {
        {
            QMutexLocker lock(&m_Mutex);
            m_localPin.setNull();
            m_passPhrase.setNull();
        }
        reason = R_NoData;
        return setEncryptionStatus(ENC_Off);
    }

    QVariantMap object;
    if (!parseJsonObject(data, object)) {
        KL_CRITICAL << "Failed to JSON parse local super pin data, remove if corrupted!";
        return fail(R_BadData, ENC_Unknown);
    }

    const bool encrypted = object.contains(c_HashSalt);
    CKeyAES salt;
    if (encrypted) {
        if (previous != ENC_Unlocked)
            setEncryptionStatus(ENC_Locked);
        salt = decodeMember(object, c_HashSalt);
        if (salt.isNull()) {
            KL_CRITICAL << "Failed to JSON parse local super pin data, super PIN hash salt missing!";
            return fail(R_BadData, ENC_Locked);
        }
        if (hashSalt)
            *hashSalt = salt;
    }
    const EncryptionStatus fallback = encrypted ? ENC_Locked : ENC_Unknown;

    const CKeyAES passPhraseSalt = decodeMember(object, c_PassPhraseSalt);
    if (passPhraseSalt.isNull()) {
        KL_CRITICAL << "Failed to JSON parse local super pin data, pass phrase salt missing!";
        return fail(R_BadData, fallback);
    }

    if (!pin.isEmpty()) {
        if (!object.contains(c_PinIter) || !object.contains(c_EncPassPhrase)) {
            KL_CRITICAL << "Cannot load local super pin data, local super pin package does not contain a pin "
                           "encrypted pass phrase";
            return fail(R_NoPassPhrase, fallback);
        }
        const CKeyAES pinKey = CKeyAES::pbkdf(CKeyAES::fromString(pin), passPhraseSalt, intMember(object, c_PinIter));
        if (pinKey.isNull()) {
            KL_CRITICAL << "Cannot load local super pin data, key derivation failed";
            return fail(R_Failed, fallback);
        }
        const CKeyAES decrypted =
            CKeyAES::decrypt(CTask::isApplicationRunning, pinKey, decodeMember(object, c_EncPassPhrase));
        if (decrypted.isEmpty()) {
            KL_CRITICAL << "Unabled to decrypt local encrypted pass phrase";
            return fail(R_WrongPin, fallback);
        }
        passPhrase = decrypted;
        QMutexLocker lock(&m_Mutex);
        m_localPin = CKeyAES::fromString(pin);
        m_passPhrase = passPhrase;
    } else if (passPhrase.isEmpty()) {
        KL_CRITICAL << "Cannot load local super pin data, user password (pass phrase) not available";
        return fail(R_NoPassPhrase, fallback);
    }

    {
        QMutexLocker lock(&m_Mutex);
        m_conversion = conversionOf(object);
    }
    if (!encrypted)
        return setEncryptionStatus(ENC_Off);

    const CKeyAES package = decodeMember(object, c_EncHashPackage);
    if (package.isNull()) {
        KL_CRITICAL << "Unabled to decode local hashed super pin package, pass phrase incorrect";
        return fail(R_BadData, ENC_Locked);
    }
    const CKeyAES key = CKeyAES::pbkdf(passPhrase, passPhraseSalt, intMember(object, c_PassPhraseIter));
    if (key.isNull()) {
        KL_CRITICAL << "Cannot load local super pin data, key derivation failed";
        return fail(R_Failed, ENC_Locked);
    }
    const CKeyAES plain = CKeyAES::decrypt(CTask::isApplicationRunning, key, package);
    if (plain.isEmpty()) {
        KL_WARNING << "Unabled to decrypt local hashed super pin package, pass phrase incorrect (possible change "
                      "password)";
        return fail(R_WrongPassword, ENC_Locked);
    }
    QVariantMap hashed;
    if (!parseJsonObject(plain.toString().toUtf8(), hashed)) {
        KL_CRITICAL << "Failed to JSON parse local hashed super pin package, remove if corrupted!";
        return fail(R_BadData, ENC_Locked);
    }
    const CKeyAES hashedSuperPin = decodeMember(hashed, c_HashedSuperPin);
    if (hashedSuperPin.isNull()) {
        KL_CRITICAL << "Unabled to decrypt hashed super pin in local super pin data";
        return fail(R_BadData, ENC_Locked);
    }
    {
        QMutexLocker lock(&m_Mutex);
        m_localPin = decodeMember(hashed, c_Pin);
        m_hashedSuperPin = hashedSuperPin;
        m_passPhrase = passPhrase;
    }
    setFileMagic(salt);
    setEncryptionStatus(ENC_Unlocked);
    if (!accountOrNone()->unpackSecureData()) {
        KL_CRITICAL << "Unlock installation failed, unable to unpack user login data!";
        reason = R_Failed;
        return setEncryptionStatus(ENC_Locked);
    }
    reason = R_Ok;
    return ENC_Unlocked;
}

CSuperPIN::EncryptionStatus CSuperPIN::unlockLocalInstallation(const QString& passPhrase, Reason& reason, int&)
{
    return loadLocalSuperPinData(CKeyAES::fromString(passPhrase), QString(), nullptr, reason);
}

namespace {

CSuperPIN::Clock& pinClock()
{
    static CSuperPIN::Clock clock;
    return clock;
}

long long pinSetting(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsInt(id) : 0;
}

void setPinSetting(CSetting::ID id, long long value)
{
    if (CSettings* settings = CSettings::instance()) {
        if (settings->getSettingAsInt(id) != value)
            settings->setSetting(id, value);
    }
}

} // namespace

CSuperPIN::Clock CSuperPIN::setClock(Clock clock)
{
    Clock previous = pinClock();
    pinClock() = std::move(clock);
    return previous;
}

qint64 CSuperPIN::now()
{
    const Clock& clock = pinClock();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

qint64 CSuperPIN::pinWaitAfter(long long failures)
{
    if (failures < c_FreePinTries)
        return 0;
    const long long exponent = failures - c_FreePinTries;
    // 2^10 s is past the longest wait already.
    const qint64 seconds = exponent >= 10 ? c_MaxPinWaitSeconds : qMin<qint64>(1LL << exponent, c_MaxPinWaitSeconds);
    return seconds * 1000;
}

int CSuperPIN::pinFailures() const
{
    return static_cast<int>(qBound(0LL, pinSetting(CSetting::PinFailureCount), 1000000LL));
}

int CSuperPIN::pinRetryWait() const
{
    const qint64 wait = pinWaitAfter(pinFailures());
    if (wait == 0)
        return 0;
    // A clock put back before the last wrong PIN does not shorten the wait,
    // nor does it lengthen it past one full wait from now.
    const qint64 passed = qMax<qint64>(0, now() - pinSetting(CSetting::PinFailureTime));
    const qint64 left = qBound<qint64>(0, wait - passed, wait);
    return static_cast<int>((left + 999) / 1000);
}

bool CSuperPIN::unlockInstallationWithPin(const QString& pin, Reason& reason)
{
    QMutexLocker tries(&m_PinTryMutex);
    if (pinFailures() >= c_FreePinTries && now() < pinSetting(CSetting::PinFailureTime)) {
        // The clock went back: the wait runs from now.
        setPinSetting(CSetting::PinFailureTime, now());
    }
    if (pinRetryWait() > 0) {
        KL_WARNING << "PIN refused unseen: wait after" << pinFailures() << "wrong PINs";
        reason = R_PinWait;
        return false;
    }
    const bool unlocked = tryPin(pin, reason);
    if (unlocked) {
        setPinSetting(CSetting::PinFailureCount, 0);
        setPinSetting(CSetting::PinFailureTime, 0);
    } else if (reason == R_WrongPin) {
        setPinSetting(CSetting::PinFailureTime, now());
        setPinSetting(CSetting::PinFailureCount, pinFailures() + 1);
    }
    return unlocked;
}

bool CSuperPIN::tryPin(const QString& pin, Reason& reason)
{
    const EncryptionStatus status = loadLocalSuperPinData(CKeyAES(), pin, nullptr, reason);
    if (status == ENC_Unknown || status == ENC_Locked)
        return false;
    const CKeyAES typed = CKeyAES::fromString(pin);
    QMutexLocker lock(&m_Mutex);
    if (m_localPin.isEmpty()) {
        lock.unlock();
        const QString legacy = legacyPinHash(pin);
        const QString stored = screenLockPin();
        if (!stored.isEmpty() && legacy == stored) {
            lock.relock();
            m_localPin = typed;
            return true;
        }
        reason = R_WrongPin;
        return false;
    }
    if (m_localPin.equals(typed))
        return true;
    reason = R_WrongPin;
    return false;
}

bool CSuperPIN::storeSuperPinData(const QByteArray& data) const
{
    return CDBAPI().updateSuperPinData(accountOrNone()->registrationID(), data);
}

bool CSuperPIN::writeLocalData(const CKeyAES& passPhrase, const CKeyAES& pin, KeyMaterial keys, CKeyAES* hashSalt,
                               Conversion conversion, bool unpack, Reason& reason)
{
    if (passPhrase.isEmpty()) {
        KL_CRITICAL << "Cannot write local super pin data, user password (pass phrase) not available";
        reason = R_NoPassPhrase;
        return false;
    }
    QVariantMap object;
    CKeyAES passPhraseSalt;
    if (keys != KM_None || !pin.isEmpty()) {
        if (!passPhraseSalt.initRandom(c_PassPhraseSaltSize)) {
            KL_CRITICAL << "Cannot write local super pin data, out of memory";
            reason = R_Failed;
            return false;
        }
        object.insert(c_PassPhraseSalt, passPhraseSalt.toBase64());
    }
    if (!pin.isEmpty()) {
        const CKeyAES pinKey = CKeyAES::pbkdf(pin, passPhraseSalt, c_PinExponent);
        const CKeyAES encrypted =
            pinKey.isNull() ? CKeyAES() : CKeyAES::encrypt(CTask::isApplicationRunning, pinKey, passPhrase);
        if (encrypted.isEmpty()) {
            KL_CRITICAL << "Cannot write local super pin data, failed to encrypt pass phrase";
            reason = R_Failed;
            return false;
        }
        object.insert(c_PinIter, c_PinExponent);
        object.insert(c_EncPassPhrase, encrypted.toBase64());
    }

    CKeyAES salt;
    CKeyAES hashedSuperPin;
    if (keys == KM_New) {
        const CKeyAES superPin = getSuperPin();
        if (superPin.isEmpty()) {
            KL_CRITICAL << "Cannot write local super pin data, super PIN not available";
            reason = R_NoSuperPin;
            return false;
        }
        if (hashSalt)
            salt = *hashSalt;
        else
            salt.initRandom(c_HashSaltSize);
        if (salt.isEmpty()) {
            KL_CRITICAL << "Super pin hash is empty";
            reason = R_Failed;
            return false;
        }
        hashedSuperPin = CKeyAES::hmac(superPin, salt);
    } else if (keys == KM_Keep) {
        hashedSuperPin = getHashedSuperPin();
        if (hashSalt)
            salt = *hashSalt;
        if (salt.isEmpty() || hashedSuperPin.isEmpty()) {
            KL_CRITICAL << "Cannot write local super pin data, key material of the installation not available";
            reason = R_Failed;
            return false;
        }
    }
    if (keys != KM_None) {
        if (hashedSuperPin.isEmpty()) {
            KL_CRITICAL << "Super pin hash is empty";
            reason = R_Failed;
            return false;
        }
        QVariantMap package;
        package.insert(c_Pin, pin.toBase64());
        package.insert(c_HashedSuperPin, hashedSuperPin.toBase64());
        const CKeyAES key = CKeyAES::pbkdf(passPhrase, passPhraseSalt, c_PassPhraseExponent);
        const CKeyAES encrypted =
            key.isNull() ? CKeyAES()
                         : CKeyAES::encrypt(CTask::isApplicationRunning, key, CKeyAES::fromByteArray(serialize(package)));
        if (encrypted.isEmpty()) {
            KL_CRITICAL << "Cannot write local super pin data, failed to encrypt hashed super pin";
            reason = R_Failed;
            return false;
        }
        object.insert(c_HashSalt, salt.toBase64());
        object.insert(c_PassPhraseIter, c_PassPhraseExponent);
        object.insert(c_EncHashPackage, encrypted.toBase64());
    }
    if (conversion == CV_Encrypt)
        object.insert(c_Conversion, QStringLiteral("encrypt"));
    else if (conversion == CV_Decrypt)
        object.insert(c_Conversion, QStringLiteral("decrypt"));

    const QByteArray data = object.isEmpty() ? QByteArray() : serialize(object);
    if (!storeSuperPinData(data)) {
        KL_CRITICAL << "Cannot write local super pin data to database";
        reason = R_Failed;
        return false;
    }

    const EncryptionStatus status =
        keys == KM_New || (keys == KM_Keep && conversion != CV_Decrypt) ? ENC_Unlocked : ENC_Off;
    {
        QMutexLocker lock(&m_Mutex);
        m_superPinData = data;
        m_passPhrase = passPhrase;
        m_localPin = pin;
        m_conversion = conversion;
        if (keys != KM_None)
            m_hashedSuperPin = hashedSuperPin;
    }
    if (keys != KM_None)
        setFileMagic(salt);
    setEncryptionStatus(status);
    setScreenLockPin(pin.isEmpty() ? QString() : QString::number(pin.getSize()));

    if (unpack && !accountOrNone()->unpackSecureData()) {
        KL_CRITICAL << "Unlock installation failed, unable to unpack user login data!";
        reason = R_Failed;
        setEncryptionStatus(ENC_Locked);
        return false;
    }
    reason = R_Ok;
    return true;
}

bool CSuperPIN::saveLocalSuperPinData(const CKeyAES& passPhrase, const CKeyAES& pin, bool encrypt, bool unpack,
                                      CKeyAES* hashSalt, Reason& reason)
{
    Conversion conversion;
    {
        QMutexLocker lock(&m_Mutex);
        conversion = m_conversion;
    }
    return writeLocalData(passPhrase, pin, encrypt ? KM_New : KM_None, hashSalt, conversion, unpack, reason);
}

bool CSuperPIN::rewriteLocalPinPackage(const QString& passPhrase, const QString& pin, Reason& reason)
{
    const CKeyAES newPassPhrase = CKeyAES::fromString(passPhrase);
    CKeyAES hashSalt;
    const EncryptionStatus status = loadLocalSuperPinData(getPassPhraseCopy(), QString(), &hashSalt, reason);
    CKeyAES thePin = pin.isNull() ? getLocalPinCopy() : CKeyAES::fromString(pin);
    CKeyAES* salt = hashSalt.isEmpty() ? nullptr : &hashSalt;
    if (status == ENC_Unknown || status == ENC_Locked) {
        if (reason == R_WrongPassword || reason == R_WrongSuperPin || reason == R_WrongRecoveryCode)
            return saveLocalSuperPinData(newPassPhrase, thePin, true, true, salt, reason);
        return false;
    }
    const bool encrypt = status == ENC_Unlocked;
    if (pin.isNull())
        thePin = getLocalPinCopy();
    {
        QMutexLocker lock(&m_Mutex);
        if (m_passPhrase.equals(newPassPhrase) && m_localPin.equals(thePin))
            return true;
    }
    return saveLocalSuperPinData(newPassPhrase, thePin, encrypt, true, salt, reason);
}

bool CSuperPIN::setPinUsage(bool usePassword, const QString& pin, Reason& reason)
{
    const QString newPin = usePassword ? QString(QLatin1String("")) : pin;
    const bool ok = rewriteLocalPinPackage(getTempPassPhrase().toString(), newPin, reason);
    if (ok) {
        if (CSettings* settings = CSettings::instance())
            settings->setSetting(CSetting::ScreenLockUsePassword, usePassword);
    }
    return ok;
}

CSuperPIN::Snapshot CSuperPIN::snapshot() const
{
    Snapshot state;
    QMutexLocker lock(&m_Mutex);
    state.m_SuperPinData = m_superPinData;
    state.m_LocalPin = m_localPin;
    state.m_PassPhrase = m_passPhrase;
    state.m_EncryptionStatus = m_encryptionStatus;
    state.m_HashedSuperPin = m_hashedSuperPin;
    state.m_KeyId = m_keyId;
    state.m_Conversion = m_conversion;
    lock.unlock();
    state.m_ScreenLockPin = screenLockPin();
    return state;
}

void CSuperPIN::restore(const Snapshot& state)
{
    {
        QMutexLocker lock(&m_Mutex);
        m_superPinData = state.m_SuperPinData;
        m_localPin = state.m_LocalPin;
        m_passPhrase = state.m_PassPhrase;
        m_hashedSuperPin = state.m_HashedSuperPin;
        m_keyId = state.m_KeyId;
        m_conversion = state.m_Conversion;
    }
    setScreenLockPin(state.m_ScreenLockPin);
    setEncryptionStatus(state.m_EncryptionStatus);
}

bool CSuperPIN::encryptLocalInstallation(const CKeyAES& passPhrase, const QString& pin, bool encrypt, Reason& reason,
                                         int& code)
{
    KL_INFO << "ENCRYPTING LOCAL INSTALLATION" << yesNo(encrypt);
    const EncryptionStatus current = getEncryptionStatus();
    const bool pending = isConversionPending();
    if (!pending) {
        if (encrypt && (current == ENC_Locked || current == ENC_Unlocked)) {
            KL_CRITICAL << "Local installation is already encrypted" << int(current);
            reason = R_Failed;
            return false;
        }
        if (!encrypt && current == ENC_Off)
            return true;
    }
    if (passPhrase.isEmpty()) {
        KL_CRITICAL << "Cannot encrypt local installation user password (pass phrase) not available";
        reason = R_NoPassPhrase;
        return false;
    }
    if (encrypt && current != ENC_Locked && current != ENC_Unlocked) {
        QString secret = passPhrase.toString();
        const EncryptionStatus superPin = initServerSuperPackage(secret, QString(), true, reason, code, 0, QString());
        if (superPin == ENC_Unknown || superPin == ENC_Locked)
            return false;
        if (superPin == ENC_Off && !createAndUploadSuperPin(passPhrase, reason))
            return false;
    }
    const CKeyAES thePin = pin.isNull() ? getLocalPinCopy() : CKeyAES::fromString(pin);

    std::shared_ptr<ASuperPinAccount> account = accountOrNone();
    CTransactionGuard loginGuard(account->loginData());
    const Snapshot before = snapshot();
    CKeyAES hashSalt;
    const EncryptionStatus status = loadLocalSuperPinData(passPhrase, QString(), &hashSalt, reason);

    KeyMaterial keys;
    Conversion conversion;
    if (status == ENC_Off) {
        if (!encrypt)
            return true;
        keys = KM_New;
        conversion = CV_Encrypt;
    } else if (status == ENC_Unlocked) {
        if (encrypt) {
            if (!isConversionPending())
                return true;
            return finishConversion(true, passPhrase, thePin, reason);
        }
        keys = KM_Keep;
        conversion = CV_Decrypt;
    } else {
        return false;
    }

    // The local data and the registration are written in one database
    // transaction; a failure puts the state in memory back as well.
    CDBTransactionGuard dbGuard;
    if (!loginGuard.begin() || !dbGuard.begin()) {
        KL_CRITICAL << "Cannot start the transaction of the local installation's encryption";
        reason = R_Failed;
        restore(before);
        return false;
    }
    if (!writeLocalData(passPhrase, thePin, keys, keys == KM_Keep ? &hashSalt : nullptr, conversion, false,
                        reason)) {
        restore(before);
        return false;
    }
    if (encrypt)
        account->setSecretChanged(true);
    if (!account->saveRegistrationData(false)) {
        KL_CRITICAL << "Re-encryption of user login data failed, when en/decrypting local installation"
                    << yesNo(encrypt);
        reason = R_Failed;
        restore(before);
        return false;
    }
    if (!dbGuard.commit()) {
        KL_CRITICAL << "Cannot commit the local installation's encryption";
        reason = R_Failed;
        restore(before);
        return false;
    }
    if (!loginGuard.commit()) {
        KL_CRITICAL << "Cannot commit the login data of the local installation's encryption";
        reason = R_Failed;
        restore(before);
        if (!storeSuperPinData(before.m_SuperPinData))
            KL_CRITICAL << "Cannot write local super pin data to database";
        return false;
    }
    return finishConversion(encrypt, passPhrase, thePin, reason);
}

bool CSuperPIN::finishConversion(bool encrypt, const CKeyAES& passPhrase, const CKeyAES& pin, Reason& reason)
{
    if (!reencryptEverything(encrypt)) {
        KL_CRITICAL << "Local installation was not completely en/decrypted, the next attempt goes on"
                    << yesNo(encrypt);
        reason = R_Failed;
        return false;
    }
    // Every store is in its new form: the marker goes, and after a decryption
    // the key material with it.
    CKeyAES hashSalt;
    if (encrypt) {
        QVariantMap object;
        if (!parseJsonObject(snapshot().m_SuperPinData, object) ||
            (hashSalt = decodeMember(object, c_HashSalt)).isEmpty()) {
            KL_CRITICAL << "Failed to JSON parse local super pin data, super PIN hash salt missing!";
            reason = R_BadData;
            return false;
        }
    }
    if (!writeLocalData(passPhrase, pin, encrypt ? KM_Keep : KM_None, encrypt ? &hashSalt : nullptr, CV_None, false,
                        reason))
        return false;
    if (encrypt)
        accountOrNone()->scheduleRegRepoAsap();
    reason = R_Ok;
    return true;
}

bool CSuperPIN::reencryptEverything(bool encrypt)
{
    static const char* const names[RH_Count] = {"database",  "key store",        "version cache", "offline cache",
                                                "invitations", "profile pictures", "backup files"};
    ReencryptFunction hooks[RH_Count];
    {
        QMutexLocker lock(&m_Mutex);
        for (int i = 0; i < RH_Count; ++i)
            hooks[i] = m_Hooks[i];
    }
    bool ok = true;
    for (int i = 0; i < RH_Count; ++i) {
        if (hooks[i] && !hooks[i](encrypt)) {
            KL_CRITICAL << "Re-encryption failed:" << names[i] << yesNo(encrypt);
            ok = false;
        }
    }
    return ok;
}

CZipArchive* CSuperPIN::newZipFile(const QString& path) const
{
    auto* file = new CEncryptedFile(path);
    file->setCryptMode(getEncryptionStatus() == ENC_Unlocked ? CEncryptedFile::CM_Encrypt : CEncryptedFile::CM_Never);
    return new CZipArchive(file);
}
