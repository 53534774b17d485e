// Hands local files and folders to the desktop: opens a file with its
// default application, or the file manager at a folder. Openings go through
// Qt's desktop services where the program has a graphical face, else to the
// desktop's launcher program ("xdg-open", or "kfmclient exec" on KDE and
// "gnome-open" on GNOME when that is missing) found on the executable path.
// The launcher gets the file's URL as one argument, never a shell line.
//
// Objects are stateless and cheap: callers make one per request.
#pragma once

#include "misc/CPath.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class CFileBrowser : public QObject
{
    Q_OBJECT

public:
    explicit CFileBrowser(QObject* parent = nullptr);

    // Opens the file (or folder) with the desktop's default application;
    // with readOnly a file loses its write permissions first. True when the
    // desktop took the request; a missing path is false and logged.
    bool openFile(const CPath& pathAndName, bool readOnly);
    // Opens the file with a chosen application. On Linux the choice is the
    // launcher's: the desktop's launcher gets the file whatever application
    // is named. Folders are opened as by openFile.
    bool openFileWithApplication(const CPath& pathAndName, const QString& application, bool readOnly);
    // Opens the file manager at the folder of a file, or at the folder
    // itself; a missing path is false and logged.
    bool revealInFileSystem(const CPath& pathAndName);

    // The desktop's name in upper case ("KDE", "GNOME", "XFCE") or
    // "UNKNOWN", from the session's environment.
    static QString desktopEnvironment();
    // The launcher program and its fixed arguments, before the URL; empty
    // when none is installed.
    static QStringList findLauncher(const QString& desktop);

public slots:
    void showInFileSystem(QString pathAndName);

private:
    bool open(const CPath& pathAndName, const QString& application, bool readOnly, bool useDefaultApplication);
    static bool openDocument(const QUrl& url);
};
