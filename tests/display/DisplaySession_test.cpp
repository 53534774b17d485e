// The display every test program of the label "display" runs on, and the
// processes it starts: a screen of its own per program, the desktop's
// variables gone, nothing left behind even when the test program is killed.
#include "support/CDisplaySession.h"
#include "support/TestHelperProcess.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>

namespace {

// The screen size xdpyinfo reports for a display ("1920x1080"), or empty.
QString xdpyinfoDimensions(const QString& display)
{
    QProcess xdpyinfo;
    xdpyinfo.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), display});
    if (!xdpyinfo.waitForFinished(10000))
        return {};
    for (const QByteArray& line : xdpyinfo.readAllStandardOutput().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("dimensions:"))
            return QString::fromLatin1(trimmed.mid(11).trimmed().split(' ').value(0));
    }
    return {};
}

// A process that is gone or only waits to be reaped.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

bool waitForProcessEnd(qint64 pid, int timeoutMs = 10000)
{
    return serveEventsUntil([pid] { return processEnded(pid); }, timeoutMs);
}

// A second display with a window manager, whose process ids go to standard
// output; then it waits to be killed.
KL_TEST_HELPER(sessionOwner)
{
    QCoreApplication app(argc, argv);
    CDisplaySession session;
    if (!session.start() || !session.startWindowManager()) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorString()));
        return 1;
    }
    std::printf("%lld %lld\n", session.serverPid(), session.windowManagerPid());
    std::fflush(stdout);
    return app.exec();
}

TEST(DisplaySession, eachProgramDrawsOnAFullHdScreenOfItsOwn)
{
    CDisplaySession* session = CDisplaySession::current();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->isRunning());
    EXPECT_EQ(qgetenv("DISPLAY"), session->display().toLatin1());
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(xdpyinfoDimensions(session->display()), QStringLiteral("1920x1080"));

    // As ctest runs display programs in parallel: a second server picks
    // another number by itself.
    CDisplaySession second;
    ASSERT_TRUE(second.start()) << second.errorString().toStdString();
    EXPECT_NE(second.display(), session->display());
    EXPECT_EQ(xdpyinfoDimensions(second.display()), QStringLiteral("1920x1080"));
    const qint64 server = second.serverPid();
    second.stop();
    EXPECT_TRUE(processEnded(server));
    EXPECT_TRUE(xdpyinfoDimensions(second.display()).isEmpty());
}

TEST(DisplaySession, theDesktopIsPrivateAndAbsent)
{
    for (const QString& name : CDisplaySession::desktopVariables())
        EXPECT_FALSE(qEnvironmentVariableIsSet(name.toLatin1().constData())) << name.toStdString();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
              CDisplaySession::noSessionBus(QFile::decodeName(runtime)));
    struct stat status = {};
    ASSERT_EQ(::stat(runtime.constData(), &status), 0) << runtime.constData();
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_TRUE(runtime.startsWith(qgetenv("HOME") + '/'));
    // No printer but the test's own (CPrintQueue).
    EXPECT_EQ(qgetenv("CUPS_SERVER"), runtime + "/cups.sock");
}

TEST(DisplaySession, aKilledTestProgramLeavesNoServerBehind)
{
    QProcess owner;
    startTestHelper(owner, QStringLiteral("sessionOwner"));
    ASSERT_TRUE(owner.waitForStarted(10000));
    QByteArray line;
    QDeadlineTimer deadline(30000);
    while (!line.contains('\n') && !deadline.hasExpired() && owner.state() == QProcess::Running) {
        owner.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        line += owner.readAllStandardOutput();
    }
    const QList<QByteArray> pids = line.trimmed().split(' ');
    ASSERT_EQ(pids.size(), 2) << owner.readAllStandardError().toStdString();
    for (const QByteArray& pid : pids)
        ASSERT_FALSE(processEnded(pid.toLongLong())) << pid.toStdString();

    ::kill(pid_t(owner.processId()), SIGKILL);
    ASSERT_TRUE(owner.waitForFinished(10000));
    for (const QByteArray& pid : pids)
        EXPECT_TRUE(waitForProcessEnd(pid.toLongLong())) << "still running: " << pid.toStdString();
}

} // namespace
