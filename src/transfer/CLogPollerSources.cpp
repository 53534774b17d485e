#include "transfer/CLogPollerSources.h"

#include <QElapsedTimer>

ALogPollerSources::CPass CLogPollerDefaults::getLog(const QSharedPointer<CSpace>&, const QString&,
                                                    const CTransferUrl&, const CPath&, CTransferTypes::Type, quint32,
                                                    bool)
{
    CPass pass;
    pass.m_Result = ATransfer::makeNoError(false, ATransfer::eGetLog, 200);
    pass.m_HasProtocol = false;
    return pass;
}

qint64 CLogPollerDefaults::nowMs()
{
    static QElapsedTimer* timer = [] {
        auto* t = new QElapsedTimer;
        t->start();
        return t;
    }();
    return timer->elapsed();
}
