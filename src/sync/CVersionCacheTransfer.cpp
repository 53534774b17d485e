// The blob files a package travels in between the version cache and the
// storage server: the version word of CBlobHeader, then the whole package
// file as an AES stream container under the Space key.
#include "sync/CVersionCache.h"

#include "cryptography/CAESCrypter.h"
#include "cryptography/CAESMd5Crypter.h"
#include "cryptography/CBlobHeader.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSuperPIN.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Package files follow the installation's encryption the way the zip
// factory opens them.
CEncryptedFile::CryptMode packageCryptMode()
{
    CSuperPIN* pin = CSuperPIN::instance();
    return pin && pin->getEncryptionStatus() == CSuperPIN::ENC_Unlocked ? CEncryptedFile::CM_Encrypt
                                                                       : CEncryptedFile::CM_Never;
}

CPath transferFile(bool incoming, quint32 spaceID, const QByteArray& resourceID, bool createFolder)
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return CPath();
    CPath folder = incoming ? settings->getLocalTransferInFolder(spaceID) : settings->getLocalTransferOutFolder(spaceID);
    if (folder.isEmpty())
        return CPath();
    if (createFolder && !CDir(folder).exists())
        CDir().mkpath(folder);
    folder.append(CPath(QString::fromLatin1(resourceID)));
    return folder;
}

// Decrypts a blob into a package file and, after each piece the writer
// thread stored, asks the kernel to start writing the file out without
// waiting for it. The file system then allocates and submits the blocks
// while the chain is still being decrypted, instead of all at the end: when
// the finished file is renamed over an older one (ext4 writes out a file
// that replaces another) and when the package row's commit waits for the
// journal, which first writes out the new file's blocks.
class CPackageWriteOutCrypter : public CAESCrypter
{
public:
    CPackageWriteOutCrypter() : CAESCrypter(1) {}
    ~CPackageWriteOutCrypter() override
    {
#ifdef Q_OS_LINUX
        if (m_WriteOutFd >= 0)
            ::close(m_WriteOutFd);
#endif
    }
    CPackageWriteOutCrypter(const CPackageWriteOutCrypter&) = delete;
    CPackageWriteOutCrypter& operator=(const CPackageWriteOutCrypter&) = delete;

protected:
    bool write(QIODevice& device, char* buf, int n) override
    {
        if (!CAESCrypter::write(device, buf, n))
            return false;
#ifdef Q_OS_LINUX
        // A descriptor of its own, read-only, opened by the file's name: the
        // device's own one is no business of this hint.
        if (m_WriteOutFd == -1) {
            const auto* file = qobject_cast<const QFileDevice*>(&device);
            const QByteArray name = file ? QFile::encodeName(file->fileName()) : QByteArray();
            m_WriteOutFd = name.isEmpty() ? -2 : ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            if (m_WriteOutFd < 0)
                m_WriteOutFd = -2; // not asked again
        }
        if (m_WriteOutFd >= 0)
            ::sync_file_range(m_WriteOutFd, 0, 0, SYNC_FILE_RANGE_WRITE); // a hint: a failure changes nothing
#endif
        return true;
    }

private:
    int m_WriteOutFd = -1; // -2: none to be had
};

bool renameOver(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    KL_CRITICAL << "Failed to rename" << from << "to" << to << qt_error_string(errno);
    return false;
}

}  // namespace

bool CVersionCache::copyOutAndEncrypt(IsRunning isRunning, const QByteArray& resourceID, QByteArray& hash,
                                      bool& present, qint64& size)
{
    present = true;
    size = 0;
    QByteArray id;
    if (!CArchiveManager::checkID(resourceID, id, "resource ID"))
        return false;
    {
        QMutexLocker lock(&m_Mutex);
        const bool isCurrent = id == m_CurrentPackage;
        lock.unlock();
        if (isCurrent && !endPackage(id, false))
            return false;
    }

    const CPath packagePath = getPackageFile(id, false);
    if (packagePath.isEmpty())
        return false;
    CEncryptedFile package(packagePath);
    package.setCryptMode(packageCryptMode());
    if (!package.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(packagePath.absolutePathAndName())) {
            KL_CRITICAL << "Unable to open for reading" << packagePath << package.errorString();
            return false;
        }
        KL_WARNING << "Resource does not exist" << packagePath << package.errorString();
        present = false;
        return true;
    }

    const CPath uploadPath = transferFile(false, m_SpaceID, id, true);
    if (uploadPath.isEmpty())
        return false;
    // Written under a name that is no resource ID and renamed once complete:
    // the start-up sweep of the transfer-out folder deletes a leftover.
    const QString upload = uploadPath.absolutePathAndName();
    const QString temporary = upload + temporarySuffix();
    QFile out(temporary);
    auto fail = [&]() {
        if (out.isOpen())
            out.close();
        QFile::remove(temporary);
        return false;
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KL_CRITICAL << "Unable to open for writing" << uploadPath << out.errorString();
        return false;
    }
    char header[CBlobHeader::WordSize];
    CBlobHeader::writeWord(CBlobHeader::encodeVersion(1), header);
    if (out.write(header, CBlobHeader::WordSize) != CBlobHeader::WordSize) {
        KL_CRITICAL << "Failed to write header" << 4 << out.errorString() << upload;
        return fail();
    }
    const CKeyAES key = spaceKey();
    CAESMd5Crypter crypter(1);
    const IsRunning encrypting = [&isRunning]() {
        crashPoint("copyOutAndEncrypt:insideEncrypt");
        return !isRunning || isRunning();
    };
    QByteArray digest;
    if (key.isEmpty() ||
        !crypter.copyAndEncryptWithPrefix(encrypting, key, package, out, digest, header, CBlobHeader::WordSize)) {
        KL_CRITICAL << "Failed to encrypt," << crypter.getErrorString() << packagePath << upload;
        return fail();
    }
    if (!out.flush()) {
        KL_CRITICAL << "Failed to flush" << uploadPath << out.errorString();
        return fail();
    }
    const qint64 written = out.size();
    out.close();
    package.close();
    // The transfer row that follows holds this file's hash: the bytes and
    // the name it is sent under are on the disk before it.
    if (!CFile::syncToDisk(CPath(temporary)))
        return fail();
    crashPoint("copyOutAndEncrypt:beforeRename");
    if (!renameOver(temporary, upload))
        return fail();
    if (!CFile::syncFolder(uploadPath.parent())) {
        QFile::remove(upload);
        return false;
    }
    hash = digest;
    size = written;
    return true;
}

bool CVersionCache::copyInAndDecrypt(IsRunning isRunning, const QByteArray& resourceID, bool& badBlob)
{
    QByteArray id;
    if (!CArchiveManager::checkID(resourceID, id, "resource ID"))
        return false;
    KL_INFO << "adding package to fs:" << id;

    const CPath downloadPath = transferFile(true, m_SpaceID, id, false);
    QFile in(downloadPath.absolutePathAndName());
    if (downloadPath.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Unable to open for reading" << downloadPath << in.errorString();
        return false;
    }

    const CPath packagePath = getPackageFile(id, true);
    if (packagePath.isEmpty())
        return false;
    // Decrypted beside the package under a name that is no resource ID, and
    // renamed onto the package only when complete.
    removeStaleTemporaries(id);
    const QString packageName = packagePath.absolutePathAndName();
    const QString temporary = packageName + temporarySuffix();
    CEncryptedFile out(temporary);
    out.setCryptMode(packageCryptMode());
    auto fail = [&]() {
        if (in.isOpen())
            in.close();
        if (out.isOpen())
            out.close();
        QFile::remove(temporary);
        return false;
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KL_CRITICAL << "Unable to open for writing" << packagePath << out.errorString();
        return fail();
    }

    char word[CBlobHeader::WordSize];
    if (in.read(word, CBlobHeader::WordSize) != CBlobHeader::WordSize) {
        KL_WARNING << "Failed to read version" << in.errorString() << in.fileName() << in.size();
        badBlob = true;
        return fail();
    }
    const quint32 versionWord = CBlobHeader::readWord(word);
    const quint32 version = CBlobHeader::decodeVersion(versionWord);
    if (version > CBlobHeader::MaxVersion) {
        KL_WARNING << "Discarding blob with invalid version" << version << versionWord << in.fileName();
        badBlob = true;
        return fail();
    }
    if (CBlobHeader::hasCheckWord(version)) {
        char check[CBlobHeader::WordSize];
        if (in.read(check, CBlobHeader::WordSize) != CBlobHeader::WordSize) {
            KL_WARNING << "Failed to read check bytes" << in.errorString() << in.fileName();
            if (in.size() <= 7)
                badBlob = true;
            return fail();
        }
        const quint32 checkWord = CBlobHeader::readWord(check);
        if (versionWord == CBlobHeader::checkWord(checkWord)) {
            KL_WARNING << "Blob with unsupported version received (upgrade required)" << version << in.fileName();
            if (CKernel::isSpaceManagerInitialized()) {
                const QSharedPointer<CSpace> space =
                    CSpaceManager::instance()->debug_getSpace(m_SpaceID, CSpace::LK_None, __FILE__, __LINE__);
                if (space)
                    space->setUpgradeRequired();
            }
            return fail();
        }
        KL_WARNING << "Discarding blob with invalid header" << versionWord << checkWord << in.fileName();
        badBlob = true;
        return fail();
    }

    const CKeyAES key = spaceKey();
    if (key.isEmpty()) {
        KL_CRITICAL << "Failed to decrypt, no Space key" << downloadPath << packagePath;
        return fail();
    }
    CPackageWriteOutCrypter crypter;
    const IsRunning decrypting = [&isRunning]() {
        crashPoint("copyInAndDecrypt:insideDecrypt");
        return !isRunning || isRunning();
    };
    if (!crypter.decrypt(decrypting, key, in, out)) {
        // A package the disk would not take (full) says nothing about the
        // blob either: it is decrypted again once there is room.
        if (out.error() != QFileDevice::NoError) {
            KL_WARNING << "Failed to write the decrypted package," << crypter.getErrorString() << packagePath;
            return fail();
        }
        KL_CRITICAL << "Failed to decrypt," << crypter.getErrorString() << downloadPath << packagePath;
        // A stop asked for by the caller says nothing about the blob.
        if (!isRunning || isRunning())
            badBlob = true;
        return fail();
    }
    if (!out.flush()) {
        KL_CRITICAL << "Failed to flush" << packagePath << out.errorString();
        return fail();
    }
    const qint64 plainSize = out.size();
    out.close();
    in.close();
    // The row that follows says the package is kept: its bytes, then its
    // name, are on the disk before it commits.
    if (!CFile::syncToDisk(CPath(temporary)))
        return fail();
    crashPoint("copyInAndDecrypt:beforeRename");
    if (!renameOver(temporary, packageName))
        return fail();
    if (!CFile::syncFolder(packagePath.parent())) {
        QFile::remove(packageName);
        return false;
    }
    crashPoint("copyInAndDecrypt:betweenRenameAndRow");
    KL_INFO << "package sucessfully added to fs:" << id;
    CArchiveManager* manager = CArchiveManager::instance();
    if (!manager || !manager->addPackageToDB(m_SpaceID, id, plainSize, S_DOWNLOADED)) {
        QFile::remove(packageName);
        return false;
    }
    return true;
}
