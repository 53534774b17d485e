#include "sync/CSynchronizerTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CSynchronizerTask::CSynchronizerTask(quint32 spaceID)
    : CSpaceTask(CTask::T_Synchronizer, spaceID, QStringLiteral("CSynchronizerTask"),
                 QStringLiteral("Applies a Space's incoming events to its folder and the database"), 10000)
{
}

CSynchronizerTask::CSynchronizerTask(CTask::Task type, quint32 spaceID, const QString& name, const QString& description,
                                     qint64 expiry)
    : CSpaceTask(type, spaceID, name, description, expiry)
{
}

void CSynchronizerTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isSynchronizerRunnable())
        return;
}
