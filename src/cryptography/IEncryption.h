// What reads and writes encrypted local data: a crypter that turns plain
// bytes into an AES container and back. The data crypters implement it.
#pragma once

#include <QByteArray>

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
