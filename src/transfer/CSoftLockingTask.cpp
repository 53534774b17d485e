#include "transfer/CSoftLockingTask.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"

#include <QtGlobal>

CSpaceSoftLockingTarget::CSpaceSoftLockingTarget(CSpace& space)
    : m_Space(space)
{
}

bool CSpaceSoftLockingTarget::checkSoftLocks(QSet<QString>& toDelete, QSet<QString>& toPublish,
                                             QMap<QString, QByteArray>& fsLocks, std::function<bool()> goOn)
{
    return m_Space.checkSoftLocks(toDelete, toPublish, fsLocks, std::move(goOn));
}

bool CSpaceSoftLockingTarget::deleteServerLock(const QString& id)
{
    return m_Space.deleteZODa3MetaData(id, CKLPv3SpaceMeta::SoftLocks);
}

void CSpaceSoftLockingTarget::removeSoftLock(const QString& id)
{
    m_Space.removeSoftLock(id);
}

ASoftLockingTarget::CLockToPublish CSpaceSoftLockingTarget::getSoftLock(const QString& id)
{
    const CSoftLock lock = m_Space.getSoftLock(id);
    CLockToPublish result;
    result.id = lock.id();
    if (result.id.isEmpty())
        return result;
    result.type = lock.type();
    result.synced = lock.isSynced();
    result.xml = lock.toXML();
    return result;
}

bool CSpaceSoftLockingTarget::writeServerLock(const QString& id, const QByteArray& xml,
                                              CKLPv3SpaceMeta::CreationMode mode, std::function<bool()> goOn)
{
    QList<ATransfer::CSpaceMetaData> written;
    return m_Space.setZODa3MetaData(id, xml, CKLPv3SpaceMeta::SoftLocks, written, mode, std::move(goOn));
}

void CSpaceSoftLockingTarget::setSoftLockSynced(const QString& id, const QDateTime& time)
{
    m_Space.setSoftLockSynced(id, time);
}

namespace {

qint64 lockNowMs()
{
    return qint64(CDBAPI::now());
}

} // namespace

CSoftLockingTask::CSoftLockingTask(quint32 spaceID)
    : CSpaceTask(CTask::T_SoftLocking, spaceID, QStringLiteral("CSoftLockingTask"), QString(), 10000)
{
}

bool CSoftLockingTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (!CSpaceTask::isRunnable(checkExpiry, inPerform))
        return false;
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    CNetworkState* state = CKernel::sNetworkState();
    return state && state->getSyncState() == CNetworkState::SS_On && m_TaskSpace->isSoftLockingRunnable();
}

void CSoftLockingTask::performTask()
{
    const QSharedPointer<CSpace> space = m_TaskSpace;
    if (!space || !isRunnable(false, true))
        return;
    CSpaceSoftLockingTarget target(*space);
    runPass(target, [this] { return isRunnable(false, true); });
}

CKLPv3SpaceMeta::CreationMode CSoftLockingTask::creationMode(CSoftLock::Type type, bool synced)
{
    return type == CSoftLock::TaskLock && !synced ? CKLPv3SpaceMeta::NewMeta : CKLPv3SpaceMeta::PutMeta;
}

quint64 CSoftLockingTask::retryWait(qint64 elapsedMs)
{
    return quint64(qMax(2 * elapsedMs, kMinRetryWait));
}

void CSoftLockingTask::runPass(ASoftLockingTarget& target, const std::function<bool()>& runnable)
{
    QSet<QString> toDelete;
    QSet<QString> toPublish;
    QMap<QString, QByteArray> fsLocks;
    if (!target.checkSoftLocks(toDelete, toPublish, fsLocks, &CTask::isApplicationRunning))
        return;

    for (const QString& id : qAsConst(toDelete)) {
        if (!runnable())
            return;
        const qint64 started = lockNowMs();
        if (!target.deleteServerLock(id)) {
            schedule(retryWait(lockNowMs() - started));
            return;
        }
        target.removeSoftLock(id);
    }

    // One time of synchronisation for every lock of the pass.
    const QDateTime now = CDBAPI::nowDateTime().toUTC();
    for (const QString& id : qAsConst(toPublish)) {
        if (!runnable())
            return;
        const ASoftLockingTarget::CLockToPublish lock = target.getSoftLock(id);
        if (lock.id.isEmpty())
            continue;
        const qint64 started = lockNowMs();
        if (!target.writeServerLock(id, lock.xml, creationMode(lock.type, lock.synced), runnable)) {
            schedule(retryWait(lockNowMs() - started));
            return;
        }
        target.setSoftLockSynced(id, now);
    }
    schedule(kIdleInterval);
}
