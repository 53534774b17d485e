#include "sync/CCleanupArchiveTask.h"

#include "sync/CArchiveManager.h"
#include "sync/CWorkingCacheManager.h"

CCleanupArchiveTask::CCleanupArchiveTask()
    : CTask(T_CleanupArchive, QStringLiteral("CCleanupArchiveTask"), QStringLiteral("Cleans up the version cache"), -1)
{
}

void CCleanupArchiveTask::setFlags(bool userRequested, bool removeImportData, bool removeExportData)
{
    // A request adds to what an earlier one still wants done.
    if (userRequested)
        m_UserRequested.store(true);
    if (removeImportData)
        m_RemoveImportData.store(true);
    if (removeExportData)
        m_RemoveExportData.store(true);
}

void CCleanupArchiveTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    m_UserRequested.store(false);
    m_RemoveImportData.store(false);
    m_RemoveExportData.store(false);
    if (CArchiveManager* manager = CArchiveManager::instance())
        manager->refreshCurrentTotalPackageSizes(false);
    if (CWorkingCacheManager::exists())
        CWorkingCacheManager::instance()->cleanUpFinished();
}
