#include "platform/singleapp/CSingleInstance.h"
#include "platform/singleapp/CSingleInstanceApplication.h"

#include "support/TestHelperProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// ---- Second processes -------------------------------------------------------

namespace {

template <class TApplication>
int sendAsProgram(int argc, char** argv)
{
    if (argc < 4)
        return 100;
    const QString identifier = QString::fromUtf8(argv[1]);
    const QString message = QString::fromUtf8(argv[2]);
    const int timeout = std::atoi(argv[3]);
    CSingleInstanceApplication<TApplication> app(identifier, argc, argv);
    if (!app.isRunning())
        return 3;
    return app.sendMessage(message, timeout) ? 0 : 1;
}

} // namespace

// Started like the program: sends argv[2] to the instance argv[1] when one
// runs, with the time-out argv[3]. Exit 0 delivered, 1 not delivered, 3 no
// other instance running.
KL_TEST_HELPER(singleInstanceSend)
{
    return sendAsProgram<QCoreApplication>(argc, argv);
}

// The same with a graphical application object, as the window mode has it.
KL_TEST_HELPER(singleInstanceSendGui)
{
    return sendAsProgram<QGuiApplication>(argc, argv);
}

// Becomes the instance argv[1], says "ready" and then never runs its event
// loop, so it answers nobody; ends when its standard input is closed.
KL_TEST_HELPER(singleInstanceHold)
{
    if (argc < 2)
        return 100;
    QCoreApplication app(argc, argv);
    CSingleInstance instance(QString::fromUtf8(argv[1]));
    if (instance.isRunning() || !instance.isListening())
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
    }
    return 0;
}

namespace {

constexpr int c_ProcessTimeoutMs = 60000;
// Time-out for deliveries that are meant to succeed: generous, since the
// sanitized helper process may start slowly on a busy machine.
constexpr int c_DeliveryTimeoutMs = 5000;

// Sets an environment variable for the life of the guard.
class CEnvironmentGuard
{
public:
    CEnvironmentGuard(const char* name, const QByteArray* value)
        : m_Name(name)
        , m_WasSet(qEnvironmentVariableIsSet(name))
        , m_Old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~CEnvironmentGuard()
    {
        if (m_WasSet)
            qputenv(m_Name, m_Old);
        else
            qunsetenv(m_Name);
    }

private:
    const char* m_Name;
    bool m_WasSet;
    QByteArray m_Old;
};

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

class CSingleInstanceTest : public ::testing::Test
{
protected:
    CSingleInstanceTest()
        : m_RuntimePath(QFile::encodeName(m_Runtime.path()))
        , m_RuntimeGuard("XDG_RUNTIME_DIR", &m_RuntimePath)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_Runtime.isValid());
        qRegisterMetaType<QProcess::ExitStatus>();
    }

    // Runs a second process that sends `message`; returns its exit code.
    int sendFromSecondProcess(const QString& message, const QString& identifier = QString(),
                              const QString& helper = QStringLiteral("singleInstanceSend"))
    {
        QProcess process;
        QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        startTestHelper(process, helper,
                        {identifier.isEmpty() ? m_Identifier : identifier, message,
                         QString::number(c_DeliveryTimeoutMs)});
        // The spy's wait runs the event loop, which is how this process's
        // instance answers the sender.
        if (!finished.wait(c_ProcessTimeoutMs))
            return -1;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            std::fprintf(stderr, "%s\n", process.readAllStandardError().constData());
        if (process.exitStatus() != QProcess::NormalExit)
            return -2;
        return process.exitCode();
    }

    // Starts a second process that holds the instance without answering.
    void startHolder(QProcess& holder)
    {
        QSignalSpy output(&holder, &QProcess::readyReadStandardOutput);
        startTestHelper(holder, "singleInstanceHold", {m_Identifier});
        while (!holder.canReadLine()) {
            ASSERT_TRUE(output.wait(c_ProcessTimeoutMs)) << holder.readAllStandardError().constData();
        }
        ASSERT_EQ(holder.readLine(), QByteArray("ready\n"));
    }

    static void finish(QProcess& process)
    {
        QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        process.closeWriteChannel();
        if (process.state() != QProcess::NotRunning) {
            ASSERT_TRUE(finished.wait(c_ProcessTimeoutMs));
        }
    }

    QTemporaryDir m_Runtime; // made with mode 0700
    QByteArray m_RuntimePath;
    CEnvironmentGuard m_RuntimeGuard;
    const QString m_Identifier = QStringLiteral("Keldarine Test");
};

} // namespace

TEST_F(CSingleInstanceTest, secondProcessDeliversEachMessageOnce)
{
    CSingleInstance first(m_Identifier);
    ASSERT_FALSE(first.isRunning());
    ASSERT_TRUE(first.isListening());
    QSignalSpy received(&first, &CSingleInstance::messageReceived);

    EXPECT_EQ(sendFromSecondProcess("SHOW_SETTINGS"), 0);
    EXPECT_EQ(sendFromSecondProcess(QString::fromUtf8("WAKE_UP ünïcode")), 0);

    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received.at(0).at(0).toString(), "SHOW_SETTINGS");
    EXPECT_EQ(received.at(1).at(0).toString(), QString::fromUtf8("WAKE_UP ünïcode"));
}

TEST_F(CSingleInstanceTest, graphicalApplicationSendsTheSameWay)
{
    CSingleInstance first(m_Identifier);
    QSignalSpy received(&first, &CSingleInstance::messageReceived);

    EXPECT_EQ(sendFromSecondProcess("SHOW_INVITATIONS", m_Identifier, "singleInstanceSendGui"), 0);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), "SHOW_INVITATIONS");
}

TEST_F(CSingleInstanceTest, anotherIdentifierIsAnotherInstance)
{
    CSingleInstance first(m_Identifier);
    QSignalSpy received(&first, &CSingleInstance::messageReceived);

    EXPECT_EQ(sendFromSecondProcess("SHOW_SETTINGS", "Other Program"), 3);
    EXPECT_EQ(received.count(), 0);
}

TEST_F(CSingleInstanceTest, withoutOtherInstanceThisProcessIsTheInstance)
{
    CSingleInstance only(m_Identifier);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(only.isRunning());
    // Nobody listens, so the send fails at once instead of using its time-out.
    EXPECT_FALSE(only.sendMessage("SHUT_DOWN", 60000));
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST_F(CSingleInstanceTest, sendGivesUpAfterItsTimeOutWhenTheInstanceDoesNotAnswer)
{
    QProcess holder;
    ASSERT_NO_FATAL_FAILURE(startHolder(holder));

    CSingleInstance second(m_Identifier);
    EXPECT_TRUE(second.isRunning());
    EXPECT_FALSE(second.isListening());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(second.sendMessage("WAKE_UP", 500));
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_LT(clock.elapsed(), 30000);

    finish(holder);
    EXPECT_EQ(holder.exitCode(), 0);
}

TEST_F(CSingleInstanceTest, socketOfACrashedInstanceIsTakenOver)
{
    QProcess holder;
    ASSERT_NO_FATAL_FAILURE(startHolder(holder));
    CSingleInstance next(m_Identifier);
    ASSERT_TRUE(next.isRunning());

    QSignalSpy finished(&holder, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    holder.kill();
    ASSERT_TRUE(finished.wait(c_ProcessTimeoutMs));
    ASSERT_TRUE(QFile::exists(next.socketPath())) << "the crashed instance left its socket";

    EXPECT_FALSE(next.isRunning());
    ASSERT_TRUE(next.isListening());
    QSignalSpy received(&next, &CSingleInstance::messageReceived);
    EXPECT_EQ(sendFromSecondProcess("SHOW_ACTIVITIES"), 0);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), "SHOW_ACTIVITIES");
}

// The holder describes itself for later processes; a note left by a holder
// that is gone is not taken for the next holder's.
TEST_F(CSingleInstanceTest, laterProcessesReadTheHoldersNoteAndANewHolderStartsWithoutOne)
{
    const QString note = QStringLiteral("process 1234, data folder /home/ann/.moravelle");
    {
        CSingleInstance holder(m_Identifier);
        ASSERT_FALSE(holder.isRunning());
        ASSERT_TRUE(holder.setHolderNote(note));
        CSingleInstance later(m_Identifier);
        ASSERT_TRUE(later.isRunning());
        EXPECT_EQ(later.holderNote(), note);
        EXPECT_FALSE(later.setHolderNote(QStringLiteral("not mine")));
        // A shorter note replaces the longer one whole.
        ASSERT_TRUE(holder.setHolderNote(QStringLiteral("process 1234")));
        EXPECT_EQ(later.holderNote(), QStringLiteral("process 1234"));
        EXPECT_TRUE(later.isRunning());
    }
    CSingleInstance next(m_Identifier);
    EXPECT_FALSE(next.isRunning());
    EXPECT_TRUE(next.holderNote().isEmpty());
}

TEST_F(CSingleInstanceTest, malformedSenderIsDroppedAndOthersStillServed)
{
    CSingleInstance first(m_Identifier);
    QSignalSpy received(&first, &CSingleInstance::messageReceived);

    QLocalSocket rogue;
    QSignalSpy connected(&rogue, &QLocalSocket::connected);
    QSignalSpy disconnected(&rogue, &QLocalSocket::disconnected);
    rogue.connectToServer(first.socketPath());
    if (rogue.state() != QLocalSocket::ConnectedState) {
        ASSERT_TRUE(connected.wait(c_ProcessTimeoutMs));
    }
    rogue.write(QByteArray(4, '\xff')); // claims a 4 GiB message
    ASSERT_TRUE(disconnected.wait(c_ProcessTimeoutMs));
    EXPECT_EQ(received.count(), 0);

    EXPECT_EQ(sendFromSecondProcess("WAKE_UP"), 0);
    EXPECT_EQ(received.count(), 1);
}

TEST_F(CSingleInstanceTest, socketIsAccessibleToItsOwnerOnly)
{
    CSingleInstance first(m_Identifier);
    ASSERT_TRUE(first.isListening());
    ASSERT_TRUE(first.socketPath().startsWith(m_Runtime.path() + "/"));

    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_EQ(modeOf(m_Runtime.path()) & 077, 0u);
    EXPECT_EQ(modeOf(first.lockPath()) & 0777, 0600u);

    if (::geteuid() != 0)
        return; // only root can act as another user here
    // Another user tries to connect: the kernel must refuse it.
    const QByteArray path = QFile::encodeName(first.socketPath());
    ASSERT_LT(size_t(path.size()), sizeof(sockaddr_un::sun_path));
    const uid_t nobody = 65534;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls between fork and _exit.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        for (int i = 0; i < path.size(); ++i)
            address.sun_path[i] = path.at(i);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            ::_exit(11);
        ::_exit(errno == EACCES ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become another user, 11: connected, 12: other error";
}

TEST(CSingleInstanceRuntimeDirectory, usesOnlyAPrivateFolderOfThisUser)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray tempPath = QFile::encodeName(temp.path());
    CEnvironmentGuard tmpdir("TMPDIR", &tempPath);
    const QString own = temp.path() + QStringLiteral("/kl-runtime-%1").arg(::geteuid());

    QTemporaryDir privateRuntime; // 0700
    const QByteArray privatePath = QFile::encodeName(privateRuntime.path());
    {
        CEnvironmentGuard xdg("XDG_RUNTIME_DIR", &privatePath);
        EXPECT_EQ(CSingleInstance::runtimeDirectory(), privateRuntime.path());
    }
    ASSERT_EQ(::chmod(privatePath.constData(), 0755), 0);
    {
        CEnvironmentGuard xdg("XDG_RUNTIME_DIR", &privatePath);
        EXPECT_EQ(CSingleInstance::runtimeDirectory(), own) << "a folder others can read is not used";
        EXPECT_EQ(modeOf(own) & 0777, 0700u);
    }
    {
        CEnvironmentGuard xdg("XDG_RUNTIME_DIR", nullptr);
        ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0755), 0);
        EXPECT_EQ(CSingleInstance::runtimeDirectory(), own);
        EXPECT_EQ(modeOf(own) & 0777, 0700u) << "our own folder is tightened";

        // A link planted under our folder's name is refused.
        ASSERT_TRUE(QDir(own).removeRecursively());
        ASSERT_TRUE(QFile::link(privateRuntime.path(), own));
        EXPECT_TRUE(CSingleInstance::runtimeDirectory().isEmpty());
        CSingleInstance without("Keldarine Test");
        EXPECT_FALSE(without.isRunning());
        EXPECT_FALSE(without.isListening());
        EXPECT_FALSE(without.sendMessage("WAKE_UP", 100));
    }
}
