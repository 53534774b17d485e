#include "app/CFileBrowser.h"

#include "app/CFileBrowser_linux.h"
#include "app/CUrlHelper.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"

#include <QFile>

CFileBrowser::CFileBrowser(QObject* parent)
    : QObject(parent)
{
    initialize();
}

CFileBrowser::~CFileBrowser()
{
    finalize();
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
    const CFileInfo info(pathAndName, false);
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

QString CFileBrowser::desktopEnvironment()
{
    return QString::fromLocal8Bit(detectDesktopEnvironment());
}

QStringList CFileBrowser::findLauncher(const QString& desktop)
{
    return getFileOpener(desktop.toLocal8Bit());
}

bool CFileBrowser::open(const CPath& pathAndName, const QString& application, bool readOnly,
                        bool useDefaultApplication)
{
    if (pathAndName.isEmpty()) {
        klPrintAssert("!pathAndName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QString absolute = pathAndName.absolutePathAndName();
    const CFileInfo info(pathAndName, false);
    if (!info.exists()) {
        KL_CRITICAL << pathAndName << "does not exist";
        return false;
    }
    const bool isFolder = info.isDir();
    if (readOnly && !isFolder) {
        const QFile::Permissions writable =
            QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
        if (!QFile::setPermissions(absolute, QFile::permissions(absolute) & ~writable))
            KL_CRITICAL << "failed to set file readonly:" << pathAndName;
    }
    if (isFolder || (application.isEmpty() && useDefaultApplication)) {
        if (CUrlHelper::openUrl(QUrl::fromLocalFile(absolute)))
            return true;
    }
    // Folders have no other way.
    if (isFolder)
        return false;
    return nativeOpen(pathAndName, application, useDefaultApplication);
}

// The Linux layer: nothing to set up, and revealing opens the folder.

void CFileBrowser::initialize() {}

void CFileBrowser::finalize() {}

bool CFileBrowser::nativeOpen(const CPath& pathAndName, const QString& application, bool useDefaultApplication)
{
    Q_UNUSED(application)
    Q_UNUSED(useDefaultApplication)
    if (pathAndName.isEmpty()) {
        klPrintAssert("!pathAndName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    return openDocument(QUrl::fromLocalFile(pathAndName.absolutePathAndName()));
}

bool CFileBrowser::nativeShow(const CPath& pathAndName)
{
    Q_UNUSED(pathAndName)
    return false;
}
