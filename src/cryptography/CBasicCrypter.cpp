#include "cryptography/CBasicCrypter.h"

#include "cryptography/CHashSha256.h"
#include "cryptography/CSAESWrapper.h"
#include "kernel/CSetting.h"

bool CBasicCrypter::encrypt(std::function<bool()> isRunnable, const QByteArray& plain, QByteArray& out)
{
    CSAES::CryptType type = CSAES::CT_Default;
    const CKeyAES key = getEncryptionKey(&type);
    return CSAESWrapper::encryptWithKey(std::move(isRunnable), 2, type, plain, key, &out);
}

bool CBasicCrypter::decrypt(std::function<bool()> isRunnable, const QByteArray& encrypted, QByteArray& out)
{
    const CKeyAES key = getDecryptionKey(CSAESWrapper::getCryptType(encrypted));
    return CSAESWrapper::decryptWithKey(std::move(isRunnable), encrypted, key, &out);
}

QByteArray CBasicCrypter::masterKeyMaterial()
{
    // The settings files are themselves read with this key, so it comes from
    // the built-in table and never from a loaded source (nor takes the
    // settings' locks).
    return g_SettingData[CSetting::MasterKeyMaterial].defaultValue.toUtf8();
}

CKeyAES CBasicCrypter::sha256Key(const QByteArray& bytes)
{
    return CKeyAES::fromByteArray(CHashSha256::hash(bytes));
}
