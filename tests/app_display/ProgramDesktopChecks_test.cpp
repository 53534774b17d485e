// The real program with its window and tray on the test's display: the
// crash handler's signals and the OpenGL fall-back as a person's desktop
// meets them.
#include "db/CDBCollations.h"
#include "support/CDesktopActions.h"
#include "support/CDesktopProgram.h"
#include "support/CDisplaySession.h"
#include "support/CKeldarineWorld.h"
#include "support/DesktopWait.h"
#include "support/CTestHome.h"
#include "support/CTestSigning.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>
#include <memory>

#include <sys/types.h>

namespace {

const QString kProgramTitle = QStringLiteral("Moravelle");

QString windowMapState(quintptr window)
{
    const QByteArray info =
        CDesktopActions::run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const int at = info.indexOf("Map State:");
    return at < 0 ? QString() : QString::fromLatin1(info.mid(at + 10, info.indexOf('\n', at) - at - 10).trimmed());
}

// A world whose program boots (a distributor file signed by the test pair)
// with its window on a display of the test's own, which the test may stop.
::testing::AssertionResult bootsOnDisplay(CKeldarineWorld& world, const CDisplaySession& display)
{
    if (!world.isValid() || !world.useOwnProgramFolder(CTestSigning::signedText(
                                QByteArrayLiteral("code=TEST\r\nreg-server-name=TestServer\r\n"))))
        return ::testing::AssertionFailure() << "no program folder";
    QString error;
    if (!world.useDesktop(false, &error))
        return ::testing::AssertionFailure() << error.toStdString();
    world.setEnvironmentValue(QStringLiteral("DISPLAY"), display.display());
    return ::testing::AssertionSuccess();
}

class ProgramDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString missing = CDesktopActions::missingTools(
                {QStringLiteral("trayer"), QStringLiteral("xdotool"), QStringLiteral("xwininfo")});
            !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_World.isValid());
        QString error;
        ASSERT_TRUE(m_World.useDesktop(true, &error)) << error.toStdString();
    }

    // Starts the program and waits for its window. This world has no
    // distributor file, so the boot fails at once and its end closes the
    // log, often before the main thread writes that it enters its event
    // loop: the window is the sign it is up. A program that shows none
    // leaves its threads' stacks and its log for the failure to show.
    QProcess* startWithWindow(const QStringList& arguments, quintptr* window)
    {
        QProcess* program = m_World.start(arguments);
        *window = CDesktopActions::waitForWindow(kProgramTitle, 90000);
        if (!*window)
            m_Stacks = CKeldarineWorld::threadStacks(program) + QStringLiteral("\nlog:\n") +
                       CKeldarineWorld::logText(m_World.dataFile(QStringLiteral("logs"))).right(4000);
        return program;
    }
    // What the program wrote, with its stacks where it showed no window.
    std::string shown(QProcess* program) const
    {
        return (m_World.output(program) + m_Stacks).toStdString();
    }
    // The normal stop a TERM signal asks for (a shut-down request from a
    // second start may time out while a software rasteriser draws).
    bool stopNormally(QProcess* program)
    {
        return ::kill(pid_t(program->processId()), SIGTERM) == 0 && m_World.waitForEnd(program) &&
               program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0;
    }
    QString everything(QProcess* program) const
    {
        return m_World.output(program) + CKeldarineWorld::logText(m_World.dataDir());
    }
    QString settingsFile() const { return m_World.homeFile(QStringLiteral(".config/keldarine/Moravelle.conf")); }

    CKeldarineWorld m_World;
    QString m_Stacks;
};

// USR2 asks for the receiving thread's stack and the program goes on; TERM
// is the normal stop.
TEST_F(ProgramDesktopTest, usr2LogsAStackWithTheWindowStillShownAndTermStopsNormally)
{
    quintptr window = 0;
    QProcess* program = startWithWindow({QStringLiteral("--device=softwarecontext")}, &window);
    ASSERT_NE(window, 0u) << shown(program);

    ASSERT_EQ(::kill(pid_t(program->processId()), SIGUSR2), 0);
    // Read on the console, which shows every Critical line: the log may
    // still be open (and hold the stack too) or already closed by the
    // failed boot.
    ASSERT_TRUE(m_World.waitUntil([&] { return m_World.output(program).contains(QLatin1String("Callstack for")); }))
        << everything(program).toStdString();
    const QString afterUsr2 = everything(program);
    EXPECT_EQ(m_World.output(program).count(QLatin1String("Callstack for")), 1) << afterUsr2.toStdString();
    EXPECT_TRUE(afterUsr2.contains(QLatin1String("[Critical]")));
    EXPECT_TRUE(afterUsr2.contains(QLatin1String("[bt]")) || afterUsr2.contains(QLatin1String("main")))
        << afterUsr2.toStdString();
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_EQ(windowMapState(window), QStringLiteral("IsViewable"));

    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    ASSERT_TRUE(m_World.waitForEnd(program));
    const QString all = everything(program);
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << all.toStdString();
    EXPECT_EQ(program->exitCode(), 0) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("errHandler"))) << all.toStdString();
    EXPECT_EQ(m_World.output(program).count(QLatin1String("Callstack for")), 1) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("Sanitizer"))) << all.toStdString();
}

// A start that ended while the scene was being set up leaves status 1: the
// next one draws with software OpenGL and proves it. A software scene graph
// chosen in the environment leaves the stored state alone.
TEST_F(ProgramDesktopTest, anUnprovenModeFallsBackToSoftwareOpenGLUnlessTheEnvironmentDecides)
{
    struct Case
    {
        const char* what;
        const char* backend;
        int mode;
        int status;
        bool softwareArguments;
    };
    const Case cases[] = {
        {"stored state decides", nullptr, 1, 2, true},
        {"QT_QUICK_BACKEND=software", "software", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QSettings stored(settingsFile(), QSettings::IniFormat);
            stored.setValue(QStringLiteral("openGLConfig/mode"), 0);
            stored.setValue(QStringLiteral("openGLConfig/status"), 1);
        }
        if (c.backend)
            m_World.setEnvironmentValue(QStringLiteral("QT_QUICK_BACKEND"), QLatin1String(c.backend));
        // Mesa's interpreting rasteriser: the JIT of llvmpipe and the
        // sanitizer's exact stacks lock each other up.
        m_World.setEnvironmentValue(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        m_World.setEnvironmentValue(QStringLiteral("GALLIUM_DRIVER"), QStringLiteral("softpipe"));
        // The start logs its arguments; the log keeps those of the cases
        // before.
        const auto softwareStarts = [this] {
            static const QRegularExpression line(QStringLiteral("arguments: [^\\n]*--disable-gpu"));
            return int(CKeldarineWorld::logText(m_World.dataFile(QStringLiteral("logs"))).count(line));
        };
        const int before = softwareStarts();
        quintptr window = 0;
        QProcess* program = startWithWindow({}, &window);
        ASSERT_NE(window, 0u) << shown(program);
        EXPECT_EQ(softwareStarts() - before, c.softwareArguments ? 1 : 0);
        ASSERT_TRUE(stopNormally(program)) << m_World.output(program).toStdString();
        QSettings stored(settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(stored.value(QStringLiteral("openGLConfig/mode")).toInt(), c.mode);
        EXPECT_EQ(stored.value(QStringLiteral("openGLConfig/status")).toInt(), c.status);
    }
}

} // namespace

// The X server goes away under a running program (a session that ends, a
// remote display that drops): Qt ends the process from inside its event
// loop. The program stops its engine in order first and ends without a
// crash, its database whole.
TEST(ProgramDisplayLoss, theEngineStopsInOrderAndTheDatabaseStaysWhole)
{
    CDisplaySession display;
    ASSERT_TRUE(display.start()) << display.errorString().toStdString();
    CKeldarineWorld world;
    ASSERT_TRUE(bootsOnDisplay(world, display));
    QProcess* program = world.start({QStringLiteral("--device=softwarecontext")});
    const QString database = world.dataFile(QStringLiteral("keldarine.sqlite"));
    const auto everything = [&] { return world.output(program) + CKeldarineWorld::logText(world.dataDir()); };
    ASSERT_TRUE(world.waitForText(program, QStringLiteral("calling app.exec() after"))) << everything().toStdString();
    ASSERT_TRUE(world.waitUntil([&] { return QFileInfo(database).size() > 0; })) << everything().toStdString();

    display.stop();
    ASSERT_TRUE(world.waitForEnd(program, 90000)) << everything().toStdString();
    const QString all = everything();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << all.toStdString();
    EXPECT_EQ(program->exitCode(), 1) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("The display is gone: Keldarine stops."))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("did not end in time"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("Callstack for"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("Sanitizer"))) << all.toStdString();
    // The stop released the data folder.
    EXPECT_FALSE(QFileInfo::exists(world.dataFile(QStringLiteral(".lock"))));

    const QString connection = QStringLiteral("display-loss-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(database);
        ASSERT_TRUE(db.open());
        // The indices are ordered by the program's own collations.
        const QVariant handle = db.driver()->handle();
        ASSERT_TRUE(handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0);
        ASSERT_TRUE(CDBCollations::registerOn(*static_cast<sqlite3* const*>(handle.data())));
        QSqlQuery check(db);
        ASSERT_TRUE(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next())
            << check.lastError().text().toStdString();
        EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
    }
    QSqlDatabase::removeDatabase(connection);
}

// Whichever of the program's threads meets the broken connection first
// (the event loop, a render thread, the connection's reader), and at
// whichever moment of the start, the program stops as a clean stop does:
// ten programs side by side, each losing its own display, each ends by its
// own stop, with the data folder released and no crash (no signal as the
// end, no core file in the home it runs in). The displays go as soon as
// their program has reached its moment: its event loop running while the
// engine thread starts (the boot still ahead or under way), the data
// folder taken, the database open as well (the engine then loads the
// account's registration data).
TEST(ProgramDisplayLoss, everyLossOfTheDisplayEndsInACleanStop)
{
    const int kRuns = 10;
    struct CRun
    {
        CDisplaySession display;
        CKeldarineWorld world;
        QProcess* program = nullptr;
        bool displayStopped = false;
    };
    std::vector<std::unique_ptr<CRun>> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(std::make_unique<CRun>());
        CRun& run = *runs.back();
        ASSERT_TRUE(run.display.start()) << run.display.errorString().toStdString();
        ASSERT_TRUE(bootsOnDisplay(run.world, run.display));
        // In half of them a thread besides the main one keeps its own Xlib
        // connection to the display busy, as a render thread does: there
        // either thread may be the first to meet the broken connection.
        if (i % 2 == 1)
            run.world.setEnvironmentValue(QStringLiteral("KL_TEST_XLIB_THREAD"), run.display.display());
        run.program = run.world.start({QStringLiteral("--device=softwarecontext")});
    }
    const auto everything = [](CRun& run) {
        return run.world.output(run.program) + CKeldarineWorld::logText(run.world.dataDir());
    };
    const auto momentReached = [](int i, CRun& run) {
        const QLatin1String execCalled("calling app.exec() after");
        if (!run.world.output(run.program).contains(execCalled) &&
            !CKeldarineWorld::logText(run.world.dataFile(QStringLiteral("logs"))).contains(execCalled))
            return false;
        if (i % 3 == 0)
            return true;
        if (!QFileInfo::exists(run.world.dataFile(QStringLiteral(".lock"))))
            return false;
        return i % 3 == 1 || QFileInfo(run.world.dataFile(QStringLiteral("keldarine.sqlite"))).size() > 0;
    };
    // All of them watched at once, so that each display goes close to its
    // program's moment.
    const QDeadlineTimer deadline(180000 * 2);
    int left = kRuns;
    while (left > 0) {
        for (int i = 0; i < kRuns; ++i) {
            CRun& run = *runs[size_t(i)];
            if (run.displayStopped)
                continue;
            ASSERT_NE(run.program->state(), QProcess::NotRunning) << i << ": " << everything(run).toStdString();
            if (momentReached(i, run)) {
                run.display.stop();
                run.displayStopped = true;
                --left;
            }
        }
        ASSERT_FALSE(deadline.hasExpired()) << left << " programs did not reach their moment";
        if (left > 0) {
            // The programs' output comes in through the event loop.
            QEventLoop turn;
            QTimer::singleShot(20, &turn, &QEventLoop::quit);
            turn.exec();
        }
    }
    for (int i = 0; i < kRuns; ++i) {
        CRun& run = *runs[size_t(i)];
        SCOPED_TRACE(i);
        ASSERT_TRUE(run.world.waitForEnd(run.program, 180000)) << everything(run).toStdString();
        const QString all = everything(run);
        EXPECT_EQ(run.program->exitStatus(), QProcess::NormalExit) << all.toStdString();
        EXPECT_EQ(run.program->exitCode(), 1) << all.toStdString();
        EXPECT_TRUE(all.contains(QLatin1String("The display is gone: Keldarine stops."))) << all.toStdString();
        EXPECT_FALSE(all.contains(QLatin1String("did not end in time"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QLatin1String("Callstack for"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QLatin1String("Sanitizer"))) << all.toStdString();
        EXPECT_FALSE(QFileInfo::exists(run.world.dataFile(QStringLiteral(".lock"))));
        EXPECT_TRUE(QDir(run.world.home()).entryList({QStringLiteral("core*")}, QDir::Files).isEmpty());
    }
}

// A second start while the window is minimised hands its wish to the
// running program and ends; the running program's window comes back to the
// front.
TEST(ProgramSecondStart, handsItsWishToTheFirstWhoseWindowComesToTheFront)
{
    if (const QString missing = CDesktopActions::missingTools(
            {QStringLiteral("openbox"), QStringLiteral("xdotool"), QStringLiteral("xwininfo")});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    CDisplaySession display;
    ASSERT_TRUE(display.start()) << display.errorString().toStdString();
    ASSERT_TRUE(display.startWindowManager()) << display.errorString().toStdString();
    const CScopedEnv onDisplay("DISPLAY", display.display().toLatin1());
    CKeldarineWorld world;
    ASSERT_TRUE(bootsOnDisplay(world, display));

    QProcess* first = world.start({QStringLiteral("--device=softwarecontext")});
    ASSERT_TRUE(world.waitForText(first, QStringLiteral("calling app.exec() after"))) << world.output(first).toStdString();
    const quintptr window = CDesktopActions::waitForWindow(kProgramTitle, 30000);
    ASSERT_NE(window, 0u) << world.output(first).toStdString();
    const QString id = QString::number(window);
    const auto activeWindow = [] {
        return CDesktopActions::run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed();
    };
    CDesktopActions::run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
    ASSERT_TRUE(world.waitUntil([&] { return windowMapState(window) != QLatin1String("IsViewable"); }, 20000));

    int exitCode = -1;
    QString second;
    ASSERT_TRUE(world.run({}, exitCode, &second));
    EXPECT_EQ(exitCode, 0) << second.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(world.waitUntil(
        [&] { return windowMapState(window) == QLatin1String("IsViewable") && activeWindow() == id.toLatin1(); },
        20000))
        << windowMapState(window).toStdString() << " active " << activeWindow().toStdString();

    ASSERT_EQ(::kill(pid_t(first->processId()), SIGTERM), 0);
    ASSERT_TRUE(world.waitForEnd(first));
    EXPECT_EQ(first->exitCode(), 0) << world.output(first).toStdString();
    EXPECT_FALSE(world.output(first).contains(QLatin1String("Sanitizer")));
}

// The tray menu's last entry ends the program the normal way: its tray, the
// menu and the actions go before the application object, so the exit
// neither crashes nor leaves a sanitizer report.
TEST(ProgramTray, theTrayMenusQuitEndsTheProgramCleanly)
{
    if (const QString missing = CDesktopActions::missingTools(
            {QStringLiteral("trayer"), QStringLiteral("xdotool"), QStringLiteral("xwininfo")});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    CKeldarineWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.useOwnProgramFolder(
        CTestSigning::signedText(QByteArrayLiteral("code=TEST\r\nreg-server-name=TestServer\r\n"))));
    QString error;
    ASSERT_TRUE(world.useDesktop(true, &error)) << error.toStdString();
    QProcess* program = world.start({QStringLiteral("--device=softwarecontext")});
    const auto everything = [&] { return world.output(program) + CKeldarineWorld::logText(world.dataDir()); };
    ASSERT_TRUE(world.waitForText(program, QStringLiteral("calling app.exec() after"))) << everything().toStdString();
    // The icon: the program's window that sits in the tray panel.
    QRect icon;
    ASSERT_TRUE(desktopWaitUntil(
        [&] {
            icon = CDesktopProgram::trayIcon();
            return icon.isValid();
        },
        30000, 200));
    ASSERT_TRUE(CDesktopActions::click(icon.center(), 3));
    // The menu grabs the keyboard: up from nothing chosen is its last entry.
    ASSERT_TRUE(desktopWaitUntil([] { return CDesktopProgram::trayMenuShown(); }, 20000, 100)) << everything().toStdString();
    ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Up")));
    ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Return")));
    ASSERT_TRUE(world.waitForEnd(program)) << everything().toStdString();
    const QString all = everything();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << all.toStdString();
    EXPECT_EQ(program->exitCode(), 0) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("Sanitizer"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("Callstack for"))) << all.toStdString();
}
