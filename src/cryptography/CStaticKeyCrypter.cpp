#include "cryptography/CStaticKeyCrypter.h"

CKeyAES CStaticKeyCrypter::getEncryptionKey(CSAES::CryptType* type)
{
    *type = CSAES::CT_Default;
    return m_Key;
}

CKeyAES CStaticKeyCrypter::getDecryptionKey(CSAES::CryptType)
{
    return m_Key;
}
