// The host-server ping: the one request of the facade that needs no
// protocol object, a plain GET of the host's ping document.
#include "transfer/CHostTransfer.h"

#include "IniFile/CXMLReader.h"
#include "kernel/CGlobal.h"
#include "transfer/CHttpRequest.h"

bool CHostTransfer::pingServer(CTransferUrl url, CDBHostFlag::Flags flags, CXMLReader& reply)
{
    m_Result = ATransfer();
    if (url.getType() != CTransferUrl::eKL2 && url.getType() != CTransferUrl::eKLP)
        return false;
    url.setPath(QStringLiteral("/vxas/p1_as/p1a/ping.xml"));
    if (url.getType() == CTransferUrl::eKL2 && flags.testFlag(CDBHostFlag::HttpsUsedByClients))
        url.setScheme(QStringLiteral("kl2s"));
    QByteArray body;
    CHttpRequest request;
    if (!request.download(url, body, m_Result))
        return false;
    return !m_Result.hasError() && !body.isEmpty() && reply.loadInXMLByByteArray(body);
}
