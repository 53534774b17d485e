// The pass of the version-cache clean-up and its rescheduling, and the
// deletion of transfer packages when the working cache is short of room.
#include "sync/CCleanupArchiveTask.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBPackage.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CArchiveManager.h"
#include "sync/CResourceReservation.h"
#include "sync/CVersionCache.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CTransferTypes.h"

#include <QFileInfo>
#include <QList>

CCleanupArchiveTask::CCleanupArchiveTask()
    : QObject(nullptr), CTask(T_CleanupArchive, QStringLiteral("CCleanupArchiveTask"), QString(), -1)
{
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        const bool connect_result = connect(this, &CCleanupArchiveTask::userRequestedCleanupFinished, board,
                                            &CSwitchBoard::userRequestedCleanupFinished, Qt::QueuedConnection);
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
}

void CCleanupArchiveTask::setFlags(bool userRequested, bool removeImportData, bool removeExportData)
{
    if (userRequested)
        m_UserRequested.store(true);
    if (removeImportData)
        m_RemoveImportData.store(true);
    if (removeExportData)
        m_RemoveExportData.store(true);
}

bool CCleanupArchiveTask::checkListedPackages()
{
    CSpaceManager* spaces = CSpaceManager::instance();
    if (!spaces)
        return true;
    for (const quint32 spaceID : spaces->getAllSpaceIDs()) {
        if (!mayRun())
            return false;
        const QSharedPointer<CSpace> space = spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
        CVersionCache* cache = space ? space->getArchiveCache() : nullptr;
        if (!cache)
            continue;
        QList<CDBPackage> kept;
        {
            CDBQuery rows = CDBAPI().getPackagesBySpaceID(spaceID);
            while (rows.isActive() && rows.next()) {
                CDBPackage row;
                if (row.fromQuery(rows) && row.getStatus() != CVersionCache::S_UNUSED &&
                    row.getStatus() != CVersionCache::S_ON_SERVER)
                    kept.append(row);
            }
        }
        for (const CDBPackage& row : qAsConst(kept)) {
            if (!mayRun())
                return false;
            cache->checkPackageFile(row);
        }
    }
    return true;
}

void CCleanupArchiveTask::performTask()
{
    if (!process()) {
        // The user's wish stays until a pass has completed.
        schedule(c_RetryDelayMs);
        m_FreedSoFar = 0;
        m_AmountToFree = 0;
        return;
    }
    quint64 delay = c_RetryDelayMs;
    if (m_FreedSoFar >= m_AmountToFree) {
        CSettings* settings = CSettings::instance();
        const long long interval = settings ? settings->getSettingAsInt(CSetting::VersionCacheCleanupInterval) : 300;
        delay = quint64(qMax<long long>(1, interval)) * 1000;
    }
    schedule(delay);
    m_FreedSoFar = 0;
    m_AmountToFree = 0;
    if (m_UserRequested.exchange(false))
        emit userRequestedCleanupFinished();
}

bool CCleanupArchiveTask::process()
{
    if (!CKernel::isSpaceManagerInitialized()) {
        klPrintAssert("isSpaceManagerInitialized()", __FILE__, __LINE__);
        return false;
    }
    if (!mayRun())
        return false;
    CArchiveManager* manager = CArchiveManager::instance();
    if (!manager)
        return false;

    bool result = true;
    if (manager->getActualCacheSize() == -1) {
        long long measured = accumulateSizeInFs(manager->getVersionCacheFolder());
        const long long listed = manager->getCurrentArchiveSize(false);
        if (measured != -1 && listed > measured) {
            // Less on the disk than the rows say: the rows of packages that
            // are not there go first, then the folder counts again.
            KL_WARNING << "The version cache holds less than its packages say, checking them:" << measured << listed;
            if (!checkListedPackages())
                return false;
            measured = accumulateSizeInFs(manager->getVersionCacheFolder());
        }
        if (measured == -1)
            result = false;
        else
            manager->setActualCacheSize(measured);
    }

    // A folder that is already gone needs no more work.
    struct CDataFolder
    {
        std::atomic<bool>& flag;
        CPath folder;
    };
    const CDataFolder dataFolders[] = {{m_RemoveImportData, manager->getLocalImportDataFolder(false)},
                                       {m_RemoveExportData, manager->getLocalExportDataFolder(false)}};
    for (const CDataFolder& data : dataFolders) {
        if (!data.flag.load())
            continue;
        if (data.folder.isEmpty() || !QFileInfo(data.folder.absolutePathAndName()).exists() ||
            CDir().rmdir(data.folder, true, true))
            data.flag.store(false);
    }

    result = cleanupJunk() && result;
    result = cleanupPackageLog() && result;
    result = cleanupPackages() && result;

    m_FreedSoFar = 0;
    m_AmountToFree = qMax<long long>(0, calculateTransferAmountToFree());
    if (m_AmountToFree > 0) {
        KL_WARNING << "cleaning up transfers - amountToFree:" << m_AmountToFree;
        result = cleanupTransferPackages(true) && result;
        result = cleanupTransferPackages(false) && result;
        KL_WARNING << "finished cleaning up transfers - amountToFree:" << m_AmountToFree
                   << "freedSoFar:" << m_FreedSoFar;
    }

    if (CWorkingCacheManager* cache = CWorkingCacheManager::instance())
        cache->cleanUpFinished();
    return result;
}

// ---- Transfer packages ------------------------------------------------------------------------------

long long CCleanupArchiveTask::transferAmountToFree(const WorkingCacheManagerSizeInfo& sizes)
{
    const qint64 share = sizes.m_TransferShare;
    if (sizes.m_FreeCache >= share / 2)
        return 0;
    const qint64 wish = qMax<qint64>(0, share / 2 + share / 10 - sizes.m_FreeCache);
    return qMin(wish, sizes.m_TotalTransferInPackageSize + sizes.m_TotalTransferOutBlobPackageSize);
}

long long CCleanupArchiveTask::calculateTransferAmountToFree() const
{
    CArchiveManager* manager = CArchiveManager::instance();
    if (!manager || !manager->refreshCurrentTotalPackageSizes(false)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return -1;
    }
    CWorkingCacheManager* cache = CWorkingCacheManager::instance();
    return cache ? transferAmountToFree(cache->getTotalCacheSizes()) : 0;
}

bool CCleanupArchiveTask::transferRunnable(const QSharedPointer<CSpace>& space, bool transferOut)
{
    return transferOut ? space->isTransferOutRunnable() : space->isDownloaderRunnable();
}

bool CCleanupArchiveTask::cleanupTransferPackages(bool transferOut)
{
    if (!mayRun() || m_FreedSoFar >= m_AmountToFree)
        return mayRun();
    bool result = true;
    CSpaceIterator spaces = CSpaceManager::instance()->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (m_FreedSoFar < m_AmountToFree && spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!mayRun())
            return false;
        if (!space || transferRunnable(space, transferOut))
            continue;
        // The IDs are read out first: the query holds the database lock,
        // which must not be held while the working cache is told.
        QList<QByteArray> ids;
        {
            CDBAPI api;
            CDBQuery rows = api.getAllTransferResources({space->getSpaceID()}, {CTransferTypes::DB_TRANSFEROUT_BLOB},
                                                        false, transferOut);
            if (!rows.isActive()) {
                result = false;
                continue;
            }
            const QString column = transferOut ? QStringLiteral("GlobalID") : QStringLiteral("ResourceID");
            while (rows.next())
                ids.append(rows.valueAsByteArray(column));
        }
        for (const QByteArray& id : ids) {
            if (transferRunnable(space, transferOut) || m_FreedSoFar >= m_AmountToFree)
                break;
            if (!mayRun())
                return false;
            if (!removeTransferPackage(space, id, transferOut))
                result = false;
        }
    }
    return result;
}

bool CCleanupArchiveTask::removeTransferPackage(QSharedPointer<CSpace> space, const QByteArray& id, bool transferOut)
{
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    if (id.isEmpty()) {
        klPrintAssert("!resourceID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (transferRunnable(space, transferOut))
        return false;
    // The ID names a file of the transfer folder; an ID of any other form
    // (it may come from another member's event) names none of ours.
    if (!CGlobalIDGenerator::isNameForm(id)) {
        KL_CRITICAL << "transfer package not removed, its ID is not in the generator's form" << space->getSpaceID()
                    << id.toHex();
        return true;
    }
    CResourceReservation reservation(id);
    if (!reservation.isConfirmed())
        return false;
    const QString name = QString::fromLatin1(id);
    const CPath path = transferOut ? space->getTransferOutPath(name) : space->getTransferInPath(name);
    if (path.isEmpty())
        return false;
    const long long size = removeFile(path.absolutePathAndName());
    if (size == -1)
        return false;
    if (size > 0) {
        m_FreedSoFar += size;
        if (CWorkingCacheManager* cache = CWorkingCacheManager::instance())
            cache->decreaseTransferPackageSize(transferOut ? 0 : size, transferOut ? size : 0, 0);
    }
    return true;
}
