#include "sync/CScanner.h"

#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBQuery.h"
#include "fs/CDirIterator.h"
#include "fs/CFSNotificationBuffer.h"
#include "fs/CDirWalk.h"
#include "fs/CFSFilter.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CContext.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "sync/CFSDBOperations.h"
#include "sync/CLocalDiskOps.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CUnsyncableEntries.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QMetaEnum>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString statusName(CScanner::Status status)
{
    const char* key = QMetaEnum::fromType<CScanner::Status>().valueToKey(status);
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(status));
}

// Links are listed (and left out one by one, see leftOutAsUnsyncable), so
// that each can be named; none is walked through.
const QDir::Filters kEntryFilter = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The program's own temporary files beside a Space's files outlive a
// restore only when the program was stopped in the middle of one (killed,
// or the machine went down): no task writes one while the scanner runs (both
// hold the Space's coordinator), so any found is left over. A copy on its
// way, or one whose source is kept, goes; content moved out of the Space
// file cache, which may exist nowhere else, goes back there; a user's file
// moved out of the backup folder is collected in movedFromBackup, to go back
// there once the walk is done (the walk's threads ask no database). True
// when the entry was one of them.
bool disposedLeftoverTemporary(const CFileInfo& info, unsigned spaceID, QMutex& guard, QStringList& movedFromBackup)
{
    if (info.isDir() || !CLocalDiskOps::isOwnTemporaryName(info.fileName()))
        return false;
    const QString path = info.absoluteFilePath();
    if (CLocalDiskOps::movedFromOf(info.fileName()) == CLocalDiskOps::MF_BackupFolder) {
        const QMutexLocker locker(&guard);
        movedFromBackup.append(path);
        return true;
    }
    const QByteArray moved = CLocalDiskOps::movedVersionOf(info.fileName());
    CSpaceFileCacheManager* cache = CSpaceFileCacheManager::instance();
    if (!moved.isEmpty() && info.size() > 0 && cache && !cache->exists(spaceID, moved)) {
        if (cache->moveIn(spaceID, CPath(path), moved, false))
            KL_LOG << "gave a temporary file left over back to the Space file cache:" << path;
        else
            KL_WARNING << "cannot give a temporary file left over back to the Space file cache:" << path;
        return true;
    }
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) == 0)
        KL_LOG << "removed a temporary file left over:" << path;
    else if (errno != ENOENT)
        KL_WARNING << "cannot remove a temporary file left over:" << path << std::strerror(errno);
    return true;
}

// The folder a file system keeps for itself at its top (what its check
// finds without a name): it belongs to the disk, not to the Space.
const QLatin1String kFileSystemOwnFolder("/lost+found");

// Whether the folder is the top of a mounted file system (its parent lies
// on another device, or it is the root itself).
bool isMountTop(const CPath& folder)
{
    const QByteArray native = QFile::encodeName(folder.absolutePathAndName(false, false));
    struct stat self;
    struct stat parent;
    if (::stat(native.constData(), &self) != 0 || ::stat((native + "/..").constData(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// Whether the Space-relative key is that folder or lies in it.
bool isFileSystemOwnKey(const QString& key)
{
    return key.startsWith(kFileSystemOwnFolder) &&
           (key.size() == kFileSystemOwnFolder.size() || key.at(kFileSystemOwnFolder.size()) == QLatin1Char('/'));
}

// The key of a listed entry's record (Path and Name in database form): its
// Space-relative path; empty when the name filter leaves the entry out, or
// when it is the file system's own folder at the top of the disk (and what
// lies in it) of a Space folder that is that top.
QString recordKeyOf(const CFileRecord& record, const CFSFilter* nameFilter, bool mountTop)
{
    const QString key = record.getPath() + record.getName();
    if (mountTop && isFileSystemOwnKey(key))
        return QString();
    return nameFilter && nameFilter->isFiltered(key) ? QString() : key;
}

// The record of the row a folder or file listing stands on.
CFileRecord databaseRecordOf(const CDBQuery& query, bool directory)
{
    const QString path = query.valueAsString(QStringLiteral("Path"));
    const QString name = query.valueAsString(QStringLiteral("Name"));
    const CFSInfo::Attributes attributes(query.valueAsUInt(QStringLiteral("Attributes"), nullptr, true));
    const QFileDevice::Permissions permissions(query.valueAsUInt(QStringLiteral("Permissions"), nullptr, true));
    const qint64 fsid = query.valueAsLongLong(QStringLiteral("FSID"), nullptr, true);
    if (directory) {
        return CFileRecord(true, path, name, query.valueAsDouble(QStringLiteral("CreateTime"), nullptr, true), 0.0,
                           fsid, 0, attributes, permissions, QByteArray(), nullptr);
    }
    return CFileRecord(false, path, name, query.valueAsDouble(QStringLiteral("FileCreateTime"), nullptr, true),
                       query.valueAsDouble(QStringLiteral("VersionCreateTime"), nullptr, true), fsid,
                       query.valueAsLongLong(QStringLiteral("Size"), nullptr, true), attributes, permissions,
                       query.valueAsByteArray(QStringLiteral("Fingerprint")), nullptr);
}

} // namespace

CScanner::CScanner(CSpace* space, CTask* task)
    : m_Task(task)
    , m_Space(space)
{
}

CScanner::~CScanner() = default;

bool CScanner::isRunnable()
{
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (m_Space)
        return m_Space->isScannerRunnable();
    klPrintAssert("m_Space", __FILE__, __LINE__);
    return false;
}

bool CScanner::exitProcessing(Status status, const CContext& where)
{
    Q_UNUSED(where) // pushed by the caller for the length of this call
    if (status != m_Status) {
        if (status != Success)
            KL_LOG << QStringLiteral("Status changed from %1 to %2").arg(statusName(m_Status), statusName(status));
        m_Status = status;
    }
    return status == Success;
}

bool CScanner::hasNewNotifications()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    return m_Space->hasFSNotifications();
}

bool CScanner::isFullScanScheduled()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const CScanJob next = m_Space->getNextScanJob();
    return !next.isNull() && next.isFullScanJob();
}

CPath CScanner::localPathOf(const CPath& relative) const
{
    return relative.absoluteTo(m_Space->getSpaceRoot());
}

// ---- Collecting from disk --------------------------------------------------------------------------

bool CScanner::getFSEntries(const CPath& path, RecordTable& files, RecordTable& dirs, bool recursive)
{
    return getFSEntries(path, files, dirs, recursive, kEntryFilter);
}

bool CScanner::getFSDirEntries(const CPath& path, RecordTable& dirs, bool recursive)
{
    RecordTable scratch;
    return getFSEntries(path, scratch, dirs, recursive, kEntryFilter & ~QDir::Filters(QDir::Files));
}

bool CScanner::getFSFileEntries(const CPath& path, RecordTable& files, bool recursive)
{
    RecordTable scratch;
    return getFSEntries(path, files, scratch, recursive, kEntryFilter & ~QDir::Filters(QDir::Dirs));
}

bool CScanner::getFSEntries(const CPath& path, RecordTable& files, RecordTable& dirs, bool recursive,
                            QDir::Filters filter)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    if (!m_Space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot();
        return KL_SCANNER_EXIT(Abort);
    }
    const CFileInfo info(path);
    const bool exists = info.exists(Qt::CaseSensitive);
    if (exists && !info.isDir()) {
        KL_CRITICAL << "path to scan is not a directory:" << path;
        m_Space->triggerScan(CScanJob(CScanJob::ST_Error, 0, false));
        return KL_SCANNER_EXIT(Error);
    }
    if (exists) {
        // Never walk through a symbolic link out of the Space folder: what
        // lies behind a link is on neither side, so its rows come out gone.
        if (path != m_Space->getSpaceRoot() && !CFSDBOperations(m_Space, m_Task).isSafeLocalPath(path))
            return KL_SCANNER_EXIT(Success);
        const CFSVolumeInfo volume = m_Space->getVolumeInfo();
        if (!scan(path, m_Space->getSpaceRoot(), dirs, files, filter, CKernel::sFsFilter(), &volume, recursive)) {
            KL_CRITICAL << "error scanning path" << path;
            return false;
        }
        return true;
    }
    // A vanished folder has no entries: its rows come out as gone.
    return KL_SCANNER_EXIT(Success);
}

bool CScanner::scan(const CPath& scanPath, const CPath& basePath, RecordTable& dirs, RecordTable& files,
                    QDir::Filters filter, const CFSFilter* nameFilter, const CFSVolumeInfo* volume, bool recursive)
{
    if (!scanPath.isSubPath(basePath, Qt::CaseSensitive)) {
        klPrintAssert("basePath.isSuperPath(scanPath, Qt::CaseSensitive)", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    const bool mountTop = isMountTop(basePath);
    const auto take = [&](const CFileInfo& info) {
        if (disposedLeftoverTemporary(info, m_Space ? m_Space->getSpaceID() : 0, m_LeftoverGuard,
                                      m_LeftoversFromBackup))
            return;
        const CFileRecord record(info, basePath, volume);
        if (leftOutAsUnsyncable(info, record))
            return;
        const QString key = recordKeyOf(record, nameFilter, mountTop);
        RecordTable& table = info.isDir() ? dirs : files;
        if (!key.isEmpty() && !table.contains(key))
            table.insert(key, record);
    };
    const auto finish = [this](bool result) {
        giveLeftoversBackToBackup();
        tellUnsyncable();
        return result;
    };
    // The scanner's own filters are answered by a walk that reads every
    // folder once and asks one status per entry; any other filter goes
    // through the directory iterator. A whole tree is walked by several
    // threads at once: most of a large Space's walk is spent waiting for
    // the file system's answers, one entry at a time.
    const int threads = CParallelDirWalk::defaultThreadCount();
    if (recursive && threads > 1 && CDirWalk::supports(filter))
        return finish(scanInParallel(scanPath, basePath, dirs, files, filter, nameFilter, volume, threads));
    if (CDirWalk::supports(filter)) {
        CDirWalk walk(scanPath, filter, recursive);
        CFileInfo info;
        while (true) {
            if (!isRunnable())
                return finish(KL_SCANNER_EXIT(Abort));
            if (!walk.next(info))
                break;
            take(info);
        }
        return finish(KL_SCANNER_EXIT(isRunnable() ? Success : Abort));
    }
    CDirIterator it(scanPath, filter, recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        if (!isRunnable())
            return finish(KL_SCANNER_EXIT(Abort));
        it.next();
        take(it.fileInfo());
    }
    return finish(KL_SCANNER_EXIT(isRunnable() ? Success : Abort));
}

bool CScanner::leftOutAsUnsyncable(const CFileInfo& info, const CFileRecord& record)
{
    const QString path = record.getPath() + record.getName();
    const CUnsyncableEntries::Reason reason = CUnsyncableEntries::reasonOf(info, path);
    if (reason == CUnsyncableEntries::R_None)
        return false;
    if (reason != CUnsyncableEntries::R_Inside) {
        const QMutexLocker locker(&m_LeftoverGuard);
        m_Unsyncable.append(qMakePair(path, reason));
    }
    return true;
}

void CScanner::tellUnsyncable()
{
    CUnsyncableEntries::List found;
    {
        const QMutexLocker locker(&m_LeftoverGuard);
        found.swap(m_Unsyncable);
    }
    CUnsyncableEntries::tell(m_Space, found);
}

void CScanner::giveLeftoversBackToBackup()
{
    QStringList leftovers;
    {
        const QMutexLocker locker(&m_LeftoverGuard);
        leftovers.swap(m_LeftoversFromBackup);
    }
    for (const QString& path : leftovers) {
        const CPath leftover(path);
        const QByteArray versionID = CLocalDiskOps::movedVersionOf(leftover.name());
        bool ok = false;
        const CDBFile file = CDBFile::getEntryByVersionGlobalID(versionID, &ok);
        CPath place;
        if (!m_Space || !ok || !file.isValid() || file.getSpaceID() != m_Space->getSpaceID()
            || !CFSDBOperations::backupPlaceOf(m_Space->getBackupSpaceRoot(), file, place)) {
            // Never removed: whoever looks finds it under the filtered name.
            KL_WARNING << "a temporary file left over holds a file of the backup folder whose place is unknown, "
                          "kept:"
                       << path;
            continue;
        }
        CFSDBOperations::giveBackToBackup(leftover, place);
    }
}

bool CScanner::scanInParallel(const CPath& scanPath, const CPath& basePath, RecordTable& dirs, RecordTable& files,
                              QDir::Filters filter, const CFSFilter* nameFilter, const CFSVolumeInfo* volume,
                              int threads)
{
    // Each walking thread builds its records into lists of its own; the
    // tables are filled from them afterwards, on this thread.
    typedef std::vector<std::pair<QString, CFileRecord>> CFound;
    struct CPerThread
    {
        CFound m_Dirs;
        CFound m_Files;
    };
    std::vector<CPerThread> found(static_cast<size_t>(threads));
    const bool mountTop = isMountTop(basePath);
    const CParallelDirWalk::Visitor visit = [&](int worker, const CFileInfo& info) {
        if (disposedLeftoverTemporary(info, m_Space ? m_Space->getSpaceID() : 0, m_LeftoverGuard,
                                      m_LeftoversFromBackup))
            return;
        CFileRecord record(info, basePath, volume);
        if (leftOutAsUnsyncable(info, record))
            return;
        QString key = recordKeyOf(record, nameFilter, mountTop);
        if (key.isEmpty())
            return;
        CPerThread& mine = found[static_cast<size_t>(worker)];
        (info.isDir() ? mine.m_Dirs : mine.m_Files).emplace_back(std::move(key), std::move(record));
    };
    if (!CParallelDirWalk::walk(scanPath, filter, threads, visit, [this] { return isRunnable(); }))
        return KL_SCANNER_EXIT(Abort);
    const auto fill = [&found](RecordTable& table, CFound CPerThread::*part) {
        size_t total = 0;
        for (const CPerThread& list : found)
            total += (list.*part).size();
        table.reserve(table.size() + static_cast<int>(total));
        for (CPerThread& list : found) {
            // A key already in the table from before the walk is kept.
            for (const std::pair<QString, CFileRecord>& entry : list.*part) {
                if (!table.contains(entry.first))
                    table.insert(entry.first, entry.second);
            }
            CFound().swap(list.*part);
        }
    };
    fill(dirs, &CPerThread::m_Dirs);
    fill(files, &CPerThread::m_Files);
    return KL_SCANNER_EXIT(isRunnable() ? Success : Abort);
}

// ---- Collecting from the database ------------------------------------------------------------------

bool CScanner::getDBEntries(const CPath& path, RecordTable& entries, bool directories, bool recursive)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    const unsigned int spaceID = m_Space->getSpaceID();
    const QString dbPath = path.absolutePathAndName(true, false);
    CDBAPI api;
    CDBQuery query = directories ? api.listDirsInFS(spaceID, dbPath, recursive, true)
                                 : api.listFileVersionsInFS(spaceID, dbPath, recursive, true);
    // A failed read must not look like an empty folder: every disk entry
    // would then be taken for new.
    if (!query.isActive()) {
        KL_CRITICAL << "cannot read the" << (directories ? "folders" : "files") << "below" << dbPath;
        return KL_SCANNER_EXIT(Error);
    }
    const int rows = query.getRows();
    if (rows < 0) {
        KL_CRITICAL << "cannot count the" << (directories ? "folders" : "files") << "below" << dbPath;
        return KL_SCANNER_EXIT(Error);
    }
    const bool hadEntries = !entries.isEmpty();
    // A row of the disk's own folder (taken in by an older version) stays
    // as it is: the disk's side leaves the folder out, and a row left over
    // must not come out as deleted for the others.
    const bool mountTop = isMountTop(m_Space->getSpaceRoot());
    entries.reserve(entries.size() + rows);
    while (query.next()) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        const QString key = query.valueAsString(QStringLiteral("Path")) + query.valueAsString(QStringLiteral("Name"));
        if (hadEntries && entries.contains(key))
            continue;
        if (mountTop && isFileSystemOwnKey(key))
            continue;
        entries.insert(key, databaseRecordOf(query, directories));
    }
    // A read that broke off half-way is no complete picture either.
    if (query.lastError().isValid()) {
        KL_CRITICAL << "reading the" << (directories ? "folders" : "files") << "below" << dbPath
                    << "failed:" << query.lastError().text();
        return KL_SCANNER_EXIT(Error);
    }
    query.clear();
    entries.squeeze();
    return KL_SCANNER_EXIT(Success);
}

bool CScanner::getDBEntries(const CPath& path, RecordTable& files, RecordTable& dirs, bool recursive)
{
    return getDBEntries(path, dirs, true, recursive) && getDBEntries(path, files, false, recursive);
}

// ---- Reported files --------------------------------------------------------------------------------

bool CScanner::filesAsInDatabase(const CPath& folder, const QSet<QString>& names)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    if (names.isEmpty() || !isRunnable())
        return false;
    const CPath root = m_Space->getSpaceRoot();
    const CPath local = localPathOf(folder);
    const QString localText = local.absolutePathAndName(false, false);
    struct stat status;
    if (::lstat(QFile::encodeName(localText).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if (local != root && !CFSDBOperations(m_Space, m_Task).isSafeLocalPath(local))
        return false;
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    const CFSFilter* nameFilter = CKernel::sFsFilter();
    const bool mountTop = isMountTop(root);
    const bool outsideEncryptedArea = !CEncryptedFile::isInEncryptedArea(localText);

    // A batch of names at a time: the disk's side of the batch, then its
    // rows in one look-up. So the records held at once stay a batch's, not
    // the whole report's (a take-in reports thousands of names a window),
    // and a name that is new or changed ends the look with its batch.
    CDBAPI api;
    QHash<QString, CFileRecord> onDisk;
    QString dbPath;
    for (auto name = names.constBegin(); name != names.constEnd();) {
        onDisk.clear();
        for (; name != names.constEnd() && onDisk.size() < CDBAPI::kMaxBoundNames; ++name) {
            if (!isRunnable())
                return false;
            const QString absolute = localText + QLatin1Char('/') + *name;
            if (CLocalDiskOps::isOwnTemporaryName(*name) ||
                ::lstat(QFile::encodeName(absolute).constData(), &status) != 0 || !S_ISREG(status.st_mode))
                return false;
            const CFileInfo info(absolute, status, outsideEncryptedArea);
            const CFileRecord disk(info, root, &volume);
            const QString key = recordKeyOf(disk, nameFilter, mountTop);
            if (key.isEmpty() || CUnsyncableEntries::reasonOf(info, key) != CUnsyncableEntries::R_None)
                return false;
            dbPath = disk.getPath();
            onDisk.insert(disk.getName(), disk);
        }
        if (!isRunnable())
            return false;
        CDBQuery query = api.listFileVersionsInFS(m_Space->getSpaceID(), dbPath, onDisk.keys());
        if (!query.isActive())
            return false;
        while (query.next()) {
            const CFileRecord database = databaseRecordOf(query, false);
            // A name of the batch with two rows, or a row of another name,
            // is for the whole comparison to sort out; a name that was
            // paired is taken out, so a second row of it finds none.
            const auto disk = onDisk.find(database.getName());
            bool ok = false;
            if (disk == onDisk.end() || !CFileRecord::isIdentic(disk.value(), database, m_CompareContent, &ok) ||
                !ok)
                return false;
            onDisk.erase(disk);
        }
        if (query.lastError().isValid())
            return false;
        // A name without a row is new to the folder.
        if (!onDisk.isEmpty())
            return false;
    }
    return true;
}

QList<CPath> CScanner::foldersToCompare(const CFSNotificationBuffer& reported)
{
    QElapsedTimer clock;
    clock.start();
    QList<CPath> folders;
    int files = 0;
    int held = 0;
    for (const CPath& folder : reported.sorted()) {
        QSet<QString> names;
        if (reported.filesOnlyOf(folder, names) && filesAsInDatabase(folder, names)) {
            files += names.size();
            ++held;
            continue;
        }
        folders.append(folder);
    }
    if (held > 0)
        KL_TRACE << files << "reported files of" << held << "folders stand as their rows say, in" << clock.elapsed()
                 << "ms; folders to compare:" << folders.size();
    return folders;
}

// ---- Comparing -------------------------------------------------------------------------------------

bool CScanner::compare(RecordTable& left, RecordTable& right, CFileCompareResult& result, bool directories)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    const qint64 fsCount = left.size();
    const qint64 dbCount = right.size();
    CFileCompareResult cmpRes;
    const bool compared = directories ? diffDirs(left, right, cmpRes) : diffFiles(left, right, cmpRes);
    m_OtherKindOnDisk = nullptr;
    m_OtherKindInDatabase = nullptr;
    if (!compared)
        return false;
    // Every entry must have landed in exactly one place.
    if (cmpRes.totalCount() != fsCount + dbCount) {
        klPrintAssert("(cmpRes.totalCount() == (fsCount + dbCount))", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    if (cmpRes.totalLeftCount() != fsCount) {
        klPrintAssert("(cmpRes.totalLeftCount() == fsCount)", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    if (cmpRes.totalRightCount() != dbCount) {
        klPrintAssert("(cmpRes.totalRightCount() == dbCount)", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    result = cmpRes;
    return KL_SCANNER_EXIT(Success);
}

bool CScanner::diffDirs(RecordTable& left, RecordTable& right, CFileCompareResult& result)
{
    if (!diffNameMatches(left, right, result))
        return false;
    if (!diffSinglesByFSID(result))
        return false;
    return KL_SCANNER_EXIT(Success);
}

bool CScanner::diffFiles(RecordTable& left, RecordTable& right, CFileCompareResult& result)
{
    if (!diffNameMatches(left, right, result))
        return false;
    if (!diffSingles<QByteArray>(result, MA_Fingerprint, true))
        return false;
    if (!diffSinglesByFSID(result))
        return false;
    return KL_SCANNER_EXIT(Success);
}

void CScanner::setOtherKindPlaces(const PlaceTest& onDisk, const PlaceTest& inDatabase)
{
    m_OtherKindOnDisk = onDisk;
    m_OtherKindInDatabase = inDatabase;
}

bool CScanner::diffSinglesByFSID(CFileCompareResult& result)
{
    // A folder replaced by a file (or a file by a folder) is a transform at
    // its place, whatever number the file system gave the new entry: after
    // a deletion that number is soon another entry's, and pairing the two
    // would take a new entry for the move of one that is gone. They are
    // kept from this stage only: content that moved unchanged has been
    // paired before it.
    if (result.m_SinglesLeft.isEmpty() || result.m_SinglesRight.isEmpty())
        return KL_SCANNER_EXIT(Success);
    const auto holdBack = [](QList<CFileRecord>& singles, const PlaceTest& otherKind, QList<CFileRecord>& held) {
        if (!otherKind)
            return;
        QList<CFileRecord> kept;
        kept.reserve(singles.size());
        for (const CFileRecord& record : qAsConst(singles))
            (otherKind(record.getPath() + record.getName()) ? held : kept).append(record);
        singles.swap(kept);
    };
    QList<CFileRecord> heldOnDisk;
    QList<CFileRecord> heldInDatabase;
    holdBack(result.m_SinglesLeft, m_OtherKindInDatabase, heldOnDisk);
    holdBack(result.m_SinglesRight, m_OtherKindOnDisk, heldInDatabase);
    if (!diffSingles<qint64>(result, MA_FSID, false))
        return false;
    result.m_SinglesLeft.append(heldOnDisk);
    result.m_SinglesRight.append(heldInDatabase);
    return KL_SCANNER_EXIT(Success);
}

bool CScanner::isSimpleDiff(RecordTable& left, RecordTable& right, CFileCompareResult& result)
{
    if (!left.isEmpty() && !right.isEmpty())
        return false;
    if (!left.isEmpty()) {
        result.m_SinglesLeft = left.values();
        left.clear();
        return true;
    }
    result.m_SinglesRight = right.values();
    right.clear();
    return true;
}
