// What the log poller asks of the host-transfer facade and the Space file
// cache. The default reads through a host transfer of its own per pass;
// tests install doubles.
#pragma once

#include "misc/CInstalledService.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferTypes.h"
#include "transfer/CTransferUrl.h"

#include <QSharedPointer>
#include <QString>

#include <functional>

class CPath;
class CSpace;

class ALogPollerSources
{
public:
    // What one log request came back with.
    struct CPass
    {
        ATransfer m_Result;
        bool m_ThroughZODa3 = false;        // the request went through the ZODa3 client
        bool m_PositionChanged = false;     // ZODa3: the request moved the Space's log position
        bool m_HasProtocol = true;          // a storage protocol served the request
        bool m_ValidMessagesFound = false;  // the pass moved the log position: by messages, or past unreadable ones
        bool m_OnlyUnreadablePassed = false;  // it moved it past slots without messages only
        bool m_PassedListedSlots = false;     // those slots were named by their page's listing
    };

    virtual ~ALogPollerSources() = default;

    // CHostTransfer::getLog with the Space, its log position, URL and
    // transfer-in folder.
    virtual CPass getLog(const QSharedPointer<CSpace>& space, const QString& position, const CTransferUrl& url,
                         const CPath& folder, CTransferTypes::Type type, quint32 spaceID, bool zoda3Allowed) = 0;
    // The Space file cache hears that the Space's log was read to its end.
    virtual void reachedEndOfLog(quint32 spaceID) = 0;
    // Milliseconds of a steady clock, for the length of a request.
    virtual qint64 nowMs() = 0;
};

class CLogPollerDefaults : public ALogPollerSources
{
public:
    CPass getLog(const QSharedPointer<CSpace>&, const QString&, const CTransferUrl&, const CPath&,
                 CTransferTypes::Type, quint32, bool) override;
    void reachedEndOfLog(quint32) override {}
    qint64 nowMs() override;
};

using CLogPollerSourcesService = CInstalledService<ALogPollerSources, CLogPollerDefaults>;
