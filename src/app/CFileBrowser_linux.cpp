#include "app/CFileBrowser_linux.h"

#include "kernel/CGlobal.h"
#include "system/CProcessRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace {

// Guards the launcher: the main thread and the JSON API's threads open files
// at the same time, and both may find it empty. A std::mutex, which the
// thread sanitizer sees.
std::mutex s_DesktopLauncherMutex;
QStringList s_DesktopLauncher;

QByteArray desktopNameOfSessionFile(const QByteArray& session)
{
    // DESKTOP_SESSION may name a session file: its "DesktopNames" is the
    // desktop, as written there.
    const QString fileName = QFile::decodeName(session + ".desktop");
    if (!QFileInfo(fileName).isFile())
        return QByteArray();
    QSettings sessionFile(fileName, QSettings::IniFormat);
    sessionFile.beginGroup(QStringLiteral("Desktop Entry"));
    return sessionFile.value(QStringLiteral("DesktopNames")).toString().toLocal8Bit();
}

QProcessEnvironment desktopLaunchEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A variable set but empty harms nobody and stays as it is.
    for (const QString& name : {QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral("LD_PRELOAD")}) {
        if (!environment.value(name).isEmpty())
            environment.remove(name);
    }
    return environment;
}

// The kept launcher, searched when there is none yet or when `stale` (one
// that did not start) is still the kept one.
QStringList desktopLauncher(const QStringList& stale = QStringList())
{
    std::lock_guard<std::mutex> lock(s_DesktopLauncherMutex);
    if (!stale.isEmpty() && s_DesktopLauncher == stale)
        s_DesktopLauncher.clear();
    if (s_DesktopLauncher.isEmpty())
        s_DesktopLauncher = getFileOpener(getDesktopEnvironment());
    return s_DesktopLauncher;
}

bool startDesktopLauncher(const QStringList& launcher, const QUrl& url, QString* commandLine)
{
    QStringList arguments = launcher.mid(1);
    arguments << QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
    if (commandLine)
        *commandLine = launcher.first() + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    return CProcessRunner::spawnDetached(launcher.first(), arguments, desktopLaunchEnvironment().toStringList());
}

} // namespace

QByteArray detectDesktopEnvironment()
{
    const QByteArray current = qgetenv("XDG_CURRENT_DESKTOP");
    if (!current.isEmpty())
        return current.toUpper();
    if (!qgetenv("KDE_FULL_SESSION").isEmpty())
        return QByteArrayLiteral("KDE");
    if (!qgetenv("GNOME_DESKTOP_SESSION_ID").isEmpty())
        return QByteArrayLiteral("GNOME");
    QByteArray session = qgetenv("DESKTOP_SESSION");
    const int slash = session.lastIndexOf('/');
    if (slash >= 0) {
        const QByteArray named = desktopNameOfSessionFile(session);
        if (!named.isEmpty())
            return named;
        session = session.mid(slash + 1);
    }
    if (session == "gnome")
        return QByteArrayLiteral("GNOME");
    if (session == "xfce")
        return QByteArrayLiteral("XFCE");
    if (session == "kde")
        return QByteArrayLiteral("KDE");
    return QByteArrayLiteral("UNKNOWN");
}

QByteArray getDesktopEnvironment()
{
    static std::once_flag s_DesktopNameOnce;
    static QByteArray s_DesktopName;
    std::call_once(s_DesktopNameOnce, []() { s_DesktopName = detectDesktopEnvironment(); });
    return s_DesktopName;
}

QStringList getFileOpener(const QByteArray& desktop)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!program.isEmpty())
        return {program};
    if (desktop == "KDE") {
        program = QStandardPaths::findExecutable(QStringLiteral("kfmclient"));
        if (!program.isEmpty())
            return {program, QStringLiteral("exec")};
    }
    if (desktop == "GNOME") {
        program = QStandardPaths::findExecutable(QStringLiteral("gnome-open"));
        if (!program.isEmpty())
            return {program};
    }
    return {};
}

EDesktopLaunch launchDesktopUrl(const QUrl& url, QString* commandLine)
{
    QStringList launcher = desktopLauncher();
    if (launcher.isEmpty())
        return EDesktopLaunch::NoLauncher;
    if (startDesktopLauncher(launcher, url, commandLine))
        return EDesktopLaunch::Started;
    // The launcher kept may have been removed since: search once more.
    const QStringList again = desktopLauncher(launcher);
    if (again.isEmpty() || again == launcher)
        return EDesktopLaunch::Failed;
    return startDesktopLauncher(again, url, commandLine) ? EDesktopLaunch::Started : EDesktopLaunch::Failed;
}

bool openDocument(const QUrl& url)
{
    QString commandLine;
    switch (launchDesktopUrl(url, &commandLine)) {
    case EDesktopLaunch::Started:
        return true;
    case EDesktopLaunch::NoLauncher:
        KL_WARNING << "Unable to detect a launcher for '" + url.toString() + "'";
        return false;
    case EDesktopLaunch::Failed:
        break;
    }
    KL_WARNING << "Launch failed (" + commandLine + ")";
    return false;
}
