#include "api/CPreviewApi.h"

CPreviewApi::CPreviewApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CFilesApi(request, response, api)
{
    setNoSniff();
    setContentSecurityPolicy(QByteArrayLiteral(
        "sandbox; default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'"));
}

bool CPreviewApi::downloadAsAttachment()
{
    return false;
}
