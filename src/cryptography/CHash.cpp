#include "cryptography/CHash.h"

#include "cryptography/CEncryptedFile.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CSAES.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"

#include <QFile>

#include <memory>

namespace {

qint64 readBufferSize(qint64 fileSize)
{
    if (fileSize <= 65536)
        return 65536;
    if (fileSize <= 2097152)
        return 2097152;
    return 4194304;
}

} // namespace

QByteArray CHash::getRandomData(int n)
{
    if (n <= 0)
        return QByteArray();
    QByteArray bytes(n, '\0');
    CSAES::aes_fillrand(reinterpret_cast<unsigned char*>(bytes.data()), n);
    return bytes;
}

bool CHash::hashFile(const CPath& path, QByteArray& md5, bool outsideEncryptedArea)
{
    CHashMd5 digest;
    // Files of the encrypted area are read through their decrypting file, so
    // the digest is that of the plain contents.
    std::unique_ptr<QFile> file;
    CEncryptedFile* encrypted = nullptr;
    if (!outsideEncryptedArea && CEncryptedFile::isInEncryptedArea(path)) {
        encrypted = new CEncryptedFile(path);
        file.reset(encrypted);
    } else {
        file.reset(new CFile(path));
    }
    if (!file->exists()) {
        // The caller knows whether a file gone is a fault.
        KL_LOG << "File does not exist:" << path;
        return false;
    }
    if (!file->open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "failed to open file:" << path << (encrypted ? encrypted->errorString() : file->errorString());
        return false;
    }
    const qint64 size = file->size();
    if (size == 0) {
        file->close();
        md5 = digest.digest();
        return true;
    }

    const qint64 bufferSize = readBufferSize(size);
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bufferSize)]);
    qint64 done = 0;
    while (done < size && isCurrentThreadRunningNotInteruptRequested()) {
        const qint64 len = file->read(buffer.get(), bufferSize);
        if (len <= 0) {
            klPrintAssert("len > 0", __FILE__, __LINE__);
            file->close();
            return false;
        }
        digest.addData(buffer.get(), static_cast<int>(len));
        done += len;
    }
    file->close();
    if (!isCurrentThreadRunningNotInteruptRequested())
        return false;
    md5 = digest.digest();
    return true;
}
