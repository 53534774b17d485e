#include "cryptography/CSuperPIN.h"

#include "RegServerCom/CRegServerSuperPin.h"
#include "core/CTask.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/HmacKeyHash.h"
#include "cryptography/dude/DUDE.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/json/CJson.h"

#include <QCryptographicHash>
#include <QMutexLocker>

#include <cstring>

KL_DEFINE_SINGLETON(CSuperPIN, klSuperPIN)

namespace {

const char c_Alphabet[] = "0123456789ABCDEFGHJKMNPQRTUVWXYZ";
const char c_RecoveryLetters[] = "ABCDEFGHJKMNPQRSTUVWXYZILO";
const int c_Symbols = 54;
const int c_TextBufferSize = 35;
const int c_CheckBitPosition = 262;
const int c_PaddingBitPosition = 256;
const int c_SuperPinHashExponent = 14;
const uchar c_FileMagicVersion = 2;

// The account before the registration client exists: no login, nothing to
// unpack, and no registration to save.
class CNoAccount final : public ASuperPinAccount
{
public:
    QString regUserName() const override { return QString(); }
    QString regServerName() const override { return QString(); }
    quint64 regServerDeviceID() const override { return 0; }
    QString distributor() const override { return QString(); }
    unsigned int registrationID() const override { return 0; }
    CTransactional* loginData() override { return nullptr; }
    bool unpackSecureData() override { return true; }
    bool saveRegistrationData(bool) override { return false; }
    void setSecretChanged(bool) override {}
    QString passwordHash(const QString&) const override { return QString(); }
    QString recoveryGotoUrl() const override { return QString(); }
    void scheduleRegRepoAsap() override {}
};

QString fixedText(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsString(id) : QString();
}

bool isBlank(uchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The symbol's index in the alphabet, with the look-alikes read as digits;
// -1 for any other character.
int symbolIndex(uchar c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<uchar>(c - 'a' + 'A');
    switch (c) {
    case 'I':
    case 'L':
        return 1;
    case 'O':
        return 0;
    case 'S':
        return 5;
    default:
        break;
    }
    const char* at = c ? std::strchr(c_Alphabet, c) : nullptr;
    return at ? static_cast<int>(at - c_Alphabet) : -1;
}

} // namespace

// ---- Life ---------------------------------------------------------------------------

CSuperPIN::CSuperPIN()
    : m_keyId(c_KeyIdSize, '\0')
{
    const bool connect_result = connect(this, &CSuperPIN::superPinStateChanged, CSwitchBoard::instance(),
                                        &CSwitchBoard::superPinStateChanged, Qt::QueuedConnection);
    KL_ASSERT(connect_result);
    // The key store re-stores its rows under whatever the encryption is now.
    m_Hooks[RH_DUDEKeys] = DUDE::reencryptHook();
}

CSuperPIN::~CSuperPIN()
{
    QMutexLocker lock(&m_Mutex);
    m_localPin.setNull();
    m_passPhrase.setNull();
    m_hashedSuperPin.setNull();
    m_superPin.setNull();
    m_tempPassPhrase.setNull();
}

void CSuperPIN::setAccount(std::shared_ptr<ASuperPinAccount> account)
{
    QMutexLocker lock(&m_Mutex);
    m_Account = std::move(account);
}

std::shared_ptr<ASuperPinAccount> CSuperPIN::account() const
{
    return accountOrNone();
}

std::shared_ptr<ASuperPinAccount> CSuperPIN::accountOrNone() const
{
    QMutexLocker lock(&m_Mutex);
    if (m_Account)
        return m_Account;
    static const std::shared_ptr<ASuperPinAccount> none = std::make_shared<CNoAccount>();
    return none;
}

void CSuperPIN::setServer(std::shared_ptr<ASuperPinServer> server)
{
    QMutexLocker lock(&m_Mutex);
    m_Server = std::move(server);
}

std::shared_ptr<ASuperPinServer> CSuperPIN::server() const
{
    return serverOrDefault();
}

std::shared_ptr<ASuperPinServer> CSuperPIN::serverOrDefault() const
{
    {
        QMutexLocker lock(&m_Mutex);
        if (m_Server)
            return m_Server;
    }
    // The registration client's commands; they answer as an unreachable
    // server while the client does not exist.
    return std::make_shared<CRegServerSuperPin>();
}

void CSuperPIN::setReencryptHook(ReencryptHook hook, ReencryptFunction function)
{
    if (hook < 0 || hook >= RH_Count)
        return;
    QMutexLocker lock(&m_Mutex);
    m_Hooks[hook] = std::move(function);
}

void CSuperPIN::reset()
{
    bool changed = false;
    {
        QMutexLocker lock(&m_Mutex);
        changed = m_encryptionStatus != ENC_Unknown || m_superPinStatus != ENC_Unknown || m_superPinExported != -1;
        m_superPinData.clear();
        m_localPin.setNull();
        m_passPhrase.setNull();
        m_encryptionStatus = ENC_Unknown;
        m_hashedSuperPin.setNull();
        m_keyId.fill('\0', c_KeyIdSize);
        m_superPinStatus = ENC_Unknown;
        m_superPin.setNull();
        m_superPinExported = -1;
        m_tempPassPhrase.setNull();
        m_conversion = CV_None;
    }
    emitIfChanged(changed);
}

bool CSuperPIN::parseJsonObject(const QByteArray& text, QVariantMap& object)
{
    bool ok = false;
    const QVariant value = CJson::parse(text, &ok);
    if (!ok || value.type() != QVariant::Map)
        return false;
    object = value.toMap();
    return true;
}

void CSuperPIN::emitIfChanged(bool changed)
{
    if (changed)
        emit superPinStateChanged();
}

// ---- State ----------------------------------------------------------------------------

CSuperPIN::EncryptionStatus CSuperPIN::getEncryptionStatus() const
{
    QMutexLocker lock(&m_Mutex);
    return m_encryptionStatus;
}

CSuperPIN::EncryptionStatus CSuperPIN::setEncryptionStatus(EncryptionStatus status)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_Mutex);
        changed = m_encryptionStatus != status;
        m_encryptionStatus = status;
    }
    emitIfChanged(changed);
    return status;
}

CSuperPIN::EncryptionStatus CSuperPIN::getSuperPinStatus() const
{
    QMutexLocker lock(&m_Mutex);
    return m_superPinStatus;
}

CSuperPIN::EncryptionStatus CSuperPIN::setSuperPinStatus(EncryptionStatus status)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_Mutex);
        changed = m_superPinStatus != status;
        m_superPinStatus = status;
    }
    emitIfChanged(changed);
    return status;
}

void CSuperPIN::resetSuperPinStatus()
{
    bool changed = false;
    {
        QMutexLocker lock(&m_Mutex);
        if (m_superPinStatus == ENC_Unlocked) {
            m_superPinStatus = ENC_Locked;
            changed = true;
        }
    }
    emitIfChanged(changed);
}

int CSuperPIN::getSuperPinExported() const
{
    QMutexLocker lock(&m_Mutex);
    return m_superPinExported;
}

void CSuperPIN::setSuperPinExported(int exported)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_Mutex);
        changed = m_superPinExported != exported;
        m_superPinExported = exported;
    }
    emitIfChanged(changed);
}

QByteArray CSuperPIN::getSuperPinData() const
{
    QMutexLocker lock(&m_Mutex);
    return m_encryptionStatus == ENC_Unlocked ? m_superPinData : QByteArray();
}

CKeyAES CSuperPIN::getHashedSuperPin() const
{
    QMutexLocker lock(&m_Mutex);
    return m_hashedSuperPin;
}

CKeyAES CSuperPIN::getSuperPin() const
{
    QMutexLocker lock(&m_Mutex);
    return m_superPin;
}

CKeyAES CSuperPIN::getTempPassPhrase() const
{
    QMutexLocker lock(&m_Mutex);
    return m_tempPassPhrase;
}

void CSuperPIN::setTempPassPhrase(const CKeyAES& passPhrase)
{
    QMutexLocker lock(&m_Mutex);
    m_tempPassPhrase = passPhrase;
}

CKeyAES CSuperPIN::getPassPhraseCopy() const
{
    QMutexLocker lock(&m_Mutex);
    return m_passPhrase;
}

CKeyAES CSuperPIN::getLocalPinCopy() const
{
    QMutexLocker lock(&m_Mutex);
    return m_localPin;
}

QByteArray CSuperPIN::getKeyId() const
{
    QMutexLocker lock(&m_Mutex);
    return m_keyId;
}

bool CSuperPIN::isConversionPending() const
{
    QMutexLocker lock(&m_Mutex);
    return m_conversion != CV_None;
}

// ---- Bits and checks ---------------------------------------------------------------------

uchar CSuperPIN::crc_8(const uchar* data, int size)
{
    uchar crc = 0xFF;
    for (int i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<uchar>((crc << 1) ^ 0x31) : static_cast<uchar>(crc << 1);
    }
    return crc;
}

bool CSuperPIN::set_bits(int size, uchar* buffer, int bitPosition, uchar value)
{
    const int at = bitPosition / 8;
    const int shift = bitPosition % 8;
    if (bitPosition < 0 || at >= size)
        return false;
    const uchar lowMask = static_cast<uchar>(0xFF >> shift);
    buffer[at] = static_cast<uchar>((buffer[at] & ~lowMask) | (value >> shift));
    if (shift == 0)
        return true;
    if (at + 1 >= size)
        return false;
    buffer[at + 1] = static_cast<uchar>((buffer[at + 1] & lowMask) | static_cast<uchar>(value << (8 - shift)));
    return true;
}

int CSuperPIN::get_bits(int size, const uchar* buffer, int bitPosition)
{
    const int at = bitPosition / 8;
    const int shift = bitPosition % 8;
    if (bitPosition < 0 || at >= size)
        return 0;
    int result = buffer[at] << shift;
    if (shift != 0 && at + 1 < size)
        result |= buffer[at + 1] >> (8 - shift);
    return result;
}

QString CSuperPIN::superPintoString(const CKeyAES& superPin)
{
    if (superPin.getSize() != c_SuperPinSize)
        return QString();
    uchar buffer[c_TextBufferSize] = {};
    std::memcpy(buffer, superPin.getData(), c_SuperPinSize);
    set_bits(c_TextBufferSize, buffer, c_CheckBitPosition, crc_8(buffer, c_SuperPinSize));
    QString text;
    text.reserve(c_SuperPinTextSize);
    for (int i = 0; i < c_Symbols; ++i) {
        if (i > 0 && i % 6 == 0)
            text.append(QLatin1Char('-'));
        const int symbol = (get_bits(c_TextBufferSize, buffer, 5 * i) & 0xFF) >> 3;
        text.append(QLatin1Char(c_Alphabet[symbol]));
    }
    std::memset(buffer, 0, sizeof buffer);
    return text;
}

CKeyAES CSuperPIN::stringToSuperPin(const CKeyAES& text)
{
    if (text.isEmpty())
        return CKeyAES();
    const uchar* bytes = text.getData();
    int begin = 0;
    int end = text.getSize();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    if (end - begin < c_Symbols)
        return CKeyAES();

    uchar buffer[c_TextBufferSize] = {};
    int symbols = 0;
    bool ok = true;
    for (int i = begin; i < end && ok; ++i) {
        const uchar c = bytes[i];
        if (c == '-' || isBlank(c))
            continue;
        const int index = symbolIndex(c);
        ok = index >= 0 && set_bits(c_TextBufferSize, buffer, 5 * symbols, static_cast<uchar>(index << 3));
        ++symbols;
    }
    CKeyAES result;
    if (ok && symbols == c_Symbols &&
        (get_bits(c_TextBufferSize, buffer, c_CheckBitPosition) & 0xFF) == crc_8(buffer, c_SuperPinSize) &&
        (get_bits(c_TextBufferSize, buffer, c_PaddingBitPosition) & 0xFC) == 0)
        result.setData(buffer, c_SuperPinSize);
    std::memset(buffer, 0, sizeof buffer);
    return result;
}

bool CSuperPIN::isSuperPin(const QString& text)
{
    return !stringToSuperPin(CKeyAES::fromString(text.trimmed())).isEmpty();
}

QString CSuperPIN::superPinHash(const uchar* superPin)
{
    if (!superPin)
        return QString();
    const QByteArray salt = QByteArray::fromHex(fixedText(CSetting::SuperPinHashSalt).toLatin1());
    if (salt.isEmpty())
        return QString();
    CSPKCS5 kdf;
    const uchar* hash = kdf.pbkdf2_hmac_sha512(superPin, c_SuperPinSize, reinterpret_cast<const uchar*>(salt.constData()),
                                               salt.size(), c_SuperPinHashExponent);
    if (!hash) {
        KL_CRITICAL << "Super PIN hash derivation failed";
        return QString();
    }
    return QStringLiteral("~spin#~") + CKeyAES(hash, sizeof kdf.hash).toBase64();
}

bool CSuperPIN::isSuperPinHash(const QString& text)
{
    return text.startsWith(QLatin1String("~spin#~"), Qt::CaseSensitive);
}

QString CSuperPIN::getServerSuperPinHash(const QString& superPinText, const QString& passPhrase, QString* package)
{
    const CKeyAES superPin = stringToSuperPin(CKeyAES::fromString(superPinText.trimmed()));
    if (superPin.isEmpty())
        return QString();
    if (!passPhrase.isEmpty() && package) {
        Reason reason = R_Ok;
        *package = createSuperPinPackage(CKeyAES::fromString(passPhrase), superPin, reason);
    }
    return superPinHash(superPin.getData());
}

QString CSuperPIN::secretHash(const CKeyAES& secret, bool* isSuperPinText) const
{
    if (isSuperPinText)
        *isSuperPinText = false;
    const QByteArray bytes = secret.toByteArray();
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    if (text.trimmed().size() > 53) {
        const QString hash = const_cast<CSuperPIN*>(this)->getServerSuperPinHash(text, QString(), nullptr);
        if (!hash.isEmpty()) {
            if (isSuperPinText)
                *isSuperPinText = true;
            return hash;
        }
    }
    return accountOrNone()->passwordHash(text);
}

QString CSuperPIN::legacyPinHash(const QString& pin)
{
    QCryptographicHash digest(QCryptographicHash::Sha512);
    digest.addData(fixedText(CSetting::LegacyPinSalt).toUtf8());
    digest.addData(pin.toUtf8());
    const QByteArray bytes = digest.result();
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

int CSuperPIN::getPinLength()
{
    const QString text = fixedText(CSetting::ScreenLockPin);
    if (text.size() < 4) {
        bool ok = false;
        const int length = text.toInt(&ok, 10);
        if (ok)
            return length;
    }
    return 4;
}

bool CSuperPIN::isRecoveryCode(const QString& text)
{
    if (text.size() != 14)
        return false;
    const ushort first = text.at(0).unicode();
    if (first < 'A' || first > 'Z')
        return false;
    int check = static_cast<int>(std::strchr(c_RecoveryLetters, first) - c_RecoveryLetters) * 10;
    uchar data[9];
    int count = 0;
    for (int i = 1; i < 14; ++i) {
        const ushort c = text.at(i).unicode();
        if (i == 1 || i == 4 || i == 9) {
            if (c != '-')
                return false;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        if (i == 2)
            check += c - '0';
        else
            data[count++] = static_cast<uchar>(c - '0');
    }
    return (check & 0xFF) == crc_8(data, count);
}

// ---- Recovery ------------------------------------------------------------------------------

CKeyAES CSuperPIN::superPinKey(QString userName) const
{
    if (userName.isEmpty())
        userName = accountOrNone()->regUserName();
    CKeyAES key = CKeyAES::fromString(userName);
    key.appendData(fixedText(CSetting::RecoveryKeyLabel).toUtf8());
    return CKeyAES::hmac(key, CKeyAES::fromString(fixedText(CSetting::RecoveryKeyText)));
}

QString CSuperPIN::recoveryDataToSuperPin(const QString& recoveryData, const QString& userName) const
{
    const CKeyAES superPin =
        CKeyAES::decrypt(CTask::isApplicationRunning, superPinKey(userName), CKeyAES::fromBase64(recoveryData));
    return superPin.isEmpty() ? QString() : superPintoString(superPin);
}

QString CSuperPIN::recoveryUrl()
{
    QString secret;
    Reason reason = R_Ok;
    int code = 0;
    if (initServerSuperPackage(secret, QString(), true, reason, code, 0, QString()) != ENC_Unlocked)
        return QString();
    const CKeyAES data = CKeyAES::encrypt(CTask::isApplicationRunning, superPinKey(QString()), getSuperPin());
    if (data.isEmpty())
        return QString();
    return accountOrNone()->recoveryGotoUrl() + QStringLiteral("&s=") + data.toBase64();
}

// ---- Encrypted-file header -------------------------------------------------------------------

void CSuperPIN::getFileMagic(uchar (&header)[c_FileMagicSize]) const
{
    header[0] = 'K';
    header[1] = 'L';
    header[2] = 1;
    header[3] = 2;
    {
        QMutexLocker lock(&m_Mutex);
        std::memcpy(header + 4, m_keyId.constData(), c_KeyIdSize);
    }
    header[12] = c_FileMagicVersion;
    header[13] = crc_8(header + 4, c_KeyIdSize);
    header[14] = 5;
    header[15] = 6;
}

int CSuperPIN::verifyFileMagic(const uchar (&header)[c_FileMagicSize], uchar* version) const
{
    if (header[0] != 'K' || header[1] != 'L' || header[2] != 1 || header[3] != 2)
        return FM_NotEncrypted;
    if (version)
        *version = header[12];
    QByteArray keyId;
    EncryptionStatus status;
    {
        QMutexLocker lock(&m_Mutex);
        keyId = m_keyId;
        status = m_encryptionStatus;
    }
    const bool ownKey = std::memcmp(header + 4, keyId.constData(), c_KeyIdSize) == 0;
    if (header[12] == 1)
        return header[13] == (header[14] ^ header[15]) && ownKey ? FM_OwnKey : FM_NotEncrypted;
    if (header[12] >= 2 && header[12] <= 100 && header[14] == 5 && header[15] == 6 &&
        header[13] == crc_8(header + 4, c_KeyIdSize)) {
        if (header[12] != 2)
            return FM_UnknownVersion;
        if (ownKey)
            return FM_OwnKey;
        return status == ENC_Unknown || status == ENC_Off ? FM_KeyNotLoaded : FM_ForeignKey;
    }
    return FM_NotEncrypted;
}

void CSuperPIN::setFileMagic(const CKeyAES& hashSalt)
{
    const QByteArray digest = CHashMd5::hash(hashSalt.toByteArray());
    QByteArray keyId(c_KeyIdSize, '\0');
    for (int i = 0; i < c_KeyIdSize; ++i)
        keyId[i] = static_cast<char>(digest.at(i) ^ digest.at(i + 8));
    QMutexLocker lock(&m_Mutex);
    m_keyId = keyId;
}

bool CSuperPIN::getSaltedKey(const uchar (&salt)[c_FileMagicSize], uchar* key) const
{
    const CKeyAES hashed = getHashedSuperPin();
    if (hashed.isEmpty())
        return false;
    const CKeyAES fileKey = CKeyAES::hmac(hashed, CKeyAES(salt, c_FileMagicSize));
    if (fileKey.getSize() != 32)
        return false;
    std::memcpy(key, fileKey.getData(), 32);
    return true;
}
