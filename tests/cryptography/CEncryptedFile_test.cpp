// Files encrypted at rest: the stored layout, reading and writing at
// plaintext positions, and the conversion between the plain and the
// encrypted form.
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CHash.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "core/CTask.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"

#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include "CEncryptedAreaTest.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

const qint64 c_Stored = CEncryptedFile::c_StoredBlockSize;

QByteArray readStored(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeStored(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readPlain(const QString& path, CEncryptedFile::CryptMode mode = CEncryptedFile::CM_Default)
{
    CEncryptedFile file(path);
    file.setCryptMode(mode);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return file.readAll();
}

bool writePlain(const QString& path, const QByteArray& bytes, CEncryptedFile::CryptMode mode = CEncryptedFile::CM_Default)
{
    CEncryptedFile file(path);
    file.setCryptMode(mode);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return ok;
}

QByteArray ownHeader()
{
    uchar header[16];
    CSuperPIN::instance()->getFileMagic(header);
    return QByteArray(reinterpret_cast<const char*>(header), 16);
}

class EncryptedFile : public CEncryptedAreaTest
{
};

} // namespace

TEST(EncryptedFileSizes, storedAndPlainSizesMapBothWays)
{
    const struct
    {
        qint64 plain;
        qint64 stored;
    } cases[] = {{0, 16},
                 {1, 39},
                 {c_Block - 1, 16 + c_Block - 1 + 22},
                 {c_Block, 1048614},
                 {c_Block + 1, 1048637},
                 {3 * c_Block, 16 + 3 * c_Stored},
                 {3 * c_Block + 5, 16 + 3 * c_Stored + 27}};
    for (const auto& c : cases) {
        EXPECT_EQ(CEncryptedFile::to_encrypted_offset(c.plain), c.stored) << c.plain;
        EXPECT_EQ(CEncryptedFile::from_encrypted_offset(c.stored), c.plain) << c.stored;
    }
    for (qint64 small = 0; small <= 38; ++small)
        EXPECT_EQ(CEncryptedFile::from_encrypted_offset(small), 0) << small;
}

TEST_F(EncryptedFile, plaintextIsStoredInBlocksBehindTheHeader)
{
    for (const qint64 size : {qint64(1), c_Block, c_Block + 1}) {
        const QString name = path(QStringLiteral("layout-%1").arg(size));
        const QByteArray plain = pattern(size);
        ASSERT_TRUE(writePlain(name, plain));
        const QByteArray stored = readStored(name);
        ASSERT_EQ(stored.size(), CEncryptedFile::to_encrypted_offset(size)) << size;
        EXPECT_EQ(stored.left(16), ownHeader());
        for (qint64 block = 0; block * c_Block < size; ++block) {
            const qint64 at = 16 + block * c_Stored;
            EXPECT_EQ(stored.at(static_cast<int>(at)), 2) << block;     // container version
            EXPECT_EQ(stored.at(static_cast<int>(at + 1)), 1) << block; // under the installation key
        }
        EXPECT_EQ(readPlain(name), plain) << size;
        CEncryptedFile file(name);
        EXPECT_EQ(file.size(), size);
        EXPECT_EQ(file.sizeFromClosedFile(), size);
    }
}

TEST_F(EncryptedFile, headerAloneIsAnEmptyFileAndShortFilesArePlain)
{
    const QByteArray header = ownHeader();
    ASSERT_TRUE(writeStored(path(QStringLiteral("empty")), header));
    CEncryptedFile empty(path(QStringLiteral("empty")));
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(empty.cryptState(), CEncryptedFile::CS_Encrypted);
    EXPECT_EQ(empty.size(), 0);
    empty.close();

    for (const int extra : {1, 22}) {
        const QByteArray bytes = header + pattern(extra);
        ASSERT_TRUE(writeStored(path(QStringLiteral("short")), bytes));
        CEncryptedFile file(path(QStringLiteral("short")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.cryptState(), CEncryptedFile::CS_Plain);
        EXPECT_EQ(file.readAll(), bytes);
    }
}

TEST_F(EncryptedFile, readingAtOrPastTheEndGivesNothing)
{
    ASSERT_TRUE(writePlain(path(QStringLiteral("f")), pattern(100)));
    CEncryptedFile file(path(QStringLiteral("f")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    char buffer[10];
    for (const qint64 at : {qint64(100), qint64(5000), c_Block + 3}) {
        ASSERT_TRUE(file.seek(at));
        EXPECT_EQ(file.read(buffer, sizeof buffer), 0) << at;
        EXPECT_EQ(file.error(), 0);
    }
    ASSERT_TRUE(file.seek(95));
    EXPECT_EQ(file.read(buffer, sizeof buffer), 5);
    EXPECT_TRUE(file.atEnd());
}

TEST_F(EncryptedFile, singleByteWritesStoreABlockWhenTheNextOneBegins)
{
    const QString name = path(QStringLiteral("bytes"));
    CEncryptedFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray plain = pattern(c_Block + 2);
    for (qint64 i = 0; i < c_Block; i += 4096)
        ASSERT_EQ(file.write(plain.constData() + i, 4096), 4096);
    EXPECT_EQ(QFileInfo(name).size(), 16); // block 0 is still in memory
    ASSERT_EQ(file.write(plain.constData() + c_Block, 1), 1);
    EXPECT_EQ(QFileInfo(name).size(), 16 + c_Stored);
    ASSERT_EQ(file.write(plain.constData() + c_Block + 1, 1), 1);
    EXPECT_EQ(file.size(), c_Block + 2);
    file.close();
    EXPECT_EQ(QFileInfo(name).size(), 16 + c_Stored + 24);
    EXPECT_EQ(readPlain(name), plain);
}

TEST_F(EncryptedFile, aWholeBlockIsReplacedWithoutDecryptingIt)
{
    const QString name = path(QStringLiteral("whole"));
    ASSERT_TRUE(writePlain(name, pattern(2 * c_Block + 10)));
    // Damage block 1: reading it would fail.
    QByteArray stored = readStored(name);
    stored[static_cast<int>(16 + c_Stored + 100)] = stored.at(static_cast<int>(16 + c_Stored + 100)) ^ 0x55;
    ASSERT_TRUE(writeStored(name, stored));
    {
        CEncryptedFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(c_Block));
        char probe;
        EXPECT_EQ(file.read(&probe, 1), -1);
        ASSERT_TRUE(file.seek(c_Block));
        const QByteArray replacement = pattern(c_Block, 99);
        ASSERT_EQ(file.write(replacement), c_Block) << qPrintable(file.errorString());
        ASSERT_TRUE(file.flush());
    }
    QByteArray expected = pattern(2 * c_Block + 10);
    expected.replace(static_cast<int>(c_Block), static_cast<int>(c_Block), pattern(c_Block, 99));
    EXPECT_EQ(readPlain(name), expected);
}

TEST_F(EncryptedFile, gapsAreFilledWithZeros)
{
    const QString name = path(QStringLiteral("gaps"));
    {
        CEncryptedFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A first write away from the start of a new file.
        ASSERT_TRUE(file.seek(c_Block + 10));
        ASSERT_EQ(file.write("tail"), 4);
        // A gap inside the last block.
        ASSERT_TRUE(file.seek(c_Block + 100));
        ASSERT_EQ(file.write("end"), 3);
    }
    QByteArray expected(static_cast<int>(c_Block + 103), '\0');
    expected.replace(static_cast<int>(c_Block + 10), 4, "tail");
    expected.replace(static_cast<int>(c_Block + 100), 3, "end");
    EXPECT_EQ(readStored(name).left(16), ownHeader());
    EXPECT_EQ(QFileInfo(name).size(), CEncryptedFile::to_encrypted_offset(c_Block + 103));
    EXPECT_EQ(readPlain(name), expected);
}

TEST_F(EncryptedFile, aShorterRewriteLeavesNoOldBlocks)
{
    const QString name = path(QStringLiteral("rewrite"));
    ASSERT_TRUE(writePlain(name, pattern(3 * c_Block)));
    ASSERT_TRUE(writePlain(name, QByteArray("short")));
    EXPECT_EQ(readPlain(name), "short");
    EXPECT_EQ(QFileInfo(name).size(), 16 + 5 + 22);

    // Read-write keeps the content.
    CEncryptedFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write("S"), 1);
    file.close();
    EXPECT_EQ(readPlain(name), "Short");
}

TEST_F(EncryptedFile, appendingWritesAtThePlaintextEnd)
{
    const QString name = path(QStringLiteral("appended"));
    const QByteArray first = pattern(c_Block + 10);
    ASSERT_TRUE(writePlain(name, first));
    {
        CEncryptedFile file(name);
        ASSERT_TRUE(file.open(QIODevice::Append));
        EXPECT_EQ(file.pos(), first.size());
        ASSERT_EQ(file.write("more"), 4);
        file.close();
    }
    EXPECT_EQ(QFileInfo(name).size(), CEncryptedFile::to_encrypted_offset(first.size() + 4));
    EXPECT_EQ(readPlain(name), first + "more");
}

TEST_F(EncryptedFile, withoutAKeyNothingIsWrittenOrConverted)
{
    const QString name = path(QStringLiteral("foreign"));
    ASSERT_TRUE(writePlain(name, pattern(50)));
    const QByteArray stored = readStored(name);

    // Another key loaded: the file opens, reports its size and refuses writes.
    ASSERT_TRUE(m_State.unlock());
    CKeyAES otherSalt;
    otherSalt.initRandom(32);
    CSuperPIN::instance()->setFileMagic(otherSalt);
    CEncryptedFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_EQ(file.cryptState(), CEncryptedFile::CS_BadKey);
    EXPECT_EQ(file.size(), 50);
    EXPECT_EQ(file.write("x"), -1);
    EXPECT_EQ(file.error(), -14105);
    char probe;
    EXPECT_EQ(file.read(&probe, 1), -1);
    file.close();
    EXPECT_EQ(readStored(name), stored);

    // Locked: a plain file asked to be encrypted stays plain.
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Locked);
    ASSERT_TRUE(writeStored(path(QStringLiteral("plain")), "plain text"));
    EXPECT_EQ(readPlain(path(QStringLiteral("plain")), CEncryptedFile::CM_Encrypt), "plain text");
    EXPECT_EQ(readStored(path(QStringLiteral("plain"))), "plain text");

    // Nothing loaded at all: a new file is written plain.
    CSuperPIN::instance()->reset();
    ASSERT_TRUE(writePlain(path(QStringLiteral("new")), "visible"));
    EXPECT_EQ(readStored(path(QStringLiteral("new"))), "visible");
}

TEST_F(EncryptedFile, unknownVersionsAndResizeAreErrors)
{
    QByteArray header = ownHeader();
    header[12] = 7;
    header[13] = static_cast<char>(CSuperPIN::crc_8(reinterpret_cast<const uchar*>(header.constData()) + 4, 8));
    ASSERT_TRUE(writeStored(path(QStringLiteral("v7")), header + pattern(40)));
    CEncryptedFile file(path(QStringLiteral("v7")));
    EXPECT_FALSE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.error(), -14105);
    EXPECT_EQ(file.errorString(), "Cannot decrypt file, unknown encrypted file version: 7");
    EXPECT_FALSE(file.resize(10));
    EXPECT_EQ(file.error(), -14026);
}

TEST_F(EncryptedFile, convertingFilesBothWays)
{
    const QString name = path(QStringLiteral("convert"));
    const QByteArray plain = pattern(c_Block + 77);
    ASSERT_TRUE(writeStored(name, plain));
    EXPECT_EQ(readPlain(name, CEncryptedFile::CM_Encrypt), plain);
    EXPECT_EQ(readStored(name).left(16), ownHeader());
    EXPECT_EQ(QFileInfo(name).size(), CEncryptedFile::to_encrypted_offset(plain.size()));
    EXPECT_FALSE(QFile::exists(name + CEncryptedFile::cryptSuffix()));
    EXPECT_FALSE(QFile::exists(name + CEncryptedFile::backupSuffix()));

    // Decrypting waits until the installation is off.
    EXPECT_EQ(readPlain(name, CEncryptedFile::CM_Decrypt), plain);
    EXPECT_EQ(readStored(name).left(16), ownHeader());
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
    EXPECT_EQ(readPlain(name, CEncryptedFile::CM_Decrypt), plain);
    EXPECT_EQ(readStored(name), plain);
}

TEST_F(EncryptedFile, anInterruptedConversionIsPutRightAtTheNextOpen)
{
    const QString n = path(QStringLiteral("N"));
    const QString copy = n + CEncryptedFile::cryptSuffix();
    const QString backup = n + CEncryptedFile::backupSuffix();
    const QByteArray oldForm("old plain form");
    QByteArray newForm;
    ASSERT_TRUE(writePlain(path(QStringLiteral("model")), oldForm));
    newForm = readStored(path(QStringLiteral("model")));

    struct Row
    {
        const char* step;
        QByteArray n, copy, backup; // null: absent
        QByteArray expected;        // N's stored bytes afterwards
    };
    const Row rows[] = {
        {"while the copy is written", oldForm, newForm.left(20), QByteArray(), oldForm},
        {"after N became the backup", QByteArray(), newForm, oldForm, oldForm},
        {"after the copy became N", newForm, QByteArray(), oldForm, newForm},
        {"after the backup was removed", newForm, QByteArray(), QByteArray(), newForm},
    };
    for (const Row& row : rows) {
        QFile::remove(n);
        if (!row.n.isNull()) {
            ASSERT_TRUE(writeStored(n, row.n));
        }
        if (!row.copy.isNull()) {
            ASSERT_TRUE(writeStored(copy, row.copy));
        }
        if (!row.backup.isNull()) {
            ASSERT_TRUE(writeStored(backup, row.backup));
        }
        CEncryptedFile file(n);
        file.setCryptMode(CEncryptedFile::CM_Never);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << row.step;
        EXPECT_EQ(file.readAll(), oldForm) << row.step;
        file.close();
        EXPECT_EQ(readStored(n), row.expected) << row.step;
        EXPECT_FALSE(QFile::exists(copy)) << row.step;
        EXPECT_FALSE(QFile::exists(backup)) << row.step;
    }
}

TEST_F(EncryptedFile, directoriesAreConvertedFileByFile)
{
    const QString root = path(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a/b")));
    const QString selected = root + QStringLiteral("/a/b/SELECTED");
    const QString already = root + QStringLiteral("/a/ALREADYDONE");
    const QString empty = root + QStringLiteral("/a/EMPTYFILE");
    const QString other = root + QStringLiteral("/notes.txt");
    const QString log = root + QStringLiteral("/a/package-log");
    ASSERT_TRUE(writeStored(selected, "selected plain"));
    ASSERT_TRUE(writePlain(already, "already encrypted"));
    ASSERT_TRUE(writeStored(empty, QByteArray()));
    ASSERT_TRUE(writeStored(other, "other plain"));
    ASSERT_TRUE(writeStored(log, "log plain"));
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(already).constData(), &before), 0);

    CLogCapture capture;
    EXPECT_TRUE(CEncryptedFile::reencryptDirectory(true, CPath(root), QRegularExpression(QStringLiteral("/[A-Z]+$"))));
    EXPECT_EQ(readStored(selected).left(16), ownHeader());
    EXPECT_EQ(readPlain(selected), "selected plain");
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(already).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_EQ(readStored(other), "other plain");
    EXPECT_EQ(readStored(log), "log plain");
    EXPECT_EQ(capture.containing(QStringLiteral("In archive, not en/decrypted")).size(), 1);

    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
    EXPECT_TRUE(CEncryptedFile::reencryptDirectory(false, CPath(root), QRegularExpression()));
    EXPECT_EQ(readStored(selected), "selected plain");
    EXPECT_EQ(readStored(already), "already encrypted");
}

TEST_F(EncryptedFile, aFileThatCannotBeConvertedFailsTheWalk)
{
    const QString root = path(QStringLiteral("bad"));
    ASSERT_TRUE(QDir().mkpath(root));
    QByteArray header = ownHeader();
    header[12] = 9;
    header[13] = static_cast<char>(CSuperPIN::crc_8(reinterpret_cast<const uchar*>(header.constData()) + 4, 8));
    ASSERT_TRUE(writeStored(root + QStringLiteral("/broken"), header + pattern(30)));
    ASSERT_TRUE(writeStored(root + QStringLiteral("/fine"), "fine"));
    CLogCapture capture;
    EXPECT_FALSE(CEncryptedFile::reencryptDirectory(true, CPath(root), QRegularExpression()));
    EXPECT_EQ(readPlain(root + QStringLiteral("/fine")), "fine");
    EXPECT_EQ(readStored(root + QStringLiteral("/fine")).left(16), ownHeader());
    EXPECT_FALSE(capture.containing(QStringLiteral("Unable to en/decrypt archived package")).isEmpty());
}

TEST_F(EncryptedFile, theEncryptedAreaIsMadeOfWholeFolders)
{
    const CPath data = CSettings::instance()->getDataPath();
    const QString base = data.absolutePathAndName();
    EXPECT_TRUE(CEncryptedFile::isInEncryptedArea(base + QStringLiteral("/offlineCache/x")));
    EXPECT_TRUE(CEncryptedFile::isInEncryptedArea(base + QStringLiteral("/transferOut/3/blob")));
    EXPECT_TRUE(CEncryptedFile::isInEncryptedArea(base + QStringLiteral("/importData/a")));
    EXPECT_TRUE(CEncryptedFile::isInEncryptedArea(base + QStringLiteral("/exportData/a")));
    EXPECT_TRUE(CEncryptedFile::isInEncryptedArea(base + QStringLiteral("/profilePics/me.png")));
    EXPECT_FALSE(CEncryptedFile::isInEncryptedArea(base + QStringLiteral("/offlineCacheOld/x")));
    EXPECT_FALSE(CEncryptedFile::isInEncryptedArea(base + QStringLiteral("/logs/x")));

    CEncryptedFile inside(path(QStringLiteral("x")));
    bool keyAvailable = false;
    EXPECT_TRUE(inside.isEncrypted(&keyAvailable));
    EXPECT_TRUE(keyAvailable);
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Locked);
    EXPECT_TRUE(inside.isEncrypted(&keyAvailable));
    EXPECT_FALSE(keyAvailable);
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
    EXPECT_FALSE(inside.isEncrypted(&keyAvailable));
}

TEST_F(EncryptedFile, copiesTakeTheFormOfTheirTarget)
{
    const QString source = path(QStringLiteral("source"));
    const QByteArray plain = pattern(c_Block + 3);
    ASSERT_TRUE(writePlain(source, plain));
    const QString outside = m_Settings.home().filePath(QStringLiteral("exported"));
    const QString inside = CSettings::instance()->getDataPath().absolutePathAndName() + QStringLiteral("/exportData/copy");
    EXPECT_TRUE(CEncryptedFile::copy(CPath(source), CPath(outside)));
    EXPECT_EQ(readStored(outside), plain);
    CEncryptedFile file(source);
    EXPECT_TRUE(file.copy(CPath(inside), true));
    EXPECT_EQ(readStored(inside).left(16), ownHeader());
    EXPECT_EQ(readPlain(inside), plain);
}

TEST_F(EncryptedFile, fileHashesAreThoseOfThePlainContent)
{
    const QString name = path(QStringLiteral("hashed"));
    const QByteArray plain = pattern(70000);
    ASSERT_TRUE(writePlain(name, plain));
    QByteArray md5;
    ASSERT_TRUE(CHash::hashFile(CPath(name), md5));
    EXPECT_EQ(md5, CHashMd5::hash(plain));
}

TEST_F(EncryptedFile, wholeFileReadsAndWritesKeepTheEncryptedForm)
{
    // CFile's whole-file operations, reached through an encrypted file: the
    // crypter's container lies encrypted at rest and reads back.
    const QString name = path(QStringLiteral("record"));
    CKeyAES key;
    key.initRandom(32);
    CStaticKeyCrypter crypter(key);
    ASSERT_TRUE(CEncryptedFile(name).writeFile(CTask::isApplicationRunning, "the record", crypter));
    EXPECT_EQ(readStored(name).left(16), ownHeader());
    QByteArray plain;
    ASSERT_TRUE(CEncryptedFile(name).readFile(CTask::isApplicationRunning, plain, crypter));
    EXPECT_EQ(plain, "the record");

    // The container wrapped as a serialised byte array reads alike.
    QByteArray container;
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, "wrapped record", container));
    QByteArray wrapped;
    {
        QDataStream stream(&wrapped, QIODevice::WriteOnly);
        stream << container;
    }
    ASSERT_TRUE(CEncryptedFile(name).writeFile(wrapped));
    EXPECT_EQ(readStored(name).left(16), ownHeader());
    ASSERT_TRUE(CEncryptedFile(name).readFile(CTask::isApplicationRunning, plain, crypter));
    EXPECT_EQ(plain, "wrapped record");

    // Lines are those of the plaintext.
    ASSERT_TRUE(CEncryptedFile(name).writeFile(QByteArray("first\nsecond\n")));
    CEncryptedFile lines(name);
    ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
    EXPECT_EQ(lines.readLine(), "first\n");
    EXPECT_EQ(lines.readLine(), "second\n");
    lines.close();

    // Under another key nothing can be read, and the read says so.
    CKeyAES otherSalt;
    otherSalt.initRandom(32);
    CSuperPIN::instance()->setFileMagic(otherSalt);
    CLogCapture log;
    plain = "stale";
    EXPECT_FALSE(CEncryptedFile(name).readFile(plain));
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_FALSE(log.containing(QStringLiteral("Failed to read file:")).isEmpty());
}

TEST_F(EncryptedFile, fileInformationGivesThePlainSize)
{
    const QString name = path(QStringLiteral("sized"));
    ASSERT_TRUE(writePlain(name, pattern(1000)));
    EXPECT_EQ(CFileInfo(name).size(), 1000);
    EXPECT_EQ(QFileInfo(name).size(), CEncryptedFile::to_encrypted_offset(1000));
    ASSERT_TRUE(writeStored(path(QStringLiteral("plain")), "plain"));
    EXPECT_EQ(CFileInfo(path(QStringLiteral("plain"))).size(), 5);

    // Only regular files are opened: a FIFO without a writer would block.
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(CFileInfo(fifo).size(), 0);
    EXPECT_EQ(CFileInfo(m_Area).size(), QFileInfo(m_Area).size());
}
