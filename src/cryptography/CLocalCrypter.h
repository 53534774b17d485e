// The crypter of local secrets: under the hashed super PIN while the
// installation is encrypted and unlocked, otherwise under the user's key.
#pragma once

#include "cryptography/CUserDataCrypter.h"

class CLocalCrypter : public CUserDataCrypter
{
public:
    // The current login's registration user name, read once here.
    CLocalCrypter();
    explicit CLocalCrypter(const QString& userName) : CUserDataCrypter(userName) {}

    CKeyAES getEncryptionKey(CSAES::CryptType* type) override;
    CKeyAES getDecryptionKey(CSAES::CryptType type) override;
};
