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

bool CHostTransfer::notAvailable(ATransfer::Job job)
{
    m_Result = ATransfer::makeHostServerError(true, job, ATransfer::eHostServerErrorFeatureDisabled,
                                              QStringLiteral("host-server request not available"),
                                              CHTTPImpl::CStatus());
    return false;
}

bool CHostTransfer::initClup(quint32, const CTransferUrl&, CDBHostFlag::Flags, quint64, QPair<QString, QString>&)
{
    return notAvailable(ATransfer::eInitClup);
}

bool CHostTransfer::compClup(quint32, const CTransferUrl&, CDBHostFlag::Flags, quint64, const QString&,
                             const QByteArray&)
{
    return notAvailable(ATransfer::eCompClup);
}

bool CHostTransfer::listSnap(quint32, const CTransferUrl&, CDBHostFlag::Flags, quint64,
                             QList<ATransfer::CSpacePITSnapshotData>&)
{
    return notAvailable(ATransfer::eListSnap);
}

bool CHostTransfer::newSnap(quint32, const CTransferUrl&, CDBHostFlag::Flags, quint64,
                            ATransfer::CSpacePITSnapshotData&)
{
    return notAvailable(ATransfer::eNewSnap);
}

bool CHostTransfer::modiSnap(quint32, const CTransferUrl&, CDBHostFlag::Flags, quint64, const QString&,
                             const COptional<bool>&, const COptional<qint64>&, const COptional<qint64>&)
{
    return notAvailable(ATransfer::eModiSnap);
}

bool CHostTransfer::delSnap(quint32, const CTransferUrl&, CDBHostFlag::Flags, quint64, quint32, const QString&)
{
    return notAvailable(ATransfer::eDelSnap);
}

bool CHostTransfer::restSnap(quint32, const CTransferUrl&, CDBHostFlag::Flags, quint64, quint32, const QString&)
{
    return notAvailable(ATransfer::eRestSnap);
}

bool CHostTransfer::listChng(quint32, const CTransferUrl&, CDBHostFlag::Flags, quint64,
                             QList<ATransfer::CSpaceChangesData>&)
{
    return notAvailable(ATransfer::eListChng);
}

bool CHostTransfer::newMeta(quint32, const CTransferUrl&, const QString&, const QByteArray&, CDBHostFlag::Flags,
                            quint64, CKLPv3SpaceMeta::ZODa3MetaType, QList<ATransfer::CSpaceMetaData>&)
{
    return notAvailable(ATransfer::eNewMeta);
}

bool CHostTransfer::addMeta(quint32, const CTransferUrl&, const QString&, const QByteArray&, CDBHostFlag::Flags,
                            quint64, CKLPv3SpaceMeta::ZODa3MetaType, QList<ATransfer::CSpaceMetaData>&)
{
    return notAvailable(ATransfer::eAddMeta);
}

bool CHostTransfer::putMeta(quint32, const CTransferUrl&, const QString&, const QByteArray&, CDBHostFlag::Flags,
                            quint64, CKLPv3SpaceMeta::ZODa3MetaType, QList<ATransfer::CSpaceMetaData>&)
{
    return notAvailable(ATransfer::ePutMeta);
}

bool CHostTransfer::delMeta(quint32, const CTransferUrl&, const QString&, CDBHostFlag::Flags, quint64)
{
    return notAvailable(ATransfer::eDelMeta);
}

bool CHostTransfer::getMeta(quint32, const CTransferUrl&, const QString&, CDBHostFlag::Flags, quint64,
                            CKLPv3SpaceMeta::ZODa3MetaType, QList<ATransfer::CSpaceMetaData>&,
                            const COptional<qint64>&, const COptional<qint64>&)
{
    return notAvailable(ATransfer::eGetMeta);
}

bool CHostTransfer::optMeta(quint32, const CTransferUrl&, CDBHostFlag::Flags, CKLPv3SpaceMeta::ZODa3MetaType,
                            COptional<bool>&, COptional<qint64>&, const QString&)
{
    return notAvailable(ATransfer::eOptMeta);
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
