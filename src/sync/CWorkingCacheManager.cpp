#include "sync/CWorkingCacheManager.h"

#include "app/CStartUp.h"
#include "core/AUserManager.h"
#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "fs/CDir.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CResourceReservation.h"
#include "transfer/CTransferTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <atomic>

KL_DEFINE_SINGLETON(CWorkingCacheManager, klWorkingCacheManager)

namespace {

std::atomic<CWorkingCacheManager::VolumeFree> s_VolumeFree{nullptr};
std::atomic<CWorkingCacheManager::Clock> s_CacheClock{nullptr};

// The sources of local content refused for want of room, newest last; a
// few are enough, each is asked for once, right after its refusal.
const int kRefusedSourcesKept = 32;
QMutex s_RefusedSourcesMutex;
QStringList s_RefusedSources;

// The free-space check of the data volume asks what the working cache may
// still claim of it.
class CWorkingCacheDiskServices : public ADiskFreeSpaceServices
{
public:
    qint64 workingCacheClaimableBytes() override
    {
        if (!CWorkingCacheManager::exists())
            return 0;
        CWorkingCacheManager* manager = CWorkingCacheManager::instance();
        manager->updateConfiguredCacheSizes(false);
        return qMax<qint64>(0, manager->getTotalCacheSizes().m_FreeCache);
    }
    quint32 selfAddressID() override { return CUserManagerService::current()->getSelfAddressID(); }
};

void resetTaskReservation(CTask* task)
{
    if (CWorkingCacheManager::exists())
        CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(task);
}

}  // namespace

// ---- Reservation ----------------------------------------------------------------------------------

CWorkingCacheReservation::CWorkingCacheReservation(CTask* task, qint64 size, ReservationType type)
    : m_Task(task), m_Size(size), m_Type(type)
{
    reserve(task, size, type);
}

CWorkingCacheReservation::~CWorkingCacheReservation()
{
    if (m_Confirmed && CWorkingCacheManager::exists())
        CWorkingCacheManager::instance()->resetConfirmedCacheReservation(m_Task);
}

bool CWorkingCacheReservation::reserve(CTask* task, qint64 size, ReservationType type)
{
    KL_ASSERT(!m_Confirmed);
    m_Task = task;
    m_Size = size;
    m_Type = type;
    CWorkingCacheManager* manager = CWorkingCacheManager::instance();
    m_DiskFull = false;
    m_Confirmed = manager && manager->reserveCache(task, size, type, &m_DiskFull);
    return m_Confirmed;
}

void CWorkingCacheReservation::moveReservationToTransfer(qint64 decrease, qint64 transferIn, qint64 transferOutBlob,
                                                         qint64 transferOutMessage)
{
    KL_ASSERT(m_Confirmed);
    KL_ASSERT(decrease <= m_Size);
    m_Size -= decrease;
    if (CWorkingCacheManager* manager = CWorkingCacheManager::instance())
        manager->moveReservationToTransfer(m_Task, decrease, transferIn, transferOutBlob, transferOutMessage);
}

// ---- Manager --------------------------------------------------------------------------------------

CWorkingCacheManager::CWorkingCacheManager()
    : QObject(nullptr)
{
    if (!(CStartUp::s_Self && CStartUp::s_Self->dataBaseStarted()))
        klPrintAssert("startUp()->dataBaseStarted()", __FILE__, __LINE__);
    if (CArchiveManager* archive = CArchiveManager::instance()) {
        const CPath toDelete = archive->getLocalToDeleteFolder(false);
        if (!toDelete.isEmpty() && CDir(toDelete).exists())
            CDir().rmdir(toDelete, true, true);
    }
    updateConfiguredCacheSizes(true);
    CTask::setCacheReservationReset(resetTaskReservation);
    CDiskFreeSpaceServices::install(std::make_shared<CWorkingCacheDiskServices>());
}

CWorkingCacheManager::~CWorkingCacheManager()
{
    CTask::setCacheReservationReset(nullptr);
    CDiskFreeSpaceServices::install(nullptr);
}

void CWorkingCacheManager::setVolumeFreeSource(VolumeFree source) { s_VolumeFree.store(source); }
void CWorkingCacheManager::setClock(Clock clock) { s_CacheClock.store(clock); }

bool CWorkingCacheManager::volumeFree(qint64& freeBytes)
{
    if (VolumeFree source = s_VolumeFree.load())
        return source(freeBytes);
    CAppDataManager* data = CAppDataManager::instance();
    if (!data)
        return false;
    // Asked before every file is taken in: the sizes alone, not the
    // volume's kind, which would read the mount table each time.
    CFSVolumeInfo volume = data->getVolumeInfo();
    const bool ok = volume.refreshFreeSize();
    freeBytes = volume.freeSize();
    return ok;
}

QDateTime CWorkingCacheManager::now()
{
    if (Clock clock = s_CacheClock.load())
        return clock();
    return QDateTime::currentDateTimeUtc();
}

qint64 CWorkingCacheManager::totalConfirmedCacheReservationSizeNoLock() const
{
    qint64 total = 0;
    for (qint64 size : confirmedCacheReservations)
        total += size;
    return total;
}

qint64 CWorkingCacheManager::totalConfirmedCacheReservationSize() const
{
    QMutexLocker lock(&m_Mutex);
    return totalConfirmedCacheReservationSizeNoLock();
}

qint64 CWorkingCacheManager::totalUnconfirmedCacheReservationSizeNoLock() const
{
    qint64 total = 0;
    for (const auto& entry : unconfirmedCacheReservations)
        total += entry.first;
    return total;
}

qint64 CWorkingCacheManager::totalUnconfirmedCacheReservationSize() const
{
    QMutexLocker lock(&m_Mutex);
    return totalUnconfirmedCacheReservationSizeNoLock();
}

qint64 CWorkingCacheManager::getConfiguredTotalCacheSize() const
{
    QMutexLocker lock(&m_Mutex);
    return m_ConfiguredTotalCacheSize;
}

int CWorkingCacheManager::getConfiguredVersionCachePercentage() const
{
    QMutexLocker lock(&m_Mutex);
    return m_ConfiguredVersionCachePercentage;
}

WorkingCacheManagerSizeInfo CWorkingCacheManager::getTotalCacheSizesNoLock() const
{
    WorkingCacheManagerSizeInfo info;
    if (CArchiveManager* archive = CArchiveManager::instance()) {
        const ArchiveManagerSizeInfo sizes = archive->getTotalCacheSizes();
        info.m_CleanablePackageSize = sizes.m_CleanablePackageSize;
        info.m_NonCleanablePackageSize = sizes.m_NonCleanablePackageSize;
        info.m_JunkSize = sizes.m_JunkSize;
    }
    info.m_TotalConfirmedCacheReservationSize = totalConfirmedCacheReservationSizeNoLock();
    info.m_TotalUnconfirmedCacheReservationSize = totalUnconfirmedCacheReservationSizeNoLock();
    info.m_TotalTransferInPackageSize = m_TotalTransferInPackageSize;
    info.m_TotalTransferOutBlobPackageSize = m_TotalTransferOutBlobPackageSize;
    info.m_TotalTransferOutMessagePackageSize = m_TotalTransferOutMessagePackageSize;
    info.m_VersionCacheLimit =
        qint64(double(m_ConfiguredVersionCachePercentage) / 100.0 * double(m_ConfiguredTotalCacheSize));
    info.m_TransferShare = m_ConfiguredTotalCacheSize - info.m_VersionCacheLimit;
    const qint64 versionCache = info.m_CleanablePackageSize + info.m_NonCleanablePackageSize + info.m_JunkSize;
    info.m_FreeCache = m_ConfiguredTotalCacheSize -
                       (info.m_TotalTransferInPackageSize + info.m_TotalConfirmedCacheReservationSize +
                        info.m_TotalTransferOutBlobPackageSize + info.m_TotalTransferOutMessagePackageSize) -
                       qMax(versionCache, info.m_VersionCacheLimit);
    return info;
}

WorkingCacheManagerSizeInfo CWorkingCacheManager::getTotalCacheSizes() const
{
    QMutexLocker lock(&m_Mutex);
    return getTotalCacheSizesNoLock();
}

qint64 CWorkingCacheManager::localDiskNeed(qint64 bytes)
{
    return qint64(double(qMax<qint64>(bytes, 0)) * 1.1) + c_DiskHeadroom;
}

bool CWorkingCacheManager::dataVolumeHasRoomFor(qint64 bytes)
{
    qint64 freeBytes = 0;
    if (!volumeFree(freeBytes) || freeBytes < 0)
        return true;
    const qint64 need = localDiskNeed(bytes);
    if (freeBytes >= need) {
        // Room again while the Spaces still say the data volume is full:
        // they say so no longer than the next check.
        CAppDataManager* data = CAppDataManager::exists() ? CAppDataManager::instance() : nullptr;
        if (data && data->hasError(CAppDataManager::ADE_LowDiskSpace) && CDiskFreeSpaceCheck::exists())
            CDiskFreeSpaceCheck::instance()->checkSoon();
        return true;
    }
    KL_WARNING << "not enough free disk space:" << need << freeBytes;
    if (CDiskFreeSpaceCheck::exists())
        CDiskFreeSpaceCheck::instance()->checkSoon();
    return false;
}

void CWorkingCacheManager::noteRefusedForRoom(const CPath& source)
{
    QMutexLocker lock(&s_RefusedSourcesMutex);
    s_RefusedSources.append(source.absolutePathAndName(false, false));
    while (s_RefusedSources.size() > kRefusedSourcesKept)
        s_RefusedSources.removeFirst();
}

bool CWorkingCacheManager::takeRefusedForRoom(const CPath& source)
{
    QMutexLocker lock(&s_RefusedSourcesMutex);
    return s_RefusedSources.removeAll(source.absolutePathAndName(false, false)) > 0;
}

bool CWorkingCacheManager::check(qint64 size, CWorkingCacheReservation::ReservationType type, bool& cleanupNeeded,
                                 bool* diskFull)
{
    cleanupNeeded = false;
    if (diskFull)
        *diskFull = false;
    const WorkingCacheManagerSizeInfo info = getTotalCacheSizesNoLock();
    if (type == CWorkingCacheReservation::RT_Transfer) {
        if (info.m_FreeCache <= 0) {
            if (!confirmedCacheReservations.isEmpty() || info.m_CleanablePackageSize != 0) {
                cleanupNeeded = true;
                return false;
            }
            KL_WARNING << "working cache size bigger than configured and no active tasks with a reservation -> "
                          "allowing current request and triggering cleanup";
            cleanupNeeded = true;
        }
    } else if (type == CWorkingCacheReservation::RT_Local) {
        // Content stored locally is written at once, whatever the budget
        // says: the disk must hold it before the copy starts, not fail it
        // part-way.
        if (!dataVolumeHasRoomFor(size)) {
            cleanupNeeded = true;
            if (diskFull)
                *diskFull = true;
            return false;
        }
        if (!(info.m_FreeCache > info.m_TransferShare / 2)) {
            cleanupNeeded = true;
            return false;
        }
    } else {
        cleanupNeeded = true;
        return false;
    }
    if (info.m_FreeCache >= size)
        return true;
    qint64 freeBytes = 0;
    if (!volumeFree(freeBytes))
        return false;
    const double need = double(size) * 1.1;
    if (double(freeBytes) > need)
        return true;
    KL_WARNING << "not enough free disk space:" << qint64(need) << freeBytes;
    cleanupNeeded = true;
    return false;
}

bool CWorkingCacheManager::reserveCache(CTask* task, qint64 size, CWorkingCacheReservation::ReservationType type,
                                        bool* diskFull)
{
    bool granted = false;
    bool cleanupNeeded = false;
    // An automatic limit follows the disk: one worked out while the disk
    // was full would refuse local content long after room came back.
    CSettings* settings = CSettings::instance();
    qint64 freeBytes = 0;
    if (type == CWorkingCacheReservation::RT_Local && settings &&
        settings->getSettingAsInt(CSetting::WorkingSetSize) == -1 && volumeFree(freeBytes))
        updateConfiguredCacheSizes(false);
    {
        QMutexLocker lock(&m_Mutex);
        if (confirmedCacheReservations.contains(task)) {
            klPrintAssert("!confirmedCacheReservations.contains(task)", __FILE__, __LINE__);
            confirmedCacheReservations.remove(task);
        }
        unconfirmedCacheReservations.remove(task);
        if (task)
            task->setHasUnconfirmedCacheReservation(false);
        granted = check(size, type, cleanupNeeded, diskFull);
        if (granted) {
            confirmedCacheReservations.insert(task, size);
        } else {
            unconfirmedCacheReservations.insert(task, qMakePair(size, type));
            if (task)
                task->setHasUnconfirmedCacheReservation(true);
        }
    }
    if (cleanupNeeded) {
        if (CArchiveManager* archive = CArchiveManager::instance())
            archive->cleanupArchive(true, false, false);
    }
    return granted;
}

void CWorkingCacheManager::resetConfirmedCacheReservation(CTask* task)
{
    QMutexLocker lock(&m_Mutex);
    if (!confirmedCacheReservations.contains(task))
        klPrintAssert("confirmedCacheReservations.contains(task)", __FILE__, __LINE__);
    confirmedCacheReservations.remove(task);
}

void CWorkingCacheManager::resetUnconfirmedCacheReservation(CTask* task)
{
    QMutexLocker lock(&m_Mutex);
    unconfirmedCacheReservations.remove(task);
    if (task)
        task->setHasUnconfirmedCacheReservation(false);
}

void CWorkingCacheManager::moveReservationToTransfer(CTask* task, qint64 decrease, qint64 transferIn,
                                                     qint64 transferOutBlob, qint64 transferOutMessage)
{
    KL_ASSERT(decrease >= 0);
    if (transferIn < 0)
        klPrintAssert("increaseTransferInPackageSize >= 0", __FILE__, __LINE__);
    if (transferOutBlob < 0)
        klPrintAssert("increaseTransferOutBlobPackageSize >= 0", __FILE__, __LINE__);
    if (transferOutMessage < 0)
        klPrintAssert("increaseTransferOutMessagePackageSize >= 0", __FILE__, __LINE__);
    QMutexLocker lock(&m_Mutex);
    auto it = confirmedCacheReservations.find(task);
    if (it != confirmedCacheReservations.end()) {
        if (!(decrease <= it.value()))
            klPrintAssert("decreaseReservation <= confirmedCacheReservations[task]", __FILE__, __LINE__);
        it.value() -= decrease;
    } else {
        klPrintAssert("confirmedCacheReservations.contains(task)", __FILE__, __LINE__);
    }
    m_TotalTransferOutMessagePackageSize += transferOutMessage;
    m_TotalTransferInPackageSize += transferIn;
    m_TotalTransferOutBlobPackageSize += transferOutBlob;
}

void CWorkingCacheManager::decreaseTransferPackageSize(qint64 transferIn, qint64 transferOutBlob,
                                                       qint64 transferOutMessage)
{
    QMutexLocker lock(&m_Mutex);
    if (transferIn < 0)
        klPrintAssert("decreaseTransferInPackageSize >= 0", __FILE__, __LINE__);
    if (transferOutBlob < 0)
        klPrintAssert("decreaseTransferOutBlobPackageSize >= 0", __FILE__, __LINE__);
    if (transferOutMessage < 0)
        klPrintAssert("decreaseTransferOutMessagePackageSize >= 0", __FILE__, __LINE__);
    if (transferIn > m_TotalTransferInPackageSize)
        klPrintAssert("decreaseTransferInPackageSize <= m_TotalTransferInPackageSize", __FILE__, __LINE__);
    if (transferOutBlob > m_TotalTransferOutBlobPackageSize)
        klPrintAssert("decreaseTransferOutBlobPackageSize <= m_TotalTransferOutBlobPackageSize", __FILE__, __LINE__);
    if (transferOutMessage > m_TotalTransferOutMessagePackageSize)
        klPrintAssert("decreaseTransferOutMessagePackageSize <= m_TotalTransferOutMessagePackageSize", __FILE__,
                      __LINE__);
    // A total below 0 would make the cache look freer than it is.
    m_TotalTransferInPackageSize = qMax<qint64>(0, m_TotalTransferInPackageSize - transferIn);
    m_TotalTransferOutBlobPackageSize = qMax<qint64>(0, m_TotalTransferOutBlobPackageSize - transferOutBlob);
    m_TotalTransferOutMessagePackageSize =
        qMax<qint64>(0, m_TotalTransferOutMessagePackageSize - transferOutMessage);
}

void CWorkingCacheManager::cleanUpFinished()
{
    QMutexLocker lock(&m_Mutex);
    const WorkingCacheManagerSizeInfo info = getTotalCacheSizesNoLock();
    const QDateTime current = now();
    if (info.m_FreeCache > 0 || unconfirmedCacheReservations.isEmpty()) {
        m_CacheFullSince = QDateTime();
    } else {
        if (m_CacheFullSince.isNull())
            m_CacheFullSince = current;
        if (m_CacheFullSince.msecsTo(current) > c_CacheFullReportAfterMs) {
            m_CacheFullSince = QDateTime();
            CDBLog entry;
            entry.setType(CDBLogType::LT_WorkingDirFull);
            entry.setSpaceID(0);
            entry.setAddressID(CUserManagerService::current()->getSelfAddressID());
            entry.setTimestamp(current);
            entry.addMeta(CDBLogMetaType::LMT_TotalUnconfirmedCacheReservationSize,
                          quint64(info.m_TotalUnconfirmedCacheReservationSize));
            const bool ok = entry.insert(CDBLogFlags::LF_Local);
            KL_ASSERT(ok);
        }
    }
    for (auto it = unconfirmedCacheReservations.begin(); it != unconfirmedCacheReservations.end();) {
        CTask* task = it.key();
        if (task) {
            task->setHasUnconfirmedCacheReservation(false);
            if (info.m_FreeCache > 0)
                task->scheduleAsap(it.value().second == CWorkingCacheReservation::RT_Transfer);
            else
                task->schedule(5000);
        }
        it = unconfirmedCacheReservations.erase(it);
    }
}

void CWorkingCacheManager::updateConfiguredCacheSizes(bool refresh)
{
    QMutexLocker lock(&m_Mutex);
    CSettings* settings = CSettings::instance();
    CArchiveManager* archive = CArchiveManager::instance();
    if (refresh) {
        const bool ok = archive && archive->refreshCurrentTotalPackageSizes(true);
        KL_ASSERT(ok);
        m_TotalTransferInPackageSize = settings ? sumSizesInPath(settings->getLocalTransferInFolder(), nullptr) : 0;
        m_TotalTransferOutBlobPackageSize = 0;
        m_TotalTransferOutMessagePackageSize = 0;
        QList<QPair<CPath, qint64>> files;
        m_TotalTransferOutUnknownPackageSize =
            settings ? sumSizesInPath(settings->getLocalTransferOutFolder(), &files) : 0;
        cleanUpTransferOutFolder(files);
    }
    m_ConfiguredTotalCacheSize = settings ? settings->getSettingAsInt(CSetting::WorkingSetSize) : -1;
    m_ConfiguredVersionCachePercentage =
        int(settings ? settings->getSettingAsInt(CSetting::VersionCachePercentage) : 25);
    if (m_ConfiguredTotalCacheSize != -1 && m_ConfiguredTotalCacheSize < c_MinimumTotalCacheSize) {
        klPrintAssert("m_ConfiguredTotalCacheSize >= 524288000", __FILE__, __LINE__);
        m_ConfiguredTotalCacheSize = c_MinimumTotalCacheSize;
    }
    if (m_ConfiguredVersionCachePercentage < 0 || m_ConfiguredVersionCachePercentage > 50) {
        klPrintAssert("m_ConfiguredVersionCachePercentage >= 0 && m_ConfiguredVersionCachePercentage <= 50",
                      __FILE__, __LINE__);
        m_ConfiguredVersionCachePercentage = qBound(0, m_ConfiguredVersionCachePercentage, 50);
    }
    if (m_ConfiguredTotalCacheSize == -1) {
        qint64 freeBytes = 0;
        const bool ok = volumeFree(freeBytes);
        KL_ASSERT(ok);
        const qint64 archiveSize = archive ? qMax<qint64>(0, archive->getCurrentArchiveSize(true)) : 0;
        m_ConfiguredTotalCacheSize = qint64(double(archiveSize + totalConfirmedCacheReservationSizeNoLock() +
                                                   m_TotalTransferInPackageSize + m_TotalTransferOutBlobPackageSize +
                                                   m_TotalTransferOutMessagePackageSize) +
                                            0.8 * double(freeBytes));
    }
}

void CWorkingCacheManager::setWorkingSetSize(qint64 size)
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return;
    const qint64 old = settings->getSettingAsInt(CSetting::WorkingSetSize);
    settings->setSetting(CSetting::WorkingSetSize, static_cast<long long>(size));
    updateConfiguredCacheSizes(false);
    const WorkingCacheManagerSizeInfo info = getTotalCacheSizes();
    CArchiveManager* archive = CArchiveManager::instance();
    if (!archive)
        return;
    if (archive->getCurrentArchiveSize(true) >= info.m_VersionCacheLimit)
        archive->cleanupArchive(true, false, false);
    else if (size != -1 && quint64(size) < quint64(old))
        archive->cleanupArchive(false, false, false);
}

void CWorkingCacheManager::setVersionCachePercentage(int percentage)
{
    if (CSettings* settings = CSettings::instance())
        settings->setSetting(CSetting::VersionCachePercentage, percentage);
    updateConfiguredCacheSizes(false);
    if (CArchiveManager* archive = CArchiveManager::instance())
        archive->cleanupArchive(true, false, false);
}

qint64 CWorkingCacheManager::sumSizesInPath(const CPath& folder, QList<QPair<CPath, qint64>>* files)
{
    const QDir dir(folder.absolutePathAndName());
    if (folder.isEmpty() || !dir.exists())
        return 0;
    qint64 total = 0;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            total += sumSizesInPath(CPath(entry.absoluteFilePath()), files);
        } else {
            const qint64 size = entry.size();
            total += size;
            if (files)
                files->append(qMakePair(CPath(entry.absoluteFilePath()), size));
        }
    }
    return total;
}

void CWorkingCacheManager::cleanUpTransferOutFolder(const QList<QPair<CPath, qint64>>& files)
{
    QHash<QByteArray, QPair<CPath, qint64>> byKey;
    QSet<unsigned int> spaceIDs;
    for (const auto& file : files) {
        const QStringList components = file.first.components();
        if (components.size() < 3) {
            klPrintAssert("components.size() >= 3", __FILE__, __LINE__);
            return;
        }
        byKey.insert(components.last().toLatin1(), file);
        bool ok = false;
        const unsigned int spaceID = components.at(components.size() - 2).toUInt(&ok);
        if (ok)
            spaceIDs.insert(spaceID);
        else
            KL_WARNING << "transfer-out file outside a Space folder" << file.first << file.second;
    }
    if (spaceIDs.isEmpty() || byKey.isEmpty()) {
        KL_ASSERT(m_TotalTransferOutUnknownPackageSize == 0);
        return;
    }

    CDBQuery rows = CDBAPI().getAllTransferResources(spaceIDs, QList<CTransferTypes::Type>(), false, true);
    if (!rows.isActive()) {
        // Without the queue nothing can be told apart: deleting would take
        // the files of queued uploads. Everything stays for the next start.
        KL_CRITICAL << "cannot read the upload queue, keeping every transfer-out file";
        m_TotalTransferOutUnknownPackageSize = 0;
        return;
    }
    while (!byKey.isEmpty() && rows.next()) {
        const int type = int(rows.valueAsUInt(QStringLiteral("Type")));
        const QByteArray key = rows.valueAsByteArray(QStringLiteral("GlobalID"));
        auto it = byKey.find(key);
        if (it == byKey.end())
            continue;
        const qint64 size = it.value().second;
        m_TotalTransferOutUnknownPackageSize -= size;
        switch (type) {
        case CTransferTypes::DB_TRANSFEROUT_BLOB:
        case CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB:
        case CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB:
            m_TotalTransferOutBlobPackageSize += size;
            break;
        case CTransferTypes::DB_TRANSFEROUT_MESSAGE:
        case CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE:
            m_TotalTransferOutMessagePackageSize += size;
            break;
        case CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA:
        case CTransferTypes::DB_TRANSFERDEL_BLOB:
        case CTransferTypes::DB_TRANSFERDEL_SNAPSHOTBLOB:
        case CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB:
            break;
        default:
            klPrintAssert("false", __FILE__, __LINE__);
            break;
        }
        byKey.erase(it);
    }
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        CResourceReservation reservation(it.key());
        if (!reservation.isConfirmed()) {
            klPrintAssert("resourceReservation.isConfirmed()", __FILE__, __LINE__);
            return;
        }
        const bool ok = QFile::remove(it.value().first.absolutePathAndName());
        if (ok) {
            KL_INFO << "removed transfer-out file without upload" << it.value().first;
            m_TotalTransferOutUnknownPackageSize -= it.value().second;
        } else {
            KL_ASSERT(ok);
        }
        reservation.release();
    }
    KL_ASSERT(m_TotalTransferOutUnknownPackageSize == 0);
}

QList<qint64> CWorkingCacheManager::getDefaultWorkingSetSizeLimits()
{
    return {524288000LL, 1073741824LL, 2147483648LL, 5368709120LL, 10737418240LL, 21474836480LL, -1LL};
}

QMap<int, QString> CWorkingCacheManager::getDefaultVersionCacheLimits()
{
    return {{0, QCoreApplication::translate("CWorkingCacheManager", "None")},
            {10, QCoreApplication::translate("CWorkingCacheManager", "Minimum")},
            {25, QCoreApplication::translate("CWorkingCacheManager", "Default")},
            {50, QCoreApplication::translate("CWorkingCacheManager", "Maximum")}};
}
