// The logger's files: names, strategies, shared or per-thread layout, start
// and stop blocks, rotation, and moving logging to another folder.
#include "kernel/CGlobal.h"
#include "kernel/CLog.h"
#include "misc/CCrashHandler.h"
#include "support/CTestHome.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Runs the logger on files in a temporary folder for one test and puts its
// earlier state back afterwards.
class LogFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Level = log()->getLogLevel();
        m_Channel = log()->getLogChannel();
        m_Strategy = log()->getFileLoggingStrategy();
        m_PerThread = log()->getPerThreadLogging();
        m_Dir = log()->getLoggingDir();
        m_Previous = qInstallMessageHandler(nullptr);
    }
    void TearDown() override
    {
        log()->stopLogging();
        log()->initLogging(m_Dir, m_Level, m_Channel, m_Strategy, m_PerThread);
        qInstallMessageHandler(m_Previous);
    }
    static CLog* log() { return CLog::instance(); }
    CPath dir() const { return home.cpath("logs"); }
    QString path(const QString& name) const { return home.filePath("logs/" + name); }
    QStringList files() const { return QDir(home.filePath("logs")).entryList(QDir::Files, QDir::Name); }
    QStringList lines(const QString& name) const
    {
        QFile f(path(name));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void start(CLog::_File_Logging_Strategy_ strategy, bool perThread = false,
               CLog::_Log_Channel_ channel = CLog::LC_File)
    {
        log()->startLogging(dir(), CLog::LL_Debug, channel, strategy, perThread);
    }
    static void onThread(const QString& name, const std::function<void()>& fn)
    {
        QThread* t = QThread::create([&] {
            setCurrentThreadName(name);
            fn();
        });
        t->start();
        t->wait();
        delete t;
    }
    static bool makeFile(const QString& file, qint64 size, int ageSeconds)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(qMin<qint64>(size, 64), 'x')) < 0 || !f.resize(size))
            return false;
        return f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    }

    CTestHome home;
    CLog::_Log_Level_ m_Level;
    CLog::_Log_Channel_ m_Channel;
    CLog::_File_Logging_Strategy_ m_Strategy;
    bool m_PerThread;
    CPath m_Dir;
    QtMessageHandler m_Previous;
};

} // namespace

TEST_F(LogFiles, recordsAreLinesBetweenStartAndStopBlocks)
{
    start(CLog::FLS_UniqueFile);
    onThread("KERN", [] { KL_LOG << "text"; });
    log()->stopLogging();
    const QStringList names = files();
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}_log\\.log$").match(names.first()).hasMatch()) << qPrintable(names.first());
    const QStringList text = lines(names.first());
    ASSERT_EQ(text.size(), 7) << qPrintable(text.join('\n'));
    const QString rule(80, '-');
    EXPECT_EQ(text.at(0), rule);
    EXPECT_TRUE(QRegularExpression("^Start logging: \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}$").match(text.at(1)).hasMatch());
    EXPECT_EQ(text.at(2), rule);
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[Log\\] {6}KERN \\S+:\\S+\\(\\d+\\) text$")
                    .match(text.at(3)).hasMatch())
        << qPrintable(text.at(3));
    EXPECT_TRUE(text.at(5).startsWith("Stop logging: "));
}

TEST_F(LogFiles, perThreadLoggingWritesOneFilePerThreadAndNoSharedOne)
{
    start(CLog::FLS_Overwrite, true);
    KL_WARNING << "main line";
    onThread("KERN", [] { KL_WARNING << "kernel line"; });
    onThread("FETCH", [] { KL_WARNING << "fetcher line"; });
    EXPECT_EQ(log()->getPerThreadLogFileNames(), (QStringList{"MAIN.log", "KERN.log", "FETCH.log"}));
    log()->stopLogging();
    EXPECT_EQ(files(), (QStringList{"FETCH.log", "KERN.log", "MAIN.log"}));
    EXPECT_TRUE(lines("KERN.log").at(3).endsWith(" kernel line"));
    // The thread name is left out: the file says it.
    EXPECT_FALSE(lines("KERN.log").at(3).contains(" KERN "));
}

// A crash entry is written with plain system calls to the descriptor the
// logger publishes: always the open log file, never a closed one.
TEST_F(LogFiles, theCrashHandlerWritesToTheOpenLogFile)
{
    const auto sameFile = [](int fd, const QString& file) {
        struct stat byFd {};
        struct stat byName {};
        return fd >= 0 && ::fstat(fd, &byFd) == 0 && ::stat(QFile::encodeName(file).constData(), &byName) == 0 &&
               byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
    };
    start(CLog::FLS_Append);
    KL_WARNING << "first line";
    EXPECT_TRUE(sameFile(CCrashHandler::logFileDescriptor(), path(log()->getLogFileName())));
    log()->stopLogging();
    EXPECT_EQ(CCrashHandler::logFileDescriptor(), -1);

    start(CLog::FLS_Overwrite, true);
    onThread("KERN", [] { KL_WARNING << "kernel line"; });
    onThread("FETCH", [] { KL_WARNING << "fetcher line"; });
    EXPECT_TRUE(sameFile(CCrashHandler::logFileDescriptor(), path(QStringLiteral("KERN.log"))));
    log()->stopLogging();
    EXPECT_EQ(CCrashHandler::logFileDescriptor(), -1);
}

TEST_F(LogFiles, overwriteStartsThreadFilesEmpty)
{
    home.writeFile("logs/MAIN.log", "old content\n");
    start(CLog::FLS_Overwrite, true);
    KL_WARNING << "fresh";
    log()->stopLogging();
    EXPECT_FALSE(lines("MAIN.log").join('\n').contains("old content"));
}

TEST_F(LogFiles, latestFileGoesOnInTheNewestLogButNotTheShellExtensions)
{
    ASSERT_TRUE(makeFile(path("20261210_080000_log.log"), 10, 3600));
    ASSERT_TRUE(makeFile(path("shellExt_log.log"), 10, 60));
    start(CLog::FLS_LatestFile);
    KL_WARNING << "goes on";
    log()->stopLogging();
    EXPECT_EQ(files(), (QStringList{"20261210_080000_log.log", "shellExt_log.log"}));
    EXPECT_TRUE(lines("20261210_080000_log.log").join('\n').contains("goes on"));
}

TEST_F(LogFiles, latestFileInAnEmptyFolderIsANewOne)
{
    start(CLog::FLS_LatestFile);
    KL_WARNING << "first";
    log()->stopLogging();
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files().first().endsWith("_log.log"));
}

TEST_F(LogFiles, uniqueNamesCountUpInsteadOfWaiting)
{
    start(CLog::FLS_UniqueFile);
    KL_WARNING << "one";
    log()->stopLogging();
    start(CLog::FLS_UniqueFile);
    KL_WARNING << "two";
    log()->stopLogging();
    const QStringList names = files();
    ASSERT_EQ(names.size(), 2) << qPrintable(names.join(','));
    // Made within one second, or across a second boundary.
    for (const QString& name : names)
        EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}_(\\d+_)?log\\.log$").match(name).hasMatch()) << qPrintable(name);
}

TEST_F(LogFiles, aFileOverThirtyMiBIsZippedBeforeTheNextRecord)
{
    ASSERT_TRUE(makeFile(path("20261210_080000_log.log"), CLog::s_MaxLogFileSize + 1, 3600));
    start(CLog::FLS_LatestFile);
    KL_WARNING << "triggers rotation";
    log()->stopLogging();
    const QStringList names = files();
    ASSERT_EQ(names.size(), 2) << qPrintable(names.join(','));
    EXPECT_TRUE(names.contains("20261210_080000_log.zip"));
    const QString fresh = names.at(names.at(0).endsWith(".zip") ? 1 : 0);
    EXPECT_NE(fresh, QStringLiteral("20261210_080000_log.log"));
    EXPECT_TRUE(lines(fresh).join('\n').contains("triggers rotation"));
}

TEST_F(LogFiles, infoMessagesNeverPass)
{
    start(CLog::FLS_Append);
    for (CLog::_Log_Level_ level : {CLog::LL_Debug, CLog::LL_Warning, CLog::LL_Fatal}) {
        log()->setLogLevel(level);
        qInfo("informational");
    }
    log()->setLogLevel(CLog::LL_Debug);
    KL_LOG << "marker";
    log()->stopLogging();
    EXPECT_FALSE(lines("log.log").join('\n').contains("informational"));
    EXPECT_TRUE(lines("log.log").join('\n').contains("marker"));
}

TEST_F(LogFiles, fileAndConsoleWritesBoth)
{
    start(CLog::FLS_Append, false, CLog::LC_FileAndConsole);
    ::testing::internal::CaptureStderr();
    KL_WARNING << "both ways";
    const std::string err = ::testing::internal::GetCapturedStderr();
    log()->stopLogging();
    EXPECT_NE(err.find("both ways"), std::string::npos);
    EXPECT_TRUE(lines("log.log").join('\n').contains("both ways"));
}

// Qt's note that it chose a runtime folder itself tells of nothing wrong:
// the file keeps it, the console shows only real warnings.
TEST_F(LogFiles, qtsRuntimeFolderNoteStaysOffTheConsole)
{
    start(CLog::FLS_Append);
    ::testing::internal::CaptureStderr();
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-test'");
    qWarning("a real warning");
    const std::string err = ::testing::internal::GetCapturedStderr();
    log()->stopLogging();
    EXPECT_EQ(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
    EXPECT_NE(err.find("a real warning"), std::string::npos) << err;
    EXPECT_TRUE(lines("log.log").join('\n').contains("XDG_RUNTIME_DIR not set"));
}

TEST_F(LogFiles, reinitializingWithTheSameLayoutChangesOnlyTheLevel)
{
    log()->reinitializeLogging(dir(), CLog::LL_Debug, CLog::LC_File, false);
    KL_LOG << "before";
    EXPECT_TRUE(log()->reinitializeLogging(dir(), CLog::LL_Warning, CLog::LC_File, false));
    EXPECT_EQ(log()->getLogLevel(), CLog::LL_Warning);
    KL_LOG << "filtered";
    KL_WARNING << "after";
    log()->stopLogging();
    ASSERT_EQ(files().size(), 1);
    const QString text = lines(files().first()).join('\n');
    EXPECT_EQ(text.count("Start logging:"), 1);
    EXPECT_TRUE(text.contains("before") && text.contains("after") && !text.contains("filtered"));
}

TEST_F(LogFiles, reinitializingInAnotherFolderTakesTheOldLogsAlong)
{
    log()->reinitializeLogging(dir(), CLog::LL_Debug, CLog::LC_File, false);
    KL_WARNING << "in the old folder";
    const CPath moved = home.cpath("data/logs");
    ASSERT_TRUE(log()->reinitializeLogging(moved, CLog::LL_Debug, CLog::LC_File, false));
    KL_WARNING << "in the new folder";
    log()->stopLogging();
    EXPECT_FALSE(home.exists("logs"));
    const QStringList names = QDir(home.filePath("data/logs")).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    QFile f(home.filePath("data/logs/" + names.first()));
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("in the old folder") && text.contains("in the new folder"));
}

TEST_F(LogFiles, resetDeletesTheNewestLogAndOpensAFreshOne)
{
    start(CLog::FLS_Append);
    KL_WARNING << "to be dropped";
    log()->resetLogging();
    log()->start();
    KL_WARNING << "kept";
    log()->stopLogging();
    const QString text = lines("log.log").join('\n');
    EXPECT_FALSE(text.contains("to be dropped"));
    EXPECT_TRUE(text.contains("kept"));
}

TEST_F(LogFiles, serverLevelChangesAreBounded)
{
    log()->setLogLevel(CLog::LL_Warning);
    log()->changeLogLevel(5);
    EXPECT_EQ(log()->getLogLevel(), CLog::LL_Warning);
    log()->changeLogLevel(0);
    EXPECT_EQ(log()->getLogLevel(), CLog::LL_None);
    EXPECT_FALSE(log()->checkLogLevel(QtFatalMsg));
}
