// Hands local files and folders to the desktop: opens a file with its
// default application, or the file manager at a folder. Openings go first
// through CUrlHelper::openUrl and, for files, then to the platform's own
// opener (on Linux the desktop's launcher, CFileBrowser_linux.h).
//
// Objects are stateless and cheap: callers make one per request, on any
// thread (the JSON API opens files on the thread serving the request).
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
    ~CFileBrowser() override;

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
    // "UNKNOWN", from the session's environment as it is now.
    static QString desktopEnvironment();
    // The launcher program and its fixed arguments, before the URL; empty
    // when none is installed.
    static QStringList findLauncher(const QString& desktop);

public slots:
    void showInFileSystem(QString pathAndName);

private:
    bool open(const CPath& pathAndName, const QString& application, bool readOnly, bool useDefaultApplication);

    // The platform's part.
    void initialize();
    void finalize();
    bool nativeOpen(const CPath& pathAndName, const QString& application, bool useDefaultApplication);
    bool nativeShow(const CPath& pathAndName);
};
