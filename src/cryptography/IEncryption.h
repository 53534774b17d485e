// What reads and writes encrypted local data: a crypter that turns plain
// bytes into an AES container and back. The data crypters implement it.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <functional>

class IEncryption
{
public:
    virtual ~IEncryption() = default;

    // isRunnable is asked while the container is made; when it says false the
    // operation stops and fails.
    virtual bool encrypt(std::function<bool()> isRunnable, const QByteArray& plain, QByteArray& out) = 0;
    virtual bool decrypt(std::function<bool()> isRunnable, const QByteArray& encrypted, QByteArray& out) = 0;
};

// Encrypted data on disk may be wrapped in a serialised byte array (the
// stream form of QDataStream: a 32-bit big-endian length, then the bytes).
// The wrapper counts only when its length is exactly the rest of the content:
// a container's own first bytes (a version byte, or a legacy IV length) must
// never be taken for a length. Gives the bytes inside, or the content itself.
inline QByteArray unwrapSerialisedArray(const QByteArray& content)
{
    if (content.size() < 4)
        return content;
    const quint32 length = qFromBigEndian<quint32>(content.constData());
    if (length == 0 || length == 0xFFFFFFFFu || static_cast<qint64>(length) != content.size() - 4)
        return content;
    return content.mid(4);
}
