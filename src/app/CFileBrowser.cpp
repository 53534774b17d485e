#include "app/CFileBrowser.h"

#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "system/CProcessRunner.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

CFileBrowser::CFileBrowser(QObject* parent)
    : QObject(parent)
{
}

bool CFileBrowser::openFile(const CPath& pathAndName, bool readOnly)
{
    return open(pathAndName, QString(), readOnly, true);
}

bool CFileBrowser::openFileWithApplication(const CPath& pathAndName, const QString& application, bool readOnly)
{
    return open(pathAndName, application, readOnly, false);
}

bool CFileBrowser::revealInFileSystem(const CPath& pathAndName)
{
    if (pathAndName.isEmpty()) {
        klPrintAssert("!pathAndName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QFileInfo info(pathAndName.absolutePathAndName());
    if (!info.exists()) {
        KL_CRITICAL << pathAndName << "does not exist";
        return false;
    }
    return open(info.isDir() ? pathAndName : CPath(info.absolutePath()), QString(), false, true);
}

void CFileBrowser::showInFileSystem(QString pathAndName)
{
    revealInFileSystem(CPath(pathAndName));
}

bool CFileBrowser::open(const CPath& pathAndName, const QString& application, bool readOnly,
                        bool useDefaultApplication)
{
    if (pathAndName.isEmpty()) {
        klPrintAssert("!pathAndName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QString absolute = pathAndName.absolutePathAndName();
    const QFileInfo info(absolute);
    if (!info.exists()) {
        KL_CRITICAL << pathAndName << "does not exist";
        return false;
    }
    if (readOnly && !info.isDir()) {
        const QFile::Permissions writable =
            QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
        if (!QFile::setPermissions(absolute, QFile::permissions(absolute) & ~writable))
            KL_CRITICAL << "failed to set file readonly:" << pathAndName;
    }
    const QUrl url = QUrl::fromLocalFile(absolute);
    // Qt's desktop services need the graphical application; without it they
    // would only warn. A chosen application always goes to the launcher.
    if ((info.isDir() || (application.isEmpty() && useDefaultApplication)) &&
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QDesktopServices::openUrl(url))
        return true;
    return openDocument(url);
}

QString CFileBrowser::desktopEnvironment()
{
    const QByteArray current = qgetenv("XDG_CURRENT_DESKTOP");
    if (!current.isEmpty())
        return QString::fromLocal8Bit(current).toUpper();
    if (!qgetenv("KDE_FULL_SESSION").isEmpty())
        return QStringLiteral("KDE");
    if (!qgetenv("GNOME_DESKTOP_SESSION_ID").isEmpty())
        return QStringLiteral("GNOME");
    QString session = QString::fromLocal8Bit(qgetenv("DESKTOP_SESSION"));
    session = session.mid(session.lastIndexOf(QLatin1Char('/')) + 1);
    if (session == QLatin1String("gnome"))
        return QStringLiteral("GNOME");
    if (session == QLatin1String("xfce"))
        return QStringLiteral("XFCE");
    if (session == QLatin1String("kde"))
        return QStringLiteral("KDE");
    return QStringLiteral("UNKNOWN");
}

QStringList CFileBrowser::findLauncher(const QString& desktop)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!program.isEmpty())
        return {program};
    if (desktop == QLatin1String("KDE")) {
        program = QStandardPaths::findExecutable(QStringLiteral("kfmclient"));
        if (!program.isEmpty())
            return {program, QStringLiteral("exec")};
    }
    if (desktop == QLatin1String("GNOME")) {
        program = QStandardPaths::findExecutable(QStringLiteral("gnome-open"));
        if (!program.isEmpty())
            return {program};
    }
    return {};
}

bool CFileBrowser::openDocument(const QUrl& url)
{
    // Searched at every opening: a launcher installed (or removed) while the
    // program runs is seen at once.
    QStringList command = findLauncher(desktopEnvironment());
    if (command.isEmpty()) {
        KL_WARNING << "Unable to detect a launcher for '" + url.toString() + "'";
        return false;
    }
    const QString program = command.takeFirst();
    command.append(QString::fromLatin1(url.toEncoded()));
    if (CProcessRunner::startDetached(program, command))
        return true;
    KL_WARNING << "Launch failed (" + program + QLatin1Char(' ') + command.join(QLatin1Char(' ')) + ")";
    return false;
}
