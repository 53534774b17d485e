#include "sync/CVersionCache.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CZipArchive.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBPackage.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCacheReader.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

std::atomic<CVersionCache::CrashPoint> s_CrashPoint{nullptr};

double cacheNowMs() { return double(QDateTime::currentMSecsSinceEpoch()); }

// The process-wide database lock (CDatabaseLock) is taken before a cache's
// mutex, never after.

constexpr int c_CopyChunk = 65536;
constexpr qint64 c_ComparePage = 4096;

// Copies `size` bytes between two open raw files in 64 KiB chunks.
bool copyRaw(QFile& in, QFile& out, qint64 size, const char* readText, const char* writeText, qint32 offset)
{
    QByteArray buffer(c_CopyChunk, Qt::Uninitialized);
    qint64 remaining = size;
    while (remaining > 0) {
        const qint64 chunk = qMin<qint64>(remaining, c_CopyChunk);
        if (in.read(buffer.data(), chunk) != chunk) {
            KL_CRITICAL << readText << in.fileName() << chunk << remaining << offset;
            return false;
        }
        if (out.write(buffer.constData(), chunk) != chunk) {
            KL_CRITICAL << writeText << out.fileName() << out.errorString() << chunk << remaining << offset;
            return false;
        }
        remaining -= chunk;
    }
    return true;
}

// What a backup's copy is checked by: the CRC-32 of the copy from the
// first page it had to write (or from its start when the pages it leaves
// alone are not known to be on the disk) to its end.
struct CCopyCheck
{
    bool untouchedOnDisk = false;
    qint64 from = -1;
    quint32 crc = 0;
    // Where the copy begins, on a page: the pages below it are the copy's
    // already, and are neither read nor written. A copy taken over one whose
    // flag is still on the disk begins where that flag's checksum does: a
    // page below it rewritten and cut short by a power cut would be put back
    // unseen.
    qint64 origin = 0;
};

// Makes `out`, from its current position, hold the `size` bytes of `in` from
// its own (both at the check's origin), writing only the pages that differ
// from what it holds already. The journal's copy area holds the package as
// it was before the last append or as that append left it, and an append
// changes only its end: the pages before it stay clean in the system's
// cache, so the forcing that follows writes the end alone rather than the
// whole package once more for every blob. What the file holds afterwards is
// the same as after a whole copy.
bool copyRawChanged(QFile& in, QFile& out, qint64 size, const char* readText, const char* writeText, qint32 offset,
                    CCopyCheck* check = nullptr)
{
    static_assert(c_CopyChunk % c_ComparePage == 0 && c_ComparePage == CPackageLog::c_CheckPage,
                  "the check starts on a page of the copy");
    constexpr int c_Pages = int(c_CopyChunk / c_ComparePage);
    QByteArray buffer(c_CopyChunk, Qt::Uninitialized);
    QByteArray held(c_CopyChunk, Qt::Uninitialized);
    bool differs[c_Pages];
    const qint64 origin = check ? check->origin : 0;
    qint64 remaining = size;
    while (remaining > 0) {
        const qint64 chunk = qMin<qint64>(remaining, c_CopyChunk);
        if (in.read(buffer.data(), chunk) != chunk) {
            KL_CRITICAL << readText << in.fileName() << chunk << remaining << offset;
            return false;
        }
        const qint64 at = out.pos();
        const qint64 got = qMax<qint64>(0, out.read(held.data(), chunk));
        const qint64 done = origin + size - remaining;
        for (int index = 0; index * c_ComparePage < chunk; ++index) {
            const qint64 page = index * c_ComparePage;
            const qint64 length = qMin<qint64>(c_ComparePage, chunk - page);
            differs[index] = page + length > got ||
                             std::memcmp(held.constData() + page, buffer.constData() + page, size_t(length)) != 0;
            if (!check)
                continue;
            // The check starts on a page, at the latest on the copy's last:
            // the header holds it in pages.
            const bool last = done + page + length >= origin + size;
            if (check->from < 0 && (differs[index] || !check->untouchedOnDisk || last ||
                                    done + page >= CPackageLog::c_MaxCheckedFrom)) {
                check->from = done + page;
                check->crc = quint32(crc32(0L, Z_NULL, 0));
            }
            if (check->from >= 0)
                check->crc = quint32(crc32(check->crc, reinterpret_cast<const Bytef*>(buffer.constData() + page),
                                           uInt(length)));
        }
        // Page by page, the unit the system writes back: each run of pages
        // that differ is written, the others are left alone.
        int index = 0;
        while (index * c_ComparePage < chunk) {
            if (!differs[index]) {
                ++index;
                continue;
            }
            int last = index + 1;
            while (last * c_ComparePage < chunk && differs[last])
                ++last;
            const qint64 from = index * c_ComparePage;
            const qint64 to = qMin<qint64>(last * c_ComparePage, chunk);
            if (!out.seek(at + from) || out.write(buffer.constData() + from, to - from) != to - from) {
                KL_CRITICAL << writeText << out.fileName() << out.errorString() << chunk << remaining << offset;
                return false;
            }
            index = last;
        }
        if (!out.seek(at + chunk)) {
            KL_CRITICAL << writeText << out.fileName() << out.errorString() << chunk << remaining << offset;
            return false;
        }
        remaining -= chunk;
    }
    if (check && check->from < 0) {
        // Nothing at or after the origin: the check covers the copy's end.
        check->from = origin;
        check->crc = quint32(crc32(0L, Z_NULL, 0));
    }
    return true;
}

// One of the journal's two copy areas, as its header describes it.
struct CCopyArea
{
    bool second = false;
    qint64 offset = 0;
    bool held = false;
    bool checked = false;
    bool forced = false;
    qint64 checkedFrom = 0;
    quint32 checksum = 0;
    qint64 size = 0;
};

CCopyArea firstArea(const CPackageLog& log)
{
    CCopyArea area;
    area.offset = log.backupOffset;
    area.held = log.containsBackup;
    area.checked = log.copyChecked;
    area.forced = log.copyForced;
    area.checkedFrom = log.checkedFrom;
    area.checksum = log.copyChecksum;
    area.size = log.packageSize;
    return area;
}

CCopyArea secondArea(const CPackageLog& log)
{
    CCopyArea area;
    area.second = true;
    area.offset = log.secondAreaOffset();
    area.held = log.containsBackup && log.second.held;
    area.checked = true;
    area.forced = log.second.forced;
    area.checkedFrom = log.second.checkedFrom;
    area.checksum = log.second.checksum;
    area.size = log.second.size;
    return area;
}

CCopyArea laterArea(const CPackageLog& log) { return log.laterInSecond() ? secondArea(log) : firstArea(log); }

CCopyArea earlierArea(const CPackageLog& log) { return log.laterInSecond() ? firstArea(log) : secondArea(log); }

// Whether a copy area holds the bytes its checksum covers.
bool copyIsWhole(CPackageLog& log, const CCopyArea& area)
{
    if (area.checkedFrom < 0 || area.checkedFrom > area.size || !log.logFile.seek(area.offset + area.checkedFrom))
        return false;
    QByteArray buffer(c_CopyChunk, Qt::Uninitialized);
    quint32 crc = quint32(crc32(0L, Z_NULL, 0));
    for (qint64 remaining = area.size - area.checkedFrom; remaining > 0;) {
        const qint64 chunk = qMin<qint64>(remaining, c_CopyChunk);
        if (log.logFile.read(buffer.data(), chunk) != chunk)
            return false;
        crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), uInt(chunk)));
        remaining -= chunk;
    }
    return crc == area.checksum;
}

// Makes a folder with its missing parents, each new name forced onto the
// disk: a package or journal in a folder a power cut takes back is lost.
void makeFolderDurably(const CPath& folder)
{
    QList<CPath> created;
    for (CPath missing = folder; !missing.isEmpty() && !CDir(missing).exists(); missing = missing.parent()) {
        created.prepend(missing);
        if (missing.parent() == missing)
            break;
    }
    if (!CDir().mkpath(folder))
        return;
    for (const CPath& made : qAsConst(created))
        CFile::syncFolder(made.parent());
}

}  // namespace

CVersionCache::CVersionCache(quint32 spaceID)
    : m_SpaceID(spaceID)
{
}

CVersionCache::~CVersionCache()
{
    QMutexLocker lock(&m_Mutex);
    releaseCurrentCopy();
    m_PackageLog.closePackageLog();
}

void CVersionCache::setCrashPointHook(CrashPoint hook) { s_CrashPoint.store(hook); }

void CVersionCache::crashPoint(const char* name)
{
    if (CrashPoint hook = s_CrashPoint.load())
        hook(name);
}

QByteArray CVersionCache::getGlobalSpaceID() const
{
    {
        QMutexLocker lock(&m_IDMutex);
        if (!m_GlobalSpaceID.isEmpty())
            return m_GlobalSpaceID;
    }
    // Read from the Space's row, not through the Space manager: the cache is
    // opened while the manager builds the Space. Resolved before any lock of
    // the cache is taken, and kept: a Space's global ID never changes.
    CDBQuery row = CDBAPI().getOneSpace(m_SpaceID, 0);
    if (!row.isActive() || !row.next())
        return QByteArray();
    const QByteArray id = row.valueAsByteArray(QStringLiteral("GlobalID")).toUpper();
    if (!CArchiveManager::isValidID(id))
        return QByteArray();
    QMutexLocker lock(&m_IDMutex);
    m_GlobalSpaceID = id;
    return m_GlobalSpaceID;
}

CKeyAES CVersionCache::spaceKey() const
{
    if (!CKernel::isSpaceManagerInitialized())
        return CKeyAES();
    const QSharedPointer<CSpace> space =
        CSpaceManager::instance()->debug_getSpace(m_SpaceID, CSpace::LK_None, __FILE__, __LINE__);
    return space ? space->getSpaceKeyBytes() : CKeyAES();
}

QByteArray CVersionCache::currentPackage() const
{
    QMutexLocker lock(&m_Mutex);
    return m_CurrentPackage;
}

int CVersionCache::packageEntries() const
{
    QMutexLocker lock(&m_Mutex);
    return m_PackageEntries;
}

// ---- Layout -------------------------------------------------------------------------------------

CPath CVersionCache::getPackagePath(const QByteArray& resourceID, bool create) const
{
    CArchiveManager* manager = CArchiveManager::instance();
    QByteArray id;
    const QByteArray space = getGlobalSpaceID();
    if (!manager || space.isEmpty() || !CArchiveManager::checkID(resourceID, id, "resource ID"))
        return CPath();
    CPath folder = manager->getVersionCacheFolder();
    if (folder.isEmpty())
        return CPath();
    folder.append(CPath(QString::fromLatin1(space)));
    folder.append(CPath(QString::fromLatin1(id.left(2))));
    if (create && !CDir(folder).exists())
        makeFolderDurably(folder);
    return folder;
}

bool CVersionCache::makePackageDurable(const CPath& package, bool newName)
{
    return CFile::syncToDisk(package) && (!newName || CFile::syncFolder(package.parent()));
}

CPath CVersionCache::getPackageFile(const QByteArray& resourceID, bool create) const
{
    CPath path = getPackagePath(resourceID, create);
    if (!path.isEmpty())
        path.append(CPath(QString::fromLatin1(resourceID.toUpper())));
    return path;
}

qint64 CVersionCache::getPackageSize(const QByteArray& resourceID) const
{
    const CPath path = getPackageFile(resourceID.isEmpty() ? m_CurrentPackage : resourceID, false);
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path.absolutePathAndName());
    return info.exists() && info.isFile() ? info.size() : 0;
}

// ---- Package lock -------------------------------------------------------------------------------

bool CVersionCache::lockPackage(const QByteArray& resourceID)
{
    if (resourceID != m_CurrentPackage)
        return false;
    while (m_PackageLocked) {
        m_PackageFree.wait(&m_Mutex);
        if (resourceID != m_CurrentPackage)
            return false;
    }
    m_PackageLocked = true;
    return true;
}

void CVersionCache::unlockPackage(bool mutexHeld)
{
    if (!mutexHeld)
        m_Mutex.lock();
    m_PackageLocked = false;
    m_PackageFree.wakeAll();
    if (!mutexHeld)
        m_Mutex.unlock();
}

// ---- Start and end of the current package -------------------------------------------------------

bool CVersionCache::startPackage()
{
    const QByteArray space = getGlobalSpaceID();
    CDatabaseLock database;
    QMutexLocker lock(&m_Mutex);
    if (!m_CurrentPackage.isEmpty())
        return true;
    if (space.isEmpty() || !m_PackageLog.openPackageLog(space)) {
        m_CurrentPackage.clear();
        m_PackageEntries = -1;
        return false;
    }

    m_CurrentPackage = m_PackageLog.resourceID;
    if (!m_CurrentPackage.isEmpty()) {
        m_PackageEntries = -1;
        if (!CArchiveManager::isValidID(m_CurrentPackage)) {
            KL_CRITICAL << "package log names no resource ID, starting a new package";
            m_CurrentPackage.clear();
        } else {
            const CDBPackage row = CDBPackage::getEntryByResourceID(m_CurrentPackage);
            if (!(row == CDBPackage::emptyRecord())) {
                KL_CRITICAL << "package already exists in db:" << m_CurrentPackage;
                m_CurrentPackage.clear();
            }
        }
    }

    if (m_CurrentPackage.isEmpty()) {
        if (!forceOwedPackage())
            return false;
        m_CurrentPackage = CGlobalIDGenerator::instance()->createGlobalID();
        m_PackageEntries = 0;
        m_PackageLog.resourceID = m_CurrentPackage;
        m_PackageLog.containsBackup = false;
        m_PackageLog.copyCurrent = false;
        m_PackageLog.packageSize = 0;
        if (m_CurrentPackage.isEmpty() || !m_PackageLog.writeHeader()) {
            m_CurrentPackage.clear();
            m_PackageEntries = -1;
            return false;
        }
        KL_INFO << "starting new package:" << m_CurrentPackage;
    }
    return true;
}

bool CVersionCache::endPackage(const QByteArray& resourceID, bool dropIfEmpty)
{
    if (resourceID.isEmpty()) {
        // Never matched against an empty current package: that would store
        // a row without a resource ID.
        klPrintAssert("!resource_id.isEmpty()", __FILE__, __LINE__);
        return true;
    }
    const QByteArray space = getGlobalSpaceID();
    CDatabaseLock database;
    QMutexLocker lock(&m_Mutex);
    if (!lockPackage(resourceID))
        return true;

    const qint64 size = getPackageSize(m_CurrentPackage);
    if (!dropIfEmpty || (m_PackageEntries != 0 && size > c_EmptyPackageLimit)) {
        // The row says the package is whole: its bytes and its name are on
        // the disk before it commits.
        const CPath file = getPackageFile(m_CurrentPackage, false);
        if (QFileInfo::exists(file.absolutePathAndName()) && !makePackageDurable(file, true)) {
            unlockPackage(true);
            return false;
        }
        if (m_PackageLog.resourceID == m_CurrentPackage)
            m_PackageLog.packageOwed = false;
        CDBPackage row;
        const double now = cacheNowMs();
        row.setSpaceID(m_SpaceID);
        row.setResourceID(m_CurrentPackage);
        row.setSize(size);
        row.setStatus(S_NEW);
        row.setStatusUpdateTimeDouble(now);
        row.setAccessTimeDouble(now);
        if (!row.commitDB()) {
            unlockPackage(true);
            return false;
        }
        if (CArchiveManager* manager = CArchiveManager::instance())
            manager->incCurrentTotalPackageSizes(0, size);
    } else {
        const CPath path = getPackageFile(m_CurrentPackage, false);
        const bool removed = !QFileInfo::exists(path.absolutePathAndName()) || QFile::remove(path.absolutePathAndName());
        KL_WARNING << "Package is corrupt and empty, removing:" << path << (removed ? "true" : "false");
        if (m_PackageLog.resourceID == m_CurrentPackage)
            m_PackageLog.packageOwed = false;
    }

    if (m_PackageLog.openPackageLog(space)) {
        m_PackageLog.resourceID.clear();
        m_PackageLog.containsBackup = false;
        m_PackageLog.copyCurrent = false;
        m_PackageLog.packageSize = 0;
        if (!m_PackageLog.writeHeader())
            KL_WARNING << "Unable to wrote package log file header, to end current package" << m_CurrentPackage;
    } else {
        KL_WARNING << "Unable to open package log file, to end current package" << m_CurrentPackage;
    }

    m_CurrentPackage.clear();
    m_PackageEntries = -1;
    unlockPackage(true);
    return true;
}

QSharedPointer<CZipArchive> CVersionCache::openPackage(bool& damaged)
{
    damaged = false;
    const CPath path = getPackageFile(m_CurrentPackage, true);
    if (path.isEmpty())
        return QSharedPointer<CZipArchive>();
    const QString fileName = path.absolutePathAndName();
    const QFileInfo info(fileName);
    const bool fileExists = info.exists();
    const qint64 size = fileExists ? info.size() : 0;
    bool goToDamageTest = false;

    if (!fileExists && m_PackageEntries == -1)
        m_PackageEntries = 0;
    if (fileExists && m_PackageEntries == -1) {
        if (size < 1) {
            m_PackageEntries = 0;
        } else {
            std::unique_ptr<CZipArchive> reader(CSuperPIN::instance()->newZipFile(fileName));
            reader->setZip64Enabled(true);
            if (!reader->open(QuaZip::mdUnzip)) {
                KL_CRITICAL << "Failed to open zip file" << path << reader->getZipError();
                goToDamageTest = true;
            } else {
                int count = 0;
                for (bool more = reader->goToFirstFile(); more; more = reader->goToNextFile())
                    ++count;
                m_PackageEntries = count;
                reader->close();
            }
        }
    }

    if (!goToDamageTest) {
        QSharedPointer<CZipArchive> zip(CSuperPIN::instance()->newZipFile(fileName));
        zip->setZip64Enabled(true);
        if (zip->open(size > 0 ? QuaZip::mdAdd : QuaZip::mdCreate))
            return zip;
        KL_CRITICAL << "Failed to open zip file" << path << zip->getZipError();
    }

    if (QFileInfo::exists(fileName)) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadWrite)) {
            KL_CRITICAL << "Failed to open zip file for read/write" << path << file.errorString();
        } else {
            const qint64 want = qMin<qint64>(size, 200);
            const QByteArray head = file.read(want);
            if (head.size() == want) {
                damaged = true;
                KL_CRITICAL << "Package is corrupted" << path;
            } else {
                KL_CRITICAL << "Failed to read zip file" << path << file.errorString();
            }
        }
    }
    return QSharedPointer<CZipArchive>();
}

bool CVersionCache::closePackage(QSharedPointer<CZipArchive>& zip)
{
    if (!zip) {
        klPrintAssert("zip", __FILE__, __LINE__);
        return false;
    }
    zip->close();
    const int error = zip->getZipError();
    zip.reset();
    if (error != 0) {
        KL_CRITICAL << "Error when closing zip file" << m_CurrentPackage << error;
        return false;
    }
    return true;
}

bool CVersionCache::exists(const QByteArray& resourceID)
{
    {
        QMutexLocker lock(&m_Mutex);
        if (!resourceID.isEmpty() && resourceID.toUpper() == m_CurrentPackage)
            return true;
    }
    QByteArray id;
    if (!CArchiveManager::checkID(resourceID, id, "resource ID"))
        return false;
    CDBPackage row = CDBPackage::getEntryByResourceID(id);
    if ((row == CDBPackage::emptyRecord()) || row.getStatus() == S_ON_SERVER)
        return false;
    const CPath path = getPackageFile(id, false);
    const QFileInfo info(path.absolutePathAndName());
    if (!path.isEmpty() && info.isFile() && info.size() < c_MinPackageBytes) {
        dropUnreadablePackage(id, row);
        return false;
    }
    if (!path.isEmpty() && info.isFile()) {
        const double now = cacheNowMs();
        if (now - row.getAccessTimeDouble() > 60) {
            row.setAccessTimeDouble(now);
            row.commitDB();
        }
        return true;
    }
    klPrintAssert("false", __FILE__, __LINE__);
    KL_CRITICAL << "(!packageExistsInFS && packageExistsInDB):" << id;
    if (CArchiveManager* manager = CArchiveManager::instance())
        manager->removePackageFromDB(row, row.getStatus() == S_NEW);
    return false;
}

bool CVersionCache::remove(const QByteArray& resourceID, bool deleteRow)
{
    const QByteArray space = getGlobalSpaceID();
    QByteArray id;
    if (space.isEmpty() || !CArchiveManager::checkID(resourceID, id, "resource ID"))
        return false;
    CDatabaseLock database;
    QMutexLocker lock(&m_Mutex);
    if (id == m_CurrentPackage) {
        lock.unlock();
        if (!endPackage(id, false))
            return false;
        lock.relock();
    }
    m_OpenFailures.remove(id);
    CArchiveManager* manager = CArchiveManager::instance();
    return manager && manager->removePackage(m_SpaceID, space, id, deleteRow);
}

bool CVersionCache::checkPackageFile(const CDBPackage& row)
{
    const QByteArray id = row.getResourceID().toUpper();
    if (!CArchiveManager::isValidID(id) || row.getStatus() == S_ON_SERVER || row.getStatus() == S_UNUSED)
        return false;
    {
        QMutexLocker lock(&m_Mutex);
        if (id == m_CurrentPackage)
            return true;
    }
    const QFileInfo info(getPackageFile(id, false).absolutePathAndName());
    if (info.isFile() && info.size() >= c_MinPackageBytes)
        return true;
    dropUnreadablePackage(id, row);
    return false;
}

void CVersionCache::dropUnreadablePackage(const QByteArray& resourceID, CDBPackage row)
{
    const CPath path = getPackageFile(resourceID, false);
    KL_WARNING << "Package cannot be read, dropped from the cache:" << path;
    CDatabaseLock database;
    if (!path.isEmpty() && QFileInfo::exists(path.absolutePathAndName()) && !QFile::remove(path.absolutePathAndName()))
        KL_CRITICAL << "Failed to remove the unreadable package" << path;
    if (row == CDBPackage::emptyRecord())
        row = CDBPackage::getEntryByResourceID(resourceID);
    if (row == CDBPackage::emptyRecord() || row.getStatus() == S_ON_SERVER)
        return;
    if (CArchiveManager* manager = CArchiveManager::instance())
        manager->removePackageFromDB(row, row.getStatus() == S_NEW);
}

bool CVersionCache::remove(const QList<CDBPackage>& packages, bool deleteRows)
{
    const QByteArray space = getGlobalSpaceID();
    if (space.isEmpty())
        return false;
    CDatabaseLock database;
    QMutexLocker lock(&m_Mutex);
    for (const CDBPackage& package : packages) {
        const QByteArray id = package.getResourceID().toUpper();
        if (!id.isEmpty() && id == m_CurrentPackage) {
            lock.unlock();
            if (!endPackage(id, false))
                return false;
            lock.relock();
        }
        m_OpenFailures.remove(id);
    }
    CArchiveManager* manager = CArchiveManager::instance();
    return manager && manager->removePackages(m_SpaceID, space, packages, deleteRows);
}

void CVersionCache::closeCache()
{
    QMutexLocker lock(&m_Mutex);
    releaseCurrentCopy();
    m_PackageLog.closePackageLog();
}

void CVersionCache::releaseCurrentCopy()
{
    // The package as the last append left it: nothing to put back at the
    // next start, which would only write the package once more.
    if (!m_PackageLog.logFile.isOpen())
        return;
    if (keptCopy(m_CurrentPackage) != KC_None)
        letGoOfKeptCopy();
}

CVersionCache::KeptCopy CVersionCache::keptCopy(const QByteArray& resourceID)
{
    if (!m_PackageLog.copyCurrent || !m_PackageLog.containsBackup || resourceID.isEmpty() ||
        m_PackageLog.resourceID != resourceID)
        return KC_None;
    m_PackageLog.copyCurrent = false;
    const CPath package = getPackageFile(resourceID, false);
    if (package.isEmpty())
        return KC_None;
    if (!(CPackageLog::CFileLook::of(package.absolutePathAndName()) == m_PackageLog.packageLook)) {
        KL_WARNING << "The current package changed since the journal took its copy:" << resourceID;
        return KC_Touched;
    }
    if (!(CPackageLog::CFileLook::of(m_PackageLog.logPath.absolutePathAndName()) == m_PackageLog.journalLook)) {
        KL_WARNING << "The journal changed since it took its copy of the current package:" << resourceID;
        return KC_Touched;
    }
    m_PackageLog.copyCurrent = true;
    return KC_Whole;
}

bool CVersionCache::forceOwedPackage()
{
    if (!m_PackageLog.packageOwed)
        return true;
    const CPath package = getPackageFile(m_PackageLog.resourceID, false);
    if (!package.isEmpty() && QFileInfo::exists(package.absolutePathAndName()) && !makePackageDurable(package, false))
        return false;
    m_PackageLog.packageOwed = false;
    return true;
}

bool CVersionCache::letGoOfKeptCopy()
{
    m_PackageLog.copyCurrent = false;
    // The package as the journal's later copy holds it is on the disk
    // before that copy goes.
    if (!forceOwedPackage())
        return false;
    // Whatever else wrote to the journal, none of its pages count as forced.
    m_PackageLog.copyForced = false;
    m_PackageLog.second.forced = false;
    m_PackageLog.containsBackup = false;
    if (m_PackageLog.writeHeader())
        return true;
    m_PackageLog.containsBackup = true;
    return false;
}

// ---- Journal and recovery -----------------------------------------------------------------------

bool CVersionCache::initVersionCache()
{
    // Without an archive manager yet, the folder follows from the settings;
    // nothing is created or read unless a journal is there.
    CPath folder = CArchiveManager::exists() ? CArchiveManager::instance()->getVersionCacheFolder()
                                             : CArchiveManager::versionCacheFolderFromSettings();
    if (folder.isEmpty() || !QFileInfo(folder.absolutePathAndName()).isDir())
        return true;
    const QByteArray space = getGlobalSpaceID();
    if (space.isEmpty())
        return true;
    CPath journal = folder;
    journal.append(CPath(QString::fromLatin1(space)));
    journal.append(CPath(QStringLiteral("package-log")));
    {
        QMutexLocker lock(&m_Mutex);
        if (!QFileInfo::exists(journal.absolutePathAndName()))
            return true;
    }

    removeStaleTemporaries(QByteArray());
    if (startPackage()) {
        recoverPackage();
        return true;
    }

    KL_CRITICAL << "Failed to start package!" << journal;
    const QString name = journal.absolutePathAndName();
    if (!QFile::remove(name)) {
        if (QFileInfo(name).isDir()) {
            KL_WARNING << "Correction of previous bug that created a directory:" << journal;
            if (!CDir().rmdir(journal, true, true))
                KL_CRITICAL << "Failed to remove package!?" << journal;
        }
    }
    return true;
}

void CVersionCache::removeStaleTemporaries(const QByteArray& resourceID)
{
    if (!resourceID.isEmpty()) {
        const CPath path = getPackageFile(resourceID, false);
        if (!path.isEmpty()) {
            const QString temporary = path.absolutePathAndName() + temporarySuffix();
            if (QFileInfo::exists(temporary))
                QFile::remove(temporary);
        }
        return;
    }
    const CPath root = getPackagePath(QByteArray(32, '0'), false).parent();
    if (root.isEmpty() || !QFileInfo(root.absolutePathAndName()).isDir())
        return;
    QDirIterator it(root.absolutePathAndName(), QStringList{QStringLiteral("*") + temporarySuffix()},
                    QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        KL_INFO << "removing unfinished download" << name;
        QFile::remove(name);
    }
}

void CVersionCache::setContainsBackup(bool value)
{
    QMutexLocker lock(&m_Mutex);
    if (!value && !forceOwedPackage()) {
        KL_WARNING << "Failed to set the contains backup flag to zero!!";
        return;
    }
    m_PackageLog.containsBackup = value;
    m_PackageLog.copyCurrent = false;
    if (!m_PackageLog.writeHeader())
        KL_WARNING << "Failed to set the contains backup flag to zero!!";
}

bool CVersionCache::backupPackage(const QByteArray& resourceID) { return takeBackup(resourceID, false, false); }

bool CVersionCache::takeBackup(const QByteArray& resourceID, bool appended, bool beside)
{
    const QByteArray space = getGlobalSpaceID();
    QMutexLocker lock(&m_Mutex);
    CFile package;
    auto fail = [&]() {
        if (package.isOpen())
            package.close();
        m_PackageLog.closePackageLog();
        return false;
    };
    if (space.isEmpty() || !m_PackageLog.openPackageLog(space))
        return fail();
    if (!(m_PackageLog.resourceID == resourceID))
        klPrintAssert("m_PackageLog.resourceID == resource_id", __FILE__, __LINE__);
    CCopyCheck check;
    // The area the copy goes to: the first, unless an append's copy goes
    // beside the last one.
    CCopyArea target = firstArea(m_PackageLog);
    check.untouchedOnDisk = m_PackageLog.copyForced;
    if (appended) {
        // The copy from before the append, the later of the journal's two,
        // must be forced, checked, and this package's: its flag stays on the
        // disk until this copy's is, so a copy cut short by a power cut fails
        // its own checksum or leaves the old copy the later one, and the
        // package is put back as it was before the append or left as the
        // append made it.
        const CCopyArea last = laterArea(m_PackageLog);
        if (!m_PackageLog.containsBackup || !last.held || !last.checked || !last.forced ||
            m_PackageLog.resourceID != resourceID || last.checkedFrom < 0 ||
            last.checkedFrom % CPackageLog::c_CheckPage != 0 || last.checkedFrom > last.size)
            return false;
        if (!beside) {
            // With a copy beside it, a copy cut short over the later one
            // would leave the earlier one to be put back over a forced
            // append: the caller clears the flag instead.
            if (m_PackageLog.second.held)
                return false;
            // Over the copy from before the append, once the package is
            // forced. The new copy begins where the old checksum does: the
            // pages below it were the package's when the old copy was taken,
            // and since then only the append wrote to the package (the look
            // at it before the append said so), from where its directory
            // began, above that page. Read again, they would cost the time
            // of the whole package for every blob.
            target = last;
            check.untouchedOnDisk = last.forced;
            check.origin = last.checkedFrom;
        } else {
            // Into the other area, the package not forced: the copy from
            // before the append stays whole meanwhile. Both areas hold at
            // most 2 MiB.
            if (!m_PackageLog.hasSecondArea() || m_PackageLog.packageSize > CPackageLog::c_MinCopyRoom)
                return false;
            target = earlierArea(m_PackageLog);
            // The other area holds this package as it was two appends ago,
            // or nothing of it. Those two appends wrote from where the
            // earlier one's directory began, above the page where the last
            // copy's check begins (that copy differed from the one before it
            // there at the latest); the pages below it are the package's
            // still.
            if (target.held && target.forced && last.checkedFrom <= target.size) {
                check.untouchedOnDisk = true;
                check.origin = last.checkedFrom;
            } else {
                check.untouchedOnDisk = false;
                check.origin = 0;
            }
        }
    } else if (m_PackageLog.containsBackup) {
        const KeptCopy kept = keptCopy(resourceID);
        // The copy the last append left is this backup already; the package
        // may change from now on.
        if (kept == KC_Whole) {
            m_PackageLog.copyCurrent = false;
            return true;
        }
        // Something else wrote to the package or the journal since the
        // last append, which had left both whole: the package is taken as
        // it is, and the flag goes before a whole new copy.
        if (kept == KC_Touched) {
            if (!letGoOfKeptCopy())
                return fail();
            check.untouchedOnDisk = false;
        } else {
            // The backup of an append that failed and could not be undone
            // is the only sound copy of that package: it is put back, never
            // overwritten.
            KL_CRITICAL << "Backup: the package log holds a backup that was not put back" << m_PackageLog.resourceID;
            return fail();
        }
    }
    m_PackageLog.resourceID = resourceID;
    m_PackageLog.copyCurrent = false;
    if (!appended) {
        m_PackageLog.containsBackup = false;
        m_PackageLog.second = CPackageLog::CSecondArea();
    }

    const CPath path = getPackageFile(resourceID, true);
    package.setFileName(path);
    if (path.isEmpty() || !package.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Backup: unable to open for rading" << path << package.errorString();
        return fail();
    }
    const qint64 size = package.size();
    if (size < check.origin || (beside && size > CPackageLog::c_MinCopyRoom)) {
        // Shorter than the pages the old copy holds for it: no append of
        // ours made it so. Or too long for an area beside another. The
        // caller clears the flag.
        KL_WARNING << "Backup: the package is shorter than its copy's checked pages, or too long:" << resourceID;
        package.close();
        return false;
    }
    if (m_PackageLog.backupOffset <= 0)
        m_PackageLog.backupOffset = CPackageLog::c_DefaultDataOffset;
    else if (m_PackageLog.backupOffset < CPackageLogHeader::c_Size)
        m_PackageLog.backupOffset = CPackageLogHeader::c_Size;
    if (!target.second)
        target.offset = m_PackageLog.backupOffset;
    if (!m_PackageLog.logFile.seek(target.offset + check.origin)) {
        KL_CRITICAL << "Backup: failed to seek package log" << m_PackageLog.logPath
                    << m_PackageLog.logFile.errorString();
        return fail();
    }
    if (!package.seek(check.origin)) {
        KL_CRITICAL << "Backup: failed to seek package" << path << package.errorString();
        return fail();
    }
    if (!copyRawChanged(package, m_PackageLog.logFile, size - check.origin, "Backup: unable to read package",
                        "Backup: unable write package log", qint32(target.offset), &check))
        return fail();
    package.close();
    // The copy and the flag go to the disk under one forcing, the flag with
    // the checksum that tells at the next start whether the copy got there
    // whole. Until this forcing is done the package is not touched, so a
    // copy that did not get there whole has nothing to undo.
    m_PackageLog.containsBackup = true;
    if (target.second) {
        m_PackageLog.second.held = true;
        m_PackageLog.second.later = true;
        m_PackageLog.second.checkedFrom = check.from;
        m_PackageLog.second.checksum = check.crc;
        m_PackageLog.second.size = size;
    } else {
        m_PackageLog.second.later = false;
        m_PackageLog.packageSize = size;
        m_PackageLog.copyChecked = true;
        m_PackageLog.checkedFrom = check.from;
        m_PackageLog.copyChecksum = check.crc;
    }
    if (!m_PackageLog.writeHeader()) {
        // The flag may be on the disk: the next append looks at it first.
        KL_CRITICAL << "Backup: failed to set the backup flag" << m_PackageLog.logPath;
        return fail();
    }
    if (target.second)
        m_PackageLog.second.forced = true;
    else
        m_PackageLog.copyForced = true;
    if (appended) {
        // Unforced, the package as the append left it is on the disk as
        // this copy alone.
        m_PackageLog.packageOwed = beside;
        m_PackageLog.packageLook = CPackageLog::CFileLook::of(path.absolutePathAndName());
        m_PackageLog.journalLook = CPackageLog::CFileLook::of(m_PackageLog.logPath.absolutePathAndName());
        m_PackageLog.copyCurrent = m_PackageLog.packageLook.known && m_PackageLog.journalLook.known;
    }
    return true;
}

bool CVersionCache::recoverPackage()
{
    QMutexLocker lock(&m_Mutex);
    return recoverPackageLocked();
}

bool CVersionCache::recoverPackageLocked()
{
    const QByteArray space = getGlobalSpaceID();
    if (space.isEmpty() || !m_PackageLog.openPackageLog(space))
        return false;
    m_PackageLog.copyCurrent = false;
    if (!m_PackageLog.containsBackup)
        return true;
    // The later copy, or where the power went before its forcing was done
    // the one before it: the package before the append that copy was for,
    // whose call never returned.
    CCopyArea area = laterArea(m_PackageLog);
    if (area.checked && !copyIsWhole(m_PackageLog, area)) {
        const CCopyArea before = earlierArea(m_PackageLog);
        if (before.held && before.checked && copyIsWhole(m_PackageLog, before)) {
            KL_WARNING << "Recovery: the journal's later copy did not reach the disk whole, the one before it is put back:"
                       << m_PackageLog.resourceID;
            area = before;
        } else {
            // The power went before the backup's forcing was done, so the
            // append it was for never began: the package is as it was.
            KL_WARNING << "Recovery: the journal's copy did not reach the disk whole, the package stays as it is:"
                       << m_PackageLog.resourceID;
            if (!forceOwedPackage())
                return false;
            m_PackageLog.containsBackup = false;
            m_PackageLog.packageSize = 0;
            return m_PackageLog.writeHeader();
        }
    }
    const CPath path = getPackageFile(m_PackageLog.resourceID, true);
    CFile package(path);
    if (path.isEmpty() || !package.open(QIODevice::WriteOnly)) {
        KL_CRITICAL << "Recovery: unable to open for writing" << path << package.errorString();
        return false;
    }
    if (!m_PackageLog.logFile.seek(area.offset)) {
        KL_CRITICAL << "Failed to seek package backup" << m_PackageLog.logPath << m_PackageLog.logFile.errorString();
        return false;
    }
    if (!package.resize(0)) {
        KL_CRITICAL << "Recovery: unable set package size to 0" << path << package.errorString();
        return false;
    }
    if (!copyRaw(m_PackageLog.logFile, package, area.size, "Unable to read package backup",
                 "Recovery: unable write package", qint32(area.offset)))
        return false;
    bool recovered = false;
    // The package is back on the disk before the journal lets go of it.
    if (package.syncToDisk()) {
        m_PackageLog.packageOwed = false;
        m_PackageLog.containsBackup = false;
        m_PackageLog.packageSize = 0;
        m_PackageLog.writeHeader();
        KL_INFO << "package recovered from package log:" << m_PackageLog.resourceID;
        recovered = true;
    } else {
        KL_CRITICAL << "Recovery: failed to flush package" << path << package.errorString();
    }
    package.close();
    return recovered;
}

void CVersionCache::checkAndRemovePackageLog()
{
    {
        QMutexLocker lock(&m_Mutex);
        if (!m_PackageLog.removable(m_CurrentPackage))
            return;
        m_PackageLog.removePackageLog();
    }
}

bool CVersionCache::prepareJournalForReencryption()
{
    const QByteArray space = getGlobalSpaceID();
    if (space.isEmpty())
        return true;
    const CPath journal = CPackageLog::pathFor(space);
    if (journal.isEmpty() || !QFileInfo(journal.absolutePathAndName()).isFile())
        return true;
    // A copy that still matters is put back first; then the copy area goes.
    recoverPackage();
    QMutexLocker lock(&m_Mutex);
    const bool wasOpen = m_PackageLog.logFile.isOpen();
    if (!m_PackageLog.openPackageLog(space))
        return false;
    const bool ok = !m_PackageLog.containsBackup && m_PackageLog.cutCopyArea();
    if (!wasOpen)
        m_PackageLog.closePackageLog();
    return ok;
}
