#include "cryptography/CAESVerify.h"

#include "cryptography/CBlobHeader.h"
#include "cryptography/CKeyAES.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"

int CAESVerify::aes_write_block(unsigned char*, int n, int*)
{
    return n;
}

bool CAESVerify::verifyBlob(std::function<bool()> isRunnable, const CKeyAES& key, const QString& path)
{
    CFile file{CPath(path)};
    if (!file.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "VERIFY CANNOT OPEN" << file.errorString() << path;
        return false;
    }

    char word[CBlobHeader::WordSize];
    if (file.read(word, sizeof word) != sizeof word) {
        KL_WARNING << "VERIFY FAILED TO READ VERSION" << file.errorString() << file.fileName();
        return false;
    }
    const quint32 versionWord = CBlobHeader::readWord(word);
    const quint32 version = CBlobHeader::decodeVersion(versionWord);
    if (version > CBlobHeader::MaxVersion) {
        KL_WARNING << "VERIFY BAD VERSION" << version << versionWord;
        return false;
    }
    if (CBlobHeader::hasCheckWord(version)) {
        if (file.read(word, sizeof word) != sizeof word) {
            KL_WARNING << "VERIFY FAILED TO READ CHECK" << file.errorString() << file.fileName();
            return false;
        }
        const quint32 check = CBlobHeader::readWord(word);
        if (check != CBlobHeader::checkWord(versionWord)) {
            KL_WARNING << "BAD CHECK BYTES" << versionWord << check << file.fileName();
            return false;
        }
    }

    setDevices(&file, nullptr);
    const bool ok = aes_decrypt(std::move(isRunnable), key.getData(), key.getSize());
    file.close();
    setDevices(nullptr, nullptr);
    if (!ok) {
        KL_CRITICAL << "VERIFY ENCRYPTION FAILED" << path;
        return false;
    }
    return true;
}
