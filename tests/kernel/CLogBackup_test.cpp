// Keeping the log folder within its budget and gathering diagnostic files.
#include "kernel/CLogBackup.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <quazip/quazip.h>

#include <sys/time.h>
#include <unistd.h>

namespace {

const qint64 MiB = 1024 * 1024;

// A file of the size, sparse where the file system allows, dated the given
// number of seconds ago.
bool makeFile(const QString& path, qint64 size, int ageSeconds = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(size))
        return false;
    f.close();
    const QDateTime when = QDateTime::currentDateTime().addSecs(-ageSeconds);
    QFile g(path);
    return g.open(QIODevice::ReadWrite) && g.setFileTime(when, QFileDevice::FileModificationTime);
}

class LogBackup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.load();
        CLogBackup::setCrashReportFolder(world.home().cpath("crash"));
        CLogBackup::setShellExtensionLogPath(world.home().cpath("run/keldarine-shell-extension.log"));
        // Stands for /tmp, which every user may write to.
        CLogBackup::setSharedShellExtensionLogPath(world.home().cpath("tmp/keldarine-shell-extension.log"));
        world.home().mkdir("crash");
        world.home().mkdir("tmp");
        world.home().mkdir("run");
    }
    void TearDown() override
    {
        CLogBackup::setCrashReportFolder(CPath("/var/crash"));
        CLogBackup::setShellExtensionLogPath(CPath());
        CLogBackup::setSharedShellExtensionLogPath(CPath());
    }
    QString logs(const QString& name = QString()) const
    {
        return world.home().filePath(name.isEmpty() ? "logs" : "logs/" + name);
    }
    QStringList logNames() const { return QDir(logs()).entryList(QDir::Files, QDir::Name); }
    CPath crashReport() const
    {
        QString program = QCoreApplication::applicationFilePath();
        program.replace('/', '_');
        return world.home().cpath(QStringLiteral("crash/%1.%2.crash").arg(program).arg(::getuid()));
    }

    mutable CTestSettings world;
};

} // namespace

TEST_F(LogBackup, backupOfOneLogTakesTheFirstFreeName)
{
    CLogBackup backup;
    EXPECT_FALSE(backup.backupLog(world.home().cpath("logs/none.log"), world.home().cpath("logs")));
    EXPECT_FALSE(QFileInfo::exists(logs()));
    makeFile(logs("client.zip"), 1);
    makeFile(logs("client_1.zip"), 1);
    makeFile(logs("client.log"), 100);
    ASSERT_TRUE(backup.backupLog(world.home().cpath("logs/client.log"), world.home().cpath("logs")));
    EXPECT_TRUE(QFileInfo::exists(logs("client_2.zip")));
    EXPECT_FALSE(QFileInfo::exists(logs("client.log")));
    makeFile(logs("a.b.log"), 10);
    ASSERT_TRUE(backup.backupLog(world.home().cpath("logs/a.b.log"), world.home().cpath("logs")));
    EXPECT_TRUE(QFileInfo::exists(logs("a.zip")));
}

TEST_F(LogBackup, oldArchivesBeyondTheBudgetArePruned)
{
    makeFile(logs("1.zip"), 10 * MiB, 10);
    makeFile(logs("2.zip"), 10 * MiB, 20);
    makeFile(logs("3.zip"), 9 * MiB, 30);
    makeFile(logs("4.zip"), 5 * MiB, 40);
    makeFile(logs("keep.log"), 40 * MiB, 50);
    ASSERT_TRUE(CLogBackup().removeOldBackups(world.home().cpath("logs")));
    EXPECT_EQ(logNames(), (QStringList{"1.zip", "2.zip", "3.zip", "keep.log"}));
}

// The newest archive is never lost, however large.
TEST_F(LogBackup, theNewestArchiveStays)
{
    makeFile(logs("big.zip"), 30 * MiB, 10);
    makeFile(logs("old.zip"), 1 * MiB, 20);
    ASSERT_TRUE(CLogBackup().removeOldBackups(world.home().cpath("logs")));
    EXPECT_EQ(logNames(), (QStringList{"big.zip"}));
}

TEST_F(LogBackup, looseLogsAreZippedFromThirtyMiB)
{
    makeFile(logs("a.log"), 20 * MiB, 100);
    makeFile(logs("b.txt"), 10 * MiB - 1, 100);
    makeFile(logs("c.dat"), 5 * MiB, 100);
    bool crash = true;
    ASSERT_TRUE(CLogBackup().saveAndBackupLogs(CPath(), world.home().cpath("logs"), crash));
    EXPECT_FALSE(crash);
    EXPECT_EQ(logNames(), (QStringList{"a.log", "b.txt", "c.dat"}));
    makeFile(logs("b.txt"), 10 * MiB, 100);
    ASSERT_TRUE(CLogBackup().saveAndBackupLogs(CPath(), world.home().cpath("logs"), crash));
    const QStringList names = logNames();
    ASSERT_EQ(names.size(), 2) << qPrintable(names.join(','));
    EXPECT_EQ(names.at(1), QStringLiteral("c.dat"));
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}_logs\\.zip$").match(names.at(0)).hasMatch());
}

TEST_F(LogBackup, previousFolderAndLegacyBackupsMoveIn)
{
    world.home().writeFile("old/x.log", "x");
    world.home().writeFile(".moravelle/logsBackup/y.log", "y");
    bool crash = false;
    ASSERT_TRUE(CLogBackup().saveAndBackupLogs(world.home().cpath("old"), world.home().cpath("logs"), crash));
    EXPECT_EQ(logNames(), (QStringList{"x.log", "y.log"}));
    EXPECT_FALSE(world.home().exists("old"));
    EXPECT_FALSE(world.home().exists(".moravelle/logsBackup"));
}

// A folder inside the previous one would be removed with it.
TEST_F(LogBackup, aNewFolderInsideThePreviousOneIsNotRemoved)
{
    world.home().writeFile("old/x.log", "x");
    CLogCapture log(CLog::LL_Warning);
    bool crash = false;
    CLogBackup().saveAndBackupLogs(world.home().cpath("old"), world.home().cpath("old/logs"), crash);
    EXPECT_TRUE(world.home().exists("old/logs"));
    EXPECT_TRUE(world.home().exists("old/x.log"));
    EXPECT_EQ(log.containing("failed to move logs:").size(), 1);
}

// The report zipped in this run is kept even where the budget would drop it.
TEST_F(LogBackup, crashReportIsCollectedAndKeptThroughPruning)
{
    makeFile(logs("newer.zip"), 30 * MiB, -60);
    makeFile(logs("older.zip"), 1 * MiB, 100);
    ASSERT_TRUE(makeFile(crashReport().absolutePathAndName(), 3 * MiB));
    bool crash = false;
    ASSERT_TRUE(CLogBackup().saveAndBackupLogs(CPath(), world.home().cpath("logs"), crash));
    EXPECT_TRUE(crash);
    EXPECT_FALSE(QFileInfo::exists(crashReport().absolutePathAndName()));
    const QStringList names = logNames();
    EXPECT_EQ(names.filter(QRegularExpression("_crashreport\\.zip$")).size(), 1) << qPrintable(names.join(','));
    EXPECT_TRUE(names.contains("newer.zip"));
    EXPECT_FALSE(names.contains("older.zip"));
}

TEST_F(LogBackup, shellExtensionLogIsGatheredIntoItsArchive)
{
    // The private file and the one the extension writes, taken in the same
    // second: neither replaces the other.
    world.home().writeFile("run/keldarine-shell-extension.log", "ext");
    world.home().writeFile("tmp/keldarine-shell-extension.log", "shared");
    makeFile(logs("20260101_000000_shellExt.log"), 10, 1000);
    bool crash = false;
    ASSERT_TRUE(CLogBackup().saveAndBackupLogs(CPath(), world.home().cpath("logs"), crash));
    EXPECT_EQ(logNames(), (QStringList{"shellExt_logs.zip"}));
    EXPECT_FALSE(world.home().exists("run/keldarine-shell-extension.log"));
    EXPECT_FALSE(world.home().exists("tmp/keldarine-shell-extension.log"));
    {
        QuaZip zip(logs("shellExt_logs.zip"));
        ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
        EXPECT_EQ(zip.getEntriesCount(), 3);
    }
    // A full archive is moved aside before more is added.
    makeFile(logs("shellExt_logs.zip"), MiB + 1, 100);
    world.home().writeFile("run/keldarine-shell-extension.log", "more");
    ASSERT_TRUE(CLogBackup().collectShellExtLogs(world.home().cpath("logs")));
    const QStringList names = logNames();
    EXPECT_EQ(names.size(), 2) << qPrintable(names.join(','));
    EXPECT_TRUE(names.contains("shellExt_logs.zip"));
}

// Someone else's file, or a link planted where the log is expected, is
// never taken into the log folder.
TEST_F(LogBackup, aPlantedLinkIsNotTaken)
{
    world.home().writeFile("secret", "not yours");
    for (const char* where : {"run", "tmp"}) {
        SCOPED_TRACE(where);
        const QString log = world.home().filePath(QString::fromLatin1(where) + "/keldarine-shell-extension.log");
        ASSERT_EQ(::symlink(world.home().filePath("secret").toLocal8Bit().constData(), log.toLocal8Bit().constData()),
                  0);
        bool crash = false;
        EXPECT_TRUE(CLogBackup().saveAndBackupLogs(CPath(), world.home().cpath("logs"), crash));
        EXPECT_TRUE(logNames().isEmpty());
        EXPECT_EQ(world.home().readFile("secret"), QByteArray("not yours"));
        QFile::remove(log);
    }
}

// A failed collection must not stop the tidy-up: the loose logs are still
// zipped and the archives pruned.
TEST_F(LogBackup, aFailedCollectionStillTidiesUp)
{
    world.home().writeFile("run/keldarine-shell-extension.log", "ext");
    makeFile(logs("a.log"), 31 * MiB, 100);
    // The target name of the shell extension's log is taken by a folder.
    world.home().mkdir("logs/" + QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss") + "_shellExt.log");
    world.home().mkdir("logs/" + QDateTime::currentDateTime().addSecs(1).toString("yyyyMMdd_hhmmss") + "_shellExt.log");
    CLogCapture log(CLog::LL_Warning);
    bool crash = false;
    EXPECT_FALSE(CLogBackup().saveAndBackupLogs(CPath(), world.home().cpath("logs"), crash));
    EXPECT_EQ(log.containing("failed to collect shell extension logs").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(logs("a.log")));
    EXPECT_EQ(logNames().filter(QRegularExpression("_logs\\.zip$")).size(), 1);
}
