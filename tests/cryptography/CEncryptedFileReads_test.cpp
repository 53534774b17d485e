// Reads of plain files go through a read-ahead buffer: whatever the order
// and size of the reads, they give the bytes on disk, including those this
// device wrote a moment before, and a later append by another writer.
#include "cryptography/CEncryptedFile.h"

#include "CEncryptedAreaTest.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace {

class EncryptedFileReads : public CEncryptedAreaTest
{
protected:
    QString writeStored(const QString& name, const QByteArray& content)
    {
        const QString file = path(name);
        QFile raw(file);
        EXPECT_TRUE(raw.open(QIODevice::WriteOnly));
        EXPECT_EQ(raw.write(content), content.size());
        return file;
    }
};

} // namespace

TEST_F(EncryptedFileReads, smallReadsAtAnyPlaceGiveTheStoredBytes)
{
    // Larger than the read-ahead, so reads cross its end and refill it.
    const QByteArray content = pattern(300000, 5);
    CEncryptedFile file(writeStored(QStringLiteral("plain"), content));
    file.setCryptMode(CEncryptedFile::CM_Never);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(file.cryptState(), CEncryptedFile::CS_Plain);

    // Byte by byte from the start, as a zip reader walks a directory.
    QByteArray walked;
    for (int i = 0; i < 70000; ++i) {
        char c = 0;
        ASSERT_TRUE(file.getChar(&c)) << i;
        walked.append(c);
    }
    EXPECT_EQ(walked, content.left(70000));

    // Backwards a kilobyte at a time from the end, each read overlapping the
    // one before by four bytes, as the zip library looks for the end of an
    // archive's directory; down to the start, and then a jump forward.
    for (int back = 1024; back <= content.size() + 1024; back += 1024) {
        const int pos = qMax(0, content.size() - back);
        const int size = qMin(1028, content.size() - pos);
        ASSERT_TRUE(file.seek(pos));
        ASSERT_EQ(file.read(size), content.mid(pos, size)) << pos;
    }
    ASSERT_TRUE(file.seek(150000));
    EXPECT_EQ(file.read(3000), content.mid(150000, 3000));

    // Jumps back and forth with reads of every size, some past the end.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> at(0, content.size() + 10);
    const int sizes[] = {1, 2, 4, 46, 1000, 65535, 65536, 200000};
    for (int round = 0; round < 200; ++round) {
        const int pos = at(random);
        const int size = sizes[round % 8];
        ASSERT_TRUE(file.seek(pos));
        EXPECT_EQ(file.read(size), content.mid(pos, size)) << pos << " " << size;
    }
    file.close();
}

TEST_F(EncryptedFileReads, readsSeeWhatWasWrittenInBetween)
{
    const QByteArray content = pattern(100000, 9);
    const QString name = writeStored(QStringLiteral("mixed"), content);
    QByteArray expected = content;
    {
        CEncryptedFile file(name);
        file.setCryptMode(CEncryptedFile::CM_Never);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(10));
        EXPECT_EQ(file.read(4), content.mid(10, 4)); // the bytes around lie read ahead now
        // Small (gathered) and large (direct) writes inside the read-ahead.
        ASSERT_TRUE(file.seek(20));
        ASSERT_EQ(file.write("abc", 3), 3);
        expected.replace(20, 3, "abc");
        const QByteArray large = pattern(70000, 1);
        ASSERT_TRUE(file.seek(100));
        ASSERT_EQ(file.write(large), large.size());
        expected.replace(100, large.size(), large);
        ASSERT_TRUE(file.seek(0));
        EXPECT_EQ(file.read(200), expected.left(200));
        // A write right after a read, without a seek, and the read after it.
        ASSERT_EQ(file.write("XYZ", 3), 3);
        expected.replace(200, 3, "XYZ");
        ASSERT_TRUE(file.seek(198));
        EXPECT_EQ(file.read(8), expected.mid(198, 8));
        ASSERT_TRUE(file.seek(0));
        EXPECT_EQ(file.readAll(), expected);
        file.close();
    }
    // Another writer appends while a reader has read to the end: the reader
    // finds the new bytes.
    CEncryptedFile reader(name);
    reader.setCryptMode(CEncryptedFile::CM_Never);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ASSERT_TRUE(reader.seek(expected.size() - 5));
    EXPECT_EQ(reader.read(100), expected.right(5));
    QFile appender(name);
    ASSERT_TRUE(appender.open(QIODevice::Append));
    ASSERT_EQ(appender.write("tail"), 4);
    appender.close();
    EXPECT_EQ(reader.read(100), QByteArray("tail"));
}
