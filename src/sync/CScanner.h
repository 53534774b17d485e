// The scanner finds the local changes of one Space: it lists what lies in
// the Space's local folder (left, FS) and what the database says lies there
// (right, DB) as file records keyed by their Space-relative path, pairs the
// two sides (same path, then same content, then same file-system ID), and
// writes one local file-system event per change into tbl_eventfs, from where
// the archiver takes them.
//
// A scanner lives for one run of the scanner task, on that task's thread.
// Every step ends through exitProcessing(): the status of the last failing
// step is what the task reads with getStatus().
//
//   collecting and comparing   CScanner.cpp
//   matching                   CScannerMatch.cpp
//   whole scans and events     CScannerProcess.cpp
#pragma once

#include "misc/CPath.h"
#include "sync/CFileCompareResult.h"
#include "sync/CFileRecord.h"
#include "sync/CScanEventEncoder.h"
#include "sync/CUnsyncableEntries.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class CContext;
class CDBQuery;
class CEvent;
class CFSFilter;
class CFSNotificationBuffer;
class CFSVolumeInfo;
class CSpace;
class CTask;

class CScanner
{
    Q_GADGET

public:
    enum Status { Success = 0, Abort = 1, Error = 2, Rescan = 3 };
    Q_ENUM(Status)

    // The key by which unpaired entries are matched.
    enum MatchAttribute { MA_FSID = 0, MA_CreateTime = 1, MA_Fingerprint = 2 };
    Q_ENUM(MatchAttribute)

    typedef QHash<QString, CFileRecord> RecordTable;
    typedef QPair<CFileRecord, CFileRecord> RecordPair;

    CScanner(CSpace* space, CTask* task);
    virtual ~CScanner();
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    Status getStatus() const { return m_Status; }
    // With a task, the task's own run check; else whether the Space scans.
    virtual bool isRunnable();
    // Ends a step: records the status (logging a change to a failure) and
    // gives true exactly for Success. where names the calling place.
    bool exitProcessing(Status status, const CContext& where);
    // The watcher has reported folders the Space has not handed over yet.
    bool hasNewNotifications();
    // The Space's next job is a full scan.
    bool isFullScanScheduled();

    // ---- Collecting from disk (absolute paths inside the Space root)
    bool getFSEntries(const CPath& path, RecordTable& files, RecordTable& dirs, bool recursive);
    bool getFSDirEntries(const CPath& path, RecordTable& dirs, bool recursive);
    bool getFSFileEntries(const CPath& path, RecordTable& files, bool recursive);
    bool getFSEntries(const CPath& path, RecordTable& files, RecordTable& dirs, bool recursive, QDir::Filters filter);
    // The walk itself; records are built against basePath.
    bool scan(const CPath& scanPath, const CPath& basePath, RecordTable& dirs, RecordTable& files,
              QDir::Filters filter, const CFSFilter* nameFilter, const CFSVolumeInfo* volume, bool recursive);

    // ---- Collecting from the database (Space-relative paths, "/" = all).
    // A key already in the table from before the call is kept.
    bool getDBEntries(const CPath& path, RecordTable& entries, bool directories, bool recursive);
    bool getDBEntries(const CPath& path, RecordTable& files, RecordTable& dirs, bool recursive);

    // ---- Reported files
    // Every named file of the Space folder `folder` stands on disk as its
    // row says (see CFileRecord::isIdentic): comparing the folder would find
    // nothing of them. False as soon as one does not, or cannot be looked at.
    bool filesAsInDatabase(const CPath& folder, const QSet<QString>& names);
    // The reported folders that need comparing: all but those reported for
    // some files only, each of which stands as its row says.
    QList<CPath> foldersToCompare(const CFSNotificationBuffer& reported);

    // ---- Comparing: left = disk, right = database; both are consumed.
    bool compare(RecordTable& left, RecordTable& right, CFileCompareResult& result, bool directories);
    bool diffDirs(RecordTable& left, RecordTable& right, CFileCompareResult& result);
    bool diffFiles(RecordTable& left, RecordTable& right, CFileCompareResult& result);
    // One side empty: the other side's records are all singles.
    bool isSimpleDiff(RecordTable& left, RecordTable& right, CFileCompareResult& result);
    // The places (record keys) where an entry of the other kind stands on
    // disk and in the database, for the next compare(): an unpaired entry
    // at such a place changed between file and folder, so it is left for
    // the transform and never paired by its file-system ID (the file
    // system gives the number of a deleted entry to new ones). Each answers
    // for a record key; they are asked only while that compare() runs and
    // are dropped by it.
    typedef std::function<bool(const QString&)> PlaceTest;
    void setOtherKindPlaces(const PlaceTest& onDisk, const PlaceTest& inDatabase);

    // ---- Matching
    bool diffNameMatches(RecordTable& left, RecordTable& right, CFileCompareResult& result);
    template <typename T>
    bool makeMatchHash(QList<CFileRecord>& records, QMultiHash<T, CFileRecord>& hash, MatchAttribute attribute);
    template <typename T>
    bool diffSingles(CFileCompareResult& result, MatchAttribute attribute, bool identicalOnly);
    bool findMoves(QList<CFileRecord>& left, QList<CFileRecord>& right, CFileCompareResult& result,
                   bool identicalOnly);
    // A folder taken as a restored copy of the Space's folder is brought in
    // line with the log, not the log with it: an entry the copy lacks is
    // marked as not on disk (fetched again by the offline-available task)
    // instead of sent as deleted, and a file holding the bytes of an older
    // version is recorded as holding that version (the task puts the
    // current one in its place) instead of sent as a change. A pair of a
    // disk entry and a row of another path is no rename there: each side
    // stands alone. What is new in the copy stays in the results. `fetch`
    // tells that rows were marked.
    bool keepLogOverRestoredCopy(CFileCompareResult& dirs, CFileCompareResult& files, bool& fetch);
    // Part of it: a copy's file that the log has at another path (renamed
    // since the copy was made: its bytes one of the row's versions, the
    // row's own path missing from the copy) is renamed back on disk and
    // paired with its row, instead of going out as a new file beside it.
    // A folder of the log that the copy lacks (renamed since too) is made
    // for it and paired with its row; a folder of the copy the log never
    // had, emptied so, is removed.
    bool putRenamedBackInCopy(CFileCompareResult& dirs, CFileCompareResult& files);
    // The folder (database form, "/a/b/") and those above it that are not
    // on disk made, each one a folder of the log the copy lacks; false,
    // making nothing, when one of them is not.
    bool makeLogFoldersInCopy(const QString& folder, CFileCompareResult& dirs);
    // The copy's folders the log never had among these and above them,
    // removed where nothing is left in them.
    void removeEmptiedCopyFolders(const QSet<QString>& folders, CFileCompareResult& dirs);
    // Whether a folder that kept its identity stands older than the log
    // (an image of its disk restored block by block): more of its changed
    // files hold an older version of theirs as it was, with its size and
    // the modify second recorded for it, dated before the log's, than hold
    // anything else. An edit the person made while the program was stopped
    // is dated after the log's and counts against it.
    bool standsOlderThanTheLog(const CFileCompareResult& files, bool& older);
    bool findTransforms(QList<CFileRecord>& databaseRecords, QList<CFileRecord>& diskRecords,
                        QList<RecordPair>& transforms);
    bool findTransforms(CFileCompareResult& dirs, CFileCompareResult& files);

    // ---- Whole scans
    // Full scan of the Space folder; true when it ended with Success.
    bool process(bool* changesFound);
    // Scan of the changed folders (Space-relative); true on Success.
    bool process(const QList<CPath>& changedPaths, bool* changesFound);
    // Writes the events of one result into tbl_eventfs.
    bool processResult(CFileCompareResult& result, bool directories, bool forceLocalChanges);
    void logResult(CFileCompareResult& result, bool directories);

    // The top-most paths of a list: nothing below another one, no repeats.
    static QList<CPath> getSuperPathList(QList<QString> paths);
    static QList<CPath> getSuperPathList(const QList<CFileRecord>& records);
    static void getSuperPathLists(const QList<RecordPair>& pairs, QList<CPath>& diskPaths,
                                  QList<CPath>& databasePaths);

private:
    // scan() of a whole tree by several walking threads.
    bool scanInParallel(const CPath& scanPath, const CPath& basePath, RecordTable& dirs, RecordTable& files,
                        QDir::Filters filter, const CFSFilter* nameFilter, const CFSVolumeInfo* volume, int threads);
    // The local path of a Space-relative path.
    CPath localPathOf(const CPath& relative) const;
    // The file-system ID stage of a comparison, without the singles at
    // places where the other kind stands (see setOtherKindPlaces).
    bool diffSinglesByFSID(CFileCompareResult& result);
    // Gives the temporaries collected by a walk that hold files moved out of
    // the backup folder back to their places there.
    void giveLeftoversBackToBackup();
    // An entry that is never synchronised (a link, a name no other device
    // could be given) stays out of the tables; what a walk met is told once
    // it is done.
    bool leftOutAsUnsyncable(const CFileInfo& info, const CFileRecord& record);
    void tellUnsyncable();
    // insert: the prepared statement that stores an event (see processResult).
    bool storeEvent(const CScanEventEncoder::CStored& event, CDBQuery& insert);

    Status m_Status = Success;
    CTask* m_Task;
    CSpace* m_Space;
    bool m_CompareContent = true;
    PlaceTest m_OtherKindOnDisk;
    PlaceTest m_OtherKindInDatabase;
    // Temporaries of files moved out of the backup folder met by a walk,
    // given back once it is done.
    QMutex m_LeftoverGuard;
    QStringList m_LeftoversFromBackup;
    // Entries left out as never synchronised, with their reasons; under
    // m_LeftoverGuard as well.
    CUnsyncableEntries::List m_Unsyncable;
    // The running full scan is the Space's initial one (see processResult).
    bool m_InitialScan = false;
};

#define KL_SCANNER_EXIT(status) exitProcessing((status), CContext(__FILE__, __func__, __LINE__))
