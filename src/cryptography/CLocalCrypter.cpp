#include "cryptography/CLocalCrypter.h"

#include "cryptography/CSuperPIN.h"
#include "kernel/CGlobal.h"

namespace {

QString currentUserName()
{
    CSuperPIN* pin = CSuperPIN::instance();
    return pin ? pin->account()->regUserName() : QString();
}

} // namespace

CLocalCrypter::CLocalCrypter()
    : CUserDataCrypter(currentUserName())
{
}

CKeyAES CLocalCrypter::getEncryptionKey(CSAES::CryptType* type)
{
    CSuperPIN* pin = CSuperPIN::instance();
    if (pin && pin->getEncryptionStatus() == CSuperPIN::ENC_Unlocked) {
        *type = CSAES::CT_HashedSuperPin;
        return pin->getHashedSuperPin();
    }
    *type = CSAES::CT_Default;
    return genDefaultKey();
}

CKeyAES CLocalCrypter::getDecryptionKey(CSAES::CryptType type)
{
    CSuperPIN* pin = CSuperPIN::instance();
    switch (static_cast<int>(type)) {
    case CSAES::CT_Legacy:
        return gen24Key();
    case CSAES::CT_HashedSuperPin:
    case CSAES::CT_SuperPin: {
        const CKeyAES key = !pin ? CKeyAES()
                            : type == CSAES::CT_HashedSuperPin ? pin->getHashedSuperPin()
                                                               : pin->getSuperPin();
        if (key.isEmpty())
            KL_CRITICAL << "Decryption will fail because super pin hash is not available!";
        return key;
    }
    default:
        return genDefaultKey();
    }
}
