#include "cryptography/dude/DUDEKey.h"

#include "cryptography/dude/CSOwned.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int c_MaxDHBits = 5120;

bool isEmpty(const CSVarbin& buffer)
{
    return buffer.isNull() || buffer.getSize() == 0;
}

QByteArray toByteArray(const CSVarbin& buffer)
{
    return buffer.isNull() ? QByteArray()
                           : QByteArray(reinterpret_cast<const char*>(buffer.getData()), buffer.getSize());
}

// A whole text of decimal digits as a number; false for anything else.
bool readDecimal(const char* from, const char* to, int& value)
{
    if (from >= to || to - from > 9)
        return false;
    value = 0;
    for (const char* c = from; c < to; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
    }
    return true;
}

bool segmentIs(const char* from, const char* to, const char* word)
{
    const size_t n = std::strlen(word);
    return to >= from && static_cast<size_t>(to - from) == n && std::memcmp(from, word, n) == 0;
}

// The DH size a version text of the form dudeLoadVersionString accepts
// names ("1.0/DH-256/AES-256" gives 256); 0 when it names none.
int declaredDHBits(const char* version)
{
    const char* from = version ? std::strstr(version, "/DH-") : nullptr;
    if (!from)
        return 0;
    from += 4;
    const char* to = std::strchr(from, '/');
    int bits = 0;
    return to && readDecimal(from, to, bits) ? bits : 0;
}

} // namespace

DUDEKey::~DUDEKey()
{
    m_LockedPrivateKey.setNull(true);
    m_PeerPublicKey.setNull(false);
}

CSVarbin DUDEKey::bufferOf(const QByteArray& bytes)
{
    CSVarbin buffer;
    buffer.setData(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    return buffer;
}

CSVarchar DUDEKey::base64Of(const QByteArray& bytes)
{
    CSOwned<CSVarbin> buffer(bufferOf(bytes), false);
    return b64Encode(buffer.get(), 0);
}

bool DUDEKey::copyDHError()
{
    m_Error = *m_DH.getError();
    return false;
}

bool DUDEKey::dudeCheckVersion(int major, int dhBits, int aesBits)
{
    const char* problem = nullptr;
    if (major != 1 && major != 2)
        problem = "Unknown encryption version";
    else if (aesBits != 128 && aesBits != 256)
        problem = "AES key length must be 128 or 256 bits";
    else if (dhBits < aesBits || dhBits > c_MaxDHBits)
        problem = "Unsupported DH key length";
    else if (dhBits % 8 != 0)
        problem = "Key length must be divisible by 8";
    if (problem) {
        m_Error.setError(E_Incompatible, problem);
        return false;
    }
    return true;
}

bool DUDEKey::dudeGenerate(int major, int dhBits, int aesBits)
{
    m_Major = major;
    m_AesKeyLength = aesBits / 8;
    if (!m_DH.generateParameters(dhBits / 8) || !m_DH.generateKeys())
        return copyDHError();
    m_LockedPrivateKey.setNull(true);
    m_PeerPublicKey.setNull(false);
    return true;
}

CSVarchar DUDEKey::dudeGetVersionString()
{
    char text[64];
    std::snprintf(text, sizeof text, "%d.0/DH-%d/AES-%d", m_Major, m_DH.getKeySize() * 8, m_AesKeyLength * 8);
    CSVarchar version;
    if (!version.setCString(text)) {
        m_Error.setOutOfMemory("DUDE");
        return CSVarchar();
    }
    return version;
}

bool DUDEKey::dudeLoadVersionString(CSVarchar version)
{
    const char* text = version.getCString();
    const char* end = text ? text + std::strlen(text) : nullptr;
    int major = 0;
    int dhBits = 0;
    int aesBits = 0;
    bool ok = text != nullptr;
    // <major>.<minor>/DH-<bits>/AES-<bits>; the minor version is not read.
    const char* dot = ok ? std::strchr(text, '.') : nullptr;
    ok = dot && readDecimal(text, dot, major) && (major == 1 || major == 2);
    const char* slash = ok ? std::strchr(dot + 1, '/') : nullptr;
    const char* dash = slash ? std::strchr(slash + 1, '-') : nullptr;
    ok = ok && dash && segmentIs(slash + 1, dash, "DH");
    const char* slash2 = ok ? std::strchr(dash + 1, '/') : nullptr;
    ok = ok && slash2 && readDecimal(dash + 1, slash2, dhBits);
    const char* dash2 = ok ? std::strchr(slash2 + 1, '-') : nullptr;
    ok = ok && dash2 && segmentIs(slash2 + 1, dash2, "AES") && readDecimal(dash2 + 1, end, aesBits);
    if (!ok) {
        m_Error.setError(E_Incompatible, "Incompatible version '%s', upgrade required", text ? text : "");
        return false;
    }
    if (!dudeCheckVersion(major, dhBits, aesBits))
        return false;
    m_Major = major;
    m_AesKeyLength = aesBits / 8;
    return true;
}

bool DUDEKey::dudeImportKey(CSVarchar keyText, bool publicOnly)
{
    CSOwned<CSVarbin> prime(getKey(keyText, "dh-prime-number", true), false);
    if (prime->isNull())
        return false;
    CSOwned<CSVarchar> generator(getValue(keyText, "dh-generator", true), false);
    if (generator->isNull())
        return false;
    if (!m_DH.setGeneratorAndPrimeNumber(generator->toInt(), toByteArray(prime.get())))
        return copyDHError();
    if (!dudeLoadVersionString(versionText()))
        return false;
    // The version names the key's size, and the program's own keys hold a
    // prime of exactly that size. A longer one would make every use of the
    // key (the pair made below first) cost what its length costs, up to what
    // the DH code takes at all, while the key claims to be small.
    if (m_DH.getKeySize() * 8 > declaredDHBits(versionText().getCString())) {
        m_Error.setError(E_Incompatible, "DH prime longer than the key's version states");
        return false;
    }

    CSOwned<CSVarbin> sealed(getKey(keyText, "dh-private-key", false));
    if (sealed->isNull() || publicOnly) {
        // A key to encrypt for: the pair made here is the one whose public
        // value every payload of this object carries.
        if (!m_DH.generateKeys())
            return copyDHError();
        m_LockedPrivateKey.setNull(true);
        m_PeerPublicKey.setNull(false);
        m_PeerPublicKey = getKey(keyText, "dh-public-key", true);
        return !m_PeerPublicKey.isNull();
    }

    CSOwned<CSVarbin> publicValue(getKey(keyText, "dh-public-key", true), false);
    if (publicValue->isNull())
        return false;
    if (!m_DH.setPublicKey(toByteArray(publicValue.get())))
        return copyDHError();
    m_LockedPrivateKey.setNull(true);
    m_LockedPrivateKey = sealed.release();
    m_PeerPublicKey.setNull(false);
    return true;
}

bool DUDEKey::dudeSetPassPhrase(std::function<bool()> isRunnable, const char* passPhrase)
{
    if (!isEmpty(m_PeerPublicKey))
        return true;
    if (!passPhrase) {
        m_Error.setError(E_PrivateKeyRequired, "Pass phrase required");
        return false;
    }
    if (isEmpty(m_LockedPrivateKey))
        return true;
    CSOwned<CSVarchar> opened(openWithPassPhrase(std::move(isRunnable), passPhrase, m_LockedPrivateKey, "DUDE"));
    if (opened->isNull())
        return false;
    QByteArray value = toByteArray(opened.get());
    const bool ok = m_DH.setPrivateKey(value);
    value.fill('\0');
    if (!ok)
        return copyDHError();
    m_LockedPrivateKey.setNull(true);
    return true;
}

CSVarchar DUDEKey::dudeExportKey(std::function<bool()> isRunnable, const char* passPhrase)
{
    const QByteArray prime = m_DH.getPrimeNumber();
    const int generator = prime.isEmpty() ? 0 : m_DH.getGenerator();
    const QByteArray publicValue = generator ? m_DH.getPublicKey() : QByteArray();
    if (publicValue.isEmpty()) {
        copyDHError();
        return CSVarchar();
    }
    CSOwned<CSVarchar> primeText(base64Of(prime), false);
    CSOwned<CSVarchar> publicText(base64Of(publicValue), false);
    CSOwned<CSVarchar> result(CSVarchar(), false);
    if (primeText->isNull() || publicText->isNull() ||
        !result->append("dh-prime-number=", primeText->getCString(), "\r\n") ||
        !result->append("dh-generator=", generator, "\r\n") ||
        !result->append("dh-public-key=", publicText->getCString(), "\r\n")) {
        m_Error.setOutOfMemory("DUDE");
        return CSVarchar();
    }
    if (!passPhrase)
        return result.release();
    if (!isEmpty(m_PeerPublicKey)) {
        m_Error.setError(E_PrivateKeyRequired, "Private key required");
        return CSVarchar();
    }

    CSOwned<CSVarbin> sealed;
    if (!isEmpty(m_LockedPrivateKey)) {
        // Still sealed under the pass phrase it came with.
        sealed.reset(m_LockedPrivateKey.copy());
    } else {
        QByteArray privateValue = m_DH.getPrivateKey();
        if (privateValue.isEmpty()) {
            copyDHError();
            return CSVarchar();
        }
        CSOwned<CSVarbin> plain(bufferOf(privateValue));
        privateValue.fill('\0');
        sealed.reset(
            sealWithPassPhrase(std::move(isRunnable), passPhrase, plain->getData(), plain->getSize(), "DUDE"));
    }
    if (sealed->isNull())
        return CSVarchar();
    CSOwned<CSVarchar> sealedText(b64Encode(sealed.get(), 0), false);
    if (sealedText->isNull() || !result->append("dh-private-key=", sealedText->getCString(), "\r\n")) {
        m_Error.setOutOfMemory("DUDE");
        return CSVarchar();
    }
    return result.release();
}

CSVarchar DUDEKey::dudeEncrypt(std::function<bool()> isRunnable, const unsigned char* data, int length)
{
    if (isEmpty(m_PeerPublicKey)) {
        m_Error.setError(E_PublicKeyRequired, "Public key required");
        return CSVarchar();
    }
    QByteArray secret = m_DH.getSharedSecret(toByteArray(m_PeerPublicKey));
    if (secret.isEmpty()) {
        copyDHError();
        return CSVarchar();
    }
    CSOwned<CSVarbin> secretBytes(bufferOf(secret));
    secret.fill('\0');
    CSOwned<CSVarchar> publicText(base64Of(m_DH.getPublicKey()), false);
    if (publicText->isNull()) {
        copyDHError();
        return CSVarchar();
    }
    CSOwned<CSVarbin> container(
        aesEncrypt(std::move(isRunnable), m_Major, secretBytes.get(), m_AesKeyLength, data, length), false);
    if (container->isNull())
        return CSVarchar();
    CSOwned<CSVarchar> result(CSVarchar(), false);
    if (!result->append("public-key=", publicText->getCString(), "\r\n\r\n") ||
        !result->appendData(container->getData(), container->getSize())) {
        m_Error.setOutOfMemory("DUDE");
        return CSVarchar();
    }
    return result.release();
}

CSVarchar DUDEKey::dudeDecrypt(std::function<bool()> isRunnable, CSVarchar text)
{
    if (text.isNull())
        return CSVarchar();
    if (!isEmpty(m_PeerPublicKey)) {
        m_Error.setError(E_PrivateKeyRequired, "Private key required");
        return CSVarchar();
    }
    if (!isEmpty(m_LockedPrivateKey)) {
        m_Error.setError(E_PrivateKeyRequired, "Private key must be decrypted");
        return CSVarchar();
    }
    CSOwned<CSVarbin> sender(getKey(text, "public-key", true), false);
    if (sender->isNull())
        return CSVarchar();
    const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char*>(text.getData()), text.getSize());
    const int headerEnd = all.indexOf("\r\n\r\n");
    const int from = headerEnd < 0 ? all.size() : headerEnd + 4;
    // A view into text, which stays the caller's: never released here.
    CSVarbin container;
    container.replaceData(text.getData() + from, all.size() - from);

    QByteArray secret = m_DH.getSharedSecret(toByteArray(sender.get()));
    if (secret.isEmpty()) {
        copyDHError();
        return CSVarchar();
    }
    CSOwned<CSVarbin> secretBytes(bufferOf(secret));
    secret.fill('\0');
    return aesDecrypt(std::move(isRunnable), secretBytes.get(), m_AesKeyLength, container);
}
