// The host-server ping: the one request of the facade that needs no
// protocol object, a plain GET of the host's ping document.
#include "transfer/CHostTransfer.h"

#include "IniFile/CXMLReader.h"
#include "kernel/CGlobal.h"
#include "transfer/CHttpProtocol.h"

#include <QEventLoop>

namespace {

const int c_PingFinished = 42;
const int c_Failed = 43;

// Downloads the whole resource into body; result receives the status of
// the last HTTP request. False when the request did not end without error.
bool download(const CTransferUrl& url, QByteArray& body, ATransfer& result)
{
    if (!url.isValid()) {
        KL_WARNING << "URL is not valid";
        return false;
    }
    CHttpProtocol protocol;
    QEventLoop loop;
    QObject::connect(&protocol, &CHttpProtocol::requestFinished, &loop,
                     [&loop](bool error) { loop.exit(error ? c_Failed : c_PingFinished); });
    protocol.download(url, CHTTPImpl::CDownloadRange(0, 0), 0);
    const int code = loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (code == c_PingFinished)
        body = protocol.getLastContent();
    const QList<ATransfer> results = protocol.getLastResults(ATransfer::eGetBlob);
    result = results.isEmpty() ? ATransfer::makeNoError(false, ATransfer::eGetBlob, 200) : results.last();
    return code == c_PingFinished;
}

} // namespace

bool CHostTransfer::pingServer(CTransferUrl url, CDBHostFlag::Flags flags, CXMLReader& reply)
{
    m_Result = ATransfer();
    if (url.getType() != CTransferUrl::eKL2 && url.getType() != CTransferUrl::eKLP)
        return false;
    url.setPath(QStringLiteral("/vxas/p1_as/p1a/ping.xml"));
    if (url.getType() == CTransferUrl::eKL2 && flags.testFlag(CDBHostFlag::HttpsUsedByClients))
        url.setScheme(QStringLiteral("kl2s"));
    QByteArray body;
    if (!download(url, body, m_Result))
        return false;
    return !m_Result.hasError() && !body.isEmpty() && reply.loadInXMLByByteArray(body);
}
