// Brings a Space's local content in line with what the database wants kept:
// offline-available files and pinned versions get their content into the
// Space folder or the offline cache, content nobody wants leaves them, and
// missing blobs are queued for download. The same task carries a Space
// through the unpurge phases (bringing everything back from the backup
// folder or by download, or writing it into the export archive) and moves
// it on to its next phase when a pass is complete.
//
// One run holds the Space's task coordinator throughout, so the
// synchroniser, scanner and archiver of the Space do not change its files
// meanwhile. The steps live in COfflineAvailableSteps.cpp, the export
// archive in COfflineAvailableExport.cpp.
#pragma once

#include "core/CSpaceOfflineAvailableTask.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "sync/CFSDBOperations.h"
#include "sync/CSpaceExport.h"

#include <QHash>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <functional>

class QuaZip;
class QuaZipFile;
class QuaZipNewInfo;

class COfflineAvailableSpaceTask : public CSpaceOfflineAvailableTask
{
public:
    enum RescheduleInterval {
        RescheduleNone = 0,       // no wish
        RescheduleOneMinute = 1,  // something failed or waits: again in one minute
        RescheduleAsap = 2        // more work now: a full batch, a changed phase, a used-up budget
    };

    // Rows one run handles at most.
    static constexpr int c_PurgeVersionLimit = 1000;
    static constexpr int c_BatchLimit = 1000;
    static constexpr int c_UnpurgeLimitFS = 4000;
    static constexpr int c_UnpurgeLimitNoFS = 2000;

    explicit COfflineAvailableSpaceTask(quint32 spaceID);

    void performTask() override;
    bool isRunnable(bool checkExpiry, bool fromPerform) override;

    // RescheduleAsap always wins; RescheduleOneMinute never replaces it.
    void setRescheduleInterval(RescheduleInterval interval);
    RescheduleInterval getRescheduleInterval() const { return m_Reschedule; }
    // Asks for a run in one minute; false.
    bool failAndReschedule();
    // What a failed file operation means for the step: false stops it.
    bool handleStatus(CFSDBOperations::Status status);
    void clearCaches();

    // ---- The steps of a run; true when the step did all it had to ----
    bool downloadMissingOfflineFiles();
    bool removeFromOfflineCache();
    bool cacheFilesWithDelayedVersion();
    bool purgeFiles();
    // Read once per run, when the first folder a folder step lists asks:
    // a Space whose folders all stand as they should never reads them.
    bool cacheOfflineAvailablePaths();
    bool purgeDirs();
    bool unpurgeDirs(const QSharedPointer<QuaZip>& zip);
    // What a folder step did with one folder: done (counted), to be retried
    // on a later run (not counted), or the whole step ends with false.
    enum class DirStep { Done, Retry, Stop };
    // Runs `step` on each valid folder of the statement's rows whose path
    // is (offlineOnes) or is not offline-available; rows left for a later
    // run reschedule the task in a minute.
    bool walkDirs(const QString& statement, bool offlineOnes, const std::function<DirStep(CDBFile&)>& step);
    bool unpurgeFilesOrCopyToOfflineCache(const QSharedPointer<QuaZip>& zip);
    bool cleanupOfflineArchiveCache();

    // ---- The export archive ----
    // One folder (empty version) or file version as an entry. False: retry;
    // true: written, or waiting for a download or a backup copy.
    bool addToExportArchive(const QSharedPointer<QuaZip>& zip, CDBFile file, CDBVersion version);
    // The file from the Space's backup folder, when it holds the version's
    // content.
    bool copyToExportArchive(const CDBFile& file, const CDBVersion& version, const QuaZipNewInfo& info,
                             QuaZipFile& entry);
    static QString getCommentJSON(const CDBFile& file, const CDBVersion& version);

    unsigned int getLastUnpurgedFileID() const { return m_LastUnpurgedFileID; }
    bool isDone() const { return m_Done; }
    bool rescanWanted() const { return m_Rescan; }

protected:
    // isRunnable(false, true) or only the time budget is used up: the run
    // goes on (the steps return quickly) and comes back at once.
    bool goOn() { return isRunnable(false, true) || hasExpired(); }

private:
    // The run's end: scan wish, then the next schedule (step 12).
    void scheduleNext(bool ok);
    // The names the Space's export archive holds, read from the closed
    // archive before it is opened for adding.
    void loadExportNames();
    // In an unpurge phase: the file's current version is wanted on disk, is
    // in no cache here, and the server said it no longer holds its blob.
    bool isUnobtainable(const CDBFile& file, const CDBVersion& version) const;
    // Says once per run of the program, in the Space's activities, that the
    // file could not be restored and why.
    void nameUnobtainable(const CDBFile& file, const CDBVersion& version);

    RescheduleInterval m_Reschedule = RescheduleNone;
    bool m_Rescan = false;
    bool m_Done = false;
    // File ID -> file of the Space's files that have a delayed version.
    QHash<unsigned int, CDBFile> m_DelayedVersionFiles;
    // Folder paths ("/a/b/") holding offline-available content; never "/".
    QSet<QString> m_OfflineAvailablePaths;
    bool m_OfflineAvailablePathsRead = false;
    // In the unpurge phases: the file ID up to which content is back; 0 when
    // the pass is complete. Survives between runs.
    unsigned int m_LastUnpurgedFileID = 0;
    // The entries of the export archive, so that a row whose entry was
    // written in an earlier run is only marked, never written twice.
    CExportEntryNames m_ExportNames;
};
