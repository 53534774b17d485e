#include "transfer/CHostTransfer.h"

#include "transfer/CDAV2.h"
#include "transfer/CKL2Protocol.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// The installed factory; tests swap it while tasks may be making runners.
QMutex& factoryMutex()
{
    static QMutex mutex;
    return mutex;
}

CHostTransfer::Factory& installedFactory()
{
    static CHostTransfer::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<CHostTransfer> CHostTransfer::create(ProgressFlags flags)
{
    Factory factory;
    {
        QMutexLocker locker(&factoryMutex());
        factory = installedFactory();
    }
    if (factory) {
        std::unique_ptr<CHostTransfer> made = factory(flags);
        if (made)
            return made;
    }
    return std::make_unique<CHostTransfer>(flags);
}

CHostTransfer::Factory CHostTransfer::setFactory(Factory factory)
{
    QMutexLocker locker(&factoryMutex());
    Factory previous = std::move(installedFactory());
    installedFactory() = std::move(factory);
    return previous;
}

QSharedPointer<ATransferProtocol::CLogPos> CHostTransfer::getLogPosition(const CTransferUrl& url, const QString& text,
                                                                         int logPageSize)
{
    return ::getLogPosition(url, text, logPageSize);
}

bool CHostTransfer::isLogPosBefore(const QString& a, const QString& b)
{
    return CKL2Protocol::CKL2LogPos(a) < CKL2Protocol::CKL2LogPos(b);
}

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
