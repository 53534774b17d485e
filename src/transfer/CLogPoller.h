// Reads the new messages of one Space's log, pass after pass from the
// Space's log position, until a pass finds no further messages. The storing
// code moves the log position per message; the poller decides when the Space
// is polled next and whether the end of the log was reached.
#pragma once

#include "kernel/CKernel.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferTypes.h"

#include <QObject>
#include <QSharedPointer>

class CSpace;
class CTask;

class CLogPoller : public QObject, public CKernel
{
    Q_OBJECT

public:
    static constexpr qint64 s_MaxErrorIntervalMs = 120000;
    static constexpr qint64 s_NetworkErrorIntervalMs = 30000;
    static constexpr qint64 s_SnapshotNetworkErrorIntervalMs = 10000;
    // Passes in a row that only move past slots without messages before a
    // poll ends; the rest waits for the next poll interval. When a listing
    // of their pages named every one of those slots (with the evidence to
    // pass them), the log moves on at the server's pace instead: such a run
    // ends a poll only once the poll has taken s_ListedRunMs, and the next
    // follows after a short pause, so that other work gets its turn.
    static constexpr int s_MaxPassesWithoutMessages = 10;
    static constexpr qint64 s_ListedRunMs = 5000;
    static constexpr qint64 s_PauseAfterListedSlotsMs = 1000;

    CLogPoller(const QSharedPointer<CSpace>& space, CTask* task, CTransferTypes::Type type, bool zoda3Allowed);

    virtual bool isRunnable();
    // passes < 0: no limit. True when the polling ended normally.
    bool process(int passes);

    qint64 m_NextPollInterval = 0;
    bool m_ReachedEndOfLog = false;
    ATransfer m_LastResult;

private:
    QSharedPointer<CSpace> m_Space;
    CTask* m_Task;
    CTransferTypes::Type m_Type;
    bool m_ZODa3Allowed;
};
