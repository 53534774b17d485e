#include "transfer/CHostTransfer.h"

#include "transfer/CDAV2.h"
#include "transfer/CKL2Protocol.h"

QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(const CTransferUrl& url, const QString& text,
                                                          int logPageSize)
{
    switch (url.getType()) {
    case CTransferUrl::eKL1:
    case CTransferUrl::eKL2:
    case CTransferUrl::eKLP:
        return QSharedPointer<CKL2Protocol::CKL2LogPos>::create(text);
    case CTransferUrl::eDAV:
        if (logPageSize > 0)
            return QSharedPointer<CDAV2::CDAVLogPos>::create(text, logPageSize);
        return QSharedPointer<ATransferProtocol::CLogPos>();
    default:
        return QSharedPointer<ATransferProtocol::CLogPos>();
    }
}
