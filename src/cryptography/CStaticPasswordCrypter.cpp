#include "cryptography/CStaticPasswordCrypter.h"

CKeyAES CStaticPasswordCrypter::getEncryptionKey(CSAES::CryptType* type)
{
    *type = CSAES::CT_Default;
    return sha256Key(m_Password.toUtf8());
}

CKeyAES CStaticPasswordCrypter::getDecryptionKey(CSAES::CryptType)
{
    return sha256Key(m_Password.toUtf8());
}
