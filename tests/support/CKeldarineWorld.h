// Runs the real program in a world of its own: a temporary home folder with
// its runtime folder inside, Qt's off-screen platform, and, when a test needs
// files beside the program (the distributor file), a program folder of its
// own holding a link to the built executable. Waits are on the processes'
// output, their ends and changes in the log folder, never on the clock.
//
// In desktop mode (useDesktop()) the program runs with a window instead, on
// the display of the test program's session (label "display"): no desktop
// variables, the launchers of a CLauncherRecorder the test holds first on
// PATH, a tray when asked. CDesktopActions then finds and works its windows.
#pragma once

#include "CTrayHost.h"

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class CKeldarineWorld
{
public:
    CKeldarineWorld();
    ~CKeldarineWorld();

    bool isValid() const { return m_Valid; }
    QString home() const { return m_Home.path(); }
    QString homeFile(const QString& relative) const { return m_Home.path() + QLatin1Char('/') + relative; }
    QString runtimeDir() const { return homeFile(QStringLiteral("run")); }
    // The default home and data folder, "~/.moravelle".
    QString dataDir() const { return homeFile(QStringLiteral(".moravelle")); }
    QString dataFile(const QString& relative) const { return dataDir() + QLatin1Char('/') + relative; }

    // Runs the program as the build made it, with the project's own signed
    // distributor file beside it, instead of the one built with the test key.
    void useBuiltProgram();
    // The same, started by a path with a detour in it, as scripts/run.sh
    // starts it ("<build>/scripts/../src/keldarine").
    void useBuiltProgramByADetour();
    // Gives the program a folder of its own, with `bytes` as its distributor
    // file (none when null).
    bool useOwnProgramFolder(const QByteArray& distributor);
    // Writes a file beside the program in its own folder (the installation
    // type "INSTALLTYPE", say); false without such a folder.
    bool writeProgramFile(const QString& name, const QByteArray& bytes) const;
    QString executable() const { return m_Executable; }

    // Leaves the choice of Qt's platform to the program, as on a machine
    // without a display.
    void leavePlatformToProgram() { m_LeavePlatform = true; }

    // Runs the program on this test program's display (DISPLAY of its
    // session) with the X platform, and with a tray host when asked;
    // false with the reason when there is no display or no tray.
    bool useDesktop(bool withTray, QString* error = nullptr);
    bool isDesktop() const { return m_Desktop; }

    // Writes values into the group "Settings" of the user's settings file.
    bool writeUserSettings(const QList<QPair<QString, QString>>& values) const;

    // A variable the program gets whatever the world's own choices are
    // (set last, so it can also give back one the world removes).
    void setEnvironmentValue(const QString& name, const QString& value) { m_ExtraEnvironment.insert(name, value); }

    QProcessEnvironment environment() const;
    // Every program of this world runs from now on in a UTS namespace of its
    // own with that host name, as on a machine of that name; false (nothing
    // changed) where the namespace cannot be made here (not root, no
    // unshare).
    bool setHostName(const QString& name);
    // Starts the program; its output is kept by the process object.
    QProcess* start(const QStringList& arguments);
    // Runs the program to its end; false when it does not end in time.
    bool run(const QStringList& arguments, int& exitCode, QString* output = nullptr, int timeoutMs = 60000);

    // Everything a process wrote so far (standard error and output).
    QString output(QProcess* process) const;
    // The log files of a log folder, concatenated.
    static QString logText(const QString& logFolder);

    // Waits until the condition holds, waking whenever a process writes or
    // ends or an entry in the watched folders changes.
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);
    // Waits until the text appears in a process's output or in the log files
    // below `logFolder` (the default data folder's "logs" when empty).
    bool waitForText(QProcess* process, const QString& text, int timeoutMs = 60000,
                     const QString& logFolder = QString());
    // Waits until the process has ended; false on time-out.
    bool waitForEnd(QProcess* process, int timeoutMs = 60000);
    // The stacks of every thread of a running process, as gdb prints them
    // (empty without gdb): what a program that does not end is waiting for.
    static QString threadStacks(QProcess* process);

private:
    QTemporaryDir m_Home;
    QScopedPointer<QTemporaryDir> m_Program;
    QString m_Executable;
    bool m_Valid = false;
    bool m_LeavePlatform = false;
    bool m_Desktop = false;
    CTrayHost m_Tray;
    std::vector<std::unique_ptr<QProcess>> m_Processes;
    mutable QHash<QProcess*, QString> m_Output;
    QHash<QString, QString> m_ExtraEnvironment;
    QString m_HostName;
};
