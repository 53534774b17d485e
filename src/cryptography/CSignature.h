// Checks the RSA signature carried inside a text file: the data, a blank
// line, then the Base64 signature.
#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>

#include <openssl/types.h>

// Reads a PEM public key (SubjectPublicKeyInfo) from a file or Qt resource;
// the caller frees it with EVP_PKEY_free. Null when it cannot be read.
EVP_PKEY* publicFromPEM(const QString& path);

class CSignature
{
public:
    enum Result {
        R_Invalid = 0,  // the key cannot be read, or the signature does not verify
        R_Valid = 1,    // a signature is present and valid for the data
        R_Unsigned = 2, // no usable signature, or the key is not an RSA key
    };

    // The maker's public key, embedded into the program at build time.
    static const QString s_KLSystemsKey;

    // (data, decoded signature), split at the last blank line ("\r\n\r\n" or
    // "\n\n", whichever starts later). Without a signature of a valid length
    // the whole text is the data and the signature is empty.
    static QPair<QByteArray, QByteArray> splitDataFromSignature(const QByteArray& text);
    // RSASSA-PKCS1-v1_5 with SHA-256 over data.
    static int verify(const QByteArray& data, const QByteArray& signature, const QString& pemPath);
    static int verifySplit(const QByteArray& signedText, const QString& pemPath);
    static int verifyWithKLSystems(const QByteArray& signedText);
};
