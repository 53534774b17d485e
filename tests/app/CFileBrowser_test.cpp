// Opening files and folders on the desktop, with the desktop's programs
// replaced by recorders first on PATH: which launcher gets which URL, as one
// argument, and what happens without one. The desktop name and the launcher
// are kept for the whole process, so the cases of other desktops run in a
// helper process each.
#include "app/CFileBrowser.h"
#include "app/CFileBrowser_linux.h"

#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A name that a shell would split into commands.
const QString c_FileBrowserShellName = QStringLiteral("a;b&c$(touch x)'q\".txt");

bool fileBrowserWriteFile(const QString& path, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("content") == 7 && file.setPermissions(permissions);
}

QString fileBrowserUrlArgument(const QString& path)
{
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
}

// Runs `open` in a process of its own, with the desktop variables as given
// (all others of the session cleared); prints "opened=<0|1>" and the count
// of "Unable to detect" warnings, and with "threads" opens from eight
// threads at once.
KL_TEST_HELPER(fileBrowserOpenOnDesktop)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    for (const char* name : {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION"})
        qunsetenv(name);
    QString path;
    bool threads = false;
    for (const QString& argument : arguments) {
        const int equals = argument.indexOf(QLatin1Char('='));
        if (argument == QLatin1String("threads"))
            threads = true;
        else if (equals > 0)
            qputenv(argument.left(equals).toLatin1().constData(), argument.mid(equals + 1).toLocal8Bit());
        else
            path = argument;
    }
    CLogCapture log;
    std::atomic<int> opened{0};
    if (threads) {
        std::vector<std::thread> openers;
        for (int i = 0; i < 8; ++i)
            openers.emplace_back([&]() { opened += CFileBrowser().openFile(CPath(path), false) ? 1 : 0; });
        for (std::thread& opener : openers)
            opener.join();
    } else {
        opened = CFileBrowser().openFile(CPath(path), false) ? 1 : 0;
    }
    QTextStream(stdout) << "opened=" << opened.load() << " unable="
                        << log.count(QStringLiteral("Unable to detect a launcher for '")) << '\n';
    return 0;
}

QString fileBrowserRunOnDesktop(const QStringList& arguments)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("fileBrowserOpenOnDesktop"), arguments);
    if (!helper.waitForFinished(60000) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return QStringLiteral("helper failed: ") + QString::fromLocal8Bit(helper.readAllStandardError().right(2000));
    return QString::fromLatin1(helper.readAllStandardOutput()).trimmed();
}

class FileBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(m_Recorder.isValid());
        m_Folder = m_Dir.filePath(QStringLiteral("folder"));
        m_File = m_Folder + QStringLiteral("/file name.txt");
        ASSERT_TRUE(QDir().mkpath(m_Folder));
        ASSERT_TRUE(fileBrowserWriteFile(m_File, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                     QFile::ReadOther));
    }

    QTemporaryDir m_Dir;
    CLauncherRecorder m_Recorder;
    QString m_Folder;
    QString m_File;
};

TEST_F(FileBrowserTest, eachOpeningStartsTheLauncherOnceWithTheURLOfWhatItShows)
{
    struct Case
    {
        const char* name;
        std::function<bool(CFileBrowser&)> call;
        QString shown;
    };
    const QString file = m_File;
    const QString folder = m_Folder;
    const std::vector<Case> cases = {
        {"folder", [&](CFileBrowser& b) { return b.openFile(CPath(folder), true); }, folder},
        {"file", [&](CFileBrowser& b) { return b.openFile(CPath(file), false); }, file},
        {"with application", [&](CFileBrowser& b) { return b.openFileWithApplication(CPath(file), "gimp", false); },
         file},
        {"reveal file", [&](CFileBrowser& b) { return b.revealInFileSystem(CPath(file)); }, folder},
        {"reveal folder", [&](CFileBrowser& b) { return b.revealInFileSystem(CPath(folder)); }, folder},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFileBrowser browser;
        EXPECT_TRUE(c.call(browser));
        ++expected;
        const QList<CLauncherCall> calls = m_Recorder.waitForCalls(expected);
        ASSERT_EQ(calls.size(), expected);
        EXPECT_EQ(calls.last().tool, QStringLiteral("xdg-open"));
        EXPECT_EQ(calls.last().arguments, QStringList{fileBrowserUrlArgument(c.shown)});
    }
    // The read-only flag has no effect on a folder.
    EXPECT_TRUE(QFileInfo(m_Folder).isWritable());
}

TEST_F(FileBrowserTest, readOnlyOpeningTakesEveryWritePermissionAndKeepsTheOthers)
{
    ASSERT_TRUE(QFile::setPermissions(m_File, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                  QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther));
    EXPECT_TRUE(CFileBrowser().openFile(CPath(m_File), true));
    EXPECT_EQ(QFile::permissions(m_File) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(m_Recorder.waitForCalls(1).size(), 1);
}

TEST_F(FileBrowserTest, anEmptyOrMissingPathIsRefusedWithoutAnyLauncher)
{
    struct Case
    {
        const char* name;
        std::function<bool()> call;
        QString logged;
    };
    const CPath missing(m_Dir.filePath(QStringLiteral("gone.txt")));
    const std::vector<Case> cases = {
        {"open empty", [] { return CFileBrowser().openFile(CPath(), false); }, QString()},
        {"reveal empty", [] { return CFileBrowser().revealInFileSystem(CPath()); }, QString()},
        {"open missing", [&] { return CFileBrowser().openFile(missing, true); }, QStringLiteral("does not exist")},
        {"reveal missing", [&] { return CFileBrowser().revealInFileSystem(missing); },
         QStringLiteral("does not exist")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        EXPECT_FALSE(c.call());
        if (c.logged.isEmpty())
            EXPECT_EQ(log.assertions(QStringLiteral("!pathAndName.isEmpty()")), 1);
        else
            EXPECT_EQ(log.count(c.logged), 1);
    }
    EXPECT_TRUE(m_Recorder.calls().isEmpty());
}

TEST_F(FileBrowserTest, aNameWithShellMetacharactersReachesTheLauncherAsOneArgument)
{
    const QString path = m_Folder + QLatin1Char('/') + c_FileBrowserShellName;
    ASSERT_TRUE(fileBrowserWriteFile(path, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(CFileBrowser().openFileWithApplication(CPath(path), QStringLiteral("editor; rm -rf x"), false));
    const QList<CLauncherCall> calls = m_Recorder.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    ASSERT_EQ(calls.first().arguments.size(), 1);
    EXPECT_EQ(QUrl::fromEncoded(calls.first().arguments.first().toLatin1()).toLocalFile(), path);
    for (const QString& folder : {m_Folder, m_Dir.path(), calls.first().workingDirectory, QDir::currentPath()})
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/x"))) << folder.toStdString();
}

TEST_F(FileBrowserTest, aLauncherThatWentAwayIsSearchedAgain)
{
    EXPECT_TRUE(CFileBrowser().openFile(CPath(m_File), false));
    ASSERT_EQ(m_Recorder.waitForCalls(1).size(), 1);
    // Another recorder, first on PATH; the first one's programs vanish.
    ASSERT_TRUE(m_Recorder.remove(QStringLiteral("xdg-open")));
    CLauncherRecorder second;
    ASSERT_TRUE(second.isValid());
    EXPECT_TRUE(CFileBrowser().openFile(CPath(m_File), false));
    EXPECT_EQ(second.waitForCalls(1).size(), 1);
}

TEST_F(FileBrowserTest, theDesktopChoosesTheLauncherWhenXdgOpenIsMissing)
{
    ASSERT_TRUE(m_Recorder.remove(QStringLiteral("xdg-open")));
    const QString path = m_Folder + QLatin1Char('/') + c_FileBrowserShellName;
    ASSERT_TRUE(fileBrowserWriteFile(path, QFile::ReadOwner | QFile::WriteOwner));
    struct Case
    {
        QStringList desktop;
        QString output;
        QString tool;
        QStringList fixedArguments;
    };
    const Case cases[] = {
        {{QStringLiteral("XDG_CURRENT_DESKTOP=kde")}, QStringLiteral("opened=1 unable=0"), QStringLiteral("kfmclient"),
         {QStringLiteral("exec")}},
        {{QStringLiteral("GNOME_DESKTOP_SESSION_ID=this-is-deprecated")}, QStringLiteral("opened=1 unable=0"),
         QStringLiteral("gnome-open"), {}},
        {{QStringLiteral("DESKTOP_SESSION=xfce")}, QStringLiteral("opened=0 unable=1"), QString(), {}},
    };
    int callsSoFar = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop.join(QLatin1Char(' ')).toStdString());
        // Only the recorders: no launcher of the system may be found.
        const QString onlyRecorders = QStringLiteral("PATH=") + m_Recorder.folder();
        EXPECT_EQ(fileBrowserRunOnDesktop(c.desktop + QStringList{onlyRecorders, path}), c.output);
        if (c.tool.isEmpty()) {
            EXPECT_EQ(m_Recorder.calls().size(), callsSoFar);
            continue;
        }
        const QList<CLauncherCall> calls = m_Recorder.waitForCalls(++callsSoFar);
        ASSERT_EQ(calls.size(), callsSoFar);
        EXPECT_EQ(calls.last().tool, c.tool);
        EXPECT_EQ(calls.last().arguments, c.fixedArguments + QStringList{fileBrowserUrlArgument(path)});
    }
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("/x")));
}

TEST_F(FileBrowserTest, threadsOpeningAtOnceAllFindTheLauncher)
{
    EXPECT_EQ(fileBrowserRunOnDesktop({QStringLiteral("threads"), m_File}), QStringLiteral("opened=8 unable=0"));
    EXPECT_EQ(m_Recorder.waitForCalls(8).size(), 8);
}

TEST(FileBrowserDesktop, theDesktopNameComesFromTheSessionVariables)
{
    QTemporaryDir sessions;
    ASSERT_TRUE(sessions.isValid());
    const QString sessionFile = sessions.filePath(QStringLiteral("mate"));
    {
        QFile file(sessionFile + QStringLiteral(".desktop"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nName=MATE\nDesktopNames=Mate\n");
    }
    struct Case
    {
        const char* name;
        QByteArray value;
        QByteArray desktop;
    };
    const Case cases[] = {
        {"XDG_CURRENT_DESKTOP", "kde", "KDE"},
        {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME", "UBUNTU:GNOME"},
        {"KDE_FULL_SESSION", "true", "KDE"},
        {"GNOME_DESKTOP_SESSION_ID", "x", "GNOME"},
        {"DESKTOP_SESSION", "xfce", "XFCE"},
        {"DESKTOP_SESSION", QFile::encodeName(sessionFile), "Mate"},
        {"DESKTOP_SESSION", QFile::encodeName(sessions.filePath(QStringLiteral("gnome"))), "GNOME"},
        {"DESKTOP_SESSION", "lxde", "UNKNOWN"},
        {"DESKTOP_SESSION", "", "UNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (" " + c.value).toStdString());
        // Empty counts as not set for every variable asked.
        CScopedEnv current("XDG_CURRENT_DESKTOP", QByteArray());
        CScopedEnv kde("KDE_FULL_SESSION", QByteArray());
        CScopedEnv gnome("GNOME_DESKTOP_SESSION_ID", QByteArray());
        CScopedEnv session("DESKTOP_SESSION", QByteArray());
        qputenv(c.name, c.value);
        EXPECT_EQ(detectDesktopEnvironment(), c.desktop);
    }
}

} // namespace
