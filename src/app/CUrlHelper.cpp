#include "app/CUrlHelper.h"

#include "app/CFileBrowser_linux.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"

#include <QStandardPaths>

CUrlHelper::CUrlHelper(QObject* parent)
    : QObject(parent)
{
    const bool connect_result = connect(this, &CUrlHelper::incomingUrlReceived, CSwitchBoard::instance(),
                                        &CSwitchBoard::incomingUrlReceived, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

bool CUrlHelper::openUrl(QUrl url)
{
    // The launcher is started with an environment of its own instead of
    // unsetting the variables around the start: other threads read the
    // environment at any time, and setenv is not safe beside them.
    QString commandLine;
    switch (launchDesktopUrl(url, &commandLine)) {
    case EDesktopLaunch::Started:
        return true;
    case EDesktopLaunch::NoLauncher:
        KL_LOG << "no desktop launcher to open a URL of scheme" << url.scheme();
        return false;
    case EDesktopLaunch::Failed:
        break;
    }
    KL_LOG << "the desktop launcher did not start for a URL of scheme" << url.scheme();
    return false;
}

bool CUrlHelper::hasDesktopSession()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString CUrlHelper::toFullyEncodedString(QUrl url)
{
    return url.toString(QUrl::FullyEncoded);
}

QString CUrlHelper::localFileUrlToString(QUrl url)
{
    if (url.isEmpty() || !url.isLocalFile()) {
        klPrintAssert("!url.isEmpty() && url.isLocalFile()", __FILE__, __LINE__);
        return QString();
    }
    return url.toLocalFile();
}

QString CUrlHelper::localFileUrlToGuiString(QUrl url)
{
    const QString path = localFileUrlToString(url);
    if (path.isEmpty())
        return QString();
    return CPath(path).absolutePathAndName(false, true);
}

QStringList CUrlHelper::localFileUrlsToString(QList<QUrl> urls)
{
    QStringList result;
    result.reserve(urls.size());
    for (const QUrl& url : urls)
        result << localFileUrlToString(url);
    return result;
}

QUrl CUrlHelper::localFileUrlFromString(QString str)
{
    if (str.isEmpty()) {
        klPrintAssert("!str.isEmpty()", __FILE__, __LINE__);
        return QUrl();
    }
    const QUrl res = QUrl::fromLocalFile(str);
    if (!res.isLocalFile()) {
        klPrintAssert("res.isLocalFile()", __FILE__, __LINE__);
        return QUrl();
    }
    return res;
}

QUrl CUrlHelper::getDocumentsFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    if (locations.count() <= 0) {
        klPrintAssert("locations.count() > 0", __FILE__, __LINE__);
        return QUrl();
    }
    return QUrl::fromLocalFile(locations.first());
}

void CUrlHelper::handleUrl(QUrl url)
{
    emit incomingUrlReceived(url);
}
