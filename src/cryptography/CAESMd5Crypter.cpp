#include "cryptography/CAESMd5Crypter.h"

#include <QIODevice>

bool CAESMd5Crypter::write(QIODevice& device, char* buf, int n)
{
    if (device.write(buf, n) != n)
        return false;
    m_md5.addData(buf, n);
    return true;
}

bool CAESMd5Crypter::copyAndEncrypt(std::function<bool()> isRunnable, const CKeyAES& key, QIODevice& in,
                                    QIODevice& out, QByteArray& md5)
{
    if (!encrypt(std::move(isRunnable), CSAES::CT_Default, key, in, out))
        return false;
    md5 = m_md5.digest();
    return true;
}

bool CAESMd5Crypter::copyAndEncryptWithPrefix(std::function<bool()> isRunnable, const CKeyAES& key, QIODevice& in,
                                              QIODevice& out, QByteArray& md5, const char* prefix, int prefixLen)
{
    m_md5.addData(prefix, prefixLen);
    return copyAndEncrypt(std::move(isRunnable), key, in, out, md5);
}

bool CAESMd5Crypter::copyAndDecrypt(std::function<bool()> isRunnable, const CKeyAES& key, QIODevice& in,
                                    QIODevice& out, QByteArray& md5)
{
    if (!decrypt(std::move(isRunnable), key, in, out))
        return false;
    md5 = m_md5.digest();
    return true;
}
