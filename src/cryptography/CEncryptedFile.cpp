#include "cryptography/CEncryptedFile.h"

#include "cryptography/CSAESBuffer.h"
#include "cryptography/CSuperPIN.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <openssl/crypto.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Block encryption and decryption always run to the end: a half-written
// block would break the file.
bool alwaysRunning()
{
    return true;
}

CSuperPIN* superPin()
{
    return CSuperPIN::instance();
}

} // namespace

// ---- Life -----------------------------------------------------------------------------

CEncryptedFile::CEncryptedFile()
    : CFile(CPath())
{
}

CEncryptedFile::CEncryptedFile(const QString& path)
    : CFile(CPath(path))
{
    // The name as given, so temporary names derive from the same text.
    QFile::setFileName(path);
}

CEncryptedFile::CEncryptedFile(const CPath& path)
    : CFile(path)
{
    QFile::setFileName(path.absolutePathAndName(false, false));
}

CEncryptedFile::~CEncryptedFile()
{
    storePending();
    storeBlock();
    m_Raw.close();
    if (isOpen())
        QIODevice::close();
    OPENSSL_cleanse(m_FileKey, sizeof m_FileKey);
    // Only what ever held plaintext: a size query must not touch a megabyte.
    if (m_Plain && m_PlainUsed > 0)
        OPENSSL_cleanse(m_Plain.get(), static_cast<size_t>(m_PlainUsed));
}

void CEncryptedFile::setFileName(const QString& path)
{
    CFile::setFileName(CPath(path));
    QFile::setFileName(path);
}

void CEncryptedFile::setFileName(const CPath& path)
{
    CFile::setFileName(path);
}

bool CEncryptedFile::exists() const
{
    return QFile::exists(fileName());
}

// ---- Errors ---------------------------------------------------------------------------

void CEncryptedFile::setError(int code, const QString& text)
{
    m_Error = code;
    m_ErrorText = text;
    setErrorString(text);
}

QFileDevice::FileError CEncryptedFile::fileError() const
{
    if (m_Error == 0)
        return NoError;
    return m_Error > NoError && m_Error <= CopyError ? FileError(m_Error) : UnspecifiedError;
}

void CEncryptedFile::setFileError(const QString& text)
{
    const int code = m_Raw.error() != QFileDevice::NoError ? int(m_Raw.error()) : int(QFileDevice::UnspecifiedError);
    setError(code, text + QStringLiteral(": ") + m_Raw.errorString());
}

void CEncryptedFile::setContainerError(int code, const char* message)
{
    setError(code, QString::fromLatin1(message ? message : "AES container failed"));
}

void CEncryptedFile::unsetError()
{
    m_Error = 0;
    m_ErrorText.clear();
    m_Raw.unsetError();
    QFileDevice::unsetError();
}

void CEncryptedFile::logerror() const
{
    KL_CRITICAL << "FILE" << fileName() << "ERROR:" << m_Error << "-" << m_ErrorText;
}

// ---- Opening and closing ------------------------------------------------------------------

bool CEncryptedFile::openStored(OpenMode mode)
{
    m_ReadLength = 0;
    // Partial block writes read the block first, so the stored file is always
    // readable; and nothing may lie buffered between the blocks and the disk.
    // Appending is done here, at the plaintext end: a stored file opened for
    // appending would put every rewritten block at its end.
    OpenMode stored = mode | QIODevice::ReadOnly | QIODevice::Unbuffered;
    stored &= ~(QIODevice::Text | QIODevice::Append);
    // Adding ReadOnly would drop the truncation a write-only open implies.
    if ((mode & QIODevice::WriteOnly) && !(mode & QIODevice::ReadOnly) && !(mode & QIODevice::Append))
        stored |= QIODevice::Truncate;
    m_Raw.setFileName(fileName());
    m_StoredSize = -1;
    if (!m_Raw.open(stored)) {
        setFileError(QStringLiteral("Open file failed"));
        return false;
    }
    m_CryptState = CS_Plain;
    const qint64 storedSize = m_Raw.size();
    m_StoredSize = storedSize;
    if (storedSize == c_HeaderSize || storedSize > c_HeaderSize + c_Overhead) {
        uchar header[CSuperPIN::c_FileMagicSize] = {};
        if (m_Raw.read(reinterpret_cast<char*>(header), c_HeaderSize) != c_HeaderSize) {
            setFileError(QStringLiteral("Read file failed"));
            m_Raw.close();
            return false;
        }
        uchar version = 0;
        CSuperPIN* pin = superPin();
        switch (pin ? pin->verifyFileMagic(header, &version) : CSuperPIN::FM_NotEncrypted) {
        case CSuperPIN::FM_UnknownVersion:
            setError(E_Key, QStringLiteral("Cannot decrypt file, unknown encrypted file version: %1").arg(version));
            m_Raw.close();
            return false;
        case CSuperPIN::FM_OwnKey:
            if (!pin->getSaltedKey(header, m_FileKey)) {
                setError(E_Key, QStringLiteral("Cannot decrypt file, no key provided"));
                m_Raw.close();
                return false;
            }
            m_CryptState = CS_Encrypted;
            break;
        case CSuperPIN::FM_KeyNotLoaded:
            KL_WARNING << "Encrypted file openned before key loaded:" << fileName();
            m_CryptState = CS_KeyNotLoaded;
            break;
        case CSuperPIN::FM_ForeignKey:
            KL_WARNING << "Encrypted file has bad key:" << fileName();
            m_CryptState = CS_BadKey;
            break;
        default:
            m_CryptState = CS_Plain;
            break;
        }
    } else if (storedSize == 0 && m_CryptMode != CM_Never) {
        m_CryptState = CS_NewEncrypted;
    }
    return true;
}

bool CEncryptedFile::open(OpenMode mode)
{
    // Appending writes, as with any file.
    if (mode & QIODevice::Append)
        mode |= QIODevice::WriteOnly;
    if (isOpen() || m_Raw.isOpen())
        close();
    cleanup_temp_files();
    unsetError();
    m_Dirty = false;
    m_Block = -1;
    m_BlockLength = 0;
    m_PendingLength = 0;
    m_ReadLength = 0;
    m_CryptState = CS_Plain;
    if (!m_Plain)
        m_Plain.reset(new (std::nothrow) char[c_BlockSize]);
    if (!m_Stored)
        m_Stored.reset(new (std::nothrow) char[c_StoredBlockSize]);
    if (!m_Plain || !m_Stored) {
        setError(E_NoMemory, QStringLiteral("Out of memory"));
        return false;
    }
    if (!openStored(mode))
        return false;

    const CSuperPIN::EncryptionStatus status =
        superPin() ? superPin()->getEncryptionStatus() : CSuperPIN::ENC_Unknown;
    const bool toEncrypted =
        m_CryptState == CS_Plain && m_CryptMode == CM_Encrypt && status == CSuperPIN::ENC_Unlocked;
    const bool toPlain = m_CryptState == CS_Encrypted && m_CryptMode == CM_Decrypt && status == CSuperPIN::ENC_Off;
    if ((toEncrypted || toPlain) && m_Raw.size() > 0) {
        if (!reencryptFile(toEncrypted))
            return false;
        if (!openStored(mode))
            return false;
    }
    if (!QIODevice::open(mode | QIODevice::Unbuffered)) {
        m_Raw.close();
        setError(QFileDevice::OpenError, QStringLiteral("Open file failed"));
        return false;
    }
    if (mode & QIODevice::Append)
        QIODevice::seek(size());
    return true;
}

bool CEncryptedFile::flush()
{
    if (!storePending() || !storeBlock())
        return false;
    if (m_Raw.isOpen() && !m_Raw.flush()) {
        setFileError(QStringLiteral("Writing data failed"));
        return false;
    }
    return true;
}

void CEncryptedFile::close()
{
    if (!isOpen() && !m_Raw.isOpen())
        return;
    flush();
    m_Raw.close();
    if (isOpen())
        QIODevice::close();
    m_Block = -1;
    m_BlockLength = 0;
    m_Dirty = false;
    m_PendingLength = 0;
    m_ReadLength = 0;
    m_StoredSize = -1;
}

bool CEncryptedFile::seek(qint64 pos)
{
    // Gathered bytes reach the disk in the order they were written.
    if (!storePending())
        return false;
    return QIODevice::seek(pos);
}

bool CEncryptedFile::atEnd() const
{
    if (!isOpen())
        return true;
    if (pos() < size())
        return false;
    // The end this handle knows; the file itself has the last word.
    m_StoredSize = -1;
    return pos() >= size();
}

// ---- Sizes ----------------------------------------------------------------------------------

qint64 CEncryptedFile::from_encrypted_offset(qint64 storedSize)
{
    if (storedSize <= c_HeaderSize + c_Overhead)
        return 0;
    return storedSize - c_HeaderSize - c_Overhead * ((storedSize + 1048581) / c_StoredBlockSize);
}

qint64 CEncryptedFile::to_encrypted_offset(qint64 plainSize)
{
    if (plainSize <= 0)
        return c_HeaderSize;
    return c_HeaderSize + plainSize + c_Overhead * ((plainSize + c_BlockSize - 1) / c_BlockSize);
}

qint64 CEncryptedFile::storedPlainSize() const
{
    if (m_StoredSize < 0)
        m_StoredSize = m_Raw.size();
    const qint64 stored = m_StoredSize;
    return m_CryptState == CS_Plain ? stored : from_encrypted_offset(stored);
}

void CEncryptedFile::noteWritten(qint64 pos, qint64 written, qint64 wanted)
{
    if (written != wanted || m_StoredSize < 0)
        m_StoredSize = -1;
    else
        m_StoredSize = std::max(m_StoredSize, pos + written);
}

void CEncryptedFile::noteRead(qint64 pos, qint64 got)
{
    if (m_StoredSize < 0)
        return;
    if (got > 0)
        m_StoredSize = std::max(m_StoredSize, pos + got);
    else if (pos < m_StoredSize)
        m_StoredSize = -1;
}

qint64 CEncryptedFile::size() const
{
    if (!m_Raw.isOpen())
        return sizeFromClosedFile();
    qint64 result = storedPlainSize();
    if (m_CryptState == CS_Plain && m_PendingLength > 0)
        result = std::max(result, m_PendingPos + m_PendingLength);
    if (m_CryptState != CS_Plain && m_Block >= 0)
        result = std::max(result, m_Block * c_BlockSize + m_BlockLength);
    return result;
}

qint64 CEncryptedFile::sizeFromClosedFile() const
{
    CEncryptedFile other(fileName());
    if (!other.open(QIODevice::ReadOnly))
        return -1;
    const qint64 result = other.size();
    other.close();
    return result;
}

bool CEncryptedFile::resize(qint64)
{
    setError(E_NotImplemented, QStringLiteral("resize() is not implemented"));
    return false;
}

// ---- Blocks -----------------------------------------------------------------------------------

bool CEncryptedFile::loadBlock(qint64 block)
{
    m_Block = block;
    m_BlockLength = 0;
    m_Dirty = false;
    if (!m_Raw.seek(c_HeaderSize + block * c_StoredBlockSize)) {
        m_Block = -1;
        setFileError(QStringLiteral("Seek failed"));
        return false;
    }
    const qint64 got = m_Raw.read(m_Stored.get(), c_StoredBlockSize);
    if (got < 0) {
        m_Block = -1;
        setFileError(QStringLiteral("Reading data failed"));
        return false;
    }
    noteRead(c_HeaderSize + block * c_StoredBlockSize, got);
    if (got <= c_Overhead)
        return true;
    if (m_CryptState == CS_KeyNotLoaded || m_CryptState == CS_BadKey) {
        m_Block = -1;
        setError(E_Key, QStringLiteral("Cannot decrypt file, no key provided"));
        return false;
    }
    m_PlainUsed = std::max(m_PlainUsed, std::min(got, c_BlockSize));
    CSAESBuffer aes;
    if (!aes.aes_decrypt_data(alwaysRunning, m_FileKey, sizeof m_FileKey,
                              reinterpret_cast<const unsigned char*>(m_Stored.get()), static_cast<int>(got),
                              reinterpret_cast<unsigned char*>(m_Plain.get()), static_cast<int>(c_BlockSize))) {
        int code = 0;
        const char* message = nullptr;
        aes.aes_get_error(&code, &message);
        m_Block = -1;
        setContainerError(code, message);
        return false;
    }
    m_BlockLength = got - c_Overhead;
    return true;
}

bool CEncryptedFile::storeBlock()
{
    if (!m_Dirty)
        return true;
    if (m_BlockLength == 0) {
        m_Dirty = false;
        return true;
    }
    const qint64 storedLength = m_BlockLength + c_Overhead;
    if (storedLength > c_StoredBlockSize) {
        setError(E_Block, QStringLiteral("Encrypt buffer to small"));
        return false;
    }
    CSAESBuffer aes;
    if (!aes.aes_encrypt_data(alwaysRunning, 2, CSAES::CT_HashedSuperPin, m_FileKey, sizeof m_FileKey,
                              reinterpret_cast<const unsigned char*>(m_Plain.get()), static_cast<int>(m_BlockLength),
                              reinterpret_cast<unsigned char*>(m_Stored.get()), static_cast<int>(c_StoredBlockSize))) {
        int code = 0;
        const char* message = nullptr;
        aes.aes_get_error(&code, &message);
        setContainerError(code, message);
        return false;
    }
    if (!m_Raw.seek(c_HeaderSize + m_Block * c_StoredBlockSize)) {
        setFileError(QStringLiteral("Seek failed"));
        return false;
    }
    const qint64 written = m_Raw.write(m_Stored.get(), storedLength);
    noteWritten(c_HeaderSize + m_Block * c_StoredBlockSize, written, storedLength);
    if (written < 0) {
        setFileError(QStringLiteral("Writing data failed"));
        return false;
    }
    if (written != storedLength) {
        setError(E_ShortWrite, QStringLiteral("Too few bytes written"));
        return false;
    }
    m_Dirty = false;
    return true;
}

bool CEncryptedFile::storePending()
{
    if (m_PendingLength == 0)
        return true;
    const qint64 pos = m_PendingPos;
    const qint64 length = m_PendingLength;
    // Written or not, the bytes leave the buffer: a failure is reported once,
    // here, and not repeated by every later flush.
    m_PendingLength = 0;
    if (!m_Raw.isOpen()) {
        setError(QFileDevice::WriteError, QStringLiteral("Writing data failed: file closed"));
        return false;
    }
    if (!m_Raw.seek(pos)) {
        setFileError(QStringLiteral("Seek failed"));
        return false;
    }
    const qint64 written = m_Raw.write(m_Plain.get(), length);
    noteWritten(pos, written, length);
    if (written < 0) {
        setFileError(QStringLiteral("Writing data failed"));
        return false;
    }
    if (written != length) {
        setError(E_ShortWrite, QStringLiteral("Too few bytes written"));
        return false;
    }
    return true;
}

// ---- Reading and writing --------------------------------------------------------------------------

qint64 CEncryptedFile::readData(char* data, qint64 maxSize)
{
    return readAt(pos(), data, maxSize);
}

qint64 CEncryptedFile::readLineData(char* data, qint64 maxSize)
{
    return QIODevice::readLineData(data, maxSize);
}

qint64 CEncryptedFile::writeData(const char* data, qint64 size)
{
    return writeAt(pos(), data, size);
}

qint64 CEncryptedFile::readAt(qint64 pos, char* data, qint64 maxSize)
{
    if (!m_Raw.isOpen() || pos < 0 || maxSize < 0)
        return -1;
    if (m_CryptState == CS_Plain)
        return readPlain(pos, data, maxSize);
    qint64 count = 0;
    while (count < maxSize) {
        const qint64 block = pos / c_BlockSize;
        const qint64 offset = pos % c_BlockSize;
        const qint64 piece = std::min(maxSize - count, c_BlockSize - offset);
        if (block != m_Block) {
            // Changes to the current block are stored before another block
            // takes the buffer.
            if (!storeBlock() || !loadBlock(block))
                return -1;
        }
        const qint64 copied = offset >= m_BlockLength ? 0 : std::min(piece, m_BlockLength - offset);
        if (copied == 0)
            break;
        std::memcpy(data + count, m_Plain.get() + offset, static_cast<size_t>(copied));
        count += copied;
        pos += copied;
    }
    return count;
}

qint64 CEncryptedFile::readPlain(qint64 pos, char* data, qint64 maxSize)
{
    if (!storePending())
        return -1;
    qint64 count = 0;
    while (count < maxSize) {
        if (pos >= m_ReadPos && pos < m_ReadPos + m_ReadLength) {
            const qint64 copied = std::min(maxSize - count, m_ReadPos + m_ReadLength - pos);
            std::memcpy(data + count, m_Plain.get() + (pos - m_ReadPos), static_cast<size_t>(copied));
            count += copied;
            pos += copied;
            continue;
        }
        const qint64 wanted = maxSize - count;
        // A reader stepping backwards, each read ending where the window
        // begins or in it (the zip library looks for the end of an archive's
        // directory a kilobyte at a time from the file's end), gets a window
        // that ends where this read does, so that its next steps are in it
        // too, instead of one read of all that follows each of them. A jump
        // further back reads ahead from where it lands.
        const bool backwards = wanted < c_ReadAhead && m_ReadLength > 0 && pos < m_ReadPos && pos + wanted >= m_ReadPos;
        const qint64 start = backwards ? std::max<qint64>(0, pos + wanted - c_ReadAhead) : pos;
        if (!m_Raw.seek(start)) {
            setFileError(QStringLiteral("Seek failed"));
            return -1;
        }
        if (wanted >= c_ReadAhead) {
            // Large reads go to the caller's buffer directly.
            const qint64 got = m_Raw.read(data + count, wanted);
            if (got < 0) {
                setFileError(QStringLiteral("Reading data failed"));
                return -1;
            }
            noteRead(pos, got);
            return count + got;
        }
        m_ReadLength = 0;
        const qint64 got = m_Raw.read(m_Plain.get(), c_ReadAhead);
        if (got < 0) {
            setFileError(QStringLiteral("Reading data failed"));
            return -1;
        }
        noteRead(start, got);
        // Nothing at pos: the file ends before it.
        if (start + got <= pos)
            break;
        m_ReadPos = start;
        m_ReadLength = got;
        m_PlainUsed = std::max(m_PlainUsed, got);
    }
    return count;
}

qint64 CEncryptedFile::writeAt(qint64 pos, const char* data, qint64 size)
{
    if (!m_Raw.isOpen() || pos < 0 || size < 0)
        return -1;
    // What was read ahead may be what this write changes; the plaintext
    // buffer holds the gathered writes from here on.
    m_ReadLength = 0;
    if (m_CryptState == CS_KeyNotLoaded || m_CryptState == CS_BadKey) {
        // No block may be stored under another key than its header names.
        setError(E_Key, QStringLiteral("Cannot encrypt file, no key provided"));
        return -1;
    }
    if (m_CryptState == CS_NewEncrypted) {
        uchar header[CSuperPIN::c_FileMagicSize] = {};
        CSuperPIN* pin = superPin();
        if (pin)
            pin->getFileMagic(header);
        if (!pin || !pin->getSaltedKey(header, m_FileKey)) {
            m_CryptState = CS_Plain;
        } else {
            if (!m_Raw.seek(0)) {
                setFileError(QStringLiteral("Seek failed"));
                return -1;
            }
            const qint64 written = m_Raw.write(reinterpret_cast<const char*>(header), c_HeaderSize);
            noteWritten(0, written, c_HeaderSize);
            if (written != c_HeaderSize) {
                if (written < 0)
                    setFileError(QStringLiteral("Writing data failed"));
                else
                    setError(E_ShortWrite, QStringLiteral("Too few bytes written"));
                return -1;
            }
            m_CryptState = CS_Encrypted;
        }
    }
    if (m_CryptState == CS_Plain)
        return writePlain(pos, data, size);
    // Every block before the last must be full for the offsets to hold: a
    // write past the end of the data first fills the gap with zeros.
    // Within the loaded block the gap cannot arise; only other writes need
    // the size.
    const bool inBlock = m_Block >= 0 && pos >= m_Block * c_BlockSize && pos <= m_Block * c_BlockSize + m_BlockLength;
    const qint64 end = inBlock ? pos : this->size();
    if (pos > end && !writeBlocks(end, nullptr, pos - end))
        return -1;
    if (!writeBlocks(pos, data, size))
        return -1;
    return size;
}

qint64 CEncryptedFile::writePlain(qint64 pos, const char* data, qint64 size)
{
    // A write that continues the gathered bytes and fits joins them; any
    // other write first stores them, so the disk sees the writes in order.
    if (m_PendingLength > 0 && pos == m_PendingPos + m_PendingLength && m_PendingLength + size <= c_BlockSize) {
        std::memcpy(m_Plain.get() + m_PendingLength, data, static_cast<size_t>(size));
        m_PendingLength += size;
        m_PlainUsed = std::max(m_PlainUsed, m_PendingLength);
        return size;
    }
    if (!storePending())
        return -1;
    if (size < c_BlockSize) {
        std::memcpy(m_Plain.get(), data, static_cast<size_t>(size));
        m_PendingPos = pos;
        m_PendingLength = size;
        m_PlainUsed = std::max(m_PlainUsed, m_PendingLength);
        return size;
    }
    // Large writes go to the disk directly.
    if (!m_Raw.seek(pos)) {
        setFileError(QStringLiteral("Seek failed"));
        return -1;
    }
    const qint64 written = m_Raw.write(data, size);
    noteWritten(pos, written, size);
    if (written < 0) {
        setFileError(QStringLiteral("Writing data failed"));
        return -1;
    }
    if (written != size) {
        setError(E_ShortWrite, QStringLiteral("Too few bytes written"));
        return -1;
    }
    return size;
}

bool CEncryptedFile::writeBlocks(qint64 pos, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 block = pos / c_BlockSize;
        const qint64 offset = pos % c_BlockSize;
        const qint64 length = std::min(size - done, c_BlockSize - offset);
        if (length == 0) {
            setError(E_Block, QStringLiteral("Writing zero bytes to an encryption block"));
            return false;
        }
        if (offset + length > c_BlockSize) {
            setError(E_Block, QStringLiteral("Data written does not fit into an encryption block "));
            return false;
        }
        if (block != m_Block) {
            if (!storeBlock())
                return false;
            if (offset == 0 && length == c_BlockSize) {
                m_Block = block;
                m_BlockLength = c_BlockSize;
            } else if (!loadBlock(block)) {
                return false;
            }
        }
        if (m_BlockLength < offset)
            std::memset(m_Plain.get() + m_BlockLength, 0, static_cast<size_t>(offset - m_BlockLength));
        if (data)
            std::memcpy(m_Plain.get() + offset, data + done, static_cast<size_t>(length));
        else
            std::memset(m_Plain.get() + offset, 0, static_cast<size_t>(length));
        m_BlockLength = std::max(m_BlockLength, offset + length);
        m_PlainUsed = std::max(m_PlainUsed, m_BlockLength);
        m_Dirty = true;
        done += length;
        pos += length;
    }
    return true;
}

// ---- The encrypted area ------------------------------------------------------------------------------

bool CEncryptedFile::isInEncryptedArea(const QString& absolutePath)
{
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->resetDone())
        return false;
    const CPath path(absolutePath);
    CPath importData = settings->getDataPath();
    importData.append(CPath(QStringLiteral("importData")));
    CPath exportData = settings->getDataPath();
    exportData.append(CPath(QStringLiteral("exportData")));
    // Snapshot files hold a Space's keys and password hashes.
    CPath snapshots = settings->getDataPath();
    snapshots.append(CPath(QStringLiteral("snapshots")));
    const CPath folders[] = {settings->getOfflineCacheFolder(), settings->getLocalTransferOutFolder(), importData,
                             exportData, settings->profilePicturePath(false), snapshots};
    // Whole components: "offlineCacheOld" does not lie in "offlineCache".
    for (const CPath& folder : folders) {
        if (!folder.isEmpty() && path.isSubPath(folder))
            return true;
    }
    return false;
}

bool CEncryptedFile::isInEncryptedArea(const CPath& path)
{
    return isInEncryptedArea(path.absolutePathAndName(false, false));
}

bool CEncryptedFile::isEncrypted(bool* keyAvailable) const
{
    if (keyAvailable)
        *keyAvailable = false;
    if (!CPath::isAbsolutePath(fileName())) {
        klPrintAssert("CPath(fileName()).isAbsolute()", __FILE__, __LINE__);
        return false;
    }
    if (!isInEncryptedArea(fileName()))
        return false;
    switch (superPin() ? superPin()->getEncryptionStatus() : CSuperPIN::ENC_Unknown) {
    case CSuperPIN::ENC_Unlocked:
        if (keyAvailable)
            *keyAvailable = true;
        return true;
    case CSuperPIN::ENC_Off:
        return false;
    default:
        return true;
    }
}

// ---- Copies ---------------------------------------------------------------------------------------------

bool CEncryptedFile::copy(const CPath& target, bool createFolder)
{
    if (createFolder && !CDir().mkpath(target.parent()))
        return false;
    if (!copy_to(target)) {
        KL_CRITICAL << errorString() << fileName() << target;
        return false;
    }
    return true;
}

bool CEncryptedFile::copy(const CPath& source, const CPath& target)
{
    CEncryptedFile file(source);
    return file.copy(target, false);
}

bool CEncryptedFile::copy_to(const CPath& target)
{
    if (!open(QIODevice::ReadOnly))
        return false;
    std::unique_ptr<QFile> out;
    CEncryptedFile* encryptedOut = nullptr;
    if (isInEncryptedArea(target)) {
        encryptedOut = new CEncryptedFile(target);
        out.reset(encryptedOut);
    } else {
        out.reset(new CFile(target));
    }
    auto fail = [&](bool fromTarget) {
        if (fromTarget) {
            if (encryptedOut)
                setError(encryptedOut->error(), encryptedOut->errorString());
            else
                setError(out->error(), out->errorString());
        }
        out->close();
        out->remove();
        close();
        return false;
    };
    if (!out->open(QIODevice::ReadWrite | QIODevice::Truncate))
        return fail(true);
    QByteArray buffer(static_cast<int>(c_BlockSize), '\0');
    for (qint64 at = 0;; at += c_BlockSize) {
        const qint64 got = readAt(at, buffer.data(), c_BlockSize);
        if (got < 0)
            return fail(false);
        if (got == 0)
            break;
        if (!out->seek(at) || out->write(buffer.constData(), got) != got)
            return fail(true);
    }
    const bool flushed = encryptedOut ? encryptedOut->flush() : out->flush();
    if (!flushed)
        return fail(true);
    out->close();
    close();
    return true;
}

// ---- Conversion --------------------------------------------------------------------------------------------

bool CEncryptedFile::reencryptFile(bool encrypt)
{
    const QString name = fileName();
    const QString copyName = name + cryptSuffix();
    const QString backupName = name + backupSuffix();
    CEncryptedFile converted(copyName);
    converted.setCryptMode(encrypt ? CM_Default : CM_Never);

    auto fail = [&]() {
        setError(converted.error(), converted.errorString() + QStringLiteral(" (") + copyName + QLatin1Char(')'));
        m_Raw.close();
        converted.close();
        QFile::remove(copyName);
        return false;
    };
    if (!converted.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return fail();

    QByteArray buffer(static_cast<int>(c_BlockSize), '\0');
    for (qint64 at = 0;; at += c_BlockSize) {
        const qint64 got = readAt(at, buffer.data(), c_BlockSize);
        if (got < 0) {
            // The copy stays until the next open of this file removes it.
            converted.close();
            m_Raw.close();
            return false;
        }
        if (got == 0)
            break;
        if (!converted.seek(at) || converted.write(buffer.constData(), got) != got)
            return fail();
    }
    if (!converted.flush())
        return fail();

    m_Raw.close();
    m_Block = -1;
    m_BlockLength = 0;
    m_Dirty = false;
    converted.close();
    if (!QFile::rename(name, backupName)) {
        converted.setError(QFileDevice::RenameError, QStringLiteral("Rename failed"));
        return fail();
    }
    setFileName(backupName);
    if (!QFile::rename(copyName, name)) {
        // The backup stays: the next open of the file restores it.
        setError(QFileDevice::RenameError,
                 QStringLiteral("Rename failed (") + copyName + QLatin1Char(')'));
        setFileName(name);
        return false;
    }
    if (!QFile::remove(backupName))
        KL_WARNING << "Cannot remove the backup of a converted file:" << backupName;
    setFileName(name);
    return true;
}

void CEncryptedFile::cleanup_temp_files()
{
    const QString name = fileName();
    if (name.isEmpty() || name.endsWith(cryptSuffix()) || name.endsWith(backupSuffix()))
        return;
    const QString backupName = name + backupSuffix();
    const QFileInfo info(name);
    if (info.exists() || info.isSymLink()) {
        if (QFile::exists(backupName) && !QFile::remove(backupName))
            KL_WARNING << "Cannot remove the backup of a converted file:" << backupName;
    } else if (QFile::exists(backupName)) {
        if (!QFile::rename(backupName, name))
            KL_CRITICAL << "Cannot restore a file from the backup of its conversion:" << backupName;
    }
    const QString copyName = name + cryptSuffix();
    if (QFile::exists(copyName) && !QFile::remove(copyName))
        KL_WARNING << "Cannot remove the copy of a conversion:" << copyName;
}

bool CEncryptedFile::reencryptDirectory(bool encrypt, const CPath& folder, const QRegularExpression& pattern)
{
    bool ok = true;
    const QList<CFileInfo> entries =
        CDir(folder).entryInfoList(QStringList(), false,
                                   QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks |
                                       QDir::NoDotAndDotDot,
                                   QDir::NoSort);
    for (const CFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir()) {
            if (!reencryptDirectory(encrypt, CPath(path), pattern))
                ok = false;
            continue;
        }
        if (pattern.isValid() && !pattern.match(path).hasMatch()) {
            if (!path.endsWith(QLatin1String("package-log")))
                KL_WARNING << "In archive, not en/decrypted" << path;
            continue;
        }
        CEncryptedFile file(path);
        file.setCryptMode(encrypt ? CM_Encrypt : CM_Decrypt);
        // Opening converts; reading is all this open needs.
        if (!file.open(QIODevice::ReadOnly)) {
            KL_CRITICAL << "Unable to en/decrypt archived package" << path << file.errorString();
            ok = false;
            continue;
        }
        // A file the open did not convert although it should have (no key)
        // is still in its old form.
        const CSuperPIN::EncryptionStatus status =
            superPin() ? superPin()->getEncryptionStatus() : CSuperPIN::ENC_Unknown;
        const bool stayedPlain = encrypt && status == CSuperPIN::ENC_Unlocked && file.cryptState() == CS_Plain;
        const bool stayedEncrypted = !encrypt && status == CSuperPIN::ENC_Off && file.cryptState() != CS_Plain;
        if ((stayedPlain || stayedEncrypted) && file.size() > 0) {
            KL_CRITICAL << "Unable to en/decrypt archived package" << path << "left in its old form";
            ok = false;
        }
        file.close();
    }
    return ok;
}
