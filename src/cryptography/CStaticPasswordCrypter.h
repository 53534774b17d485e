// A data crypter keyed by a password (the SHA-256 of its UTF-8 bytes), for
// every crypt type.
#pragma once

#include "cryptography/CBasicCrypter.h"

#include <QString>

class CStaticPasswordCrypter : public CBasicCrypter
{
public:
    explicit CStaticPasswordCrypter(const QString& password) : m_Password(password) {}

    CKeyAES getEncryptionKey(CSAES::CryptType* type) override;
    CKeyAES getDecryptionKey(CSAES::CryptType type) override;

private:
    QString m_Password;
};
