// The one task that reads the message logs of all Spaces on ZODa3 host
// servers: one "getlog" request per server carries every due Space of that
// server, each Space's slice of the reply goes to the message store, the
// Space meta items that come along (soft locks, Space settings, task
// synchronisation) are applied, and each Space learns when it is due again.
// The Space manager makes and owns it; the Spaces' own log pollers leave
// these Spaces alone (CSpace::useZODa3).
//
// A reply's payload is cut into one slice per entry by the entry's "rlen"
// before any entry is looked at, so that an entry with an error, one the
// request did not name, or one without a position can never shift the
// bytes of the Spaces after it.
#pragma once

#include "core/CTask.h"
#include "misc/CStopwatch.h"
#include "transfer/ATransfer.h"
#include "transfer/CZODa3Args.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>

class COneSpaceReply;
class CSpace;
class CSpaceManager;

class CMultiGetLogTask : public CTask
{
public:
    // The due Spaces of one server: keyed by host name first (the order in
    // which servers are asked), then by the encoded server string (scheme,
    // host, port), so that Spaces on one host name but another port or
    // scheme get a request of their own.
    using HostKey = QPair<QString, QString>;

    explicit CMultiGetLogTask(CSpaceManager* manager);

    bool isRunnable(bool checkExpiry, bool fromPerform) override;
    void performTask() override;

    // Makes the Space due now and queues the task at the back.
    void scheduleAsapForSpace(const QSharedPointer<CSpace>& space);

    QMap<HostKey, QSet<quint32>> groupHostServerSpacesByHostName();
    // Polls these Spaces of one server; the time after which the task should
    // look at them again.
    CKLPv3TimeDiff performForThese(QList<quint32> ids);
    // One Space's entry with its own slice of the payload.
    CKLPv3TimeDiff processResult(const QByteArray& data, const COneSpaceReply& entry, const CStopwatch& stopwatch,
                                 quint32 spaceId, CKLPv3Time now);
    void processMetaData(const QSharedPointer<CSpace>& space, const COneSpaceReply& entry);
    CKLPv3TimeDiff handleNetworkError(const CStopwatch& stopwatch, const ATransfer& result,
                                      const QList<quint32>& ids, CKLPv3Time now);
    CKLPv3TimeDiff handleProtocolError(const ATransfer& result, const QSharedPointer<CSpace>& space,
                                       const CStopwatch& stopwatch, CKLPv3Time now);
    void handleReachEndOfLog(const QSharedPointer<CSpace>& space);

    // Cuts the payload into one slice per entry, in entry order, each of its
    // entry's "rlen" bytes (none without one); false when the slices do not
    // add up to the payload exactly.
    static bool slicePayload(const QByteArray& payload, const QList<COneSpaceReply>& entries,
                             QList<QByteArray>& slices);

    // How long a Space that read to the end of its log waits before it is
    // asked again: the protocol's minute, unless a test shortened it.
    static qint64 endOfLogWaitMs();
    static void setEndOfLogWaitMs(qint64 ms);

private:
    // Records the failure on each Space and makes it due after `wait`.
    CKLPv3TimeDiff failSpaces(const ATransfer& result, const QList<quint32>& ids, CKLPv3Time now,
                              CKLPv3TimeDiff wait);
    QSharedPointer<CSpace> space(quint32 id) const;

    CSpaceManager* m_Manager;
};
