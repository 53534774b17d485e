#include "cryptography/CKeyAES.h"

#include "cryptography/CHashSha256.h"
#include "cryptography/CSAES.h"
#include "cryptography/CSAESBuffer.h"
#include "cryptography/CSBase64.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/HmacKeyHash.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void wipeAndFree(unsigned char* data, int size)
{
    if (!data)
        return;
    if (size > 0)
        OPENSSL_cleanse(data, static_cast<size_t>(size));
    std::free(data);
}

int nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// A CSVarbin view of the key's bytes; the key keeps ownership.
CSVarbin viewOf(const CKeyAES& key)
{
    CSVarbin view;
    view.replaceData(const_cast<unsigned char*>(key.getData()), key.getSize());
    return view;
}

QString takeText(CSVarchar& text)
{
    const QString result = QString::fromLatin1(text.getCString(), text.getSize());
    text.setNull(false);
    return result;
}

} // namespace

CKeyAES::CKeyAES(const unsigned char* bytes, int size)
{
    setData(bytes, size);
}

CKeyAES::CKeyAES(const CKeyAES& other)
{
    setData(other.m_data, other.m_size);
}

CKeyAES::CKeyAES(CKeyAES&& other) noexcept : m_data(other.m_data), m_size(other.m_size)
{
    other.m_data = nullptr;
    other.m_size = 0;
}

CKeyAES& CKeyAES::operator=(const CKeyAES& other)
{
    if (this != &other)
        setData(other.m_data, other.m_size);
    return *this;
}

CKeyAES& CKeyAES::operator=(CKeyAES&& other) noexcept
{
    if (this != &other) {
        setNull();
        m_data = other.m_data;
        m_size = other.m_size;
        other.m_data = nullptr;
        other.m_size = 0;
    }
    return *this;
}

CKeyAES::~CKeyAES()
{
    setNull();
}

bool CKeyAES::setSize(int size, int offset, const unsigned char* source, int sourceSize)
{
    if (size < 0)
        return false;
    auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!buffer)
        return false;
    offset = std::max(0, std::min(offset, size));
    sourceSize = std::max(0, std::min(sourceSize, size - offset));
    const int kept = m_data ? std::min(m_size, size) : 0;
    if (kept > 0)
        std::memcpy(buffer, m_data, static_cast<size_t>(kept));
    std::memset(buffer + kept, 0, static_cast<size_t>(size - kept));
    if (source && sourceSize > 0)
        std::memmove(buffer + offset, source, static_cast<size_t>(sourceSize));
    wipeAndFree(m_data, m_size);
    buffer[size] = 0;
    m_data = buffer;
    m_size = size;
    return true;
}

bool CKeyAES::setData(const unsigned char* bytes, int size)
{
    if (!bytes) {
        setNull();
        return true;
    }
    return setSize(size, 0, bytes, size);
}

bool CKeyAES::appendData(const unsigned char* bytes, int size)
{
    return setSize(m_size + std::max(size, 0), m_size, bytes, size);
}

bool CKeyAES::appendData(const QByteArray& bytes)
{
    return appendData(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
}

bool CKeyAES::initRandom(int size)
{
    if (!setSize(size, 0, nullptr, 0))
        return false;
    CSAES::aes_fillrand(m_data, m_size);
    return true;
}

void CKeyAES::setNull(bool)
{
    wipeAndFree(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

bool CKeyAES::equals(const CKeyAES& other) const
{
    if (m_size != other.m_size)
        return false;
    return m_size == 0 || CRYPTO_memcmp(m_data, other.m_data, static_cast<size_t>(m_size)) == 0;
}

QString CKeyAES::toString() const
{
    if (!m_data)
        return QString();
    const void* zero = std::memchr(m_data, 0, static_cast<size_t>(m_size));
    const int length = zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - m_data) : m_size;
    return QString::fromUtf8(reinterpret_cast<const char*>(m_data), length);
}

QByteArray CKeyAES::toByteArray() const
{
    return m_data ? QByteArray(reinterpret_cast<const char*>(m_data), m_size) : QByteArray();
}

QString CKeyAES::toHex() const
{
    static const char kDigits[] = "0123456789abcdef";
    QString text;
    text.reserve(2 * m_size);
    for (int i = 0; i < m_size; ++i) {
        text.append(QLatin1Char(kDigits[m_data[i] >> 4]));
        text.append(QLatin1Char(kDigits[m_data[i] & 0x0F]));
    }
    return text;
}

QString CKeyAES::toBase64() const
{
    if (isEmpty())
        return QString();
    CSBase64 coder;
    CSVarchar text = coder.base64_encode(viewOf(*this), -1);
    return takeText(text);
}

QString CKeyAES::sha256base64() const
{
    const CKeyAES digest = fromByteArray(CHashSha256::hash(toByteArray()));
    CSBase64 coder;
    CSVarchar text = coder.base64_encode(viewOf(digest), 0);
    return takeText(text);
}

bool CKeyAES::isRecoveryCode() const
{
    const QByteArray bytes = toByteArray();
    return CSuperPIN::isRecoveryCode(QString::fromUtf8(bytes.constData(), bytes.size()));
}

QString CKeyAES::toMD6Hash(bool* isSuperPinHash) const
{
    if (isSuperPinHash)
        *isSuperPinHash = false;
    CSuperPIN* superPin = CSuperPIN::instance();
    return superPin ? superPin->secretHash(*this, isSuperPinHash) : QString();
}

CKeyAES CKeyAES::fromByteArray(const QByteArray& bytes)
{
    CKeyAES key;
    if (!key.setData(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()))
        KL_CRITICAL << "Unabled to allocate memory when converting byte array to key data";
    return key;
}

CKeyAES CKeyAES::fromString(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    CKeyAES key = fromByteArray(utf8);
    OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
    return key;
}

CKeyAES CKeyAES::fromSha256(const QString& first, const QString& second)
{
    if (first.isEmpty())
        return CKeyAES();
    CHashSha256 digest;
    digest.addData(first.toUtf8());
    digest.addData(second.toUtf8());
    return fromByteArray(digest.digest());
}

CKeyAES CKeyAES::fromBase64(const QString& text)
{
    CSBase64 coder;
    CSVarbin bytes = coder.base64_decode(text.toUtf8().constData());
    CKeyAES key;
    if (!bytes.isNull() && bytes.getSize() > 0)
        key.setData(bytes.getData(), bytes.getSize());
    bytes.setNull(true);
    return key;
}

CKeyAES CKeyAES::fromHex(const QString& text)
{
    const QByteArray digits = text.toLatin1();
    const int count = digits.size();
    CKeyAES key;
    if (!key.setSize((count + 1) / 2, 0, nullptr, 0))
        return key;
    int at = 0;
    int i = 0;
    if (count % 2 == 1)
        key.m_data[at++] = static_cast<unsigned char>(nibble(digits[i++]));
    for (; i + 1 < count; i += 2)
        key.m_data[at++] = static_cast<unsigned char>((nibble(digits[i]) << 4) | nibble(digits[i + 1]));
    return key;
}

CKeyAES CKeyAES::pbkdf(const CKeyAES& password, const CKeyAES& salt, int n)
{
    CSPKCS5 kdf;
    const unsigned char* hash =
        kdf.pbkdf2_hmac_sha512(password.getData(), password.getSize(), salt.getData(), salt.getSize(), n);
    return hash ? CKeyAES(hash, sizeof kdf.hash) : CKeyAES();
}

CKeyAES CKeyAES::hmac(const CKeyAES& key, const CKeyAES& data)
{
    CSHashMac mac;
    const unsigned char* hash = mac.hmac_sha512(key.getData(), key.getSize(), data.getData(),
                                                static_cast<unsigned long>(std::max(data.getSize(), 0)));
    return hash ? CKeyAES(hash, sizeof mac.hash) : CKeyAES();
}

CKeyAES CKeyAES::encrypt(std::function<bool()> isRunnable, const CKeyAES& key, const CKeyAES& source)
{
    CKeyAES dest;
    CSAESBuffer aes;
    const int size = aes.aes_encrypt_dest_len(2, source.getSize());
    int code = 0;
    const char* message = nullptr;
    if (!dest.setSize(size, 0, nullptr, 0) ||
        !aes.aes_encrypt_data(std::move(isRunnable), 2, CSAES::CT_Default, key.getData(), key.getSize(),
                              source.getData(), source.getSize(), dest.m_data, dest.m_size)) {
        if (!aes.aes_get_error(&code, &message))
            aes.aes_set_error(CSAES::E_NoMemory, nullptr, true);
        aes.aes_get_error(&code, &message);
        KL_CRITICAL << code << message;
        return CKeyAES();
    }
    if (source.getSize() > 0 && dest.getSize() <= 0) {
        KL_CRITICAL << "(source.getSize() > 0) && (dest.getSize() <= 0)" << source.getSize() << dest.getSize();
        return CKeyAES();
    }
    return dest;
}

CKeyAES CKeyAES::decrypt(std::function<bool()> isRunnable, const CKeyAES& key, const CKeyAES& source)
{
    CKeyAES dest;
    CSAESBuffer aes;
    const int size = source.getSize() > 0 ? aes.aes_decrypt_dest_len(source.getSize(), source.getData()) : 0;
    int code = 0;
    const char* message = nullptr;
    if (!dest.setSize(size, 0, nullptr, 0) ||
        !aes.aes_decrypt_data(std::move(isRunnable), key.getData(), key.getSize(), source.getData(),
                              source.getSize(), dest.m_data, dest.m_size)) {
        if (!aes.aes_get_error(&code, &message))
            aes.aes_set_error(CSAES::E_NoMemory, nullptr, false);
        aes.aes_get_error(&code, &message);
        KL_CRITICAL << code << message;
        return CKeyAES();
    }
    return dest;
}

CKeyAES CKeyAES::localEncrypt(const CKeyAES& source)
{
    CSuperPIN* superPin = CSuperPIN::instance();
    const CKeyAES key = superPin ? superPin->getHashedSuperPin() : CKeyAES();
    if (key.isEmpty())
        return CKeyAES();
    return encrypt(CTask::isApplicationRunning, key, source);
}

CKeyAES CKeyAES::localDecrypt(const CKeyAES& source)
{
    CSuperPIN* superPin = CSuperPIN::instance();
    const CKeyAES key = superPin ? superPin->getHashedSuperPin() : CKeyAES();
    if (key.isEmpty())
        return CKeyAES();
    return decrypt(CTask::isApplicationRunning, key, source);
}
