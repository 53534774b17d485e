#include "cryptography/CSignature.h"

#include "cryptography/CHashSha256.h"
#include "cryptography/CSBase64.h"
#include "kernel/CGlobal.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

const QString CSignature::s_KLSystemsKey = QStringLiteral(":/blobs/blobs/KeldarineSystems.pub.pem");

namespace {

bool isSignatureLength(int length)
{
    for (int valid : {128, 256, 512, 1024, 2048, 4096}) {
        if (length == valid)
            return true;
    }
    return false;
}

QString takeOpenSslErrors()
{
    QStringList texts;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        texts << QString::fromLatin1(text);
    }
    return texts.join(QLatin1String("; "));
}

struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

} // namespace

EVP_PKEY* publicFromPEM(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "unable to open" << path;
        return nullptr;
    }
    const QByteArray pem = file.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    if (!bio)
        return nullptr;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        ERR_clear_error();
    return key;
}

QPair<QByteArray, QByteArray> CSignature::splitDataFromSignature(const QByteArray& text)
{
    const int crlf = text.lastIndexOf("\r\n\r\n");
    const int lf = text.lastIndexOf("\n\n");
    const int at = qMax(crlf, lf);
    if (at < 0)
        return qMakePair(text, QByteArray());

    const QByteArray data = at == 0 ? QByteArray() : text.left(at);
    const QByteArray encoded = (at == 0 ? text : text.mid(at)).trimmed();
    CSBase64 coder;
    CSVarbin decoded = coder.base64_decode(encoded.constData());
    const QByteArray signature = decoded.takeAsByteArray();
    if (!isSignatureLength(signature.size())) {
        KL_WARNING << "invalid signature found" << signature.size();
        return qMakePair(text, QByteArray());
    }
    return qMakePair(data, signature);
}

int CSignature::verify(const QByteArray& data, const QByteArray& signature, const QString& pemPath)
{
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(publicFromPEM(pemPath));
    if (!key) {
        KL_CRITICAL << "publicFromPEM failed";
        return R_Invalid;
    }
    const QByteArray digest = CHashSha256::hash(data);
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        KL_CRITICAL << "not an RSA public key:" << pemPath;
        return R_Unsigned;
    }

    int result = -1;
    std::unique_ptr<EVP_PKEY_CTX, ContextDeleter> context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (context && EVP_PKEY_verify_init(context.get()) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1) {
        result = EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                 static_cast<size_t>(signature.size()),
                                 reinterpret_cast<const unsigned char*>(digest.constData()),
                                 static_cast<size_t>(digest.size()));
    }
    if (result == 1)
        return R_Valid;
    KL_CRITICAL << "EVP_PKEY_verify failed" << result << takeOpenSslErrors() << signature.toBase64()
                << digest.toHex();
    return R_Invalid;
}

int CSignature::verifySplit(const QByteArray& signedText, const QString& pemPath)
{
    const QPair<QByteArray, QByteArray> parts = splitDataFromSignature(signedText);
    if (parts.second.isEmpty())
        return R_Unsigned;
    return verify(parts.first, parts.second, pemPath);
}

int CSignature::verifyWithKLSystems(const QByteArray& signedText)
{
    return verifySplit(signedText, s_KLSystemsKey);
}
