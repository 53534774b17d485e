// The stand-ins for the desktop's programs: what Qt starts for a URL under a
// desktop-less session reaches them, argument by argument, with the
// environment the child saw; and they answer as a test sets them up.
#include "support/CLauncherRecorder.h"
#include "support/QtPrinters.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Sets a variable for the test's length.
class CScopedVariable
{
public:
    CScopedVariable(const char* name, const QByteArray& value)
        : m_Name(name)
        , m_Old(qgetenv(name))
        , m_WasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~CScopedVariable()
    {
        if (m_WasSet)
            qputenv(m_Name, m_Old);
        else
            qunsetenv(m_Name);
    }

private:
    const char* m_Name;
    QByteArray m_Old;
    bool m_WasSet;
};

TEST(LauncherRecorder, urlsQtOpensReachXdgOpenAsOneArgumentWithTheChildsEnvironment)
{
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString odd = files.filePath(QStringLiteral("a;b & $(touch pwned) 'q\".txt"));
    QFile(odd).open(QIODevice::WriteOnly);
    {
        const CScopedVariable libraryPath("LD_LIBRARY_PATH", "/x");
        ASSERT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:?subject=a%20b"))));
        const QList<CLauncherCall> calls = recorder.waitForCalls(1);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().tool, QStringLiteral("xdg-open"));
        EXPECT_EQ(calls.first().arguments, QStringList{QStringLiteral("mailto:?subject=a%20b")});
        EXPECT_EQ(calls.first().ldLibraryPath, QStringLiteral("/x"));
        EXPECT_TRUE(calls.first().ldPreload.isNull());
    }
    const QUrl fileUrl = QUrl::fromLocalFile(odd);
    ASSERT_TRUE(QDesktopServices::openUrl(fileUrl));
    const QList<CLauncherCall> calls = recorder.waitForCalls(2);
    ASSERT_EQ(calls.size(), 2);
    ASSERT_EQ(calls.last().arguments.size(), 1) << calls.last().arguments.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QUrl(calls.last().arguments.first()).toLocalFile(), odd);
    EXPECT_TRUE(calls.last().ldLibraryPath.isNull());
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    EXPECT_FALSE(QFile::exists(files.filePath(QStringLiteral("pwned"))));
}

TEST(LauncherRecorder, standInsAnswerAsTheTestSetThemUp)
{
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    ASSERT_TRUE(recorder.setOutput(QStringLiteral("gvfs-info"), "metadata::custom-icon: file:///x.png\n"));
    ASSERT_TRUE(recorder.setExitCode(QStringLiteral("kfmclient"), 3));
    ASSERT_TRUE(recorder.setHanging(QStringLiteral("nautilus"), true));
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const struct
    {
        const char* tool;
        QStringList arguments;
        bool finishes;
        int exitCode;
        QByteArray output;
    } cases[] = {
        {"gvfs-info", {QStringLiteral("-a"), QStringLiteral("metadata::custom-icon"), QStringLiteral("/a b")}, true, 0,
         "metadata::custom-icon: file:///x.png\n"},
        {"kfmclient", {QStringLiteral("exec"), QString()}, true, 3, ""},
        {"thunderbird", {}, true, 0, ""},
        {"nautilus", {QStringLiteral("/home")}, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        QProcess process;
        process.setWorkingDirectory(work.path());
        // Found on PATH, as the program finds them.
        process.start(QLatin1String(c.tool), c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        EXPECT_EQ(process.waitForFinished(c.finishes ? 30000 : 1500), c.finishes);
        if (!c.finishes) {
            process.kill();
            process.waitForFinished(5000);
        } else {
            EXPECT_EQ(process.exitCode(), c.exitCode);
            EXPECT_EQ(process.readAllStandardOutput(), c.output);
        }
        const QList<CLauncherCall> calls = recorder.waitForCalls(1, QLatin1String(c.tool));
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().arguments, c.arguments);
        EXPECT_EQ(QDir(calls.first().workingDirectory).canonicalPath(), QDir(work.path()).canonicalPath());
    }
    // A desktop without that program.
    ASSERT_TRUE(recorder.remove(QStringLiteral("gnome-open")));
    EXPECT_FALSE(QFile::exists(recorder.toolPath(QStringLiteral("gnome-open"))));
    EXPECT_EQ(recorder.calls().size(), 4);
}

} // namespace
