// The file through which everything in the encrypted area of the data folder
// is read and written. Callers read and write plaintext at plaintext
// positions; underneath, an encrypted file is the 16-byte header of the
// installation followed by AES containers of at most 1 MiB of plaintext each:
//
//   offset 0:                    header ("KL", 1, 2, key id, version, check, 5, 6)
//   offset 16 + i * 1048598:     block i, a version-2 container of crypt type 1
//                                under the file key (22 bytes of overhead)
//
// Every block but the last is full. A plain file is read and written as it
// is; small writes to it are gathered and reach the disk together at the
// next flush, close, seek, read or non-adjacent write. Depending on its crypt mode, opening a file also converts it between
// the two forms: the converted copy is written under a temporary name and
// swapped in, and a conversion cut short is put right at the next open.
#pragma once

#include "fs/CFile.h"
#include "misc/CPath.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <memory>

class CEncryptedFile : public CFile
{
public:
    enum CryptMode
    {
        CM_Never = 0,    // an empty file stays plain; nothing is converted
        CM_Default = 1,  // an empty file gets encrypted when a key is loaded
        CM_Encrypt = 2,  // also converts a plain file while the installation is unlocked
        CM_Decrypt = 3   // also converts an own encrypted file while encryption is off
    };

    enum CryptState
    {
        CS_Plain = 0,
        CS_Encrypted = 1,
        CS_NewEncrypted = 2,
        CS_KeyNotLoaded = 3,
        CS_BadKey = 4
    };

    enum ErrorCode
    {
        E_NotImplemented = -14026,
        E_ShortWrite = -14103,
        E_Block = -14104,
        E_Key = -14105,
        E_NoMemory = -14106
    };

    static constexpr qint64 c_HeaderSize = 16;
    static constexpr qint64 c_BlockSize = 1048576;
    static constexpr qint64 c_Overhead = 22;
    static constexpr qint64 c_StoredBlockSize = c_BlockSize + c_Overhead;

    CEncryptedFile();
    explicit CEncryptedFile(const QString& path);
    explicit CEncryptedFile(const CPath& path);
    ~CEncryptedFile() override;

    void setFileName(const QString& path);
    void setFileName(const CPath& path);
    bool exists() const;

    // Takes effect at the next open.
    void setCryptMode(CryptMode mode) { m_CryptMode = mode; }
    CryptMode cryptMode() const { return m_CryptMode; }
    CryptState cryptState() const { return m_CryptState; }

    // A write-only open replaces the content, as with any file.
    bool open(OpenMode mode) override;
    void close() override;
    // Stores the pending block and the gathered plain writes.
    bool flush() override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool isSequential() const override { return false; }
    // The plaintext size, the pending block included. While the file is
    // open this is the size as this handle knows it: measured at the open,
    // then moved on by its own writes and by reads that find more, so that
    // readers of many small pieces do not ask the file system each time.
    // atEnd() measures again before it answers true. A file is written
    // through one handle at a time.
    qint64 size() const override;
    qint64 sizeFromClosedFile() const;
    // Always fails: blocks cannot be cut.
    bool resize(qint64 size) override;

    // The last error: a Qt file error of the stored file, or a code above.
    int error() const { return m_Error; }
    // The same as a Qt file error (own codes as UnspecifiedError).
    FileError fileError() const override;
    QString errorString() const { return m_ErrorText; }
    void unsetError();
    void logerror() const;

    // Whether this file is to be read through this class (true) and whether
    // its key is there yet.
    bool isEncrypted(bool* keyAvailable) const;
    static bool isInEncryptedArea(const QString& absolutePath);
    static bool isInEncryptedArea(const CPath& path);

    bool copy(const CPath& target, bool createFolder) override;
    bool copy_to(const CPath& target);
    static bool copy(const CPath& source, const CPath& target);

    static qint64 from_encrypted_offset(qint64 storedSize);
    static qint64 to_encrypted_offset(qint64 plainSize);

    // Converts the named file; open calls it when the mode asks.
    bool reencryptFile(bool encrypt);
    // Opens every file below folder whose path matches pattern (an empty
    // pattern matches all) so that it is converted. Goes on past failures
    // and reports false when any file stayed in its old form.
    static bool reencryptDirectory(bool encrypt, const CPath& folder, const QRegularExpression& pattern);
    void cleanup_temp_files();

    static QString cryptSuffix() { return QStringLiteral(".~kl.~crypt"); }
    static QString backupSuffix() { return QStringLiteral(".~kl.~bckup"); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    // Lines are cut from the plaintext, not from the stored bytes.
    qint64 readLineData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool openStored(OpenMode mode);
    qint64 readAt(qint64 pos, char* data, qint64 maxSize);
    qint64 writeAt(qint64 pos, const char* data, qint64 size);
    // data null writes zeros.
    bool writeBlocks(qint64 pos, const char* data, qint64 size);
    bool loadBlock(qint64 block);
    bool storeBlock();
    // Writes the gathered plain bytes at their position.
    bool storePending();
    qint64 writePlain(qint64 pos, const char* data, qint64 size);
    qint64 readPlain(qint64 pos, char* data, qint64 maxSize);
    qint64 storedPlainSize() const;
    // After a write through m_Raw of wanted bytes at pos: the stored size
    // grows with it; a failed or short write leaves it to be measured again.
    void noteWritten(qint64 pos, qint64 written, qint64 wanted);
    // After a read through m_Raw from pos on that got that many bytes: the
    // stored size grows with what was found, and a read that finds nothing
    // where bytes were known (another writer cut the file) leaves it to be
    // measured again.
    void noteRead(qint64 pos, qint64 got);

    void setError(int code, const QString& text);
    void setFileError(const QString& text);
    void setContainerError(int code, const char* message);

    CryptMode m_CryptMode = CM_Default;
    std::unique_ptr<char[]> m_Plain;
    std::unique_ptr<char[]> m_Stored;
    // How much of the plaintext buffer ever held data (wiped at the end).
    qint64 m_PlainUsed = 0;
    bool m_Dirty = false;
    qint64 m_Block = -1;
    qint64 m_BlockLength = 0;
    // Plain files only: m_PendingLength bytes in the plaintext buffer that
    // belong at m_PendingPos and are not on disk yet. Each write of a
    // serializer would otherwise be a seek and a write system call.
    qint64 m_PendingPos = 0;
    qint64 m_PendingLength = 0;
    // Plain files only, while nothing is pending: m_ReadLength bytes of the
    // file from m_ReadPos on, read ahead into the plaintext buffer. Readers
    // such as the zip library take a few bytes at a time, each of which
    // would otherwise be a seek and a read system call.
    static constexpr qint64 c_ReadAhead = 65536;
    qint64 m_ReadPos = 0;
    qint64 m_ReadLength = 0;
    // The size of the stored file while m_Raw is open, -1 while unknown
    // (measured when next asked).
    mutable qint64 m_StoredSize = -1;
    CryptState m_CryptState = CS_Plain;
    unsigned char m_FileKey[32] = {};
    int m_Error = 0;
    QString m_ErrorText;
    // The stored bytes; this object is the plaintext device over it.
    QFile m_Raw;
};
