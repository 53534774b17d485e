// Stand-ins for the desktop's programs, first on PATH while the recorder
// lives: one script (tests/support/display/launcher-recorder.py) installed
// under the names of the launchers, file managers, mailers and gvfs tools a
// desktop might start. None starts what it stands for; each call is written
// down and read back here, its arguments as a list (one argument is told from
// several), with the working folder and the LD_LIBRARY_PATH and LD_PRELOAD the
// child saw.
//
//   CLauncherRecorder recorder;
//   ASSERT_TRUE(recorder.isValid());
//   QDesktopServices::openUrl(url);
//   const QList<CLauncherCall> calls = recorder.waitForCalls(1);
//   EXPECT_EQ(calls.value(0).arguments, QStringList{url.toString()});
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct CLauncherCall
{
    QString tool;
    QStringList arguments;
    QString workingDirectory;
    // A null string when the variable was not set at all.
    QString ldLibraryPath;
    QString ldPreload;
};

class CLauncherRecorder
{
public:
    CLauncherRecorder();
    ~CLauncherRecorder();
    CLauncherRecorder(const CLauncherRecorder&) = delete;
    CLauncherRecorder& operator=(const CLauncherRecorder&) = delete;

    bool isValid() const { return m_Valid; }
    QString folder() const { return m_Dir.path(); }
    // The full path of a stand-in.
    QString toolPath(const QString& tool) const;
    static QStringList toolNames();

    // The calls so far, oldest first, of one tool or of all.
    QList<CLauncherCall> calls(const QString& tool = QString()) const;
    // Launchers often run detached: waits, serving the event loop, until
    // count calls (of that tool) were written down; returns what there is.
    QList<CLauncherCall> waitForCalls(int count, const QString& tool = QString(), int timeoutMs = 10000) const;

    // How a stand-in answers from now on.
    bool setOutput(const QString& tool, const QByteArray& output);
    bool setExitCode(const QString& tool, int code);
    bool setHanging(const QString& tool, bool hanging);
    // Takes a stand-in away: the desktop lacks that program.
    bool remove(const QString& tool);

private:
    bool writeBeside(const QString& name, const QByteArray& bytes);

    QTemporaryDir m_Dir;
    QByteArray m_OldPath;
    bool m_Valid = false;
};
