// Turns a Space's queue of outgoing events (tbl_eventout) into messages: the
// queued events, oldest first, go into one plain message file in the Space's
// transfer-out folder; the message and every blob its events need on the
// server are registered as uploads and the packed events leave the queue, in
// one transaction. A failure leaves the queue as it was. An action of the
// user interface goes into one message: its events already queued wait
// (for a minute at most) while the synchroniser still applies the rest.
#pragma once

#include "kernel/CKernel.h"
#include "transfer/CTransferTypes.h"

#include <QList>
#include <QObject>

class CEvent;
class CSpace;
class CTask;
class CUploadResource;

class CMessageBuilder : public QObject, public CKernel
{
    Q_OBJECT

public:
    // A message closes once it holds more than this many bytes of events.
    static constexpr int s_MaxMessageBytes = 0x3FFFF;
    // Queued events wait until the oldest is this old, unless the queue is
    // over the size above.
    static constexpr qint64 s_MinEventAgeMs = 3000;
    static constexpr quint64 s_IdleDelayMs = 180000;
    static constexpr quint64 s_YoungEventDelayMs = 2000;
    static constexpr quint64 s_UnreadableEventDelayMs = 30000;
    static constexpr quint64 s_TransferOutDelayMs = 60000;
    // How long the applied part of an action waits for the rest, counted
    // from the action.
    static constexpr qint64 s_MaxActionWaitMs = 60000;

    CMessageBuilder(CSpace* space, CTask* task, CTransferTypes::Type type);

    virtual bool isRunnable();
    bool isTransferOutRunnableAndOk();
    // Whether a message should be built now; otherwise the task is
    // rescheduled for when it might.
    bool shouldPrepareTransfer() const;
    // Builds at most one message; more is false only when nothing was queued.
    bool process(bool& more);
    bool commitTransfers(unsigned int lastEventID, QList<CUploadResource>& uploads);

private:
    void scheduleTask(quint64 ms) const;
    // Whether the event belongs to an action of the user interface whose
    // events the synchroniser is still applying (and queueing).
    bool isStillBeingApplied(const CEvent& event) const;

    CSpace* m_Space;
    CTask* m_Task;
    CTransferTypes::Type m_Type;
};
