#include "api/CWebGuiZip.h"

#include "platform/http/CHttpServerResponse.h"

#include <QFile>

CWebGuiZip::CWebGuiZip(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CHttpResponse(request, response, api)
{
    const QString name = QStringLiteral("webgui.tar.gz");
    QFile file(QStringLiteral(":/zip/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        generateReply(403, "Unable to load " + name.toUtf8());
        return;
    }
    const QByteArray bytes = file.readAll();
    setContentTypeByFileName(name);
    setContentLength(bytes);
    addHeader(QByteArrayLiteral("Content-Disposition"),
              QStringLiteral("attachment; filename=\"%1\"").arg(name).toUtf8());
    setNoSniff();
    if (m_Response) {
        m_Response->setStatusCode(200);
        m_Response->write(bytes);
    }
}
