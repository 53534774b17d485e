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
#include "sync/CScanEventEncoder.h"

#include <QSet>

#include <algorithm>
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
