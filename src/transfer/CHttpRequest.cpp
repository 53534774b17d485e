#include "transfer/CHttpRequest.h"

#include "kernel/CGlobal.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CTransferUrl.h"

namespace {

const int c_HttpRequestFinished = 42;
const int c_HttpRequestFailed = 43;

} // namespace

CHttpRequest::CHttpRequest()
    : m_Protocol(std::make_unique<CHttpProtocol>())
{
    const bool connect_result =
        connect(m_Protocol.get(), &CHttpProtocol::requestFinished, this, &CHttpRequest::onRequestFinished);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CHttpRequest::~CHttpRequest() = default;

bool CHttpRequest::download(const CTransferUrl& url, QByteArray& body, ATransfer& result)
{
    if (!url.isValid()) {
        KL_WARNING << "URL is not valid";
        return false;
    }
    m_Protocol->download(url, CHTTPImpl::CDownloadRange(0, 0), 0);
    const int code = m_Loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (code == c_HttpRequestFinished)
        body = m_Protocol->getLastContent();
    const QList<ATransfer> results = m_Protocol->getLastResults(ATransfer::eGetBlob);
    result = results.isEmpty() ? ATransfer::makeNoError(false, ATransfer::eGetBlob, 200) : results.last();
    return code == c_HttpRequestFinished;
}

void CHttpRequest::onRequestFinished(bool error)
{
    m_Loop.exit(error ? c_HttpRequestFailed : c_HttpRequestFinished);
}
