#include "CTestSigning.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

QString CTestSigning::privateKeyPath()
{
    return QStringLiteral(":/testkeys/TestSigning.key.pem");
}

QString CTestSigning::publicKeyPath()
{
    return QStringLiteral(":/blobs/blobs/KeldarineSystems.pub.pem");
}

QString CTestSigning::ecPublicKeyPath()
{
    return QStringLiteral(":/testkeys/TestEC.pub.pem");
}

QByteArray CTestSigning::sign(const QByteArray& data)
{
    QFile file(privateKeyPath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray pem = file.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        return QByteArray();
    QByteArray signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t size = 0;
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) == 1) {
        signature.resize(static_cast<int>(size));
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<size_t>(data.size())) == 1)
            signature.resize(static_cast<int>(size));
        else
            signature.clear();
    }
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return signature;
}

QByteArray CTestSigning::signedText(const QByteArray& data, const QByteArray& separator)
{
    const QByteArray encoded = sign(data).toBase64();
    QByteArray text = data + separator;
    for (int i = 0; i < encoded.size(); i += 64) {
        text += encoded.mid(i, 64);
        text += '\n';
    }
    return text;
}
