// AES-256-CBC with PKCS#7 padding, for data in the legacy form.
#pragma once

#include <QByteArray>

#include <openssl/types.h>

class CKeyAES;

class CEVPCrypter
{
public:
    static constexpr int KeySize = 32;
    static constexpr int IvSize = 16;

    // Anything but a 32-byte key and a 16-byte iv leaves the crypter unusable:
    // the cipher would read past them.
    CEVPCrypter(const CKeyAES& key, const QByteArray& iv, bool encrypt);
    ~CEVPCrypter();
    CEVPCrypter(const CEVPCrypter&) = delete;
    CEVPCrypter& operator=(const CEVPCrypter&) = delete;

    bool isValid() const { return m_context != nullptr; }
    int blockSize() const;
    // An empty in leaves out untouched.
    bool update(const QByteArray& in, QByteArray* out);
    // Fails for broken padding when decrypting, as under a wrong key.
    bool final(QByteArray* out);

private:
    EVP_CIPHER_CTX* m_context = nullptr;
};
