// Gathered writes: many small writes leave the same bytes on disk as one
// large write, whatever the form of the file, and nothing gathered is lost
// or reordered by reads, seeks, size queries, flushes or the close.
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

const qint64 c_Block = CEncryptedFile::c_BlockSize;

QByteArray pattern(qint64 n, int seed)
{
    QByteArray bytes(static_cast<int>(n), '\0');
    for (qint64 i = 0; i < n; ++i)
        bytes[static_cast<int>(i)] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

QByteArray readStored(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot open>");
}

QByteArray readPlain(const QString& path)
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
        const QByteArray stored = readStored(pieces);
        if (mode == CEncryptedFile::CM_Never) {
            EXPECT_EQ(stored, content);
            EXPECT_EQ(readStored(whole), content);
        } else {
            // Each container has its own IV: the layout and the plaintext agree.
            EXPECT_EQ(stored.size(), CEncryptedFile::to_encrypted_offset(total));
            EXPECT_EQ(stored.size(), readStored(whole).size());
            EXPECT_EQ(stored.left(16), readStored(whole).left(16));
        }
        // Another reader sees everything once the writer is closed.
        EXPECT_EQ(readPlain(pieces), content);
        EXPECT_EQ(readPlain(whole), content);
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
    EXPECT_EQ(readStored(name), QByteArray("abXYefgh\0\0Z", 11));
    ASSERT_TRUE(file.seek(0));
    EXPECT_EQ(file.readAll(), QByteArray("abXYefgh\0\0Z", 11));
    EXPECT_TRUE(file.atEnd());
    ASSERT_EQ(file.write("!", 1), 1);
    EXPECT_EQ(file.size(), 12);
    file.close();
    EXPECT_EQ(readStored(name), QByteArray("abXYefgh\0\0Z!", 12));

    // Appending starts at the end of the stored content.
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write("++", 2), 2);
    file.close();
    EXPECT_EQ(readStored(name), QByteArray("abXYefgh\0\0Z!++", 14));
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
