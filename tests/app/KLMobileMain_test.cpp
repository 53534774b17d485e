// The program as a user starts it: real processes, each world with its own
// home and runtime folder.
#include "support/CKeldarineWorld.h"
#include "support/CLauncherRecorder.h"
#include "support/CLoopbackResponder.h"

#include "support/CTestSigning.h"
#include "support/TestHelperProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSettings>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>
#include <sys/stat.h>

namespace {

// The argument lists the program's starts wrote to the log.
QStringList argumentLines(const QString& logText)
{
    QStringList lines;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("arguments: ([^\\n]*)")).globalMatch(logText);
    while (it.hasNext())
        lines.append(it.next().captured(1).trimmed());
    return lines;
}
bool anyEndsWith(const QStringList& lines, const QString& tail)
{
    for (const QString& line : lines)
        if (line.endsWith(tail))
            return true;
    return false;
}

class KeldarineProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_World.isValid()); }

    // Starts a first instance and waits until it runs its event loop; by
    // then it listens for messages. It describes itself in its instance lock
    // right before: only a note naming its own process counts, a lock of an
    // earlier start in the same world names another.
    QProcess* startFirstInstance(const QStringList& arguments = {QStringLiteral("webgui")})
    {
        QProcess* first = m_World.start(arguments);
        const bool running = m_World.waitUntil([&]() {
            return first->processId() > 0 &&
                   instanceNote().startsWith(QStringLiteral("process %1").arg(first->processId()));
        });
        EXPECT_TRUE(running) << m_World.output(first).toStdString();
        return running ? first : nullptr;
    }
    // What the running instance's lock says about it.
    QString instanceNote() const
    {
        const QDir runtime(m_World.runtimeDir());
        for (const QString& name : runtime.entryList({QStringLiteral("*.lock")}, QDir::Files)) {
            QFile lock(runtime.filePath(name));
            if (lock.open(QIODevice::ReadOnly))
                return QString::fromUtf8(lock.readAll());
        }
        return QString();
    }
    QStringList loggedArguments() const
    {
        return argumentLines(CKeldarineWorld::logText(m_World.dataFile(QStringLiteral("logs"))));
    }

    void shutDown(QProcess* first)
    {
        int exitCode = -1;
        ASSERT_TRUE(m_World.run({QStringLiteral("shutdown")}, exitCode));
        EXPECT_EQ(exitCode, 0);
        ASSERT_TRUE(m_World.waitForEnd(first));
        EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first->exitCode(), 0) << m_World.output(first).toStdString();
    }

    CKeldarineWorld m_World;
};

const QByteArray kDistributorData = QByteArrayLiteral("code=TEST\r\nreg-server-name=TestServer\r\n");

// A world whose program carries a distributor file signed by the test pair.
class KeldarineBootTest : public KeldarineProcessTest
{
protected:
    void SetUp() override
    {
        KeldarineProcessTest::SetUp();
        ASSERT_TRUE(m_World.useOwnProgramFolder(CTestSigning::signedText(kDistributorData)));
    }

    QString logs() const { return CKeldarineWorld::logText(m_World.dataFile(QStringLiteral("logs"))); }
};

} // namespace

TEST_F(KeldarineProcessTest, shutdownWithoutARunningInstanceEndsAtOnce)
{
    int exitCode = -1;
    QString output;
    ASSERT_TRUE(m_World.run({QStringLiteral("shutdown")}, exitCode, &output));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    // A messenger never starts logging.
    EXPECT_FALSE(QFileInfo::exists(m_World.dataFile(QStringLiteral("logs"))));
}

TEST_F(KeldarineProcessTest, aSecondProcessHandsItsWishToTheFirst)
{
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    QProcess* first = startFirstInstance();
    ASSERT_NE(first, nullptr);

    int exitCode = -1;
    ASSERT_TRUE(m_World.run({QStringLiteral("showSettings")}, exitCode));
    EXPECT_EQ(exitCode, 0);
    // A plain second start wakes the first, also after its boot failed: in
    // web-GUI mode without a desktop session its console names the page
    // (what it does with one: JsonApiProcess_test).
    ASSERT_TRUE(m_World.run({QStringLiteral("webgui")}, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(m_World.waitForText(first, QStringLiteral("Keldarine is running: open http://127.0.0.1:")))
        << m_World.output(first).toStdString();
    EXPECT_TRUE(recorder.calls().isEmpty());

    // The socket is for this user alone.
    const QStringList sockets = QDir(m_World.runtimeDir()).entryList({QStringLiteral("*.sock")}, QDir::System);
    ASSERT_EQ(sockets.size(), 1);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(m_World.runtimeDir() + QLatin1Char('/') + sockets.first()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);

    // A shut-down request does not wait for the start delay: an hour's delay
    // would outlast the run's time-out.
    ASSERT_TRUE(m_World.run({QStringLiteral("shutdown"), QStringLiteral("startDelay=3600000")}, exitCode));
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(m_World.waitForEnd(first));
    EXPECT_EQ(first->exitCode(), 0) << m_World.output(first).toStdString();
}

// A shut-down request makes no OpenGL context, so the display is nothing to
// it: beside one that takes the connection and never answers (an X server
// stopped, or going away under the request) it ends at once and reaches the
// running instance.
TEST_F(KeldarineProcessTest, aShutdownRequestIsNotHeldUpByADisplayThatDoesNotAnswer)
{
    // An X display over TCP on the loopback (port 6000 + its number) that
    // takes connections and never says a word.
    const quint16 port = CLoopbackResponder::freePortPair();
    ASSERT_GT(port, 6000);
    QTcpServer silentDisplay;
    ASSERT_TRUE(silentDisplay.listen(QHostAddress::LocalHost, port));
    QProcess* first = startFirstInstance();
    ASSERT_NE(first, nullptr);
    m_World.setEnvironmentValue(QStringLiteral("DISPLAY"), QStringLiteral("127.0.0.1:%1").arg(port - 6000));
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "an instance running" : "nothing running");
        int exitCode = -1;
        QString output;
        ASSERT_TRUE(m_World.run({QStringLiteral("shutdown")}, exitCode, &output)) << "held up by the display";
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        if (running) {
            ASSERT_TRUE(m_World.waitForEnd(first));
            EXPECT_EQ(first->exitCode(), 0) << m_World.output(first).toStdString();
        }
    }
}

TEST_F(KeldarineProcessTest, aMessageToAnInstanceThatDoesNotAnswerFails)
{
    QProcess* first = startFirstInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(::kill(static_cast<pid_t>(first->processId()), SIGSTOP), 0);
    int exitCode = -1;
    const bool ended = m_World.run({QStringLiteral("webgui")}, exitCode);
    ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_EQ(exitCode, 1);
    shutDown(first);
}

TEST_F(KeldarineProcessTest, theProgramsOwnOptionsFollowTheArgumentsOutsideWebGuiMode)
{
    struct Case
    {
        QStringList arguments;
        QString tail;
    };
    // The window mode runs its window until it is told to quit. On Qt's
    // off-screen platform the world asks for the software scene graph, which
    // the program takes from the environment without storing an OpenGL mode.
    // Each start's line is told apart by its own tail.
    const Case cases[] = {
        {{"--device=softwarecontext"}, "--device=softwarecontext --single-process --disable-gpu --disable-logging"},
        {{"restart"}, "restart --single-process --disable-gpu --disable-logging"},
        {{"webgui"}, "webgui"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess* first = startFirstInstance(c.arguments);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(anyEndsWith(loggedArguments(), QLatin1Char(' ') + c.tail))
            << loggedArguments().join(QLatin1Char('\n')).toStdString();
        shutDown(first);
    }
    // A shut-down request with nothing running has nothing to say.
    int exitCode = -1;
    QString output;
    ASSERT_TRUE(m_World.run({QStringLiteral("webgui"), QStringLiteral("shutdown")}, exitCode, &output));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();

    QSettings qtSettings(m_World.homeFile(QStringLiteral(".config/keldarine/Moravelle.conf")), QSettings::IniFormat);
    EXPECT_FALSE(qtSettings.contains(QStringLiteral("openGLConfig/status")));
}

TEST_F(KeldarineProcessTest, webGuiModeTouchesNoOpenGLState)
{
    int exitCode = -1;
    QString output;
    ASSERT_TRUE(m_World.run({QStringLiteral("webgui"), QStringLiteral("shutdown")}, exitCode, &output));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(m_World.homeFile(QStringLiteral(".config/keldarine/Moravelle.conf"))));
}

TEST_F(KeldarineProcessTest, secretsOnTheCommandLineStayOutOfTheLog)
{
    QProcess* first = startFirstInstance({QStringLiteral("webgui"), QStringLiteral("--http-api-password=hunter2")});
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(anyEndsWith(loggedArguments(), QStringLiteral("webgui --http-api-password=***")))
        << loggedArguments().join(QLatin1Char('\n')).toStdString();
    shutDown(first);
    EXPECT_FALSE(m_World.output(first).contains(QLatin1String("hunter2")));
    EXPECT_FALSE(CKeldarineWorld::logText(m_World.dataFile(QStringLiteral("logs"))).contains(QLatin1String("hunter2")));
}

TEST_F(KeldarineProcessTest, anUnsignedDistributorFileStopsTheBootBeforeAnythingIsCreated)
{
    ASSERT_TRUE(m_World.useOwnProgramFolder("[Settings]\r\ncode=TEST\r\n"));
    const QString dataPath = m_World.homeFile(QStringLiteral("data"));
    ASSERT_TRUE(m_World.writeUserSettings({{QStringLiteral("data-path"), dataPath + QLatin1Char('/')}}));
    QProcess* first = startFirstInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(m_World.waitForText(first, QStringLiteral("Could not verify DISTRIBUTOR file signature")));
    EXPECT_FALSE(QFileInfo::exists(dataPath));
    // Web-GUI mode keeps running after the alert until asked to quit.
    EXPECT_EQ(first->state(), QProcess::Running);
    shutDown(first);
}

TEST_F(KeldarineProcessTest, aDistributorFileNotSignedByTheProgramsKeyIsRefused)
{
    QByteArray tampered = CTestSigning::signedText(kDistributorData);
    tampered[0] = 'C';
    // The project's own file, signed with the maker's key, is foreign to the
    // program built with the test key.
    QFile project(QFileInfo(QStringLiteral(KL_BUILT_KELDARINE_EXE)).absolutePath() + QStringLiteral("/DISTRIBUTOR"));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    const QByteArray otherKey = project.readAll();

    for (const QByteArray& distributor : {tampered, otherKey}) {
        CKeldarineWorld world;
        ASSERT_TRUE(world.isValid());
        ASSERT_TRUE(world.useOwnProgramFolder(distributor));
        QProcess* first = world.start({QStringLiteral("webgui")});
        ASSERT_TRUE(world.waitForText(first, QStringLiteral("Could not verify DISTRIBUTOR file signature")))
            << world.output(first).toStdString();
        EXPECT_FALSE(QFileInfo::exists(world.dataFile(QStringLiteral("keldarine.sqlite"))));
        int exitCode = -1;
        ASSERT_TRUE(world.run({QStringLiteral("shutdown")}, exitCode));
        EXPECT_EQ(exitCode, 0);
        ASSERT_TRUE(world.waitForEnd(first));
        EXPECT_EQ(first->exitCode(), 0) << world.output(first).toStdString();
    }
}

// The program as built, on the distributor file the build puts beside it,
// on a machine without a display.
// Started as scripts/run.sh starts it, by a path that is not the
// executable's own: the console shows no raw record, no complaint of Qt's
// and no program path taken for a setting.
TEST_F(KeldarineProcessTest, webGuiModeBootsHeadlessAndStopsOnRequest)
{
    m_World.useBuiltProgramByADetour();
    m_World.leavePlatformToProgram();
    const auto logs = [this]() { return CKeldarineWorld::logText(m_World.dataFile(QStringLiteral("logs"))); };
    // Ports of its own: a program of another test may hold the default ones.
    QProcess* first = startFirstInstance(
        {QStringLiteral("webgui"),
         QStringLiteral("--http-api-port=127.0.0.1:%1").arg(CLoopbackResponder::freePortPair())});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(m_World.waitUntil([&]() { return logs().contains(QLatin1String("Complete...")); }))
        << m_World.output(first).toStdString() << logs().toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_World.dataFile(QStringLiteral(".lock"))));
    EXPECT_TRUE(QFileInfo::exists(m_World.dataFile(QStringLiteral("keldarine.sqlite"))));
    EXPECT_FALSE(QDir(m_World.dataFile(QStringLiteral("logs"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(first->state(), QProcess::Running);

    shutDown(first);
    EXPECT_FALSE(QFileInfo::exists(m_World.dataFile(QStringLiteral(".lock"))));
    EXPECT_TRUE(logs().contains(QLatin1String("received message:")));

    const QString console = m_World.output(first);
    for (const char* unwanted : {"Unknown command line argument", "applicationDirPath", "<@["}) {
        EXPECT_FALSE(console.contains(QLatin1String(unwanted))) << unwanted << '\n' << console.toStdString();
        EXPECT_FALSE(logs().contains(QLatin1String(unwanted))) << unwanted;
    }
    // A start that went well writes no record on the console, only where
    // the page is: the start's own notes are in the log.
    const QStringList lines =
        console.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d ")));
    EXPECT_TRUE(lines.isEmpty()) << console.toStdString();
    EXPECT_TRUE(console.startsWith(QLatin1String("Keldarine is ready: open "))) << console.toStdString();
    for (const char* note : {"main()", "arguments:", "calling app.exec() after"})
        EXPECT_TRUE(logs().contains(QLatin1String(note))) << note;
}

// A second start of the same user, from another home too, reaches the
// running instance through the user's runtime folder: its console names the
// process, its data folder and what it was handed, in one line.
TEST_F(KeldarineBootTest, aSecondStartSaysWhichInstanceRunsAndWhatItHanded)
{
    QProcess* first = startFirstInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(m_World.waitUntil([&] { return instanceNote().contains(QLatin1String("data folder")); }))
        << instanceNote().toStdString();
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    m_World.setEnvironmentValue(QStringLiteral("HOME"), otherHome.path());
    int exitCode = -1;
    QString output;
    ASSERT_TRUE(m_World.run({QStringLiteral("showSettings")}, exitCode, &output));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(output.trimmed(), QStringLiteral("Keldarine is already running (process %1, data folder %2): handed it "
                                               "SHOW_SETTINGS.")
                                    .arg(first->processId())
                                    .arg(m_World.dataDir()));
    shutDown(first);
}

TEST_F(KeldarineBootTest, nobodyLoggingInWithinTheIdleTimeoutEndsTheProgram)
{
    QElapsedTimer clock;
    clock.start();
    // Ports of its own: a program of another test may hold the default ones.
    QProcess* first = m_World.start(
        {QStringLiteral("webgui"), QStringLiteral("autostart"), QStringLiteral("--idle-shutdown-timeout=2"),
         QStringLiteral("--http-api-port=127.0.0.1:%1").arg(CLoopbackResponder::freePortPair())});
    ASSERT_TRUE(m_World.waitForEnd(first)) << m_World.output(first).toStdString();
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0) << m_World.output(first).toStdString();
    // With autostart no browser is opened and the start still completes.
    EXPECT_TRUE(logs().contains(QLatin1String("Complete...")));
    EXPECT_EQ(logs().count(QStringLiteral("Shutting down keldarine, idle timeout expired before login.")), 1);
    EXPECT_FALSE(QFileInfo::exists(m_World.dataFile(QStringLiteral(".lock"))));
}

TEST_F(KeldarineBootTest, aDataFolderHeldByAnotherProcessStopsTheBoot)
{
    ASSERT_TRUE(QDir().mkpath(m_World.dataDir()));
    const QString lockFile = m_World.dataFile(QStringLiteral(".lock"));
    QProcess holder;
    // The helper of the start-up object's tests holds the lock.
    startTestHelper(holder, QStringLiteral("holdDataDirLock"), {lockFile});
    ASSERT_TRUE(holder.waitForStarted());
    QSignalSpy ready(&holder, &QProcess::readyReadStandardOutput);
    ASSERT_TRUE(ready.wait(30000));
    ASSERT_TRUE(holder.readAllStandardOutput().startsWith("locked"));

    QProcess* first = startFirstInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(m_World.waitForText(first, QStringLiteral("Data dir is locked. Exit.")));
    EXPECT_FALSE(QFileInfo::exists(m_World.dataFile(QStringLiteral("keldarine.sqlite"))));
    shutDown(first);
    // The holder's lock file stays: this process never held it.
    EXPECT_TRUE(QFileInfo::exists(lockFile));

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);
}
