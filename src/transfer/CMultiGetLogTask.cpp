#include "transfer/CMultiGetLogTask.h"

#include "core/CKLPv3SpaceMeta.h"
#include "core/CNetworkState.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBHost.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "RegServerCom/ALoginAccount.h"
#include "transfer/CHostServerProtocolV3Private.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/CLogPollerSources.h"
#include "transfer/CZODa3Reply.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <tuple>

namespace {

CKLPv3TimeDiff smaller(const CKLPv3TimeDiff& a, const CKLPv3TimeDiff& b)
{
    return b < a ? b : a;
}

ATransfer withGetLogError(const ATransfer& result, ATransfer::ProtocolError error)
{
    return ATransfer(result.isZODa3(), result.getJob(), result.getHostServerStatus(), result.getHostServerErrorCode(),
                     result.getMessage(), error, result.getStatus(), result.getRestoreStatus());
}

void setNextPoll(const QSharedPointer<CSpace>& space, CKLPv3Time now, CKLPv3TimeDiff interval)
{
    space->setZODa3NextPollTime(quint64(qMax<qint64>(0, (now + interval).getMsSinceEpoch())));
}

std::atomic<qint64>& endOfLogWaitStore()
{
    static std::atomic<qint64> wait{CKLPv3TimeDiff::oneMinute.toMsec()};
    return wait;
}

// The wait before a Space that has nothing new is asked again.
CKLPv3TimeDiff endOfLogWait()
{
    return CKLPv3TimeDiff(CMultiGetLogTask::endOfLogWaitMs());
}

bool serverSupportsZODa3(const CDBHost& host)
{
    const std::tuple<int, int, int> version(host.getServerVersionMajor(), host.getServerVersionMinor(),
                                            host.getServerVersionPatch());
    return version >= std::make_tuple(3, 5, 4);
}

} // namespace

CMultiGetLogTask::CMultiGetLogTask(CSpaceManager* manager)
    : CTask(CTask::T_MultiGetLog, QStringLiteral("CMultiGetLogTask"), QString(), -1)
    , m_Manager(manager)
{
}

bool CMultiGetLogTask::isRunnable(bool checkExpiry, bool fromPerform)
{
    CNetworkState* state = CKernel::sNetworkState();
    if (!state || state->getSyncState() != CNetworkState::SS_On)
        return false;
    return CTask::isRunnable(checkExpiry, fromPerform);
}

QSharedPointer<CSpace> CMultiGetLogTask::space(quint32 id) const
{
    return m_Manager ? m_Manager->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

void CMultiGetLogTask::performTask()
{
    if (!m_Manager || !isRunnable(false, true))
        return;
    CKLPv3TimeDiff next = endOfLogWait();
    const QMap<HostKey, QSet<quint32>> groups = groupHostServerSpacesByHostName();
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (!isRunnable(false, true))
            return;
        // In ascending order, so that halving a long request is the same
        // from run to run.
        QList<quint32> ids = it.value().values();
        std::sort(ids.begin(), ids.end());
        next = smaller(next, performForThese(ids));
    }
    if (isRunnable(false, true))
        schedule(quint64(next.toMsec()));
}

void CMultiGetLogTask::scheduleAsapForSpace(const QSharedPointer<CSpace>& space)
{
    if (space)
        space->setZODa3NextPollTime(0);
    scheduleAsap(false);
}

QMap<CMultiGetLogTask::HostKey, QSet<quint32>> CMultiGetLogTask::groupHostServerSpacesByHostName()
{
    QMap<HostKey, QSet<quint32>> groups;
    if (!m_Manager)
        return groups;
    const qint64 dueBefore = CKLPv3Time::now().getMsSinceEpoch() + 2000;
    CSpaceIterator it = m_Manager->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (it.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!space->isMultiGetLogPollerRunnable() || space->isSnapshotInProgress())
            continue;
        if (!(qint64(space->getZODa3NextPollTime()) < dueBefore))
            continue;
        const CTransferUrl url = space->getSpaceURL();
        groups[HostKey(url.getHost(), space->getEncodedServerString())].insert(space->getSpaceID());
    }
    return groups;
}

CKLPv3TimeDiff CMultiGetLogTask::performForThese(QList<quint32> ids)
{
    if (ids.isEmpty()) {
        klPrintAssert("!ids.isEmpty()", __FILE__, __LINE__);
        return CKLPv3TimeDiff::oneMinute;
    }
    if (!isRunnable(false, true))
        return CKLPv3TimeDiff::oneMinute;

    QVector<CHostServerProtocolV3Private::CSpaceInfo> infos;
    CDBHost host;
    for (quint32 id : ids) {
        const QSharedPointer<CSpace> s = space(id);
        if (!s) {
            klPrintAssert("false", __FILE__, __LINE__);
            return CKLPv3TimeDiff::oneMinute;
        }
        if (!host.isValid(false))
            host = m_Manager->getHostInfo(s->getEncodedServerString());
        CHostServerProtocolV3Private::CSpaceInfo info;
        info.spaceId = id;
        info.url = s->getSpaceURL();
        info.logPosition = s->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE);
        info.restoreId = qint64(s->getRestoreID());
        info.modNo = s->getModNo();
        infos.append(info);
    }
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString key = account ? account->getRegUserName() : QString();
    if (!host.isValid(false) || host.getUrl(key).getType() != CTransferUrl::eKL2 || !serverSupportsZODa3(host))
        klPrintAssert("!hostInfo.isEmpty() && hostInfo.supportsZODa3()", __FILE__, __LINE__);

    CHostServerProtocolV3Private d(std::make_tuple(host.getServerVersionMajor(), host.getServerVersionMinor(),
                                                   host.getServerVersionPatch()),
                                   host.getTimeDiff(), nullptr);
    CSpacesReply reply;
    QByteArray payload;
    bool urlTooLong = false;
    QMap<QString, KLID> idMap;
    CStopwatch stopwatch;
    stopwatch.start();
    d.getlogInternal(CTransferTypes::DB_TRANSFERIN_MESSAGE, host.getFlags(), infos, reply, payload, urlTooLong, idMap);
    stopwatch.stop();

    if (urlTooLong) {
        const int n = ids.size();
        if (n < 2) {
            // Halving one Space would ask for the same Space again, without
            // end: this Space cannot be polled this way this run.
            KL_CRITICAL << "getlog request of one Space too long" << ids;
            return failSpaces(CHostServerProtocolV3Private::invalidInput(ATransfer::eGetLog), ids,
                              CKLPv3Time::now(), CKLPv3TimeDiff::oneMinute);
        }
        const CKLPv3TimeDiff a = performForThese(ids.mid(n / 2));
        const CKLPv3TimeDiff b = performForThese(ids.mid(0, n / 2));
        return smaller(a, b);
    }
    if (reply.transfer.hasError()) {
        if (!reply.transfer.isNetworkError())
            KL_CRITICAL << "parseAndHandleSpacesReply failed" << ids << reply.transfer;
        return handleNetworkError(stopwatch, reply.transfer, ids, CKLPv3Time::now());
    }

    QList<QByteArray> slices;
    if (!slicePayload(payload, reply.slist, slices)) {
        // The lengths do not describe the payload: no slice can be trusted
        // to belong to its Space.
        KL_CRITICAL << "getlog payload does not match its entries" << payload.size() << ids;
        return handleNetworkError(stopwatch,
                                  CHostServerProtocolV3Private::invalidInput(ATransfer::eGetLog,
                                                                             ATransfer::eProtocolReadingSource),
                                  ids, CKLPv3Time::now());
    }

    CKLPv3TimeDiff next = endOfLogWait();
    const CKLPv3Time now = CKLPv3Time::now();
    QSet<quint32> done;
    for (int i = 0; i < reply.slist.size(); ++i) {
        const COneSpaceReply& entry = reply.slist.at(i);
        const auto found = idMap.constFind(entry.spid);
        if (found == idMap.constEnd()) {
            KL_CRITICAL << "getlog entry of a Space not asked for, skipped:" << entry.spid << entry.transfer;
            continue;
        }
        const quint32 localId = found.value().number();
        if (done.contains(localId)) {
            KL_CRITICAL << "getlog entry repeated, skipped:" << entry.spid << localId;
            continue;
        }
        done.insert(localId);
        next = smaller(next, processResult(slices.at(i), entry, stopwatch, localId, now));
    }
    return next;
}

bool CMultiGetLogTask::slicePayload(const QByteArray& payload, const QList<COneSpaceReply>& entries,
                                    QList<QByteArray>& slices)
{
    slices.clear();
    const quint64 total = quint64(payload.size());
    quint64 at = 0;
    for (const COneSpaceReply& entry : entries) {
        const quint64 length = entry.rlen ? *entry.rlen : 0;
        if (length > total - at)
            return false;
        slices.append(payload.mid(int(at), int(length)));
        at += length;
    }
    return at == total;
}

CKLPv3TimeDiff CMultiGetLogTask::processResult(const QByteArray& data, const COneSpaceReply& entry,
                                               const CStopwatch& stopwatch, quint32 spaceId, CKLPv3Time now)
{
    if (entry.hasError(ATransfer::eNoJob))
        return handleNetworkError(stopwatch, entry.transfer, {spaceId}, CKLPv3Time::now());
    const QSharedPointer<CSpace> s = space(spaceId);
    if (!s) {
        KL_CRITICAL << entry.transfer << spaceId;
        klPrintAssert("false", __FILE__, __LINE__);
        return CKLPv3TimeDiff::oneMinute;
    }
    bool changed = false;
    s->setLastResult(entry.transfer, changed, CSpace::SST_Log, CSpace::Error(0x20));

    if (!entry.rlen || entry.npos.isEmpty()) {
        KL_INFO << "no playload" << entry.spid << entry.transfer;
        setNextPoll(s, now, endOfLogWait());
        return endOfLogWait();
    }
    if (quint64(data.size()) != *entry.rlen) {
        KL_CRITICAL << "oneSpace.length() != spaceReply.rlen" << data.size() << *entry.rlen << entry.transfer
                    << spaceId;
        return handleNetworkError(stopwatch, entry.transfer, {spaceId}, CKLPv3Time::now());
    }
    static const QRegularExpression positionForm(QStringLiteral("^[0-9]{1,18}_[0-9]{1,18}(:[0-9]{1,18})?$"));
    const CKL2Protocol::CKL2LogPos end(entry.npos);
    const qint64 startOffset = end.getLogOffset() - qint64(data.size());
    if (!positionForm.match(entry.npos).hasMatch() || end.getLogPage() < 0 || startOffset < 0) {
        // The data cannot begin before its page does: the reply is out of
        // step with itself, and nothing of it is stored.
        KL_CRITICAL << "log position before its data" << entry.npos << data.size() << spaceId;
        return handleProtocolError(withGetLogError(entry.transfer, ATransfer::eProtocolReadingSource), s,
                                   stopwatch, now);
    }

    processMetaData(s, entry);

    if (data.isEmpty()) {
        bool moved = false;
        if (!s->setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, entry.npos, true, &moved)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            setNextPoll(s, now, CKLPv3TimeDiff::oneMinute);
            return CKLPv3TimeDiff::oneMinute;
        }
        const CKLPv3TimeDiff interval = moved ? CKLPv3TimeDiff(0) : endOfLogWait();
        setNextPoll(s, now, interval);
        if (!moved)
            handleReachEndOfLog(s);
        else if (s->isSnapshotRequested())
            s->setLogPollerReadyForSnapshot(false);
        return interval;
    }

    const CKL2Protocol::CKL2LogPos start(end.getLogPage(), startOffset, -1);
    const ATransfer::ProtocolError stored =
        CKL2Protocol::simpleDeserialize(s, data, CTransferTypes::DB_TRANSFERIN_MESSAGE, start);
    if (stored == ATransfer::eProtocolNoError || stored == ATransfer::eProtocolJunkAtEndOfLog) {
        bool moved = false;
        if (!s->setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, entry.npos, true, &moved)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            setNextPoll(s, now, CKLPv3TimeDiff::oneMinute);
            return CKLPv3TimeDiff::oneMinute;
        }
        if (moved)
            KL_INFO << spaceId << "logpos was modified to" << entry.npos;
    }
    return handleProtocolError(withGetLogError(entry.transfer, stored), s, stopwatch, now);
}

qint64 CMultiGetLogTask::endOfLogWaitMs()
{
    return endOfLogWaitStore().load();
}

void CMultiGetLogTask::setEndOfLogWaitMs(qint64 ms)
{
    endOfLogWaitStore().store(ms);
}

void CMultiGetLogTask::processMetaData(const QSharedPointer<CSpace>& space, const COneSpaceReply& entry)
{
    if (space->getMode() == CSpace::M_PointInTimeRecovery || !entry.mmod || *entry.mmod == 0)
        return;
    KL_TRACE << "spaceID:" << space->getSpaceID() << "ModNo:" << *entry.mmod;
    space->setModNo(*entry.mmod);

    QMap<QString, CSoftLock> locks;
    QMap<QString, CKLPv3SpaceSetting> settings;
    QMap<QString, CKLPv3TaskSynchronization> tasks;
    const auto goOn = [this] { return isRunnable(false, true); };
    const CKeyAES key = space->getSpaceKeyBytes();
    for (const ATransfer::CSpaceMetaData& item : entry.meta) {
        switch (item.mType) {
        case CKLPv3SpaceMeta::SoftLocks: {
            CSoftLock lock;
            if (lock.fromEncryptedTransferData(item, key, goOn))
                locks.insert(lock.id(), lock);
            break;
        }
        case CKLPv3SpaceMeta::SpaceSettings: {
            if (!CKLPv3SpaceSetting::isKnownSetting(item.mGlobalId))
                break;
            CKLPv3SpaceSetting setting;
            if (setting.fromEncryptedTransferData(item, key, goOn)) {
                settings.insert(setting.id(), setting);
                space->setSpaceSetting(setting, false, COptional<quint64>());
            }
            break;
        }
        case CKLPv3SpaceMeta::TaskSynchronizations: {
            if (!CKLPv3TaskSynchronization::isKnownTask(item.mGlobalId))
                break;
            CKLPv3TaskSynchronization task;
            if (task.fromEncryptedTransferData(item, key, goOn)) {
                tasks.insert(task.id(), task);
                space->setZODA3TaskSynchronization(task, false);
            }
            break;
        }
        case CKLPv3SpaceMeta::ReadConfirmations:
            klPrintAssert("false", __FILE__, __LINE__);
            break;
        default:
            break;
        }
    }
    space->updateSoftLocks(locks);
    space->setZODA3SpaceSettings(settings);
}

CKLPv3TimeDiff CMultiGetLogTask::failSpaces(const ATransfer& result, const QList<quint32>& ids, CKLPv3Time now,
                                            CKLPv3TimeDiff wait)
{
    CKLPv3TimeDiff next = CKLPv3TimeDiff::oneMinute;
    for (quint32 id : ids) {
        const QSharedPointer<CSpace> s =
            m_Manager ? m_Manager->debug_getSpace(id, CSpace::LK_DatabaseWrite, __FILE__, __LINE__)
                      : QSharedPointer<CSpace>();
        if (!s) {
            klPrintAssert("false", __FILE__, __LINE__);
            return next;
        }
        const CSpaceUnlocker unlock(s, s.data());
        bool changed = false;
        s->setLastResult(result, changed, CSpace::SST_Log, CSpace::Error(0x20));
        if (result.isResourceNotFound()) {
            // Not polled here any more: the Space's own log poller takes it.
            s->setZODa3SpaceIsCompatible(false);
            continue;
        }
        setNextPoll(s, now, wait);
        next = smaller(next, wait);
    }
    return next;
}

CKLPv3TimeDiff CMultiGetLogTask::handleNetworkError(const CStopwatch& stopwatch, const ATransfer& result,
                                                    const QList<quint32>& ids, CKLPv3Time now)
{
    if (result.getJob() != ATransfer::eGetLog)
        klPrintAssert("transfer.getJob() == ATransfer::eGetLog", __FILE__, __LINE__);
    CKLPv3TimeDiff wait = CKLPv3TimeDiff::oneMinute;
    if (result.isNetworkError() && !result.isResourceNotFound())
        wait = CKLPv3TimeDiff(qMax(2 * stopwatch.maximum(), (10 * CKLPv3TimeDiff::oneSecond).getMsDiff()));
    return failSpaces(result, ids, now, wait);
}

CKLPv3TimeDiff CMultiGetLogTask::handleProtocolError(const ATransfer& result, const QSharedPointer<CSpace>& space,
                                                     const CStopwatch& stopwatch, CKLPv3Time now)
{
    CKLPv3TimeDiff interval = endOfLogWait();
    switch (result.getProtocolError()) {
    case ATransfer::eProtocolNoError:
        // More of the log came: not at a quiet end for a requested snapshot.
        if (space->isSnapshotRequested())
            space->setLogPollerReadyForSnapshot(false);
        scheduleAsapForSpace(space);
        return CKLPv3TimeDiff(0);
    case ATransfer::eProtocolJunkAtEndOfLog:
    case ATransfer::eProtocolUnexpectedHTMLPage:
    case ATransfer::eProtocolRedirected: {
        KL_LOG << result << space->getSpaceID();
        ATransfer failure = result;
        failure.setJob(ATransfer::eGetLog);
        interval = smaller(interval, handleNetworkError(stopwatch, failure, {space->getSpaceID()}, now));
        break;
    }
    case ATransfer::eProtocolNoData:
        handleReachEndOfLog(space);
        break;
    default:
        break;
    }
    if (!interval.isZero())
        setNextPoll(space, now, interval);
    return interval;
}

void CMultiGetLogTask::handleReachEndOfLog(const QSharedPointer<CSpace>& space)
{
    const CDBAPI::EventTables pending(CDBAPI::EventOut | CDBAPI::TransferOut);
    if (space->isSnapshotRequested()) {
        space->setLogPollerReadyForSnapshot(CDBAPI().isEventCountZero(space->getSpaceID(), pending));
    } else if (space->getPhase() == CSpace::P_PIT_RECOVERED && space->isRecoverPointInTimeSnapshotRequested()) {
        space->setLogPollerReadyForRecoverPointInTimeSnapshot(true);
    } else if (space->getPhase() == CSpace::P_CLEANUP_BLOBS && space->isCleanupBlobsRequested()) {
        space->setLogPollerReadyForCleanupBlobs(CDBAPI().isEventCountZero(space->getSpaceID(), pending));
    }
    CSettings* settings = CSettings::instance();
    if (settings && settings->isSyncToFileSystemSupported())
        CLogPollerSourcesService::current()->reachedEndOfLog(space->getSpaceID());
}
