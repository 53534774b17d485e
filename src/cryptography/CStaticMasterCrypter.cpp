#include "cryptography/CStaticMasterCrypter.h"

CKeyAES CStaticMasterCrypter::masterKey()
{
    return sha256Key(masterKeyMaterial());
}

CKeyAES CStaticMasterCrypter::getEncryptionKey(CSAES::CryptType* type)
{
    *type = CSAES::CT_Default;
    return masterKey();
}

CKeyAES CStaticMasterCrypter::getDecryptionKey(CSAES::CryptType)
{
    return masterKey();
}
