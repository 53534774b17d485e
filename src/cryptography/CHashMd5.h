// MD5 digests of Qt byte arrays and texts (16 bytes).
#pragma once

#include "cryptography/CHashDigest.h"

class CHashMd5 : public CHashDigest
{
public:
    CHashMd5() : CHashDigest(MD5) {}

    static QByteArray hash(const QByteArray& data) { return CHashMd5().digest(data); }
    static QByteArray hash(const QString& text) { return CHashMd5().digest(text); }
};
