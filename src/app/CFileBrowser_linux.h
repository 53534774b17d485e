// The Linux side of handing URLs to the desktop: which desktop runs, which
// launcher program it offers ("xdg-open"; "kfmclient exec" on KDE and
// "gnome-open" on GNOME when that is missing), and starting it.
//
// The launcher is started as a program with an argument vector, the URL one
// argument, never through a shell: file names in a Space come from other
// members and may hold shell metacharacters that URL encoding leaves alone.
// It gets the program's environment without LD_LIBRARY_PATH and LD_PRELOAD,
// which our own start may have set for us and which would break the
// desktop's programs. Our environment is never changed for that: threads
// read it at any time, and the JSON API opens files off the main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// The desktop's name from the session's environment ("KDE", "GNOME",
// "XFCE", a session file's "DesktopNames", or "UNKNOWN"), computed anew.
QByteArray detectDesktopEnvironment();
// detectDesktopEnvironment() of the first call, kept for the process.
QByteArray getDesktopEnvironment();
// The launcher for a desktop on the executable path: the program's full
// path and its fixed arguments, to which the URL is appended; empty when
// the desktop offers none.
QStringList getFileOpener(const QByteArray& desktop);

enum class EDesktopLaunch
{
    Started,
    NoLauncher,
    Failed
};

// Starts the launcher for the URL in the background, from any thread. The
// launcher found is kept for later openings (detected under a lock); one
// that no longer starts is forgotten and searched again. `commandLine`
// receives what was started, for messages.
EDesktopLaunch launchDesktopUrl(const QUrl& url, QString* commandLine = nullptr);

// launchDesktopUrl() with the warnings of a failed opening in the log.
bool openDocument(const QUrl& url);
