// SHA-256 digests of Qt byte arrays and texts (32 bytes).
#pragma once

#include "cryptography/CHashDigest.h"

class CHashSha256 : public CHashDigest
{
public:
    CHashSha256() : CHashDigest(SHA256) {}

    static QByteArray hash(const QByteArray& data) { return CHashSha256().digest(data); }
    static QByteArray hash(const QString& text) { return CHashSha256().digest(text); }
};
