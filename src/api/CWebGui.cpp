#include "api/CWebGui.h"

#include "kernel/KLLabel.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

const char* const kIndexPage = "webgui/dist/index.html";

} // namespace

CWebGui::CWebGui(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CHttpResponse(request, response, api)
{
    // Pages of the bundle may run scripts; nobody else may frame them, and
    // no file is read as anything but its declared type.
    setNoSniff();
    setContentSecurityPolicy(QByteArrayLiteral("frame-ancestors 'none'"));

    const QString path = request ? request->url().path(QUrl::FullyDecoded) : QString();
    bool served = false;
    if (!isSafeBundlePath(path))
        served = false;
    else if (path == QLatin1String("/favicon.ico"))
        served = qrc(QStringLiteral("images/icons/icns/favicon.ico")) ||
                 qrc(QStringLiteral("images/icons/icns/keldarine_app_icon.ico"));
    else if (path.startsWith(QLatin1String("/inbox-login/")) || path.startsWith(QLatin1String("/inbox-data/")))
        served = qrc(QStringLiteral("webgui/dist/noheader.html"));
    else if (path.isEmpty() || path == QLatin1String("/"))
        served = qrc(QString::fromLatin1(kIndexPage));
    else
        served = qrc(QStringLiteral("webgui/dist") + path);
    if (!served && !qrc(QString::fromLatin1(kIndexPage)))
        generateReply(404, path.toUtf8() + " Not found");
}

bool CWebGui::isSafeBundlePath(const QString& path)
{
    if (path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments)
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

bool CWebGui::qrc(const QString& path)
{
    const QString resource = QLatin1Char(':') + path;
    if (QFileInfo(resource).isDir())
        return false;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // The page's title and header name the program as its window does: the
    // bundle says "Keldarine", as the program's own texts do, and the build's
    // label stands in when it is served, as the translator does for them.
    if (path == QLatin1String(kIndexPage))
        bytes.replace("Keldarine", klLabel(KLT_ProductLabel).toHtmlEscaped().toUtf8());
    setContentTypeByFileName(QFileInfo(path).fileName());
    setContentLength(bytes);
    if (m_Response) {
        m_Response->setStatusCode(200);
        m_Response->write(bytes);
    }
    return true;
}
