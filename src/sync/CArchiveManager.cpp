#include "sync/CArchiveManager.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CSuperPIN.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "sync/AArchiveManager.h"
#include "sync/CCleanupArchiveTask.h"
#include "sync/CCompressionFilter.h"
#include "sync/COfflineArchiveManager.h"

#include <QMutexLocker>
#include <QRegularExpression>

KL_DEFINE_SINGLETON(CArchiveManager, klArchiveManager)

namespace {

// What the Spaces ask of the archive manager reaches the real one.
class CArchiveManagerAdapter : public AArchiveManager
{
public:
    void cleanupArchive(bool userRequested, bool removeImportData, bool removeExportData) override
    {
        if (CArchiveManager* manager = CArchiveManager::instance())
            manager->cleanupArchive(userRequested, removeImportData, removeExportData);
    }
};

bool reencryptHook(bool encrypt)
{
    CArchiveManager* manager = CArchiveManager::instance();
    return !manager || manager->reencryptVersionCache(encrypt);
}

}  // namespace

CArchiveManager::CArchiveManager()
    : QObject(nullptr)
{
    qRegisterMetaType<CDBVersion>("CDBVersion");
    m_CleanupTask.reset(CTask::create<CCleanupArchiveTask>());

    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        bool connect_result = connect(this, &CArchiveManager::versionEntryChanged, board,
                                      &CSwitchBoard::versionEntryChanged, Qt::QueuedConnection);
        KL_ASSERT(connect_result);
        connect_result = connect(this, &CArchiveManager::versionArchivedChanged, board,
                                 &CSwitchBoard::versionArchivedChanged, Qt::QueuedConnection);
        KL_ASSERT(connect_result);
        connect_result = connect(this, &CArchiveManager::currentArchiveSizeChanged, board,
                                 &CSwitchBoard::currentArchiveSizeChanged, Qt::QueuedConnection);
        KL_ASSERT(connect_result);
        connect_result = connect(board, &CSwitchBoard::settingsReset, this, &CArchiveManager::onSettingsReset);
        KL_ASSERT(connect_result);
    }

    CSettings* settings = CSettings::instance();
    if (!settings || !settings->resetDone())
        klPrintAssert("CSettings::resetDone()", __FILE__, __LINE__, "Settings not booted");
    else
        onSettingsReset();

    CArchiveManagerService::install(std::make_shared<CArchiveManagerAdapter>());
    m_CompressionFilter = std::make_shared<CCompressionFilter>();
    CCompressionFilterService::install(m_CompressionFilter);
    if (CSuperPIN* pin = CSuperPIN::instance())
        pin->setReencryptHook(CSuperPIN::RH_VersionCache, reencryptHook);
    CKernel::sOfflineArchiveManager();
}

CArchiveManager::~CArchiveManager()
{
    CArchiveManagerService::install(nullptr);
    if (CCompressionFilterService::current() == m_CompressionFilter)
        CCompressionFilterService::install(nullptr);
}

// ---- Names from outside ---------------------------------------------------------------------------

bool CArchiveManager::isValidID(const QByteArray& id)
{
    if (id.size() != 32)
        return false;
    for (char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool CArchiveManager::checkID(const QByteArray& id, QByteArray& checked, const char* what)
{
    const QByteArray upper = id.toUpper();
    if (!isValidID(upper)) {
        KL_CRITICAL << "refusing" << what << "that is no 32 letters and digits:" << id.left(64).toHex();
        checked.clear();
        return false;
    }
    checked = upper;
    return true;
}

bool CArchiveManager::isValidEntryName(const QString& name)
{
    return isValidID(name.toLatin1().toUpper()) && name.size() == 32;
}

// ---- Folders and settings -------------------------------------------------------------------------

CPath CArchiveManager::versionCacheFolderFromSettings()
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return CPath();
    CPath folder = settings->getDataPath();
    if (folder.isEmpty())
        return CPath();
    folder.append(CPath(QStringLiteral("versionCache")));
    return folder;
}

void CArchiveManager::onSettingsReset()
{
    CPath importData;
    CPath exportData;
    {
        QMutexLocker lock(&m_FolderMutex);
        if (!m_VersionCacheFolder.isEmpty() || !m_ExportDataFolder.isEmpty() || !m_ImportDataFolder.isEmpty())
            return;
        CSettings* settings = CSettings::instance();
        const CPath data = settings ? settings->getDataPath() : CPath();
        if (data.isEmpty())
            return;
        m_VersionCacheFolder = CPath(data).append(CPath(QStringLiteral("versionCache")));
        m_ExportDataFolder = CPath(data).append(CPath(QStringLiteral("exportData")));
        m_ImportDataFolder = CPath(data).append(CPath(QStringLiteral("importData")));
        importData = m_ImportDataFolder;
        exportData = m_ExportDataFolder;
    }
    // Left by an earlier run; nothing there is kept.
    if (CDir(importData).exists())
        CDir().rmdir(importData, true, true);
    if (CDir(exportData).exists())
        CDir().rmdir(exportData, true, true);
    if (m_CleanupTask)
        m_CleanupTask->schedule(10000);
}

void CArchiveManager::forgetFolders()
{
    QMutexLocker lock(&m_FolderMutex);
    m_VersionCacheFolder = CPath();
    m_ExportDataFolder = CPath();
    m_ImportDataFolder = CPath();
}

CPath CArchiveManager::getVersionCacheFolder() const
{
    QMutexLocker lock(&m_FolderMutex);
    return m_VersionCacheFolder;
}

CPath CArchiveManager::getLocalExportDataFolder(bool create) const
{
    CPath folder;
    {
        QMutexLocker lock(&m_FolderMutex);
        folder = m_ExportDataFolder;
    }
    if (create && !folder.isEmpty() && !CDir(folder).exists() && !CDir().mkpath(folder))
        return CPath();
    return folder;
}

CPath CArchiveManager::getLocalImportDataFolder(bool create) const
{
    CPath folder;
    {
        QMutexLocker lock(&m_FolderMutex);
        folder = m_ImportDataFolder;
    }
    if (create && !folder.isEmpty() && !CDir(folder).exists() && !CDir().mkpath(folder))
        return CPath();
    return folder;
}

int CArchiveManager::getArchiveCacheTimeout() const
{
    CSettings* settings = CSettings::instance();
    return settings ? int(settings->getSettingAsInt(CSetting::VersionCacheTimeout)) : 300;
}

void CArchiveManager::setArchiveCacheTimeout(unsigned int seconds)
{
    if (CSettings* settings = CSettings::instance())
        settings->setSetting(CSetting::VersionCacheTimeout, static_cast<long long>(seconds));
}

bool CArchiveManager::findCompressionFilter(const CPath& path, CFilterItem& item) const
{
    return CCompressionFilterService::current()->findFilter(path, item);
}

// ---- Sizes ----------------------------------------------------------------------------------------

CArchiveManager::SizeClass CArchiveManager::sizeClass(CVersionCache::Status status)
{
    switch (status) {
    case CVersionCache::S_CURRENT_AND_IN_FS:
    case CVersionCache::S_OLD_OR_TRASHED:
    case CVersionCache::S_META:
    case CVersionCache::S_UPLOADED:
    case CVersionCache::S_DOWNLOADED:
        return SC_Cleanable;
    case CVersionCache::S_NEW:
    case CVersionCache::S_OFFLINE_AVAILABLE:
        return SC_NonCleanable;
    default:
        return SC_None;
    }
}

void CArchiveManager::calcTotalPackageSizeChange(CVersionCache::Status oldStatus, CVersionCache::Status newStatus,
                                                 long long size, long long& cleanableDelta,
                                                 long long& nonCleanableDelta)
{
    switch (sizeClass(oldStatus)) {
    case SC_Cleanable: cleanableDelta -= size; break;
    case SC_NonCleanable: nonCleanableDelta -= size; break;
    case SC_None: break;
    }
    switch (sizeClass(newStatus)) {
    case SC_Cleanable: cleanableDelta += size; break;
    case SC_NonCleanable: nonCleanableDelta += size; break;
    case SC_None: break;
    }
}

void CArchiveManager::updateTotalPackageSizeChange(CVersionCache::Status oldStatus, CVersionCache::Status newStatus,
                                                   long long size)
{
    long long cleanable = 0;
    long long nonCleanable = 0;
    calcTotalPackageSizeChange(oldStatus, newStatus, size, cleanable, nonCleanable);
    incCurrentTotalPackageSizes(cleanable, nonCleanable);
}

void CArchiveManager::incCurrentTotalPackageSizes(long long cleanableDelta, long long nonCleanableDelta)
{
    if (cleanableDelta == 0 && nonCleanableDelta == 0)
        return;
    QMutexLocker lock(&m_SizeMutex);
    if (!m_SizesKnown.load())
        return;
    KL_ASSERT(m_TotalCleanablePackageSize >= 0);
    KL_ASSERT(m_TotalNonCleanablePackageSize >= 0);
    m_TotalNonCleanablePackageSize += nonCleanableDelta;
    m_TotalCleanablePackageSize += cleanableDelta;
    if (m_TotalCleanablePackageSize < 0) {
        klPrintAssert("false", __FILE__, __LINE__);
        m_TotalCleanablePackageSize = 0;
    }
    if (m_TotalNonCleanablePackageSize < 0) {
        klPrintAssert("false", __FILE__, __LINE__);
        m_TotalNonCleanablePackageSize = 0;
    }
    // The measured size moves with the totals in one step, so that no
    // reader sees it below them.
    qint64 measured = m_ActualCacheSize.load();
    if (measured != -1) {
        measured += cleanableDelta + nonCleanableDelta;
        const qint64 sum = m_TotalCleanablePackageSize + m_TotalNonCleanablePackageSize;
        if (measured < sum) {
            // The folder holds less than the rows say (packages a power cut
            // left empty): it is measured again, and the rows checked, by
            // the next clean-up pass; no figure is made up meanwhile.
            KL_WARNING << "The version cache holds less than its packages say, to be measured again:" << measured
                       << sum;
            measured = -1;
        }
        m_ActualCacheSize.store(measured);
    }
    KL_INFO << QStringLiteral("TotalCleanablePackageSize: %1 (%2) TotalNonCleanablePackageSize: %3 (%4) AmountInFS: %5")
                   .arg(m_TotalCleanablePackageSize.load())
                   .arg(cleanableDelta)
                   .arg(m_TotalNonCleanablePackageSize.load())
                   .arg(nonCleanableDelta)
                   .arg(measured);
    emit currentArchiveSizeChanged();
}

bool CArchiveManager::refreshCurrentTotalPackageSizes(bool force)
{
    if (!force && m_SizesKnown.load())
        return true;
    CDBConnection::lockDatabase();
    bool result = false;
    {
        QMutexLocker lock(&m_SizeMutex);
        if (!force && m_SizesKnown.load()) {
            result = true;
        } else {
            long long cleanable = 0;
            long long nonCleanable = 0;
            CDBAPI api;
            if (api.getCleanablePackageTotal(cleanable) && api.getNonCleanablePackageTotal(nonCleanable)) {
                m_ActualCacheSize.store(-1);
                m_TotalCleanablePackageSize = cleanable;
                m_TotalNonCleanablePackageSize = nonCleanable;
                m_SizesKnown.store(true);
                KL_INFO << "m_TotalCleanablePackageSize:" << cleanable << "m_TotalNonCleanablePackageSize:"
                        << nonCleanable;
                emit currentArchiveSizeChanged();
                result = true;
            }
        }
    }
    CDBConnection::unlockDatabase();
    return result;
}

long long CArchiveManager::getCurrentArchiveSize(bool includeMeasured) const
{
    if (!m_SizesKnown.load())
        return -1;
    const qint64 cleanable = m_TotalCleanablePackageSize.load();
    const qint64 nonCleanable = m_TotalNonCleanablePackageSize.load();
    KL_ASSERT(cleanable >= 0);
    KL_ASSERT(nonCleanable >= 0);
    const qint64 sum = cleanable + nonCleanable;
    return includeMeasured ? qMax(sum, m_ActualCacheSize.load()) : sum;
}

ArchiveManagerSizeInfo CArchiveManager::getTotalCacheSizes() const
{
    QMutexLocker lock(&m_SizeMutex);
    const qint64 cleanable = m_TotalCleanablePackageSize.load();
    const qint64 nonCleanable = m_TotalNonCleanablePackageSize.load();
    const qint64 measured = m_ActualCacheSize.load();
    // While unmeasured (-1) the three add up to -1: no more use than the
    // configured share shows.
    return ArchiveManagerSizeInfo(cleanable, nonCleanable, measured != 0 ? measured - cleanable - nonCleanable : 0);
}

void CArchiveManager::setActualCacheSize(long long bytes)
{
    if (m_ActualCacheSize.exchange(bytes) != bytes)
        emit currentArchiveSizeChanged();
}

void CArchiveManager::setJunkRemoved(long long bytes)
{
    if (bytes < 1)
        return;
    qint64 measured = m_ActualCacheSize.load();
    while (measured != 0 && !m_ActualCacheSize.compare_exchange_weak(measured, measured - bytes)) {
    }
    if (measured != 0)
        emit currentArchiveSizeChanged();
}

// ---- Clean-up -------------------------------------------------------------------------------------

void CArchiveManager::cleanupArchive(bool userRequested, bool removeImportData, bool removeExportData)
{
    if (!m_CleanupTask)
        return;
    m_CleanupTask->setFlags(userRequested, removeImportData, removeExportData);
    m_CleanupTask->scheduleAsap(false);
}

// ---- Per Space ------------------------------------------------------------------------------------

QSharedPointer<CSpace> CArchiveManager::space(quint32 spaceID) const
{
    if (!CKernel::isSpaceManagerInitialized())
        return QSharedPointer<CSpace>();
    return CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
}

bool CArchiveManager::deleteSpaceCache(QSharedPointer<CSpace> space)
{
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return false;
    }
    QByteArray globalID;
    const CPath root = getVersionCacheFolder();
    if (root.isEmpty() || !checkID(space->getGlobalSpaceID(), globalID, "global Space ID"))
        return false;
    const CPath folder = CPath(root).append(CPath(QString::fromLatin1(globalID)));
    if (CVersionCache* cache = space->getArchiveCache())
        cache->closeCache();
    quint32& attempts = space->getDeleteState()[3];
    if (!getRidOfDirectory(folder, int(attempts), true)) {
        ++attempts;
        return false;
    }
    if (!CDBAPI().deletePackages(space->getSpaceID()))
        return false;
    return refreshCurrentTotalPackageSizes(true);
}

bool CArchiveManager::deleteSpaceOfflineArchive(QSharedPointer<CSpace> space)
{
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return false;
    }
    QByteArray globalID;
    COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
    const CPath root = offline ? offline->getLocalOfflineArchivePath() : CPath();
    if (root.isEmpty() || !checkID(space->getGlobalSpaceID(), globalID, "global Space ID"))
        return false;
    const CPath folder = CPath(root).append(CPath(QString::fromLatin1(globalID)));
    quint32& attempts = space->getDeleteState()[3];
    const bool result = getRidOfDirectory(folder, int(attempts), true);
    if (!result)
        ++attempts;
    return result;
}

bool CArchiveManager::updateCacheForRestore(QSharedPointer<CSpace> space)
{
    if (space.isNull())
        return false;
    int changed = 0;
    const bool ok = CDBAPI().updatePackageStatusForRestore(space->getSpaceID(), &changed);
    if (ok && changed > 0)
        return refreshCurrentTotalPackageSizes(true);
    return ok;
}

bool CArchiveManager::reencryptVersionCache(bool encrypt)
{
    bool ok = true;
    // No plain copy of a package may stay in a journal once the packages
    // are encrypted: each cache puts back an unfinished append and cuts its
    // journal's copy area first.
    if (CKernel::isSpaceManagerInitialized()) {
        const QHash<QByteArray, quint32> spaces = CSpaceManager::instance()->getAllSpaceGlobalIDsAndIDs();
        for (quint32 spaceID : spaces) {
            const QSharedPointer<CSpace> found = space(spaceID);
            if (found && found->getArchiveCache())
                ok = found->getArchiveCache()->prepareJournalForReencryption() && ok;
        }
    }
    const CPath versionCache = getVersionCacheFolder();
    if (!versionCache.isEmpty() && CDir(versionCache).exists())
        ok = CEncryptedFile::reencryptDirectory(
                 encrypt, versionCache,
                 QRegularExpression(QStringLiteral("/versionCache/[A-Z0-9]{32}/[A-Z0-9]{2}/[A-Z0-9]{32}$"))) &&
             ok;
    for (const CPath& folder : {getLocalExportDataFolder(false), getLocalImportDataFolder(false)}) {
        if (!folder.isEmpty() && CDir(folder).exists())
            ok = CEncryptedFile::reencryptDirectory(encrypt, folder, QRegularExpression()) && ok;
    }
    return ok;
}
