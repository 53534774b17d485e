// The data crypters: each turns local data into a version-2 AES container
// under a key of its own choice and back. They differ only in where the key
// comes from and which crypt type they write; on decryption the container's
// crypt type picks the key, so data written under one key regime stays
// readable after the installation moved to another. Exactly one key is tried.
#pragma once

#include "cryptography/CKeyAES.h"
#include "cryptography/CSAES.h"
#include "cryptography/IEncryption.h"

class CBasicCrypter : public IEncryption
{
public:
    ~CBasicCrypter() override = default;

    // The key to encrypt with; the crypt type to write goes to *type.
    virtual CKeyAES getEncryptionKey(CSAES::CryptType* type) = 0;
    // The key for data whose container carries type (255 for the legacy
    // form, -1 for a stored 0xFF).
    virtual CKeyAES getDecryptionKey(CSAES::CryptType type) = 0;

    bool encrypt(std::function<bool()> isRunnable, const QByteArray& plain, QByteArray& out) override;
    bool decrypt(std::function<bool()> isRunnable, const QByteArray& encrypted, QByteArray& out) override;

    // The built-in master key material (its stored UTF-8 bytes) and the keys
    // derived from it.
    static QByteArray masterKeyMaterial();
    static CKeyAES sha256Key(const QByteArray& bytes);
};
