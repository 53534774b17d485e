// Answers "/preview": a file's bytes as the browser should show them, not as
// an attachment. Files shown here come from any member of a Space, so an
// HTML or SVG file is rendered in a sandbox: it runs no script in the
// server's origin and reaches nothing beyond its own images and media.
#pragma once

#include "api/CFilesApi.h"

class CPreviewApi : public CFilesApi
{
    Q_OBJECT

public:
    CPreviewApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);

    bool downloadAsAttachment() override;
};
