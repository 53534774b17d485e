// Signs texts as the maker signs the distributor file, with the test-only key
// pair of tests/support/keys. Test programs embed its public half at the
// resource path of the built-in distributor key, so whatever is signed here
// verifies there.
#pragma once

#include <QByteArray>
#include <QString>

class CTestSigning
{
public:
    static QString privateKeyPath();
    static QString publicKeyPath();
    // An elliptic-curve public key: not usable for the distributor check.
    static QString ecPublicKeyPath();

    // The RSASSA-PKCS1-v1_5 signature with SHA-256 (256 bytes); empty on failure.
    static QByteArray sign(const QByteArray& data);
    // data, the separator, then the signature in Base64 lines of 64 characters.
    static QByteArray signedText(const QByteArray& data, const QByteArray& separator = QByteArrayLiteral("\n\n"));
};
