// A data crypter with a key given by the caller, for every crypt type.
#pragma once

#include "cryptography/CBasicCrypter.h"

class CStaticKeyCrypter : public CBasicCrypter
{
public:
    CStaticKeyCrypter() = default;
    explicit CStaticKeyCrypter(const CKeyAES& key) : m_Key(key) {}

    CKeyAES getEncryptionKey(CSAES::CryptType* type) override;
    CKeyAES getDecryptionKey(CSAES::CryptType type) override;

private:
    CKeyAES m_Key;
};
