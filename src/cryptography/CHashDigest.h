// One digest over Qt types; the base of CHashMd5 and CHashSha256.
#pragma once

#include "cryptography/CSDigest.h"

#include <QByteArray>
#include <QString>

// Serves exactly one digest: the digest finalises the context.
class CHashDigest : protected CSDigest
{
public:
    void addData(const char* data, int len) { append(reinterpret_cast<const unsigned char*>(data), len); }
    void addData(const QByteArray& data) { addData(data.constData(), data.size()); }
    // The raw digest of everything added.
    QByteArray digest();
    QByteArray digest(const QByteArray& data);
    // Over the UTF-8 bytes of the text.
    QByteArray digest(const QString& text);

protected:
    explicit CHashDigest(Algorithm algorithm) : CSDigest(algorithm) {}
};
