// A data crypter keyed by user data (a user name) and the master key
// material. Data in the legacy form is read with the older key of the same
// user data, which ignores letter case.
#pragma once

#include "cryptography/CBasicCrypter.h"

#include <QString>

class CUserDataCrypter : public CBasicCrypter
{
public:
    // The user data is used as given: no trimming, no case change.
    explicit CUserDataCrypter(const QString& userData) : m_UserData(userData) {}

    CKeyAES getEncryptionKey(CSAES::CryptType* type) override;
    CKeyAES getDecryptionKey(CSAES::CryptType type) override;

    CKeyAES genDefaultKey() const;
    CKeyAES gen24Key() const;

protected:
    QString m_UserData;
};
