#include "transfer/CDownloaderTask.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

CDownloaderTask::CDownloaderTask(quint32 spaceID)
    : CSpaceTask(CTask::T_Downloader, spaceID, QStringLiteral("CDownloaderTask"),
                 QStringLiteral("Downloads the blobs a Space needs"), 10000)
{
}

void CDownloaderTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // A deleted Space leaves nothing to do.
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!m_TaskSpace->isDownloaderRunnable())
        return;
}
