// Error record and whole-file helpers of the low-level cryptographic code.
#include "cryptography/CSErrorBuffer.h"
#include "cryptography/CSFileDump.h"
#include "cryptography/CSRWLock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

TEST(CSErrorBuffer, messagesAreCutToTheirFieldAndTerminated)
{
    CSErrorBuffer err;
    const std::string longText(400, 'x');
    err.setError(7, longText.c_str());
    EXPECT_EQ(err.getCode(), 7);
    EXPECT_EQ(std::strlen(err.getMessage()), 255u);

    err.setError(8, "%s and %s", longText.c_str(), "b");
    EXPECT_EQ(std::strlen(err.getMessage()), 255u);

    err.setError(-29735, "Key '%s', version %d, already exists", "device", 3u);
    EXPECT_TRUE(err.isKeyExists());
    EXPECT_STREQ(err.getMessage(), "Key 'device', version 3, already exists");
}

TEST(CSErrorBuffer, strcatAppendsOnlyWhatFits)
{
    CSErrorBuffer err;
    const std::string text(250, 'a');
    err.setError(1, text.c_str());
    err.strcat("0123456789");
    EXPECT_EQ(std::string(err.getMessage()), text + "01234");

    char small[4];
    CSErrorBuffer::strcpy(4, small, "abcdef");
    EXPECT_STREQ(small, "abc");
    small[0] = 'z';
    CSErrorBuffer::strcpy(0, small, "q");
    EXPECT_EQ(small[0], 'z');
}

TEST(CSErrorBuffer, outOfMemoryAndSystemErrors)
{
    CSErrorBuffer err;
    err.setOutOfMemory(nullptr);
    EXPECT_EQ(err.getCode(), -6);
    EXPECT_STREQ(err.getMessage(), "Out of memory");
    err.setOutOfMemory("readFile");
    EXPECT_STREQ(err.getMessage(), "readFile: Out of memory");

    err.setSystemError(2, "/no/such");
    EXPECT_TRUE(err.isFileNotFound());
    EXPECT_EQ(std::string(err.getMessage()), std::string(strerror(2)) + " (/no/such)");
}

TEST(CSFileDump, writesAndReadsBackAWholeFileByAppending)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("dump.bin").toLocal8Bit();
    QByteArray content(3000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    CSVarbin data = CSVarbin::copyFromByteArray(content);
    CSErrorBuffer err;
    ASSERT_TRUE(CSFileDump::writeFile(path.constData(), data, &err));
    data.setNull(false);

    CSVarbin out = CSVarbin::copyFromByteArray("pre");
    ASSERT_TRUE(CSFileDump::readFile(path.constData(), &out, &err));
    EXPECT_EQ(out.takeAsByteArray(), "pre" + content);
}

TEST(CSFileDump, missingFileGivesFileNotFoundWithThePath)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("missing").toLocal8Bit();
    CSVarbin out;
    CSErrorBuffer err;
    EXPECT_FALSE(CSFileDump::readFile(path.constData(), &out, &err));
    EXPECT_EQ(err.getCode(), 2);
    EXPECT_TRUE(QByteArray(err.getMessage()).endsWith("(" + path + ")"));
    EXPECT_TRUE(out.isNull());

    const QByteArray badTarget = dir.filePath("no/such/folder/file").toLocal8Bit();
    EXPECT_FALSE(CSFileDump::writeFile(badTarget.constData(), CSVarbin(), &err));
    EXPECT_EQ(err.getCode(), 2);
}

TEST(CSRWLock, writersExcludeEachOtherAndReaders)
{
    CSRWLock lock;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                lock.writeLock();
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                ++counter;
                inside.fetch_sub(1);
                lock.unLock();
                lock.readLock();
                if (inside.load() != 0)
                    overlap = true;
                lock.unLock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, 800);
}
