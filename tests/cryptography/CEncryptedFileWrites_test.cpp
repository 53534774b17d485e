// Gathered writes: many small writes leave the same bytes on disk as one
// large write, whatever the form of the file, and nothing gathered is lost
// or reordered by reads, seeks, size queries, flushes or the close; the size
// a handle knows follows its writes.
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CSettings.h"

#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include "CEncryptedAreaTest.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QByteArray storedBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot open>");
}

QByteArray plainBytes(const QString& path)
{
    CEncryptedFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return file.readAll();
}

// Piece sizes of a serializer: mostly a few bytes, now and then a large one
// (more than a block), so joins, stores and direct writes all occur.
QVector<int> pieceSizes(qint64 total)
{
    QVector<int> sizes;
    const int cycle[] = {1, 4, 8, 2, 37, 1, 250, 3, 4000, 9};
    qint64 done = 0;
    for (int i = 0; done < total; ++i) {
        int size = i == 700 ? static_cast<int>(c_Block + 17) : cycle[i % 10];
        size = static_cast<int>(std::min<qint64>(size, total - done));
        sizes.append(size);
        done += size;
    }
    return sizes;
}

class EncryptedFileWrites : public CEncryptedAreaTest
{
};

} // namespace

TEST_F(EncryptedFileWrites, manySmallWritesGiveTheBytesOfOneLargeWrite)
{
    const qint64 total = 3 * c_Block + 12345;
    const QByteArray content = pattern(total, 3);
    for (const auto mode : {CEncryptedFile::CM_Never, CEncryptedFile::CM_Default}) {
        SCOPED_TRACE(mode);
        const QString whole = path(QStringLiteral("whole-%1").arg(mode));
        const QString pieces = path(QStringLiteral("pieces-%1").arg(mode));
        {
            CEncryptedFile file(whole);
            file.setCryptMode(mode);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(content), total);
            file.close();
        }
        {
            CEncryptedFile file(pieces);
            file.setCryptMode(mode);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            qint64 at = 0;
            for (const int size : pieceSizes(total)) {
                ASSERT_EQ(file.write(content.constData() + at, size), size) << at;
                at += size;
                // The size and the position count what is still gathered.
                ASSERT_EQ(file.size(), at);
                ASSERT_EQ(file.pos(), at);
            }
            file.close();
            EXPECT_EQ(file.error(), 0) << file.errorString().toStdString();
        }
        const QByteArray stored = storedBytes(pieces);
        if (mode == CEncryptedFile::CM_Never) {
            EXPECT_EQ(stored, content);
            EXPECT_EQ(storedBytes(whole), content);
        } else {
            // Each container has its own IV: the layout and the plaintext agree.
            EXPECT_EQ(stored.size(), CEncryptedFile::to_encrypted_offset(total));
            EXPECT_EQ(stored.size(), storedBytes(whole).size());
            EXPECT_EQ(stored.left(16), storedBytes(whole).left(16));
        }
        // Another reader sees everything once the writer is closed.
        EXPECT_EQ(plainBytes(pieces), content);
        EXPECT_EQ(plainBytes(whole), content);
    }
}

TEST_F(EncryptedFileWrites, gatheredBytesKeepTheirOrderAcrossSeeksReadsAndFlushes)
{
    const QString name = path(QStringLiteral("mixed"));
    CEncryptedFile file(name);
    file.setCryptMode(CEncryptedFile::CM_Never);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write("abcdef", 6), 6);
    // Not on disk yet; the device itself already knows it.
    EXPECT_EQ(QFileInfo(name).size(), 0);
    EXPECT_EQ(file.size(), 6);
    ASSERT_TRUE(file.seek(2));
    EXPECT_EQ(QFileInfo(name).size(), 6);
    ASSERT_EQ(file.write("XY", 2), 2);
    EXPECT_EQ(file.read(2), QByteArray("ef")); // reads the disk after storing "XY"
    ASSERT_EQ(file.write("gh", 2), 2);
    // A write past the end leaves a gap of zeros, as on any file.
    ASSERT_TRUE(file.seek(10));
    ASSERT_EQ(file.write("Z", 1), 1);
    EXPECT_EQ(file.size(), 11);
    ASSERT_TRUE(file.flush());
    EXPECT_EQ(storedBytes(name), QByteArray("abXYefgh\0\0Z", 11));
    ASSERT_TRUE(file.seek(0));
    EXPECT_EQ(file.readAll(), QByteArray("abXYefgh\0\0Z", 11));
    EXPECT_TRUE(file.atEnd());
    ASSERT_EQ(file.write("!", 1), 1);
    EXPECT_EQ(file.size(), 12);
    file.close();
    EXPECT_EQ(storedBytes(name), QByteArray("abXYefgh\0\0Z!", 12));

    // Appending starts at the end of the stored content.
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write("++", 2), 2);
    file.close();
    EXPECT_EQ(storedBytes(name), QByteArray("abXYefgh\0\0Z!++", 14));
}

TEST_F(EncryptedFileWrites, aDataStreamRoundTripsThroughGatheredWrites)
{
    const QString name = path(QStringLiteral("stream"));
    {
        CEncryptedFile file(name);
        file.setCryptMode(CEncryptedFile::CM_Never);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QDataStream out(&file);
        for (quint32 i = 0; i < 50000; ++i)
            out << i << static_cast<quint16>(i & 0xffff) << QByteArray::number(i);
        ASSERT_EQ(out.status(), QDataStream::Ok);
        ASSERT_TRUE(file.flush());
    } // the destructor closes
    CEncryptedFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDataStream in(&file);
    for (quint32 i = 0; i < 50000; ++i) {
        quint32 number = 0;
        quint16 low = 0;
        QByteArray text;
        in >> number >> low >> text;
        ASSERT_EQ(number, i);
        ASSERT_EQ(low, static_cast<quint16>(i & 0xffff));
        ASSERT_EQ(text, QByteArray::number(i));
    }
    EXPECT_TRUE(file.atEnd());
}

// The size a handle keeps while it is open follows its own writes (gathered,
// stored, direct, past the end), a truncating open and a reopen, and agrees
// with the file on disk.
TEST_F(EncryptedFileWrites, theKnownSizeFollowsWritesTruncationAndReopen)
{
    for (const auto mode : {CEncryptedFile::CM_Never, CEncryptedFile::CM_Default}) {
        SCOPED_TRACE(mode);
        const QString name = path(QStringLiteral("sizes-%1").arg(mode));
        const auto storedSize = [mode](qint64 plain) {
            return mode == CEncryptedFile::CM_Never ? plain : CEncryptedFile::to_encrypted_offset(plain);
        };
        const QByteArray large = pattern(c_Block + 100, 5);
        const qint64 end = c_Block + 6 + large.size();
        {
            CEncryptedFile file(name);
            file.setCryptMode(mode);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_EQ(file.size(), 0);
            EXPECT_TRUE(file.atEnd());
            ASSERT_EQ(file.write("0123456789", 10), 10);
            EXPECT_EQ(file.size(), 10);
            ASSERT_TRUE(file.flush());
            EXPECT_EQ(file.size(), 10);
            EXPECT_EQ(QFileInfo(name).size(), storedSize(10));
            ASSERT_TRUE(file.seek(4));
            EXPECT_FALSE(file.atEnd());
            EXPECT_EQ(file.readAll(), QByteArray("456789"));
            EXPECT_TRUE(file.atEnd());
            // A seek past the end changes nothing until a write fills the gap.
            ASSERT_TRUE(file.seek(c_Block + 5));
            EXPECT_EQ(file.size(), 10);
            ASSERT_EQ(file.write("x", 1), 1);
            EXPECT_EQ(file.size(), c_Block + 6);
            EXPECT_TRUE(file.atEnd());
            // A write larger than a block goes to the disk directly.
            ASSERT_EQ(file.write(large), large.size());
            EXPECT_EQ(file.size(), end);
            ASSERT_TRUE(file.flush());
            EXPECT_EQ(file.size(), end);
            EXPECT_EQ(QFileInfo(name).size(), storedSize(end));
            // Rewriting inside the file keeps its size.
            ASSERT_TRUE(file.seek(2));
            ASSERT_EQ(file.write("ab", 2), 2);
            ASSERT_TRUE(file.flush());
            EXPECT_EQ(file.size(), end);
            EXPECT_FALSE(file.atEnd());
            ASSERT_TRUE(file.seek(end));
            EXPECT_TRUE(file.atEnd());
            file.close();
            EXPECT_EQ(file.size(), end);
        }
        {
            CEncryptedFile file(name);
            file.setCryptMode(mode);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.size(), end);
            const QByteArray content = file.readAll();
            EXPECT_EQ(content.size(), end);
            EXPECT_EQ(content.left(10), QByteArray("01ab456789"));
            EXPECT_EQ(content.right(large.size()), large);
            EXPECT_TRUE(file.atEnd());
        }
        {
            // A write-only open cuts the file.
            CEncryptedFile file(name);
            file.setCryptMode(mode);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            EXPECT_EQ(file.size(), 0);
            EXPECT_TRUE(file.atEnd());
            ASSERT_EQ(file.write("abc", 3), 3);
            EXPECT_EQ(file.size(), 3);
            file.close();
            EXPECT_EQ(QFileInfo(name).size(), storedSize(3));
        }
        CEncryptedFile file(name);
        file.setCryptMode(mode);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        EXPECT_EQ(file.size(), 0);
        EXPECT_TRUE(file.atEnd());
        ASSERT_EQ(file.write("de", 2), 2);
        file.close();
        EXPECT_EQ(plainBytes(name), QByteArray("de"));
    }
}

// A reader at the end it knows asks the file again: what another writer
// added since is found; and a file another writer cut ends where it now ends.
TEST_F(EncryptedFileWrites, aReaderAtItsKnownEndSeesWhatAnotherWriterAdded)
{
    const QString name = path(QStringLiteral("growing"));
    CEncryptedFile writer(name);
    writer.setCryptMode(CEncryptedFile::CM_Never);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    ASSERT_EQ(writer.write("first", 5), 5);
    ASSERT_TRUE(writer.flush());

    CEncryptedFile reader(name);
    reader.setCryptMode(CEncryptedFile::CM_Never);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_EQ(reader.readAll(), QByteArray("first"));
    EXPECT_TRUE(reader.atEnd());

    ASSERT_EQ(writer.write("second", 6), 6);
    ASSERT_TRUE(writer.flush());
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.size(), 11);
    EXPECT_EQ(reader.readAll(), QByteArray("second"));
    EXPECT_TRUE(reader.atEnd());

    // Cut by another writer: the reader ends where the file now ends.
    writer.close();
    CEncryptedFile cutter(name);
    cutter.setCryptMode(CEncryptedFile::CM_Never);
    ASSERT_TRUE(cutter.open(QIODevice::WriteOnly));
    ASSERT_EQ(cutter.write("cut", 3), 3);
    cutter.close();
    ASSERT_TRUE(reader.seek(0));
    EXPECT_EQ(reader.readAll(), QByteArray("cut"));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.size(), 3);
}

TEST_F(EncryptedFileWrites, aFailedStoreOfGatheredBytesIsReportedByFlush)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    CEncryptedFile file(QStringLiteral("/dev/full"));
    file.setCryptMode(CEncryptedFile::CM_Never);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Gathered: the write itself cannot know yet; storing them fails (a
    // device that neither seeks nor takes bytes).
    ASSERT_EQ(file.write("abc", 3), 3);
    EXPECT_FALSE(file.flush());
    EXPECT_NE(file.error(), 0);
    // Reported once: the bytes are gone, a second flush has nothing to store.
    EXPECT_TRUE(file.flush());
    file.close();
}
