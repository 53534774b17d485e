#include "cryptography/CHashDigest.h"

QByteArray CHashDigest::digest()
{
    return QByteArray(reinterpret_cast<const char*>(finish()), length());
}

QByteArray CHashDigest::digest(const QByteArray& data)
{
    addData(data);
    return digest();
}

QByteArray CHashDigest::digest(const QString& text)
{
    return digest(text.toUtf8());
}
