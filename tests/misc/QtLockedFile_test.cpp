#include "misc/QtLockedFile.h"

#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Holds a lock on the file until its standard input closes.
KL_TEST_HELPER(holdLockedFile)
{
    if (argc < 2)
        return 2;
    QtLockedFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadWrite, QtLockedFile::RemoveIfLockedOnClose))
        return 4;
    const bool write = argc < 3 || std::strcmp(argv[2], "read") != 0;
    if (!file.lock(write ? QtLockedFile::WriteLock : QtLockedFile::ReadLock, true, 1))
        return 5;
    std::printf("locked\n");
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
    }
    return 0;
}

// Answers whether a non-blocking write lock can be had right now.
KL_TEST_HELPER(tryLockedFile)
{
    if (argc < 2)
        return 2;
    QtLockedFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadWrite))
        return 4;
    return file.lock(QtLockedFile::WriteLock, false, 1) ? 0 : 1;
}

// Works on the data folder as start-up does, over and over: take the lock
// file, prove that nobody else is inside (an exclusive marker), leave and
// remove the lock file. Exit 3 means two holders at once.
KL_TEST_HELPER(lockFileRace)
{
    if (argc < 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const char* marker = argv[2];
    const int rounds = std::atoi(argv[3]);
    for (int i = 0; i < rounds; ++i) {
        QtLockedFile file(path);
        if (!file.open(QIODevice::ReadWrite, QtLockedFile::RemoveIfLockedOnClose))
            return 4;
        if (!file.lock(QtLockedFile::WriteLock, true, 1))
            return 5;
        const int fd = ::open(marker, O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0)
            return 3;
        ::close(fd);
        QThread::usleep(100); // a little work inside
        ::unlink(marker);
        file.close();
    }
    return 0;
}

namespace {
class QtLockedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_Path = m_Dir.filePath(QStringLiteral("data.lock"));
    }

    // Starts a child that holds the lock and waits until it does.
    void holdInChild(QProcess& child, const char* mode = "write")
    {
        startTestHelper(child, QStringLiteral("holdLockedFile"), {m_Path, QLatin1String(mode)});
        ASSERT_TRUE(child.waitForReadyRead(10000));
        ASSERT_EQ(child.readLine().trimmed(), QByteArray("locked"));
    }

    static void release(QProcess& child)
    {
        child.closeWriteChannel();
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitCode(), 0);
    }

    int tryLockInChild()
    {
        QProcess child;
        startTestHelper(child, QStringLiteral("tryLockedFile"), {m_Path});
        if (!child.waitForFinished(10000))
            return -1;
        return child.exitCode();
    }

    QTemporaryDir m_Dir;
    QString m_Path;
};
} // namespace

TEST_F(QtLockedFileTest, truncateIsRefusedButFlagsAreKept)
{
    QtLockedFile file(m_Path);
    CLogCapture catcher;
    EXPECT_FALSE(file.open(QIODevice::ReadWrite | QIODevice::Truncate, QtLockedFile::RemoveOnClose));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.flags(), QtLockedFile::Flags(QtLockedFile::RemoveOnClose));
    EXPECT_EQ(catcher.count(QStringLiteral("QtLockedFile::open(): Truncate mode not allowed.")), 1);

    // A plain open clears the flags.
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_EQ(file.flags(), QtLockedFile::Flags());
}

TEST_F(QtLockedFileTest, closedFileCannotLock)
{
    QtLockedFile file(m_Path);
    CLogCapture catcher;
    EXPECT_FALSE(file.lock(QtLockedFile::WriteLock, false, 1));
    EXPECT_FALSE(file.unlock());
    EXPECT_EQ(catcher.count(QStringLiteral("QtLockedFile::lock(): file is not opened")), 1);
    EXPECT_EQ(catcher.count(QStringLiteral("QtLockedFile::unlock(): file is not opened")), 1);

    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.unlock()); // nothing held
}

TEST_F(QtLockedFileTest, modesAndScopesChangeTheLock)
{
    QtLockedFile file(m_Path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.lock(QtLockedFile::ReadLock, false, 1));
    EXPECT_EQ(file.lockMode(), QtLockedFile::ReadLock);
    EXPECT_TRUE(file.lock(QtLockedFile::ReadLock, false, 1));
    EXPECT_TRUE(file.lock(QtLockedFile::WriteLock, false, 2));
    EXPECT_EQ(file.lockMode(), QtLockedFile::WriteLock);
    EXPECT_EQ(file.lockScope(), 2);
    EXPECT_EQ(tryLockInChild(), 1);
    EXPECT_TRUE(file.lock(QtLockedFile::NoLock, false, 0));
    EXPECT_FALSE(file.isLocked());
    EXPECT_EQ(file.lockScope(), 0);
    EXPECT_EQ(tryLockInChild(), 0);
}

TEST_F(QtLockedFileTest, lockHeldByAnotherProgramBlocksUntilItEnds)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not available";
    {
        QFile create(m_Path);
        ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    }
    QProcess holder;
    holder.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import fcntl, sys\n"
                                         "f = open(sys.argv[1], 'r+')\n"
                                         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                         "print('locked', flush=True)\n"
                                         "sys.stdin.read()\n"),
                          m_Path});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));

    QtLockedFile file(m_Path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    {
        CLogCapture catcher;
        EXPECT_FALSE(file.lock(QtLockedFile::WriteLock, false, 1));
        EXPECT_FALSE(file.isLocked());
        EXPECT_TRUE(catcher.messages().isEmpty());
    }
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(file.lock(QtLockedFile::WriteLock, false, 1));
}

TEST_F(QtLockedFileTest, readLocksShareWriteLocksExclude)
{
    QProcess reader;
    holdInChild(reader, "read");
    QtLockedFile file(m_Path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.lock(QtLockedFile::ReadLock, false, 1));
    EXPECT_FALSE(file.lock(QtLockedFile::WriteLock, false, 1));
    EXPECT_FALSE(file.isLocked()); // the read lock was given up first
    release(reader);
    // The blocking request is granted once the other holder is gone.
    EXPECT_TRUE(file.lock(QtLockedFile::WriteLock, true, 1));
}

TEST_F(QtLockedFileTest, otherDescriptorsOfTheFileLeaveTheLockAlone)
{
    QtLockedFile file(m_Path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.lock(QtLockedFile::WriteLock, false, 1));
    {
        QFile other(m_Path);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        other.close();
    }
    EXPECT_EQ(tryLockInChild(), 1);

    // Two objects of one process exclude each other as well.
    QtLockedFile second(m_Path);
    ASSERT_TRUE(second.open(QIODevice::ReadWrite));
    EXPECT_FALSE(second.lock(QtLockedFile::WriteLock, false, 1));
}

TEST_F(QtLockedFileTest, lockedFileFlaggedForRemovalGoesAtClose)
{
    {
        QtLockedFile file(m_Path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite, QtLockedFile::RemoveIfLockedOnClose));
        file.close();
        EXPECT_TRUE(QFileInfo::exists(m_Path)); // never locked: stays
    }
    {
        QtLockedFile file(m_Path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite, QtLockedFile::RemoveIfLockedOnClose));
        ASSERT_TRUE(file.lock(QtLockedFile::WriteLock, false, 1));
        file.close();
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(file.isLocked());
        EXPECT_FALSE(QFileInfo::exists(m_Path));
    }
    {
        auto file = std::make_unique<QtLockedFile>(m_Path);
        ASSERT_TRUE(file->open(QIODevice::ReadWrite, QtLockedFile::RemoveIfLockedOnClose));
        ASSERT_TRUE(file->lock(QtLockedFile::WriteLock, false, 1));
        file.reset();
        EXPECT_FALSE(QFileInfo::exists(m_Path));
    }
    {
        QtLockedFile file(m_Path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite, QtLockedFile::RemoveOnClose));
        file.close();
        EXPECT_FALSE(QFileInfo::exists(m_Path));
    }
}

TEST_F(QtLockedFileTest, waiterOnARemovedLockFileTakesTheNewOne)
{
    QProcess holder;
    holdInChild(holder);
    // Opened before the holder leaves: this object sees the old file.
    QtLockedFile waiter(m_Path);
    ASSERT_TRUE(waiter.open(QIODevice::ReadWrite));
    release(holder);
    EXPECT_FALSE(QFileInfo::exists(m_Path));

    ASSERT_TRUE(waiter.lock(QtLockedFile::WriteLock, true, 1));
    ASSERT_TRUE(QFileInfo::exists(m_Path));
    // Whoever comes next finds the file we hold.
    EXPECT_EQ(tryLockInChild(), 1);
}

TEST_F(QtLockedFileTest, processesRacingForOneLockFileNeverHoldItTogether)
{
    const QString marker = m_Dir.filePath(QStringLiteral("inside"));
    const QStringList arguments = {m_Path, marker, QStringLiteral("300")};
    QProcess first;
    QProcess second;
    startTestHelper(first, QStringLiteral("lockFileRace"), arguments);
    startTestHelper(second, QStringLiteral("lockFileRace"), arguments);
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
}
