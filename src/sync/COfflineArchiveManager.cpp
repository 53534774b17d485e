#include "sync/COfflineArchiveManager.h"

#include "core/CGlobalIDGenerator.h"
#include "core/AGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CSuperPIN.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CArchiveManager.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

KL_DEFINE_SINGLETON(COfflineArchiveManager, klOfflineArchiveManager)

// Locks are taken database lock first, then the manager's mutex (see the header).

COfflineArchiveManager::COfflineArchiveManager()
{
    qRegisterMetaType<CDBFile>("CDBFile");
    qRegisterMetaType<CDBVersion>("CDBVersion");
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        bool connect_result = connect(this, &COfflineArchiveManager::fileEntryChanged, board,
                                      &CSwitchBoard::fileEntryChanged, Qt::QueuedConnection);
        KL_ASSERT(connect_result);
        connect_result = connect(this, &COfflineArchiveManager::versionEntryChanged, board,
                                 &CSwitchBoard::versionEntryChanged, Qt::QueuedConnection);
        KL_ASSERT(connect_result);
        connect_result = connect(this, &COfflineArchiveManager::versionOfflineArchivedChanged, board,
                                 &CSwitchBoard::versionOfflineArchivedChanged, Qt::QueuedConnection);
        KL_ASSERT(connect_result);
    }
    // The copies follow the installation's at-rest encryption.
    if (CSuperPIN* pin = CSuperPIN::instance())
        pin->setReencryptHook(CSuperPIN::RH_OfflineCache, [](bool encrypt) {
            if (!COfflineArchiveManager::exists() || COfflineArchiveManager::isDestroyed())
                return true;
            return COfflineArchiveManager::instance()->reencryptOfflineCache(encrypt);
        });
}

// ---- Paths ----------------------------------------------------------------------------------------

CPath COfflineArchiveManager::getLocalOfflineArchivePath() const
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getOfflineCacheFolder() : CPath();
}

CPath COfflineArchiveManager::getOfflineArchivePath(unsigned int spaceID, bool create) const
{
    CSpaceManager* spaces = CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance()
                                                                                     : nullptr;
    bool found = false;
    const QByteArray spaceGlobalID = spaces ? spaces->getGlobalIDForSpace(spaceID, &found) : QByteArray();
    if (!found || !CGlobalIDGenerator::isNameForm(spaceGlobalID)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return CPath();
    }
    CPath folder = getLocalOfflineArchivePath();
    if (folder.isEmpty())
        return CPath();
    folder.append(CPath(QStringList{QString::fromLatin1(spaceGlobalID.toUpper())}));
    if (create && !QFileInfo::exists(folder.absolutePathAndName(false, false)) && !CDir().mkpath(folder))
        return CPath();
    return folder;
}

CPath COfflineArchiveManager::getOfflineArchivePath(unsigned int spaceID, const QByteArray& versionGlobalID,
                                                    bool create) const
{
    if (versionGlobalID.isEmpty()) {
        klPrintAssert("!versionGlobalID.isEmpty()", __FILE__, __LINE__);
        return CPath();
    }
    if (!CGlobalIDGenerator::isNameForm(versionGlobalID)) {
        KL_CRITICAL << "refused offline cache folder for a version global ID of" << versionGlobalID.size()
                    << "bytes not made of letters and digits";
        return CPath();
    }
    CPath folder = getOfflineArchivePath(spaceID, false);
    if (folder.isEmpty())
        return CPath();
    const QByteArray upper = versionGlobalID.toUpper();
    folder.append(CPath(QStringList{QString::fromLatin1(upper.left(2)), QString::fromLatin1(upper)}));
    if (create && !QFileInfo::exists(folder.absolutePathAndName(false, false)) && !CDir().mkpath(folder))
        return CPath();
    return folder;
}

CPath COfflineArchiveManager::getOfflineArchivePath(const CDBVersion& version, bool create) const
{
    return getOfflineArchivePath(version.getSpaceID(), version.getGlobalID(), create);
}

CPath COfflineArchiveManager::getOfflineArchiveFile(const CDBVersion& version, const QString& fileName,
                                                    bool create) const
{
    return getOfflineArchiveFile(version.getSpaceID(), version.getGlobalID(), fileName, create);
}

QString COfflineArchiveManager::offlineCopyPattern()
{
    return QStringLiteral("/offlineCache/[A-Z0-9]{32}/[A-Z0-9]{2}/[A-Z0-9]{32}/[^/]+$");
}

// ---- Copies -----------------------------------------------------------------------------------------

bool COfflineArchiveManager::checkVersionArchived(CDBVersion& version)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (version.getResourceID().isEmpty()) {
        klPrintAssert("!version.getResourceID().isEmpty()", __FILE__, __LINE__);
        return false;
    }
    CArchiveManager* archive = CArchiveManager::instance();
    const bool archived = archive && archive->packageExists(version.getSpaceID(), version.getResourceID());
    version.setFlag(CDBVersionFlag::Archived, archived);
    return archived;
}

bool COfflineArchiveManager::checkVersionOfflineArchived(CDBVersion& version, const QString& fileName)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (version.getResourceID().isEmpty()) {
        klPrintAssert("!version.getResourceID().isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const CPath file = getOfflineArchiveFile(version, fileName, false);
    if (file.isEmpty()) {
        KL_CRITICAL << "no offline copy can carry the name of file" << version.getFileID();
        return false;
    }
    const QFileInfo info(file.absolutePathAndName(false, false));
    const bool present = info.isFile() && !info.isSymLink();
    version.setFlag(CDBVersionFlag::OfflineArchived, present);
    return present;
}

bool COfflineArchiveManager::copyFromVersionCache(const CDBVersion& version, const QString& fileName)
{
    if (!version.isValid() || !version.getFlags().testFlag(CDBVersionFlag::Archived))
        return false;
    const CPath target = getOfflineArchiveFile(version, fileName, true);
    if (target.isEmpty()) {
        KL_CRITICAL << "no offline copy made for file" << version.getFileID() << ": refused name or folder";
        return false;
    }
    CArchiveManager* archive = CArchiveManager::instance();
    if (!archive)
        return false;
    QByteArray hash;
    qint64 size = 0;
    return archive->copyFromArchive(&CTask::isApplicationRunning, version.getSpaceID(), version.getResourceID(),
                                    QString::fromLatin1(version.getGlobalID()), target, hash, size, true);
}

bool COfflineArchiveManager::copyOfflineArchivedIfAvailable(CDBVersion& version, const QString& fileName)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return false;
    }
    const CDBVersionFlag::Flags before = version.getFlags();
    const bool wasCounted = before.testFlag(CDBVersionFlag::OfflineArchived);
    if (checkVersionOfflineArchived(version, fileName)) {
        if (version.getFlags() == before)
            return true;
        if (!version.commitDB())
            return false;
        if (!wasCounted)
            incTotalOfflineAvailableCacheSize(version.getSize());
        signalVersionOfflineArchivedChanged(version);
        return true;
    }
    if (getOfflineArchiveFile(version, fileName, false).isEmpty())
        return false;
    if (!checkVersionArchived(version)) {
        // Nothing to copy from: the row stays as it is until the package
        // arrives.
        version.setFlags(before);
        return true;
    }
    if (!copyFromVersionCache(version, fileName)) {
        // A package that turned out unreadable has left the cache: the
        // version is to be fetched again, at once rather than at the next
        // retry.
        if (checkVersionArchived(version))
            return false;
        version.setFlags(before);
        version.setFlag(CDBVersionFlag::Archived, false);
        scheduleOfflineTask(version.getSpaceID());
        return true;
    }
    version.setFlag(CDBVersionFlag::OfflineArchived, true);
    if (!version.commitDB())
        return false;
    if (!wasCounted)
        incTotalOfflineAvailableCacheSize(version.getSize());
    signalVersionOfflineArchivedChanged(version);
    return true;
}

bool COfflineArchiveManager::removeFile(const CDBVersion& version, const QString& fileName)
{
    if (version.getID() == 0 && version.getGlobalID().isEmpty()) {
        klPrintAssert("!version.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const CPath file = getOfflineArchiveFile(version, fileName, false);
    if (file.isEmpty()) {
        KL_CRITICAL << "refused to remove an offline copy of file" << version.getFileID()
                    << ": the name or the IDs cannot name one";
        return false;
    }
    const QString filePath = file.absolutePathAndName(false, false);
    const QFileInfo info(filePath);
    if ((info.exists() || info.isSymLink()) && !QFile::remove(filePath)) {
        KL_CRITICAL << "failed to remove file in fs" << filePath;
        return false;
    }
    const CPath folder = getOfflineArchivePath(version, false);
    const QString folderPath = folder.absolutePathAndName(false, false);
    QDir dir(folderPath);
    if (folder.isEmpty() || !dir.exists())
        return true;
    if (!dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return true;
    return QDir().rmdir(folderPath);
}

bool COfflineArchiveManager::removeOfflineArchived(CDBVersion& version, const QString& fileName)
{
    if (version.getFlags().testFlag(CDBVersionFlag::OfflineArchived)) {
        version.setFlag(CDBVersionFlag::OfflineArchived, false);
        if (!version.commitDB()) {
            version.setFlag(CDBVersionFlag::OfflineArchived, true);
            return false;
        }
        signalVersionOfflineArchivedChanged(version);
        decTotalOfflineAvailableCacheSize(version.getSize());
    }
    return removeFile(version, fileName);
}

bool COfflineArchiveManager::reencryptOfflineCache(bool flag)
{
    const CPath folder = getLocalOfflineArchivePath();
    if (folder.isEmpty())
        return false;
    return CEncryptedFile::reencryptDirectory(flag, folder, QRegularExpression(offlineCopyPattern()));
}

// ---- Total size -------------------------------------------------------------------------------------

void COfflineArchiveManager::incTotalOfflineAvailableCacheSize(qint64 size)
{
    if (size < 0) {
        klPrintAssert("(size >= 0)", __FILE__, __LINE__);
        return;
    }
    QMutexLocker locker(&m_Mutex);
    m_TotalOfflineAvailableCacheSize.fetch_add(size);
}

void COfflineArchiveManager::decTotalOfflineAvailableCacheSize(qint64 size)
{
    if (size < 0) {
        klPrintAssert("(size >= 0)", __FILE__, __LINE__);
        return;
    }
    QMutexLocker locker(&m_Mutex);
    m_TotalOfflineAvailableCacheSize.store(qMax<qint64>(0, m_TotalOfflineAvailableCacheSize.load() - size));
}

void COfflineArchiveManager::setTotalOfflineAvailableCacheSize(qint64 size)
{
    QMutexLocker locker(&m_Mutex);
    m_TotalOfflineAvailableCacheSize.store(size);
}

bool COfflineArchiveManager::refreshTotalOfflineAvailableCacheSize(bool force)
{
    if (!force && m_TotalOfflineAvailableCacheSizeKnown)
        return true;
    if (!CKernel::isSpaceManagerInitialized())
        return false;
    CDatabaseLock database;
    QMutexLocker locker(&m_Mutex);
    const QList<quint32> spaces = CSpaceManager::instance()->getActiveSpaces(false, false);
    unsigned long long total = 0;
    if (!CDBAPI().getOfflineArchivedVersionsTotal(spaces, total))
        return false;
    m_TotalOfflineAvailableCacheSize.store(static_cast<qint64>(total));
    m_TotalOfflineAvailableCacheSizeKnown = true;
    return true;
}

// ---- Signalling -------------------------------------------------------------------------------------

void COfflineArchiveManager::signalVersionChanged(const CDBVersion& version)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return;
    }
    CGuiItemCacheService::current()->maybeStoreVersion(version);
    emit versionEntryChanged(version);
}

void COfflineArchiveManager::signalVersionOfflineArchivedChanged(const CDBVersion& version)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return;
    }
    CGuiItemCacheService::current()->maybeStoreVersion(version);
    emit versionEntryChanged(version);
    emit versionOfflineArchivedChanged(version);
}

void COfflineArchiveManager::signalFilesChanged(const CDBFileList& files)
{
    CGuiItemCacheService::current()->maybeStoreFiles(files);
    for (const CDBFile& f : files) {
        if (!f.isValid()) {
            klPrintAssert("f.isValid()", __FILE__, __LINE__);
            return;
        }
        emit fileEntryChanged(f);
    }
}

void COfflineArchiveManager::signalVersionsChanged(const QList<CDBVersion>& versions)
{
    CGuiItemCacheService::current()->maybeStoreVersions(versions);
    for (const CDBVersion& v : versions) {
        if (!v.isValid()) {
            klPrintAssert("v.isValid()", __FILE__, __LINE__);
            return;
        }
        emit versionEntryChanged(v);
    }
}
