// Crypters turn a byte array into an AES container and back; what tells them
// apart is only where the key comes from and which crypt type they write.
// Decryption takes the key for the crypt type found in the container.
#pragma once

#include "cryptography/CKeyAES.h"
#include "cryptography/CSAES.h"

#include <QByteArray>

#include <functional>

class IEncryption
{
public:
    virtual ~IEncryption() = default;
    virtual bool encrypt(std::function<bool()> isRunnable, const QByteArray& plain, QByteArray& out) = 0;
    virtual bool decrypt(std::function<bool()> isRunnable, const QByteArray& encrypted, QByteArray& out) = 0;
};

class CBasicCrypter : public IEncryption
{
public:
    // Always a version-2 container.
    bool encrypt(std::function<bool()> isRunnable, const QByteArray& plain, QByteArray& out) override;
    // Exactly one key is tried: the one for the container's crypt type.
    bool decrypt(std::function<bool()> isRunnable, const QByteArray& encrypted, QByteArray& out) override;

protected:
    virtual CKeyAES getEncryptionKey(CSAES::CryptType* type) = 0;
    virtual CKeyAES getDecryptionKey(CSAES::CryptType type) = 0;
};

// Keyed with the program's built-in master key material, whatever the
// container says.
class CStaticMasterCrypter : public CBasicCrypter
{
protected:
    CKeyAES getEncryptionKey(CSAES::CryptType* type) override;
    CKeyAES getDecryptionKey(CSAES::CryptType type) override;

private:
    static CKeyAES masterKey();
};
