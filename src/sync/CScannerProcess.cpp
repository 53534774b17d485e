// Whole scans: the full scan compares the whole Space folder with the whole
// database, the partial scan only the folders the watcher reported, widened
// where folders moved, appeared or vanished. Both end by writing what they
// found as local file-system events into tbl_eventfs.
#include "sync/CScanner.h"

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBEventFsStatements.h"
#include "db/CDBFile.h"
#include "db/CDBQuery.h"
#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "fs/CFileInfo.h"
#include "kernel/CContext.h"
#include "kernel/CGlobal.h"
#include "sync/CFSDBOperations.h"
#include "sync/CLocalDiskOps.h"
#include "sync/CScanEventEncoder.h"

#include <QDir>
#include <QMultiHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Items per transaction while the initial scan writes its events.
//
// The initial scan of a Space imported from its folder writes one event per
// entry, and every commit waits for the disk (synchronous=FULL); with the
// usual batch that wait is a sixth of the scan. Larger batches are safe here
// because nothing takes a half-written initial scan for a finished one: the
// archiver does not run while the scan holds the Space, a batch cut short by
// a crash or an abort rolls back whole, and the Space counts as initially
// scanned only after a scan that ended with Success, so the next start scans
// it again from the beginning and writes every event anew (an event that an
// earlier batch of the broken attempt stored is replaced through its unique
// digest, as any second sighting is). The batch stays bounded because an
// open transaction keeps every other thread of the program away from the
// database.
const int kInitialScanBatch = 10000;

// Whether a record key is one of the table's; the table outlives the test.
CScanner::PlaceTest scanPlaceIn(const CScanner::RecordTable& table)
{
    return [&table](const QString& key) { return table.contains(key); };
}

// Whether a record key is one of the records' (a set of them made once).
CScanner::PlaceTest scanPlaceAmong(const QList<CFileRecord>& records)
{
    if (records.isEmpty())
        return nullptr;
    QSet<QString> places;
    places.reserve(records.size());
    for (const CFileRecord& record : records)
        places.insert(record.getPath() + record.getName());
    return [places](const QString& key) { return places.contains(key); };
}

} // namespace

bool CScanner::process(bool* changesFound)
{
    if (changesFound)
        *changesFound = false;
    m_Status = Success;
    m_InitialScan = false;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    const CScanJob job = m_Space->getCurrentScanJob();
    if (job.isNull()) {
        klPrintAssert("!job.isNull()", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    CFSDBOperations ops(m_Space, m_Task);
    const unsigned int spaceID = m_Space->getSpaceID();
    m_InitialScan = job.getType() == CScanJob::ST_Initial;
    // An error scan starts from what is on disk alone.
    if (job.getType() == CScanJob::ST_Error && !ops.cleanupFSEvents(spaceID))
        return KL_SCANNER_EXIT(Error);

    RecordTable fsFiles, fsDirs, dbFiles, dbDirs;
    if (!getFSEntries(m_Space->getSpaceRoot(), fsFiles, fsDirs, true))
        return false;
    if (!getDBEntries(CPath(QStringLiteral("/")), dbFiles, dbDirs, true))
        return false;
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    if (hasNewNotifications())
        return KL_SCANNER_EXIT(Rescan);

    CFileCompareResult dirResult;
    setOtherKindPlaces(scanPlaceIn(fsFiles), scanPlaceIn(dbFiles));
    if (!compare(fsDirs, dbDirs, dirResult, true))
        return false;
    if (hasNewNotifications())
        return KL_SCANNER_EXIT(Rescan);
    CFileCompareResult fileResult;
    setOtherKindPlaces(scanPlaceAmong(dirResult.m_SinglesLeft), scanPlaceAmong(dirResult.m_SinglesRight));
    if (!compare(fsFiles, dbFiles, fileResult, false))
        return false;
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    if (changesFound)
        *changesFound = dirResult.count() != dirResult.m_Equals || fileResult.count() != fileResult.m_Equals;
    if (!m_Space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot();
        return KL_SCANNER_EXIT(Abort);
    }
    // The initial scan keeps what was found before it; the error scan
    // dropped it before collecting.
    if (job.getType() != CScanJob::ST_Initial && job.getType() != CScanJob::ST_Error &&
        !ops.cleanupFSEvents(spaceID))
        return KL_SCANNER_EXIT(Error);

    logResult(dirResult, true);
    logResult(fileResult, false);
    if (!findTransforms(dirResult, fileResult))
        return false;
    bool restoredCopy = m_Space->isRestoredCopyPending();
    // The first full scan since the start, or since the folder came back:
    // a folder that kept its identity may still be an older image of its
    // disk, restored block by block.
    const bool timesUnchecked = m_Space->isRootTimesUnchecked();
    if (!restoredCopy && timesUnchecked) {
        bool older = false;
        if (!standsOlderThanTheLog(fileResult, older))
            return false;
        if (older) {
            KL_INFO << "the space folder holds older versions than the log, taken as a restored copy:"
                    << m_Space->getSpaceRoot();
            if (!m_Space->setRestoredCopyPending(true))
                return KL_SCANNER_EXIT(Error);
            restoredCopy = true;
        }
    }
    bool fetch = false;
    if (restoredCopy && !keepLogOverRestoredCopy(dirResult, fileResult, fetch))
        return false;
    if (!processResult(dirResult, true, job.forceLocalChanges())) {
        KL_CRITICAL << "error processing dir compare result";
        return false;
    }
    if (!processResult(fileResult, false, job.forceLocalChanges())) {
        KL_CRITICAL << "error processing file compare result";
        return false;
    }
    if (fetch)
        m_Space->scheduleOfflineAvailableSpaceTaskAsap();
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    // The whole copy is in line with the log: from now on what goes from
    // it is the person's doing.
    if (restoredCopy && !m_Space->setRestoredCopyPending(false))
        return KL_SCANNER_EXIT(Error);
    if (timesUnchecked)
        m_Space->setRootTimesChecked();
    return KL_SCANNER_EXIT(Success);
}

bool CScanner::standsOlderThanTheLog(const CFileCompareResult& files, bool& older)
{
    older = false;
    const unsigned int spaceID = m_Space->getSpaceID();
    const auto second = [](double ms) { return static_cast<qint64>(std::floor(ms / 1000.0)); };
    int backward = 0;
    int forward = 0;
    for (const RecordPair& pair : files.m_Diffs) {
        const CFileRecord& disk = pair.first;
        const CFileRecord& known = pair.second;
        const qint64 at = second(disk.getModifyTimeDouble());
        // A person's edit made while the program was stopped is newer than
        // what the log holds: only a file dated before it can be older.
        if (at >= second(known.getModifyTimeDouble())) {
            ++forward;
            continue;
        }
        bool ok = false;
        const QList<CDBFile> rows = CDBFile::getEntries(spaceID, known.getPath(), known.getName(),
                                                        CDBFileFlag::FF_VisibleFilesNotTrashed, &ok);
        if (!ok)
            return KL_SCANNER_EXIT(Error);
        bool asBefore = false;
        for (const CDBFile& row : rows) {
            if (row.getCurrentVersionIDInFS() == 0)
                continue;
            const QList<CDBVersion> versions =
                CDBVersion::getEntriesDesc(row.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting, &ok);
            if (!ok)
                return KL_SCANNER_EXIT(Error);
            asBefore = std::any_of(versions.begin(), versions.end(), [&](const CDBVersion& version) {
                return version.getID() != row.getCurrentVersionID() && version.getSize() == disk.getSize() &&
                       second(version.getCreateTimeDouble()) == at;
            });
            if (asBefore)
                break;
        }
        ++(asBefore ? backward : forward);
    }
    // One file put back to an older version by the person counts against
    // more of them edited; a folder whose changed files mostly stand as the
    // log had them before is an older image.
    older = backward > 0 && backward > forward;
    return true;
}

bool CScanner::keepLogOverRestoredCopy(CFileCompareResult& dirs, CFileCompareResult& files, bool& fetch)
{
    const unsigned int spaceID = m_Space->getSpaceID();
    const auto rowsAt = [spaceID](const CFileRecord& record, bool directory, bool& ok) {
        return CDBFile::getEntries(spaceID, record.getPath(), record.getName(),
                                   directory ? CDBFileFlag::FF_VisibleDirectoriesNotTrashed
                                             : CDBFileFlag::FF_VisibleFilesNotTrashed,
                                   &ok);
    };
    // Entries of the log the copy lacks: to be fetched again.
    const auto markMissing = [&](QList<CFileRecord>& gone, bool directory) {
        for (const CFileRecord& record : gone) {
            bool ok = false;
            QList<CDBFile> rows = rowsAt(record, directory, ok);
            if (!ok)
                return false;
            for (CDBFile& row : rows) {
                if (row.getCurrentVersionIDInFS() == 0)
                    continue;
                row.setCurrentVersionIDInFS(0);
                if (!row.commitDB())
                    return false;
                fetch = true;
            }
            KL_INFO << "not in the restored copy, fetched again:" << record.getPath() + record.getName();
        }
        gone.clear();
        return true;
    };
    // A copy's inodes are new ones, and a file system hands out freed
    // numbers again: what pairs a disk entry with a row of another path is
    // no rename of the person's. Each side stands alone: the row is fetched
    // again, the disk entry is new (nothing of the log is renamed back to a
    // name the copy still has).
    for (CFileCompareResult* result : {&dirs, &files}) {
        for (QList<RecordPair>* pairs : {&result->m_Moves, &result->m_MoveDiffs}) {
            for (const RecordPair& pair : *pairs) {
                result->m_SinglesLeft.append(pair.first);
                result->m_SinglesRight.append(pair.second);
            }
            pairs->clear();
        }
    }
    if (!putRenamedBackInCopy(dirs, files))
        return false;
    if (!markMissing(dirs.m_SinglesRight, true) || !markMissing(files.m_SinglesRight, false))
        return KL_SCANNER_EXIT(Error);

    // Files whose bytes are those of an older version of theirs.
    for (int i = files.m_Diffs.size() - 1; i >= 0; --i) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        const CFileRecord& disk = files.m_Diffs.at(i).first;
        bool hashed = false;
        const QByteArray have = disk.getFingerprint(&hashed);
        if (!hashed || have.isEmpty())
            continue;
        bool ok = false;
        QList<CDBFile> rows = rowsAt(disk, false, ok);
        if (!ok)
            return KL_SCANNER_EXIT(Error);
        bool older = false;
        for (CDBFile& row : rows) {
            if (row.getCurrentVersionIDInFS() == 0)
                continue;
            const QList<CDBVersion> versions =
                CDBVersion::getEntriesDesc(row.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting, &ok);
            if (!ok)
                return KL_SCANNER_EXIT(Error);
            const auto current = std::find_if(versions.begin(), versions.end(), [&](const CDBVersion& v) {
                return v.getID() == row.getCurrentVersionID();
            });
            // The log's own bytes under another time: an ordinary change.
            if (current != versions.end() && current->getFingerprint() == have)
                break;
            for (const CDBVersion& version : versions) {
                if (version.getID() == row.getCurrentVersionID() || version.getFingerprint() != have)
                    continue;
                row.setCurrentVersionIDInFS(version.getID());
                row.setFSID(disk.getFSID());
                if (!row.commitDB())
                    return KL_SCANNER_EXIT(Error);
                older = true;
                break;
            }
            if (older)
                break;
        }
        if (!older)
            continue;
        KL_INFO << "an older version in the restored copy, the current one fetched:"
                << disk.getPath() + disk.getName();
        files.m_Diffs.removeAt(i);
        fetch = true;
    }
    return true;
}

bool CScanner::putRenamedBackInCopy(CFileCompareResult& dirs, CFileCompareResult& files)
{
    if (files.m_SinglesLeft.isEmpty() || files.m_SinglesRight.isEmpty())
        return true;
    const unsigned int spaceID = m_Space->getSpaceID();
    // The fingerprints of each row the copy lacks, by size: only a disk file
    // of such a size is read for its hash.
    struct Candidate {
        int right;
        QByteArray globalID;
        QList<QByteArray> fingerprints;
    };
    QMultiHash<qint64, int> bySize;
    std::vector<Candidate> candidates;
    for (int i = 0; i < files.m_SinglesRight.size(); ++i) {
        const CFileRecord& gone = files.m_SinglesRight.at(i);
        bool ok = false;
        const QList<CDBFile> rows = CDBFile::getEntries(spaceID, gone.getPath(), gone.getName(),
                                                        CDBFileFlag::FF_VisibleFilesNotTrashed, &ok);
        if (!ok)
            return KL_SCANNER_EXIT(Error);
        for (const CDBFile& row : rows) {
            if (row.getCurrentVersionIDInFS() == 0)
                continue;
            const QList<CDBVersion> versions =
                CDBVersion::getEntriesDesc(row.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting, &ok);
            if (!ok)
                return KL_SCANNER_EXIT(Error);
            Candidate candidate{i, row.getGlobalID(), {}};
            QSet<qint64> sizes;
            for (const CDBVersion& version : versions) {
                // Empty bytes are every empty file's: they tell no file
                // from another.
                if (version.getFingerprint().isEmpty() || version.getSize() <= 0)
                    continue;
                candidate.fingerprints.append(version.getFingerprint());
                sizes.insert(version.getSize());
            }
            if (candidate.fingerprints.isEmpty())
                continue;
            candidates.push_back(candidate);
            for (const qint64 size : qAsConst(sizes))
                bySize.insert(size, static_cast<int>(candidates.size() - 1));
        }
    }
    if (bySize.isEmpty())
        return true;
    QSet<int> takenRight;
    QList<int> takenLeft;
    // The folders of the copy that files were moved out of.
    QSet<QString> left;
    for (int l = 0; l < files.m_SinglesLeft.size(); ++l) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        const CFileRecord& disk = files.m_SinglesLeft.at(l);
        const QList<int> sized = bySize.values(disk.getSize());
        if (sized.isEmpty())
            continue;
        bool hashed = false;
        const QByteArray have = disk.getFingerprint(&hashed);
        if (!hashed || have.isEmpty())
            continue;
        // A file moved to another folder keeps its name: such a row first.
        int found = -1;
        for (const int c : sized) {
            const Candidate& candidate = candidates.at(static_cast<size_t>(c));
            if (takenRight.contains(candidate.right) || !candidate.fingerprints.contains(have))
                continue;
            if (found < 0 || files.m_SinglesRight.at(candidate.right).getName() == disk.getName())
                found = c;
        }
        if (found < 0)
            continue;
        const Candidate& candidate = candidates.at(static_cast<size_t>(found));
        const CFileRecord& row = files.m_SinglesRight.at(candidate.right);
        const CPath from = localPathOf(CPath(disk.getPath() + disk.getName()));
        const CPath to = localPathOf(CPath(row.getPath() + row.getName()));
        // Never over anything, never under a download of the row, and only
        // into a folder of the Space: one on disk, or one of the log's that
        // the copy lacks (renamed since as well), made for it.
        bool own = false;
        if (m_Space->isFileLocked(candidate.globalID, &own) || !makeLogFoldersInCopy(row.getPath(), dirs))
            continue;
        if (CLocalDiskOps::renameNoReplace(from, to) != CLocalDiskOps::RR_Done)
            continue;
        left.insert(disk.getPath());
        KL_INFO << "renamed in the log since the restored copy was made, put back where the log has it:"
                << disk.getPath() + disk.getName() << "->" << row.getPath() + row.getName();
        CFileRecord moved = disk;
        moved.setPath(row.getPath());
        moved.setName(row.getName());
        // Its bytes are the row's current ones or an older version's: the
        // row's own file (an image of the disk keeps its number and time),
        // or a diff of the row, which the caller settles as any other.
        bool ok = false;
        if (CFileRecord::isIdentic(moved, row, m_CompareContent, &ok) && ok)
            ++files.m_Equals;
        else
            files.m_Diffs.append(RecordPair(moved, row));
        takenRight.insert(candidate.right);
        takenLeft.append(l);
    }
    for (int i = takenLeft.size() - 1; i >= 0; --i)
        files.m_SinglesLeft.removeAt(takenLeft.at(i));
    QList<int> rights = takenRight.values();
    std::sort(rights.begin(), rights.end());
    for (int i = rights.size() - 1; i >= 0; --i)
        files.m_SinglesRight.removeAt(rights.at(i));
    removeEmptiedCopyFolders(left, dirs);
    return true;
}

bool CScanner::makeLogFoldersInCopy(const QString& folder, CFileCompareResult& dirs)
{
    // "/a/b/" -> "/a/b", "/a", while not on disk; the Space's root is.
    QStringList missing;
    QString key = folder;
    while (key.size() > 1) {
        if (key.endsWith(QLatin1Char('/')))
            key.chop(1);
        const CLocalDiskOps::EntryKind kind = CLocalDiskOps::entryAt(localPathOf(CPath(key)));
        if (kind == CLocalDiskOps::EK_Folder)
            break;
        if (kind != CLocalDiskOps::EK_Nothing)
            return false;
        missing.prepend(key);
        key = key.left(key.lastIndexOf(QLatin1Char('/')) + 1);
    }
    if (missing.isEmpty())
        return true;
    // Each one a folder of the log the copy lacks, or nothing is made.
    QList<int> rows;
    for (const QString& place : qAsConst(missing)) {
        const auto at = std::find_if(dirs.m_SinglesRight.begin(), dirs.m_SinglesRight.end(),
                                     [&](const CFileRecord& row) { return row.getPath() + row.getName() == place; });
        if (at == dirs.m_SinglesRight.end())
            return false;
        rows.append(static_cast<int>(at - dirs.m_SinglesRight.begin()));
    }
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    QList<int> made;
    for (int i = 0; i < missing.size(); ++i) {
        const QString native = localPathOf(CPath(missing.at(i))).absolutePathAndName(false, false);
        if (!QDir().mkdir(native))
            break;
        KL_INFO << "a folder of the log the restored copy lacks, made for what the copy holds of it:"
                << missing.at(i);
        // The folder's row is then on disk: paired with the folder made,
        // not fetched again.
        const CFileRecord disk(CFileInfo(native), CPath(m_Space->getSpaceRoot()), &volume);
        dirs.m_Diffs.append(RecordPair(disk, dirs.m_SinglesRight.at(rows.at(i))));
        made.append(rows.at(i));
    }
    std::sort(made.begin(), made.end());
    for (int i = made.size() - 1; i >= 0; --i)
        dirs.m_SinglesRight.removeAt(made.at(i));
    return made.size() == missing.size();
}

void CScanner::removeEmptiedCopyFolders(const QSet<QString>& folders, CFileCompareResult& dirs)
{
    // Deepest first, so that a folder emptied by its emptied subfolders
    // goes too.
    QSet<QString> above;
    for (const QString& folder : folders) {
        QString key = folder;
        while (key.size() > 1) {
            key.chop(1);
            above.insert(key);
            key = key.left(key.lastIndexOf(QLatin1Char('/')) + 1);
        }
    }
    QStringList places = above.values();
    std::sort(places.begin(), places.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& place : qAsConst(places)) {
        // Only a folder the log never had (the copy's old name of one the
        // log renamed), and only when nothing is left in it.
        const auto at = std::find_if(dirs.m_SinglesLeft.begin(), dirs.m_SinglesLeft.end(),
                                     [&](const CFileRecord& disk) { return disk.getPath() + disk.getName() == place; });
        if (at == dirs.m_SinglesLeft.end())
            continue;
        if (!QDir().rmdir(localPathOf(CPath(place)).absolutePathAndName(false, false)))
            continue;
        KL_INFO << "a folder of the restored copy emptied by putting its files back where the log has them:"
                << place;
        dirs.m_SinglesLeft.erase(at);
    }
}

bool CScanner::process(const QList<CPath>& changedPaths, bool* changesFound)
{
    if (changesFound)
        *changesFound = false;
    m_Status = Success;
    m_InitialScan = false;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    if (changedPaths.isEmpty())
        return KL_SCANNER_EXIT(Success);
    KL_TRACE << "changed Paths:" << changedPaths;

    RecordTable fsFiles, fsDirs, dbDirs, dbFiles, workFS, workDB;

    // The reported folders themselves. A reported folder that a file has
    // replaced since holds nothing to read: its parent is read instead,
    // which holds both the file and the folder's row.
    QList<CPath> folders;
    QSet<QString> changed;
    for (const CPath& reported : changedPaths) {
        const CFileInfo info(localPathOf(reported), false);
        const bool replaced = reported.hasParent() && info.exists(Qt::CaseSensitive) && !info.isDir();
        const CPath folder = replaced ? reported.parent() : reported;
        const QString key = folder.absolutePathAndName(false, false);
        if (!changed.contains(key)) {
            changed.insert(key);
            folders.append(folder);
        }
    }
    for (const CPath& path : qAsConst(folders)) {
        if (!getFSEntries(localPathOf(path), fsFiles, fsDirs, false))
            return false;
        if (!getDBEntries(path, dbDirs, true, false))
            return false;
        if (!getDBEntries(path, dbFiles, false, false))
            return false;
    }
    // One level further, so that a folder renamed or replaced inside a
    // reported folder is seen with its content.
    const QStringList dbFolders = dbDirs.keys();
    for (const QString& key : dbFolders) {
        if (changed.contains(key))
            continue;
        if (!getDBEntries(CPath(key), dbFiles, dbDirs, false))
            return false;
    }
    const QStringList fsFolders = fsDirs.keys();
    for (const QString& key : fsFolders) {
        if (changed.contains(key))
            continue;
        if (!getFSEntries(localPathOf(CPath(key)), fsFiles, fsDirs, false))
            return false;
    }
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    if (isFullScanScheduled())
        return KL_SCANNER_EXIT(Rescan);
    if (hasNewNotifications())
        return KL_SCANNER_EXIT(Rescan);

    CFileCompareResult dirResult;
    workFS = fsDirs;
    workDB = dbDirs;
    setOtherKindPlaces(scanPlaceIn(fsFiles), scanPlaceIn(dbFiles));
    if (!compare(workFS, workDB, dirResult, true))
        return false;

    // Moved folders: read both subtrees whole, until no further moves turn up.
    qint64 previous = 0;
    while (dirResult.totalMoveCount() > 0 && dirResult.totalMoveCount() != previous) {
        previous = dirResult.totalMoveCount();
        QList<RecordPair> moves = dirResult.m_Moves;
        moves.append(dirResult.m_MoveDiffs);
        QList<CPath> diskPaths, databasePaths;
        getSuperPathLists(moves, diskPaths, databasePaths);
        for (const CPath& path : diskPaths) {
            if (!getFSEntries(localPathOf(path), fsFiles, fsDirs, true))
                return false;
        }
        for (const CPath& path : databasePaths) {
            if (!getDBEntries(path, dbFiles, dbDirs, true))
                return false;
        }
        workFS = fsDirs;
        workDB = dbDirs;
        setOtherKindPlaces(scanPlaceIn(fsFiles), scanPlaceIn(dbFiles));
        if (!compare(workFS, workDB, dirResult, true))
            return false;
    }
    workFS.clear();
    workDB.clear();

    // New and vanished folders: read their subtrees from the side they are on.
    if (!dirResult.m_SinglesLeft.isEmpty() || !dirResult.m_SinglesRight.isEmpty()) {
        for (const CPath& path : getSuperPathList(dirResult.m_SinglesLeft)) {
            if (!getFSEntries(localPathOf(path), fsFiles, fsDirs, true))
                return false;
        }
        for (const CPath& path : getSuperPathList(dirResult.m_SinglesRight)) {
            if (!getDBEntries(path, dbFiles, dbDirs, true))
                return false;
        }
        setOtherKindPlaces(scanPlaceIn(fsFiles), scanPlaceIn(dbFiles));
        if (!compare(fsDirs, dbDirs, dirResult, true))
            return false;
    }
    if (isFullScanScheduled())
        return KL_SCANNER_EXIT(Rescan);
    if ((dirResult.totalMoveCount() > 0 || !dirResult.m_SinglesRight.isEmpty()) && hasNewNotifications())
        return KL_SCANNER_EXIT(Rescan);

    CFileCompareResult fileResult;
    setOtherKindPlaces(scanPlaceAmong(dirResult.m_SinglesLeft), scanPlaceAmong(dirResult.m_SinglesRight));
    if (!compare(fsFiles, dbFiles, fileResult, false))
        return false;
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    if (changesFound)
        *changesFound = dirResult.count() != dirResult.m_Equals || fileResult.count() != fileResult.m_Equals;
    if (!m_Space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot();
        return KL_SCANNER_EXIT(Abort);
    }
    const CScanJob job = m_Space->getCurrentScanJob();
    if (job.isNull()) {
        klPrintAssert("!job.isNull()", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }

    logResult(dirResult, true);
    logResult(fileResult, false);
    if (!findTransforms(dirResult, fileResult))
        return false;
    // Until the full scan has looked at a restored copy, a reported folder
    // of it is kept in line with the log as well.
    bool fetch = false;
    if (m_Space->isRestoredCopyPending() && !keepLogOverRestoredCopy(dirResult, fileResult, fetch))
        return false;
    if (!processResult(dirResult, true, job.forceLocalChanges())) {
        KL_CRITICAL << "error processing dir compare result";
        return false;
    }
    if (!processResult(fileResult, false, job.forceLocalChanges())) {
        KL_CRITICAL << "error processing file compare result";
        return false;
    }
    if (fetch)
        m_Space->scheduleOfflineAvailableSpaceTaskAsap();
    return KL_SCANNER_EXIT(isRunnable() ? Success : Abort);
}

// ---- Top-most paths --------------------------------------------------------------------------------

QList<CPath> CScanner::getSuperPathList(QList<QString> paths)
{
    QList<CPath> result;
    if (paths.isEmpty())
        return result;
    std::sort(paths.begin(), paths.end());
    int i = 0;
    while (i < paths.size()) {
        const CPath current(paths.at(i));
        int next = i + 1;
        while (next < paths.size() && CPath(paths.at(next)).isSubPath(current, Qt::CaseSensitive))
            ++next;
        if (!result.contains(current))
            result.append(current);
        i = next;
    }
    return result;
}

QList<CPath> CScanner::getSuperPathList(const QList<CFileRecord>& records)
{
    QList<QString> paths;
    paths.reserve(records.size());
    for (const CFileRecord& record : records)
        paths.append(record.getPath() + record.getName());
    return getSuperPathList(paths);
}

void CScanner::getSuperPathLists(const QList<RecordPair>& pairs, QList<CPath>& diskPaths,
                                 QList<CPath>& databasePaths)
{
    QList<QString> disk;
    QList<QString> database;
    disk.reserve(pairs.size());
    database.reserve(pairs.size());
    for (const RecordPair& pair : pairs) {
        disk.append(pair.first.getPath() + pair.first.getName());
        database.append(pair.second.getPath() + pair.second.getName());
    }
    diskPaths = getSuperPathList(disk);
    databasePaths = getSuperPathList(database);
}

// ---- Writing the events ----------------------------------------------------------------------------

bool CScanner::storeEvent(const CScanEventEncoder::CStored& event, CDBQuery& insert)
{
    if (!event.m_Valid) {
        klPrintAssert("ev.isValid()", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    if (event.m_Data.isEmpty()) {
        klPrintAssert("!event_data.isEmpty()", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    const unsigned int spaceID = m_Space->getSpaceID();
    // As CDBAPI::insertEventFs binds them: an empty value, never NULL.
    insert.bindValue(0, spaceID, QSql::In);
    insert.bindValue(1, CDBStatement::orEmpty(event.m_Md5), QSql::In);
    insert.bindValue(2, CDBStatement::orEmpty(event.m_Data), QSql::In);
    bool duplicate = false;
    if (!insert.execute(nullptr, &duplicate))
        return KL_SCANNER_EXIT(Error);
    if (duplicate) {
        // The same change seen again: the later sighting replaces the row.
        bool updated = false;
        if (!CDBAPI().updateEventFSByEventMd5(spaceID, event.m_Data, event.m_Md5, &updated) || !updated)
            return KL_SCANNER_EXIT(Error);
    }
    return true;
}

bool CScanner::processResult(CFileCompareResult& result, bool directories, bool forceLocalChanges)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    if (result.count() == result.m_Equals) {
        result.clear();
        return KL_SCANNER_EXIT(Success);
    }
    result.sort();
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return KL_SCANNER_EXIT(Error);
    int batch = transaction.getMaxTransactionalInsertCount();
    if (batch > 0 && m_InitialScan)
        batch = qMax(batch, kInitialScanBatch);
    const unsigned int spaceID = m_Space->getSpaceID();
    // Prepared once for the whole result: the events differ only in values.
    bool prepared = false;
    CDBQuery insert = CDBQuery::mkPrepared(CDBEventFsStatements::insert(), &prepared);
    if (!prepared)
        return KL_SCANNER_EXIT(Error);

    // The order of writing: new, changed, moved and gone entries, and an
    // entry whose kind changed (a deletion and a creation) first among
    // folders but last among files.
    enum Kind { K_Transform, K_New, K_Changed, K_Moved, K_MovedChanged, K_Gone };
    std::vector<std::pair<Kind, int>> plan;
    plan.reserve(static_cast<size_t>(result.count() - result.m_Equals));
    const auto add = [&plan](Kind kind, int count) {
        for (int i = 0; i < count; ++i)
            plan.emplace_back(kind, i);
    };
    if (directories)
        add(K_Transform, result.m_Transforms.size());
    add(K_New, result.m_SinglesLeft.size());
    add(K_Changed, result.m_Diffs.size());
    add(K_Moved, result.m_Moves.size());
    add(K_MovedChanged, result.m_MoveDiffs.size());
    add(K_Gone, result.m_SinglesRight.size());
    if (!directories)
        add(K_Transform, result.m_Transforms.size());

    // The events are made on helper threads ahead of the writing below; the
    // result is read there only, and changed only after the encoder is gone.
    // Each record is read by the one thread that makes its item.
    const CEventCreator creator = CEventHeader::creatorOf(spaceID);
    const CFileCompareResult& source = result;
    // A folder that replaced a file is never forced.
    const bool forceTransformed = forceLocalChanges && !directories;
    const CScanEventEncoder::Maker make = [&](int item, CEvent* events) {
        const std::pair<Kind, int>& step = plan[static_cast<size_t>(item)];
        switch (step.first) {
        case K_Transform: {
            const RecordPair& pair = source.m_Transforms.at(step.second);
            events[0] = CFileRecord::generateFSFileDeleted(spaceID, pair.first, &creator);
            events[1] = CFileRecord::generateFSFileCreated(spaceID, pair.second, forceTransformed, &creator);
            return 2;
        }
        case K_New:
            events[0] = CFileRecord::generateFSFileCreated(spaceID, source.m_SinglesLeft.at(step.second),
                                                           forceLocalChanges, &creator);
            return 1;
        case K_Changed:
            events[0] = CFileRecord::generateFSFileModified(spaceID, source.m_Diffs.at(step.second),
                                                            forceLocalChanges, &creator);
            return 1;
        case K_Moved:
            events[0] = CFileRecord::generateFSFileMoved(spaceID, source.m_Moves.at(step.second), false, &creator);
            return 1;
        case K_MovedChanged:
            events[0] = CFileRecord::generateFSFileMoved(spaceID, source.m_MoveDiffs.at(step.second),
                                                         forceLocalChanges, &creator);
            return 1;
        case K_Gone:
            events[0] = CFileRecord::generateFSFileDeleted(spaceID, source.m_SinglesRight.at(step.second), &creator);
            return 1;
        }
        return 0;
    };
    const int items = static_cast<int>(plan.size());
    {
        CScanEventEncoder encoder(items, make, CScanEventEncoder::threadsFor(items));
        for (int item = 0; item < items; ++item) {
            if (!isRunnable())
                return KL_SCANNER_EXIT(Abort);
            const CScanEventEncoder::CItem& made = encoder.take(item);
            for (int i = 0; i < made.m_Count; ++i) {
                if (!storeEvent(made.m_Events[i], insert))
                    return false;
            }
            // Without a batch size for the database there is no intermediate commit.
            if (batch > 0 && (item + 1) % batch == 0 && !transaction.commitAndBegin())
                return KL_SCANNER_EXIT(Error);
        }
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
    }
    result.clear();
    if (!transaction.commit())
        return KL_SCANNER_EXIT(Error);
    return KL_SCANNER_EXIT(Success);
}

void CScanner::logResult(CFileCompareResult& result, bool directories)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return;
    }
    KL_LOG << result.report(directories ? QStringLiteral("Dirs") : QStringLiteral("Files"),
                            QStringLiteral("\"%1\" (FS)").arg(m_Space->getSpaceRoot().absolutePathAndName(false, false)),
                            QStringLiteral("\"%2\" (DB)").arg(m_Space->getSpaceName()));
}
