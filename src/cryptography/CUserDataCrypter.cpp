#include "cryptography/CUserDataCrypter.h"

#include "cryptography/CHashSha256.h"

CKeyAES CUserDataCrypter::genDefaultKey() const
{
    // The material's bytes read one character each, so bytes above 127 enter
    // the digest as two-byte UTF-8 sequences.
    const QString text = m_UserData + QLatin1Char('#') + QString::fromLatin1(masterKeyMaterial());
    return sha256Key(text.toUtf8());
}

CKeyAES CUserDataCrypter::gen24Key() const
{
    const QByteArray d1 = CHashSha256::hash(m_UserData.toLower().toUtf8());
    const QByteArray d2 = CHashSha256::hash(masterKeyMaterial());
    QByteArray mixed;
    mixed.reserve(d1.size() + d2.size());
    for (int i = 0; i < d1.size() && i < d2.size(); ++i) {
        mixed.append(d1.at(i));
        mixed.append(d2.at(i));
    }
    return sha256Key(mixed);
}

CKeyAES CUserDataCrypter::getEncryptionKey(CSAES::CryptType* type)
{
    *type = CSAES::CT_Default;
    return genDefaultKey();
}

CKeyAES CUserDataCrypter::getDecryptionKey(CSAES::CryptType type)
{
    return type == CSAES::CT_Legacy ? gen24Key() : genDefaultKey();
}
