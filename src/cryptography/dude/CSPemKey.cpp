#include "cryptography/dude/CSPemKey.h"

#include "cryptography/CSSha256.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/CSOwned.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Bytes of a block that OAEP with SHA-1 takes for itself.
constexpr int c_OaepOverhead = 42;
constexpr int c_DigestSize = 32;

QByteArray pemViewOf(const CSVarbin& buffer)
{
    return buffer.isNull() ? QByteArray()
                           : QByteArray::fromRawData(reinterpret_cast<const char*>(buffer.getData()), buffer.getSize());
}

struct Bio
{
    BIO* bio;
    explicit Bio(BIO* b) : bio(b) {}
    ~Bio() { BIO_free(bio); }
    QByteArray contents() const
    {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        return n > 0 && data ? QByteArray(data, static_cast<int>(n)) : QByteArray();
    }
};

struct PKeyCtx
{
    EVP_PKEY_CTX* ctx;
    explicit PKeyCtx(EVP_PKEY_CTX* c) : ctx(c) {}
    ~PKeyCtx() { EVP_PKEY_CTX_free(ctx); }
};

// Hands OpenSSL the pass phrase, or none: never a prompt on a terminal.
int passPhraseCallback(char* buffer, int size, int, void* userData)
{
    const char* passPhrase = static_cast<const char*>(userData);
    if (!passPhrase)
        return -1;
    const int n = static_cast<int>(std::strlen(passPhrase));
    if (n > size)
        return -1;
    std::memcpy(buffer, passPhrase, static_cast<size_t>(n));
    return n;
}

bool setOaep(EVP_PKEY_CTX* ctx)
{
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0;
}

} // namespace

CSPemKey::~CSPemKey()
{
    freeKey();
}

void CSPemKey::freeKey()
{
    EVP_PKEY_free(m_PKey);
    m_PKey = nullptr;
}

int CSPemKey::pemKeySize() const
{
    return m_PKey ? EVP_PKEY_get_size(m_PKey) : 0;
}

bool CSPemKey::pemErrorOccurred()
{
    const unsigned long e = ERR_peek_error();
    if (e == 0) {
        m_Error.setError(E_Pem, "PEM: OpenSSL call failed");
    } else {
        char text[256] = {};
        ERR_error_string_n(e, text, sizeof text);
        m_Error.setError(static_cast<int>(e), text);
    }
    ERR_clear_error();
    return false;
}

bool CSPemKey::pemLoadVersionString(CSVarchar version)
{
    const char* text = version.getCString();
    bool ok = text != nullptr;
    if (ok) {
        const char* dot = std::strchr(text, '.');
        ok = dot && dot - text == 1 && text[0] == '1';
        if (ok) {
            const char* slash = std::strchr(dot + 1, '/');
            ok = slash && std::strcmp(slash + 1, "RSA/PEM") == 0;
        }
    }
    if (!ok)
        m_Error.setError(E_Incompatible, "Incompatible version '%s', upgrade required", text ? text : "");
    return ok;
}

bool CSPemKey::pemGenerate(int bits)
{
    ERR_clear_error();
    freeKey();
    PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    // The public exponent is OpenSSL's default, 65537.
    if (!ctx.ctx || EVP_PKEY_keygen_init(ctx.ctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.ctx, bits) <= 0 ||
        EVP_PKEY_keygen(ctx.ctx, &m_PKey) <= 0) {
        freeKey();
        return pemErrorOccurred();
    }
    return true;
}

bool CSPemKey::pemImportKey(CSVarchar keyData, const char* passPhrase)
{
    if (!pemLoadVersionString(versionText()))
        return false;
    ERR_clear_error();
    freeKey();

    CSOwned<CSVarchar> encrypted(getValue(keyData, "pkey-enc", false), false);
    const QByteArray data = pemViewOf(keyData);
    int publicAt = data.indexOf("-----BEGIN PUBLIC KEY-----");
    if (publicAt < 0)
        publicAt = data.indexOf("-----BEGIN ENCRYPTED PUBLIC KEY-----");
    int privateAt = data.indexOf("-----BEGIN PRIVATE KEY-----");
    if (privateAt < 0)
        privateAt = data.indexOf("-----BEGIN ENCRYPTED PRIVATE KEY-----");
    if (publicAt < 0 && privateAt < 0) {
        m_Error.setError(E_Pem, "PEM Private/Public key not found");
        return false;
    }

    const int from = privateAt >= 0 ? privateAt : publicAt;
    Bio bio(BIO_new_mem_buf(data.constData() + from, data.size() - from));
    if (!bio.bio)
        return pemErrorOccurred();
    if (privateAt >= 0) {
        const char* encryptedText = encrypted->getCString();
        const bool plain = encryptedText && std::strcmp(encryptedText, "false") == 0;
        m_PKey = PEM_read_bio_PrivateKey(bio.bio, nullptr, passPhraseCallback,
                                         const_cast<char*>(plain ? nullptr : passPhrase));
    } else {
        m_PKey = PEM_read_bio_PUBKEY(bio.bio, nullptr, passPhraseCallback, nullptr);
    }
    if (!m_PKey)
        return pemErrorOccurred();
    return true;
}

CSVarchar CSPemKey::pemExportPublicKey()
{
    ERR_clear_error();
    Bio bio(BIO_new(BIO_s_mem()));
    if (!m_PKey || !bio.bio || PEM_write_bio_PUBKEY(bio.bio, m_PKey) != 1) {
        pemErrorOccurred();
        return CSVarchar();
    }
    const QByteArray pem = bio.contents();
    CSVarchar result;
    if (!result.append("\r\n") || !result.appendData(pem.constData(), pem.size())) {
        result.setNull(false);
        m_Error.setOutOfMemory("PEM");
        return CSVarchar();
    }
    return result;
}

CSVarchar CSPemKey::pemExportPrivateKey(const char* passPhrase)
{
    // A private key leaves this object only encrypted: what was once written
    // in the clear whenever the encryption failed is refused.
    if (!passPhrase || !*passPhrase) {
        m_Error.setError(E_Pem, "PEM: Pass phrase required");
        return CSVarchar();
    }
    ERR_clear_error();
    Bio bio(BIO_new(BIO_s_mem()));
    if (!m_PKey || !bio.bio ||
        PEM_write_bio_PKCS8PrivateKey(bio.bio, m_PKey, EVP_des_ede3_cbc(), passPhrase,
                                      static_cast<int>(std::strlen(passPhrase)), nullptr, nullptr) != 1) {
        pemErrorOccurred();
        return CSVarchar();
    }
    QByteArray pem = bio.contents();
    CSVarchar result;
    const bool ok = result.append("pkey-enc=true\r\n\r\n") && result.appendData(pem.constData(), pem.size());
    std::fill(pem.begin(), pem.end(), '\0');
    if (!ok) {
        result.setNull(true);
        m_Error.setOutOfMemory("PEM");
        return CSVarchar();
    }
    return result;
}

void CSPemKey::generateSha256(const unsigned char* data, int length, unsigned char* digest)
{
    const QByteArray constant = CDUDESecrets::integrityConstant();
    CSSha256 sha;
    sha.sha_init();
    sha.sha_append(data, length);
    sha.sha_append(reinterpret_cast<const unsigned char*>(constant.constData()), constant.size());
    std::memcpy(digest, sha.sha_digest(), c_DigestSize);
}

bool CSPemKey::checkSha256(const unsigned char* data, int length, const unsigned char* digest)
{
    unsigned char expected[c_DigestSize];
    generateSha256(data, length, expected);
    return CRYPTO_memcmp(expected, digest, c_DigestSize) == 0;
}

bool CSPemKey::encryptBlock(EVP_PKEY_CTX* ctx, const unsigned char* piece, int n, int k, CSVarchar& out)
{
    std::vector<unsigned char> block(static_cast<size_t>(k) + 2);
    size_t written = static_cast<size_t>(k);
    if (EVP_PKEY_encrypt(ctx, block.data() + 2, &written, piece, static_cast<size_t>(n)) <= 0)
        return pemErrorOccurred();
    // The length field always names k; the ciphertext fills it exactly.
    block[0] = static_cast<unsigned char>(k & 0xFF);
    block[1] = static_cast<unsigned char>((k >> 8) & 0xFF);
    if (written != static_cast<size_t>(k)) {
        m_Error.setError(E_Pem, "PEM: OpenSSL call failed");
        return false;
    }
    if (!out.appendData(block.data(), k + 2)) {
        m_Error.setOutOfMemory("PEM");
        return false;
    }
    return true;
}

CSVarchar CSPemKey::pemEncrypt(const unsigned char* data, int length)
{
    if (!m_PKey) {
        m_Error.setError(E_Pem, "PEM: Key not initialized");
        return CSVarchar();
    }
    ERR_clear_error();
    const int k = pemKeySize();
    const int pieceSize = k - c_OaepOverhead;
    // A block's length field holds 16 bits, and OAEP needs room of its own.
    if (pieceSize <= 0 || k > 0xFFFF || length < 0) {
        m_Error.setError(E_Pem, "PEM: Key size not supported");
        return CSVarchar();
    }
    PKeyCtx ctx(EVP_PKEY_CTX_new(m_PKey, nullptr));
    if (!ctx.ctx || EVP_PKEY_encrypt_init(ctx.ctx) <= 0 || !setOaep(ctx.ctx)) {
        pemErrorOccurred();
        return CSVarchar();
    }

    // The protected stream: the data, then the digest.
    std::vector<unsigned char> stream(static_cast<size_t>(length) + c_DigestSize);
    if (length > 0)
        std::memcpy(stream.data(), data, static_cast<size_t>(length));
    generateSha256(data, length, stream.data() + length);

    CSOwned<CSVarchar> result(CSVarchar(), false);
    bool ok = result->append("\r\n");
    const int total = static_cast<int>(stream.size());
    for (int at = 0; ok && at < total; at += pieceSize)
        ok = encryptBlock(ctx.ctx, stream.data() + at, std::min(pieceSize, total - at), k, result.get());
    std::fill(stream.begin(), stream.end(), 0);
    if (!ok) {
        if (m_Error.getCode() == 0)
            m_Error.setOutOfMemory("PEM");
        return CSVarchar();
    }
    return result.release();
}

bool CSPemKey::decryptBlock(EVP_PKEY_CTX* ctx, const unsigned char* block, int n, int k, CSVarbin& out)
{
    size_t size = 0;
    if (EVP_PKEY_decrypt(ctx, nullptr, &size, block, static_cast<size_t>(n)) <= 0)
        return pemErrorOccurred();
    std::vector<unsigned char> plain(std::max<size_t>(size, 1));
    if (EVP_PKEY_decrypt(ctx, plain.data(), &size, block, static_cast<size_t>(n)) <= 0)
        return pemErrorOccurred();
    bool ok = true;
    if (size > static_cast<size_t>(k)) {
        m_Error.setError(E_Pem, "PEM: Decrypted size overflowed available space");
        ok = false;
    } else if (!out.appendData(plain.data(), static_cast<int>(size))) {
        m_Error.setOutOfMemory("PEM");
        ok = false;
    }
    std::fill(plain.begin(), plain.end(), 0);
    return ok;
}

CSVarbin CSPemKey::pemDecrypt(CSVarchar text)
{
    if (text.isNull())
        return CSVarbin();
    if (!m_PKey) {
        m_Error.setError(E_PemNoKey, "PEM: Key not initialized");
        return CSVarbin();
    }
    ERR_clear_error();
    const QByteArray all = pemViewOf(text);
    const int headerEnd = all.indexOf("\r\n\r\n");
    const int from = headerEnd < 0 ? all.size() : headerEnd + 4;
    const unsigned char* blocks = text.getData() + from;
    const int size = all.size() - from;
    const int k = pemKeySize();

    PKeyCtx ctx(EVP_PKEY_CTX_new(m_PKey, nullptr));
    if (!ctx.ctx || EVP_PKEY_decrypt_init(ctx.ctx) <= 0 || !setOaep(ctx.ctx)) {
        pemErrorOccurred();
        return CSVarbin();
    }

    CSOwned<CSVarbin> plain;
    // A payload may carry no block at all: the plaintext is then empty.
    if (!plain->setSize(0)) {
        m_Error.setOutOfMemory("PEM");
        return CSVarbin();
    }
    for (int at = 0; at < size;) {
        if (size - at < 2) {
            m_Error.setError(E_Pem, "PEM: Decryption message too short, block size missing");
            return CSVarbin();
        }
        const int blockLength = blocks[at] | (blocks[at + 1] << 8);
        if (blockLength + 2 > size - at) {
            m_Error.setError(E_Pem, "PEM: Decryption message too short, block length exceeds message length");
            return CSVarbin();
        }
        if (!decryptBlock(ctx.ctx, blocks + at + 2, blockLength, k, plain.get()))
            return CSVarbin();
        at += blockLength + 2;
    }

    const int n = plain->getSize();
    if (n < c_DigestSize) {
        m_Error.setError(E_Pem, "PEM: Decryption message too short, no space for SHA256 digest");
        return CSVarbin();
    }
    if (!checkSha256(plain->getData(), n - c_DigestSize, plain->getData() + n - c_DigestSize)) {
        m_Error.setError(E_Pem, "PEM: Decryption integrity failure, SHA256 check failed");
        return CSVarbin();
    }
    if (!plain->setSize(n - c_DigestSize)) {
        m_Error.setOutOfMemory("PEM");
        return CSVarbin();
    }
    return plain.release();
}
