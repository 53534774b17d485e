#include "sync/CArchiverTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CArchiverTask::CArchiverTask(quint32 spaceID)
    : CSpaceTask(CTask::T_Archiver, spaceID, QStringLiteral("CArchiverTask"),
                 QStringLiteral("Turns a Space's local changes into database changes and outgoing events"), 10000)
{
}

void CArchiverTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isArchiverRunnable())
        return;
}

void CArchiverTask::initialize()
{
    m_Initialized.fetch_add(1);
}
