// The crypter of backups: under the super PIN itself while the installation
// is encrypted and the super PIN can be loaded, so a backup opens on another
// installation of the same account; otherwise under the user's key.
#pragma once

#include "cryptography/CUserDataCrypter.h"

class CSuperPinCrypter : public CUserDataCrypter
{
public:
    // The current login's registration user name, read once here.
    CSuperPinCrypter();

    CKeyAES getEncryptionKey(CSAES::CryptType* type) override;
    CKeyAES getDecryptionKey(CSAES::CryptType type) override;

    bool useSuperPin();
};
