// Hands the packed web GUI to a web-portal agent as one archive,
// "webgui.tar.gz", when the program carries it.
#pragma once

#include "api/CHttpResponse.h"

class CWebGuiZip : public CHttpResponse
{
    Q_OBJECT

public:
    CWebGuiZip(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);
};
