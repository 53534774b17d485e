#include "cryptography/CBasicCrypter.h"

#include "cryptography/CHashSha256.h"
#include "cryptography/CSAESWrapper.h"

namespace {

// The built-in master key material: 32 characters, 35 bytes of UTF-8 and a
// terminating zero. Every build that must read the same files uses the same.
const char kMasterMaterial[] = "K\xC3\xA9ldarine\xC2\xB7Schl\xC3\xBCssel/Zentral#2041";
static_assert(sizeof(kMasterMaterial) == 36, "35 bytes and the terminating zero");

} // namespace

bool CBasicCrypter::encrypt(std::function<bool()> isRunnable, const QByteArray& plain, QByteArray& out)
{
    CSAES::CryptType type = CSAES::CT_Default;
    const CKeyAES key = getEncryptionKey(&type);
    return CSAESWrapper::encryptWithKey(isRunnable, 2, type, plain, key, &out);
}

bool CBasicCrypter::decrypt(std::function<bool()> isRunnable, const QByteArray& encrypted, QByteArray& out)
{
    const CKeyAES key = getDecryptionKey(CSAESWrapper::getCryptType(encrypted));
    return CSAESWrapper::decryptWithKey(isRunnable, encrypted, key, &out);
}

CKeyAES CStaticMasterCrypter::masterKey()
{
    return CKeyAES::fromByteArray(CHashSha256::hash(QByteArray(kMasterMaterial, sizeof(kMasterMaterial) - 1)));
}

CKeyAES CStaticMasterCrypter::getEncryptionKey(CSAES::CryptType* type)
{
    if (type)
        *type = CSAES::CT_Default;
    return masterKey();
}

CKeyAES CStaticMasterCrypter::getDecryptionKey(CSAES::CryptType)
{
    return masterKey();
}
