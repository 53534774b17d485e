#include "app/CAutoStart.h"

#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

CAutoStart::CAutoStart()
    : m_EntryName(QCoreApplication::translate("BitRock_translation", "Launch Keldarine", "finalPage.launchApp"))
{
}

QString CAutoStart::entryPath() const
{
    return QDir::homePath() + QStringLiteral("/.config/autostart/") + m_EntryName + QStringLiteral(".desktop");
}

bool CAutoStart::isActive() const
{
    return QFileInfo(entryPath()).isFile();
}

bool CAutoStart::add()
{
    CSettings* settings = CSettings::instance();
    if ((settings && settings->runsAsPortableApp()) || isActive())
        return true;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (program.isEmpty()) {
        // Without the program's path no entry could start it; the page shows
        // start at login as on and nothing is written.
        KL_CRITICAL << "unable to get applicationFilePath";
        return true;
    }
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        KL_CRITICAL << "could not create the folder of" << path;
        return false;
    }
    // Desktop entries name the program in double quotes so that a path with
    // blanks stays one word.
    const QString text = QStringLiteral("[Desktop Entry]\r\n"
                                        "Exec=\"%1\" \"autostart\"\r\n"
                                        "Name=%2\r\n"
                                        "Type=Application\r\n"
                                        "Version=1.0\r\n"
                                        "X-GNOME-Autostart-enabled=true\r\n")
                             .arg(program, m_EntryName);
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        KL_CRITICAL << "could not write" << path;
        return false;
    }
    return true;
}

bool CAutoStart::remove()
{
    if (!isActive())
        return true;
    const QString path = entryPath();
    if (!QFile::remove(path)) {
        KL_CRITICAL << "could not delete" << path;
        return false;
    }
    return true;
}
