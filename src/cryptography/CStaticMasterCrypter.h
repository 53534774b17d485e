// A data crypter with the built-in master key, for every crypt type: data
// that any installation of the product must read.
#pragma once

#include "cryptography/CBasicCrypter.h"

class CStaticMasterCrypter : public CBasicCrypter
{
public:
    CStaticMasterCrypter() = default;

    CKeyAES getEncryptionKey(CSAES::CryptType* type) override;
    CKeyAES getDecryptionKey(CSAES::CryptType type) override;

    static CKeyAES masterKey();
};
