// The AES stream crypter that also digests what it writes, giving the
// fingerprint of an outgoing blob or a restored file in the same pass.
#pragma once

#include "cryptography/CAESCrypter.h"
#include "cryptography/CHashMd5.h"

// Serves one copy: the digest consumes its context.
class CAESMd5Crypter : public CAESCrypter
{
public:
    explicit CAESMd5Crypter(int version) : CAESCrypter(version) {}

    // md5 becomes the MD5 of the whole container written; untouched on failure.
    bool copyAndEncrypt(std::function<bool()> isRunnable, const CKeyAES& key, QIODevice& in, QIODevice& out,
                        QByteArray& md5);
    // The prefix goes into the digest but not to out: the caller writes it
    // first, so md5 covers the whole file.
    bool copyAndEncryptWithPrefix(std::function<bool()> isRunnable, const CKeyAES& key, QIODevice& in,
                                  QIODevice& out, QByteArray& md5, const char* prefix, int prefixLen);
    // md5 becomes the MD5 of the plaintext written.
    bool copyAndDecrypt(std::function<bool()> isRunnable, const CKeyAES& key, QIODevice& in, QIODevice& out,
                        QByteArray& md5);

protected:
    bool write(QIODevice& device, char* buf, int n) override;

private:
    CHashMd5 m_md5;
};
