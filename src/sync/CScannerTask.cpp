#include "sync/CScannerTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CScannerTask::CScannerTask(quint32 spaceID)
    : CSpaceScanTask(CTask::T_Scanner, spaceID, QStringLiteral("CScannerTask"),
                     QStringLiteral("Compares a Space's folder with the database and records what changed"), -1)
{
}

void CScannerTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isScannerRunnable())
        return;
}
