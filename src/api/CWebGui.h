// Serves the files of the web GUI, a single-page browser application packed
// into the program as resources under "webgui/dist". Any path that names no
// file of the bundle gets the index page, so the application's own routes
// load it; so does any path that tries to step out of the bundle.
#pragma once

#include "api/CHttpResponse.h"

class CWebGui : public CHttpResponse
{
    Q_OBJECT

public:
    CWebGui(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);

    // Serves the resource ":" + path; false, with nothing written, when it
    // is no readable file.
    bool qrc(const QString& path);

    // Whether a decoded request path stays inside the bundle: no "." or ".."
    // segment (the resource system would resolve them), no "\" and no NUL.
    static bool isSafeBundlePath(const QString& path);
};
