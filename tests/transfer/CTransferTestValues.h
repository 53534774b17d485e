// Values and small doubles the transfer tests share: the Space ID, key and
// credentials of their worlds, a run condition that never stops, a free-space
// check that always finds room.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QtGlobal>

const quint32 kSpace = 3;
const QByteArray kKeyBytes("0123456789abcdef0123456789abcdef");
const QString kPassword = QStringLiteral("00112233445566778899aabbccddeeff");
const QString kBlob = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");

inline bool always()
{
    return true;
}

inline bool plentyOfSpace(qint64& freeBytes)
{
    freeBytes = 100LL * 1024 * 1024 * 1024;
    return true;
}

// A number as four little-endian bytes.
inline QByteArray le32(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

inline QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

inline QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
