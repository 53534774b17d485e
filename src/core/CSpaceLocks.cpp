// Soft, file and task locks of a Space: which identity a new lock of this
// device carries, when changes are allowed and when the soft-locking task
// runs. The lock list guards itself, so none of these hold the Space's lock
// (setSoftLock reads the member under it briefly).
#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSoftLocks.h"
#include "core/CSpaceUser.h"
#include "kernel/CGlobal.h"

namespace {

// Locks may only be lifted while the Space is in use; in the phases before
// (joining) and around (blob clean-up) they wait.
bool mayDeleteLocks(const CSpace& space)
{
    const CSpace::Phase phase = space.getPhase();
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

} // namespace

// ---- Queries -------------------------------------------------------------------------------------------

QStringList CSpace::getFileLockList(bool ownOnly) const
{
    return m_SoftLocks->lockList(ownOnly);
}

CSoftLock CSpace::getFileLock(const QByteArray& fileGlobalId) const
{
    return m_SoftLocks->getLock(fileGlobalId);
}

CSoftLock CSpace::getSoftLock(QString lockId) const
{
    return m_SoftLocks->getLock(lockId);
}

CSoftLock CSpace::getTaskLock(const QString& taskName) const
{
    return m_SoftLocks->getLock(CSoftLocks::softLockID(CSoftLock::TaskLock, taskName.toUtf8()));
}

QList<QByteArray> CSpace::getLockedFileGlobalIDs() const
{
    return m_SoftLocks->getLockedFileGlobalIDs();
}

bool CSpace::isSoftLocked(CSoftLock::Type type, const QByteArray& id, bool* own) const
{
    return m_SoftLocks->isLocked(type, id, own);
}

bool CSpace::isFileLocked(const QByteArray& fileGlobalId, bool* own) const
{
    return isSoftLocked(CSoftLock::FileLock, fileGlobalId, own);
}

bool CSpace::isTaskLocked(const QString& taskName, bool* own) const
{
    return isSoftLocked(CSoftLock::TaskLock, taskName.toUtf8(), own);
}

// ---- Changes -------------------------------------------------------------------------------------------

bool CSpace::setSoftLock(CSoftLock::Type type, const QByteArray& primaryId, const QByteArray& secondaryId)
{
    if (!isZODa3Compatible())
        return true;
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString userName = account->getRegUserName();
    QString displayName;
    {
        CSpaceLocker locker(this, LK_Read, __FILE__, __LINE__);
        const CSpaceUser* user = userName.isEmpty() ? nullptr : getUserByUserName(userName);
        if (!user) {
            klPrintAssert("user", __FILE__, __LINE__);
            return false;
        }
        displayName = user->getUserName();
    }
    bool isNew = false;
    if (!m_SoftLocks->setLock(type, primaryId, secondaryId, userName, displayName, account->getRegServerDeviceID(),
                              isNew))
        return false;
    if (isNew)
        scheduleSoftLockingTaskAsap();
    return true;
}

bool CSpace::setFileLock(const QByteArray& fileGlobalId, const QByteArray& versionGlobalId)
{
    return setSoftLock(CSoftLock::FileLock, fileGlobalId, versionGlobalId);
}

bool CSpace::setTaskLock(const QString& taskName)
{
    return setSoftLock(CSoftLock::TaskLock, taskName.toUtf8(), QByteArray());
}

bool CSpace::deleteSoftLock(CSoftLock::Type type, const QByteArray& primaryId, const QByteArray& secondaryId)
{
    if (!isZODa3Compatible() || !mayDeleteLocks(*this))
        return true;
    if (!m_SoftLocks->deleteLock(type, primaryId, secondaryId))
        return false;
    scheduleSoftLockingTaskAsap();
    return true;
}

bool CSpace::deleteFileLock(const QByteArray& fileGlobalId, const QByteArray& versionGlobalId)
{
    return deleteSoftLock(CSoftLock::FileLock, fileGlobalId, versionGlobalId);
}

bool CSpace::deleteTaskLock(const QString& taskName)
{
    return deleteSoftLock(CSoftLock::TaskLock, taskName.toUtf8(), QByteArray());
}

bool CSpace::deleteFileLocks(const QSet<QByteArray>& fileGlobalIds)
{
    if (!isZODa3Compatible() || !mayDeleteLocks(*this))
        return true;
    if (!m_SoftLocks->deleteLocks(fileGlobalIds))
        return false;
    scheduleSoftLockingTaskAsap();
    return true;
}

bool CSpace::deleteAllSoftLocks(const QString& userName)
{
    if (!isZODa3Compatible() || !mayDeleteLocks(*this))
        return true;
    if (!m_SoftLocks->deleteAllLocks(userName))
        return false;
    scheduleSoftLockingTaskAsap();
    return true;
}

bool CSpace::deleteAllSoftLocks(quint64 regServerDeviceId)
{
    if (!isZODa3Compatible() || !mayDeleteLocks(*this))
        return true;
    if (!m_SoftLocks->deleteAllLocks(regServerDeviceId))
        return false;
    scheduleSoftLockingTaskAsap();
    return true;
}

// ---- For the soft-locking task --------------------------------------------------------------------------

void CSpace::updateSoftLocks(const QMap<QString, CSoftLock>& serverLocks)
{
    // Locks are not mirrored into the file system, so a merge gives the
    // soft-locking task nothing to do.
    bool changed = false;
    m_SoftLocks->updateLocks(serverLocks, changed);
}

bool CSpace::checkSoftLocks(QSet<QString>& toDelete, QSet<QString>& toPublish, QMap<QString, QByteArray>& fsLocks,
                            std::function<bool()> goOn)
{
    return m_SoftLocks->checkLocks(toDelete, toPublish, fsLocks, std::move(goOn));
}

void CSpace::removeSoftLock(QString lockId)
{
    // Called once the server's copy is deleted; a lock taken again since the
    // task collected it is kept.
    m_SoftLocks->removeDeletedLock(lockId);
}

void CSpace::setSoftLockSynced(QString lockId, const QDateTime& time)
{
    m_SoftLocks->setSynced(lockId, time);
}

bool CSpace::aquireFsLock(const QString& lockId, const CPath& path)
{
    return m_SoftLocks->aquireFsLock(lockId, path);
}

bool CSpace::aquireFsLock(const QByteArray& fileGlobalId, const CPath& path)
{
    return m_SoftLocks->aquireFsLock(fileGlobalId, path);
}

void CSpace::releaseFsLock(const QString& lockId)
{
    m_SoftLocks->releaseFsLock(lockId);
}

void CSpace::releaseFsLock(const QByteArray& fileGlobalId)
{
    m_SoftLocks->releaseFsLock(fileGlobalId);
}

void CSpace::releaseFsLocks(const QSet<QByteArray>& fileGlobalIds)
{
    m_SoftLocks->releaseFsLocks(fileGlobalIds);
}

void CSpace::releaseAllFsLocks()
{
    m_SoftLocks->releaseAllFsLocks();
}

void CSpace::resetAllSoftLocks()
{
    m_SoftLocks->reset();
}
