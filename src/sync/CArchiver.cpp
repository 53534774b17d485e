#include "sync/CArchiver.h"

#include "core/CRightMap.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "fs/CFSLock.h"
#include "kernel/CGlobal.h"

CArchiver::CArchiver(CSpace* space, CTask* task)
    : CFSDBOperations(space, task)
{
}

CArchiver::~CArchiver() = default;

bool CArchiver::isRunnable()
{
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (m_Space)
        return m_Space->isArchiverRunnable();
    klPrintAssert("m_Space", __FILE__, __LINE__);
    return false;
}

// ---- Automatic soft locks --------------------------------------------------------------------

bool CArchiver::handleAutoLock(const CDBFile& file, const CDBVersion& version)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (file.getGlobalID().isEmpty()) {
        klPrintAssert("!file.getGlobalID().isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (version.getGlobalID().isEmpty()) {
        klPrintAssert("!version.getGlobalID().isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // The soft-lock layer publishes what it stores; a refusal there does
    // not change what the archiver does with the delayed version.
    m_Space->setFileLock(file.getGlobalID(), version.getGlobalID());
    return true;
}

bool CArchiver::processAutoSoftLockCheck()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space->getLocalUserRights().testFlag(CRightMap::eFileChange)) {
        klPrintAssert("m_Space->getLocalUserRights().testFlag(CRightMap::eFileChange)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    KL_TRACE << "checking ...";
    m_Status = Success;
    m_EventGroupGlobalID.clear();

    const QStringList lockIDs = m_Space->getFileLockList(true);
    for (const QString& lockID : lockIDs) {
        if (!isRunnable())
            return KL_EXIT_PROCESSING(Abort);
        const CSoftLock lock = m_Space->getSoftLock(lockID);
        // A lock set by hand names no version: the user takes it away.
        if (lock.versionGlobalId().isEmpty())
            continue;
        if (lock.fileGlobalId().isEmpty())
            klPrintAssert("!l.fileGlobalID.isEmpty()", __FILE__, __LINE__);

        bool ok = false;
        const CDBFile file = CDBFile::getEntryByGlobalID(lock.fileGlobalId(), &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        // No such file (the empty record), in the trash, or nothing of it
        // on disk.
        bool release = file.getID() == 0 || file.getFlags().testFlag(CDBFileFlag::Trashed) ||
                       file.getCurrentVersionIDInFS() == 0;
        if (!release) {
            CPath path;
            // A path that cannot be reached inside the Space folder holds no
            // file of the Space open: the lock would outlive its file.
            release = !localPathOf(file, path) || CFSLock(path).checkLockExclusive();
        }
        if (release)
            m_Space->deleteFileLock(lock.fileGlobalId(), lock.versionGlobalId());
    }
    return KL_EXIT_PROCESSING(Success);
}
