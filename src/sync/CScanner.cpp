#include "sync/CScanner.h"

#include "core/CSpace.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"

CScanner::CScanner(CSpace* space, CTask* task)
    : m_Task(task)
    , m_Space(space)
{
    Q_UNUSED(m_CompareContent);
}

CScanner::~CScanner() = default;

bool CScanner::isRunnable()
{
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (m_Space)
        return m_Space->isScannerRunnable();
    klPrintAssert("m_Space", __FILE__, __LINE__);
    return false;
}

bool CScanner::hasNewNotifications()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    return m_Space->hasFSNotifications();
}

bool CScanner::isFullScanScheduled()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const CScanJob next = m_Space->getNextScanJob();
    return !next.isNull() && next.isFullScanJob();
}

bool CScanner::process(bool* changesFound)
{
    if (changesFound)
        *changesFound = false;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        m_Status = Error;
        return false;
    }
    // The comparison of folder and database is not there yet: nothing found.
    m_Status = Success;
    return true;
}

bool CScanner::process(const QList<CPath>& changedPaths, bool* changesFound)
{
    Q_UNUSED(changedPaths);
    return process(changesFound);
}
