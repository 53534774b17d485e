#include "misc/CCrashHandler.h"

#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// ---- The child processes ----------------------------------------------------
// Each runs one scenario with the handlers installed as the process entry
// installs them, its crash entries going to the log file named by argv[2].

namespace {
void tellParent(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Ends the event loop when the parent closes our standard input.
void quitWhenStdinCloses(QCoreApplication& app)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
            notifier->setEnabled(false);
            QCoreApplication::quit();
        }
    });
}

Q_NEVER_INLINE void crashNow()
{
    // A real fault, past the sanitizers' checks: a page without any access.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

Q_NEVER_INLINE void throwNow()
{
    throw std::runtime_error("nobody catches this");
}

// Stands for the logger stuck in the middle of writing a line: the message
// handler holds its lock and does not come back.
std::mutex s_HandlerLock;
std::atomic<bool> s_HandlerEntered{false};
void blockingMessageHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
    std::lock_guard<std::mutex> lock(s_HandlerLock);
    s_HandlerEntered.store(true);
    for (;;)
        ::pause();
}

class CWorker : public QThread
{
protected:
    void run() override
    {
        m_ID.store(pthread_self());
        exec();
    }

public:
    std::atomic<pthread_t> m_ID{0};
};
} // namespace

KL_TEST_HELPER(crashHandlerChild)
{
    if (argc < 3)
        return 2;
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // no core files from the tests
    const int logFd = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0)
        return 3;
    CCrashHandler::setLogFileDescriptor(logFd);
    CCrashHandler handler;
    CCrashHandler::installProcessHandler();
    CCrashHandler::installThreadHandler();

    const QByteArray scenario = argv[1];
    if (scenario == "term-before-application") {
        tellParent("ready");
        char buffer[16];
        while (::read(STDIN_FILENO, buffer, sizeof(buffer)) != 0) {
        }
        return 0;
    }
    if (scenario == "segfault") {
        crashNow();
        return 0;
    }
    if (scenario == "segfault-while-logger-busy") {
        qInstallMessageHandler(&blockingMessageHandler);
        std::thread logging([] { qCritical("a line that never ends"); });
        logging.detach();
        while (!s_HandlerEntered.load())
            std::this_thread::yield();
        crashNow();
        return 0;
    }
    if (scenario == "uncaught-exception") {
        QCoreApplication app(argc, argv);
        throwNow();
        return 0;
    }

    if (scenario == "usr2-logged") {
        // Hands the records of the stack entry to the parent, one "line: "
        // each, as the logger would write them (without their time).
        QCoreApplication app(argc, argv);
        CLogCapture log;
        ::raise(SIGUSR2);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&log, &poll] {
            // The entry is written in one go on this thread: once its heading
            // is there, so are its frames.
            if (log.containing(QStringLiteral("Callstack for")).isEmpty())
                return;
            poll.stop();
            for (const CCapturedRecord& record : log.records())
                tellParent(("line: " + record.line).toUtf8().constData());
            tellParent("done");
            QCoreApplication::quit();
        });
        poll.start(10);
        return app.exec();
    }

    QCoreApplication app(argc, argv);
    quitWhenStdinCloses(app);
    CWorker worker;
    if (scenario == "usr2-to-worker") {
        worker.setObjectName(QStringLiteral("USR2TARGET"));
        worker.start();
        while (worker.m_ID.load() == pthread_t(0))
            std::this_thread::yield();
        ::pthread_kill(worker.m_ID.load(), SIGUSR2);
    }
    QTimer::singleShot(0, [] { tellParent("ready"); });
    const int result = app.exec();
    worker.quit();
    worker.wait();
    return result;
}

// ---- The tests -----------------------------------------------------------------

namespace {
class CCrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Dir.isValid()); }

    // Starts the scenario in a child with its own log folder, waits for its
    // "ready" where it gives one.
    void start(const char* scenario, bool waitForReady = true)
    {
        m_Log = m_Dir.filePath(QStringLiteral("logs/%1.log").arg(QLatin1String(scenario)));
        QDir().mkpath(QFileInfo(m_Log).path());
        m_Child.setProcessChannelMode(QProcess::MergedChannels);
        startTestHelper(m_Child, QStringLiteral("crashHandlerChild"), {QLatin1String(scenario), m_Log});
        ASSERT_TRUE(m_Child.waitForStarted(10000));
        if (waitForReady) {
            ASSERT_TRUE(waitForOutput("ready"));
        }
    }

    bool waitForOutput(const char* text)
    {
        while (!m_Output.contains(text)) {
            if (!m_Child.waitForReadyRead(20000))
                return false;
            m_Output += m_Child.readAll();
        }
        return true;
    }

    void finish()
    {
        ASSERT_TRUE(m_Child.waitForFinished(20000)) << m_Output.toStdString();
        m_Output += m_Child.readAll();
    }

    QByteArray logFile() const
    {
        QFile file(m_Log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_Dir;
    QString m_Log;
    QProcess m_Child;
    QByteArray m_Output;
};
} // namespace

TEST_F(CCrashHandlerTest, usr2LogsTheStackAndTheProcessGoesOn)
{
    start("usr2");
    ASSERT_EQ(::kill(m_Child.processId(), SIGUSR2), 0);
    ASSERT_TRUE(waitForOutput("[bt]")) << m_Output.toStdString();
    ASSERT_TRUE(m_Child.state() == QProcess::Running);
    m_Child.closeWriteChannel();
    finish();
    EXPECT_EQ(m_Child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Child.exitCode(), 0);
    EXPECT_EQ(m_Output.count("Callstack for \"MAIN\""), 1) << m_Output.toStdString();
    EXPECT_TRUE(m_Output.contains("[Critical]") || m_Output.contains("signalHandler")) << m_Output.toStdString();
}

TEST_F(CCrashHandlerTest, usr2LogsEachFrameOnALineOfItsOwn)
{
    start("usr2-logged", false);
    ASSERT_TRUE(waitForOutput("done")) << m_Output.toStdString();
    finish();
    EXPECT_EQ(m_Child.exitCode(), 0);
    QStringList lines;
    for (const QByteArray& line : m_Output.split('\n')) {
        if (line.startsWith("line: "))
            lines << QString::fromUtf8(line.mid(6));
    }
    const std::string all = lines.join(QLatin1Char('\n')).toStdString();
    int heading = -1;
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_FALSE(lines.at(i).contains(QLatin1String("\\n"))) << lines.at(i).toStdString();
        if (lines.at(i).contains(QLatin1String("Callstack for \"MAIN\"("))) {
            EXPECT_EQ(heading, -1) << all;
            heading = i;
        }
    }
    ASSERT_NE(heading, -1) << all;
    EXPECT_TRUE(lines.at(heading).contains(QLatin1String("[Critical]"))) << all;
    EXPECT_TRUE(lines.at(heading).endsWith(QLatin1String("):"))) << all;
    // Then the frames, numbered from 0, each a critical record of its own.
    int frames = 0;
    for (int i = heading + 1; i < lines.size() && lines.at(i).contains(QLatin1String("[bt] ")); ++i, ++frames) {
        EXPECT_TRUE(lines.at(i).contains(QStringLiteral("[bt] %1 ").arg(frames, 3))) << lines.at(i).toStdString();
        EXPECT_TRUE(lines.at(i).contains(QLatin1String("[Critical]"))) << lines.at(i).toStdString();
    }
    EXPECT_GT(frames, 1) << all;
}

TEST_F(CCrashHandlerTest, usr2ShowsTheThreadThatReceivedIt)
{
    start("usr2-to-worker");
    ASSERT_TRUE(waitForOutput("[bt]")) << m_Output.toStdString();
    m_Child.closeWriteChannel();
    finish();
    EXPECT_EQ(m_Child.exitCode(), 0);
    EXPECT_EQ(m_Output.count("Callstack for \"USR2TARGET\""), 1) << m_Output.toStdString();
}

TEST_F(CCrashHandlerTest, termQuitsTheRunningApplicationNormally)
{
    start("term");
    ASSERT_EQ(::kill(m_Child.processId(), SIGTERM), 0);
    finish();
    EXPECT_EQ(m_Child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Child.exitCode(), 0);
    EXPECT_FALSE(logFile().contains("Callstack for"));
}

TEST_F(CCrashHandlerTest, termBeforeTheApplicationExitsWithOneAfterLogging)
{
    start("term-before-application");
    ASSERT_EQ(::kill(m_Child.processId(), SIGTERM), 0);
    finish();
    EXPECT_EQ(m_Child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Child.exitCode(), 1);
    const QByteArray log = logFile();
    EXPECT_EQ(log.count("Callstack for \"MAIN\""), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("[Critical]"));
    EXPECT_TRUE(log.contains("[bt]"));
}

TEST_F(CCrashHandlerTest, segfaultIsLoggedOnceAndEndsAsACrash)
{
    start("segfault", false);
    finish();
    EXPECT_EQ(m_Child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(m_Child.exitCode(), SIGSEGV);
    const QByteArray log = logFile();
    EXPECT_EQ(log.count("Callstack for"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("[bt]   0 "));
    EXPECT_TRUE(log.contains("CCrashHandler:signalHandler("));
}

TEST_F(CCrashHandlerTest, segfaultWhileTheLoggerHoldsItsLockStillEnds)
{
    start("segfault-while-logger-busy", false);
    finish();
    EXPECT_EQ(m_Child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(m_Child.exitCode(), SIGSEGV);
    EXPECT_EQ(logFile().count("Callstack for"), 1);
}

TEST_F(CCrashHandlerTest, uncaughtExceptionExitsWithOneAfterLogging)
{
    start("uncaught-exception", false);
    finish();
    EXPECT_EQ(m_Child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Child.exitCode(), 1);
    EXPECT_EQ(m_Output.count("Callstack for"), 1) << m_Output.toStdString();
    EXPECT_TRUE(m_Output.contains("[bt]"));
}
