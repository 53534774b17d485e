#include "transfer/CLogPollerSources.h"

#include "core/CSpace.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CHostTransfer.h"

#include <QElapsedTimer>

#include <memory>

ALogPollerSources::CPass CLogPollerDefaults::getLog(const QSharedPointer<CSpace>& space, const QString& position,
                                                    const CTransferUrl& url, const CPath& folder,
                                                    CTransferTypes::Type type, quint32 spaceID, bool zoda3Allowed)
{
    CPass pass;
    const int pageSize = space ? int(space->getLogPageSize()) : 0;
    std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
    runner->getLog(space, CHostTransfer::getLogPosition(url, position, pageSize), url, folder, type, spaceID,
                   zoda3Allowed);
    pass.m_Result = runner->m_Result;
    pass.m_ThroughZODa3 = runner->m_ZODa3LogRead;
    if (pass.m_ThroughZODa3) {
        // The v3 client stores the position itself: compare what the Space
        // holds now with where the pass started.
        pass.m_PositionChanged = space && space->getLogPositionText(type) != position;
    } else if (ATransferProtocol* protocol = runner->storageProtocol()) {
        pass.m_ValidMessagesFound = protocol->logPositionMoved();
        pass.m_OnlyUnreadablePassed = pass.m_ValidMessagesFound && !protocol->validMessagesFound();
        pass.m_PassedListedSlots = pass.m_OnlyUnreadablePassed && protocol->passedListedSlots();
    } else {
        pass.m_HasProtocol = false;
    }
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
