#include "cryptography/CSuperPinCrypter.h"

#include "cryptography/CSuperPIN.h"
#include "kernel/CGlobal.h"

namespace {

QString superPinUserName()
{
    CSuperPIN* pin = CSuperPIN::instance();
    return pin ? pin->account()->regUserName() : QString();
}

CSuperPIN::EncryptionStatus initSuperPin(CSuperPIN* pin, CSuperPIN::Reason& reason, int& code)
{
    QString secret;
    return pin->initServerSuperPackage(secret, QString(), true, reason, code, 0, QString());
}

} // namespace

CSuperPinCrypter::CSuperPinCrypter()
    : CUserDataCrypter(superPinUserName())
{
}

bool CSuperPinCrypter::useSuperPin()
{
    CSuperPIN* pin = CSuperPIN::instance();
    if (!pin || pin->getEncryptionStatus() != CSuperPIN::ENC_Unlocked)
        return false;
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    return initSuperPin(pin, reason, code) == CSuperPIN::ENC_Unlocked;
}

CKeyAES CSuperPinCrypter::getEncryptionKey(CSAES::CryptType* type)
{
    if (useSuperPin()) {
        *type = CSAES::CT_SuperPin;
        return CSuperPIN::instance()->getSuperPin();
    }
    *type = CSAES::CT_Default;
    return genDefaultKey();
}

CKeyAES CSuperPinCrypter::getDecryptionKey(CSAES::CryptType type)
{
    CSuperPIN* pin = CSuperPIN::instance();
    switch (static_cast<int>(type)) {
    case CSAES::CT_Legacy:
        return gen24Key();
    case CSAES::CT_HashedSuperPin: {
        const CKeyAES key = pin ? pin->getHashedSuperPin() : CKeyAES();
        if (key.isEmpty())
            KL_CRITICAL << "Decryption will fail because super pin is not available!";
        return key;
    }
    case CSAES::CT_SuperPin: {
        if (!pin)
            return CKeyAES();
        CSuperPIN::Reason reason = CSuperPIN::R_Ok;
        int code = 0;
        const CSuperPIN::EncryptionStatus status = initSuperPin(pin, reason, code);
        if (status == CSuperPIN::ENC_Unlocked)
            return pin->getSuperPin();
        if (status <= CSuperPIN::ENC_Off)
            KL_CRITICAL << "Decryption will fail because super pin is not available!" << int(reason) << code;
        return CKeyAES();
    }
    default:
        return genDefaultKey();
    }
}
