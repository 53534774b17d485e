// The statement catalogue: every statement over the tables, made on the
// calling thread's connection. Stateless; make one on the stack per use.
#pragma once

#include "db/CDBFile.h"
#include "db/CDBGlobal.h"
#include "db/CDBLogFlags.h"
#include "db/CDBLogType.h"
#include "db/CDBQuery.h"
#include "db/CDBSpaceMeta.h"
#include "db/CDBVersion.h"
#include "core/CServer.h"
#include "core/CSpacePathKey.h"
#include "core/CSpace.h"
#include "kernel/CKernel.h"
#include "snapshots/CSnapshot.h"
#include "sync/CVersionCache.h"
#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

class CDBAPI : public CKernel
{
public:
    CDBAPI() = default;
    virtual ~CDBAPI();

    // ---- Catalogue frame and generic rows ---------------------------------------------
    //
    // Conventions of every statement below:
    // - Only names from the schema and numbers are written into statement
    //   texts; every text, key, byte array and time is bound. The generic
    //   operations take table and column names from code constants and check
    //   them against the schema (an unknown name asserts and the operation
    //   returns its fall-back). Their extra condition is the catalogue's own
    //   text built from numbers, never from outside text.
    // - One ID becomes "= ?" with the ID bound; any other list, the empty one
    //   included, is written as "IN (1, 2, ...)". An empty list matches no row.
    // - Paging: after the statement's own values, the last-seen ID (when not 0)
    //   and the limit (when not 0) are bound; limit 1 adds no ORDER BY.
    // - A refused call returns a CDBQuery that was never prepared nor run.

    // The clock of the statements that compare with or store "now":
    // milliseconds since 1970 UTC. Tests replace it; null restores the system
    // clock. Returns the previous clock.
    using Clock = qint64 (*)();
    static Clock setClock(Clock clock);
    // The clock's time as a database time (a double of milliseconds).
    static double now();
    // The clock's time as a local date-time.
    static QDateTime nowDateTime();

    // True when the name is a table of the program's schema, or a column of
    // that table. The schema is the one the database is created with.
    static bool isSchemaTable(const QString& table);
    static bool isSchemaColumn(const QString& table, const QString& column);

    // The highest ID ever given to a row of the table (0 when none or on
    // failure). Only meaningful inside the caller's transaction.
    unsigned int getLastID(const QString& table) const;
    // getLastID() + 1; 0 without an SQLite connection.
    unsigned int getNextID(const QString& table) const;
    bool deleteRows(const QString& table);
    // True when the statement ran and found no row.
    bool isEmpty(const QString& table);
    // Sets one column of the row with that ID. An equal value is not written;
    // a null variant stores NULL. True when zero or one row changed.
    bool setValueByID(unsigned int id, const QString& table, const QString& column, const QVariant& value);

    // Runs "PRAGMA <text>" on this thread's connection. The text must be a
    // code constant of the form name, name=value or name(argument).
    // Without a connection: an empty query, ok untouched.
    CDBQuery pragma(const QString& text, bool* ok);

    bool deleteRowsByID(const QString& table, const QString& column, const QList<unsigned int>& ids,
                        const QString& condition);
    bool deleteRowsByID(const QString& table, const QString& column, unsigned int id, const QString& condition);
    CDBQuery getRowsByIDsAsc(const QString& table, const QString& column, const QList<unsigned int>& ids,
                             const QString& condition, CDBGlobal::Limit limit, unsigned int lastSeenID);
    CDBQuery getRowsByIDAsc(const QString& table, const QString& column, unsigned int id, const QString& condition,
                            CDBGlobal::Limit limit, unsigned int lastSeenID);
    bool hasRowsByIDs(const QString& table, const QString& column, const QList<unsigned int>& ids);
    bool hasRowsByID(const QString& table, const QString& column, unsigned int id);

    // ---- Event queues -------------------------------------------------------------------
    //
    // tbl_eventout (local events waiting for upload), tbl_eventin (received
    // events waiting for the synchroniser), tbl_eventdelayed (postponed
    // incoming events) and tbl_eventfs (file-system events, one per digest
    // and Space). The log type is 1 for the message log, 2 for the snapshot
    // log.

    // Tables for isEventCountZero.
    enum EventTablesEnum { EventIn = 1, EventOut = 2, EventDelayed = 4, EventFs = 8, TransferOut = 16 };
    Q_DECLARE_FLAGS(EventTables, EventTablesEnum)

    bool insertEventOut(unsigned int spaceID, const QByteArray& event, CTransferTypes::Type type);
    // One row: the queued event with the lowest ID and, as Size, the byte
    // length of every queued event of the Space and type (NULLs when empty).
    CDBQuery getFirstEventOutAndMaxMessageSize(unsigned int spaceID, CTransferTypes::Type type);
    // Deletes the Space's events of that type up to and including maxID.
    bool deleteEventOut(unsigned int spaceID, CTransferTypes::Type type, unsigned int maxID);
    // At most 2000 events after lastSeenID, in ID order.
    CDBQuery getAllEventOutAsc(unsigned int spaceID, CTransferTypes::Type type, unsigned int lastSeenID);

    bool insertEventIn(unsigned int spaceID, const QByteArray& event, CTransferTypes::Type type);
    CDBQuery getAllEventInAsc(unsigned int spaceID, CTransferTypes::Type type, CDBGlobal::Limit limit);
    bool deleteEventIn(unsigned int id);
    bool deleteEventIn(const QList<unsigned int>& ids);

    // True with the new ID when exactly one row went in.
    bool insertEventDelayed(unsigned int spaceID, const QByteArray& event, unsigned int originalEventID,
                            unsigned int delayGroupID, unsigned int& id, bool* constraintHit);
    CDBQuery getEventDelayed(unsigned int id);
    // Unlike the generic paging, limit 1 keeps the ordering.
    CDBQuery getAllEventDelayedByDelayGroupIDAsc(unsigned int spaceID, unsigned int delayGroupID,
                                                 CDBGlobal::Limit limit);
    CDBQuery getEventDelayedByOriginalEventIDAsc(unsigned int originalEventID);
    QList<unsigned int> getDelayGroupIDsAsc(unsigned int spaceID);
    QList<unsigned int> getDelayGroupIDsByOriginalEventIDAsc(unsigned int originalEventID);
    bool deleteEventDelayedByOriginalEventID(unsigned int originalEventID);
    bool deleteAllEventDelayed(unsigned int spaceID);
    bool deleteAllEventDelayed();
    // Puts postponed events back into tbl_eventin under their original IDs;
    // the delayed rows stay for the caller to delete in the same transaction.
    bool copyAllEventDelayedToEventIn();
    bool copyAllEventDelayedToEventIn(unsigned int spaceID, int* insertedRows);

    // True also when the Space already holds the digest: nothing is inserted
    // and constraintHit is set.
    bool insertEventFs(unsigned int spaceID, const QByteArray& event, const QByteArray& md5, bool* constraintHit);
    // Replaces the event of the Space's row with that digest. True when zero
    // or one row changed; changed tells which.
    bool updateEventFSByEventMd5(unsigned int spaceID, const QByteArray& event, const QByteArray& md5, bool* changed);
    CDBQuery getEventFsByEventMD5Asc(unsigned int spaceID, const QByteArray& md5);
    CDBQuery getAllEventFsAsc(unsigned int spaceID, CDBGlobal::Limit limit);
    bool deleteEventFs(const QList<unsigned int>& ids);
    bool deleteAllEventFs(unsigned int spaceID);
    bool deleteAllEventFs();

    // True when none of the selected tables holds a row of the Space(s);
    // the tables are read in one transaction.
    bool isEventCountZero(unsigned int spaceID, EventTables tables);
    bool isEventCountZero(const QList<unsigned int>& spaceIDs, EventTables tables);
    // Deletes the Space's rows of the four event tables; no transaction of
    // its own.
    bool deleteEventTables(unsigned int spaceID);

    // ---- Servers and Spaces ---------------------------------------------------------------
    //
    // A Space row stored with the phase exactly 100 (P_DELETED, no options)
    // is a Space that was left or refused; it only remembers the global ID.
    // Global IDs are bound as byte arrays, names and paths as strings.

    // On success id receives the new row's ID (0 and false when it cannot be
    // read); a failed insert leaves it as it was.
    bool insertServer(unsigned int& id, unsigned int registrationID, const QString& name, const QByteArray& globalID,
                      const QString& ownerName, const QByteArray& url, const QDateTime& creationTime,
                      unsigned int repositoryID, const QString& contractNumber, const QString& publicKeyID,
                      CServer::Flags flags, unsigned int logPageSize);
    CDBQuery getAllServers(unsigned int registrationID);
    CDBQuery getOneServer(unsigned int id);
    bool deleteServer(unsigned int id);
    // column is a column name of tbl_server; a null value stores NULL.
    bool updateServerValueByteArray(unsigned int id, const QString& column, const QByteArray& value);
    bool updateServerValueString(unsigned int id, const QString& column, const QString& value);

    // Every Space of the account except the deleted ones, in ID order.
    CDBQuery getAllSpacesAsc(unsigned int registrationID);
    // registrationID 0 finds the Space in any account.
    CDBQuery getOneSpace(unsigned int spaceID, unsigned int registrationID);
    bool updateSpacePhase(unsigned int spaceID, CSpace::Phase phase, CSpace::PhaseOptions options);
    // column is a column name of tbl_space.
    bool updateSpaceValueByteArray(unsigned int spaceID, const QString& column, const QByteArray& value);
    bool updateSpaceValueInt(unsigned int spaceID, const QString& column, int value);
    bool updateSpaceValueUInt(unsigned int spaceID, const QString& column, unsigned int value);
    bool updateSpaceValueUInt(unsigned int spaceID, const QString& column, unsigned long long value);
    bool updateSpaceValueDouble(unsigned int spaceID, const QString& column, double value);
    bool updateSpaceValueString(unsigned int spaceID, const QString& column, const QString& value);
    bool updateRestoreID(unsigned int spaceID, unsigned long long restoreID);
    // type 1 writes LogPosition, type 2 SnapshotLogPosition; others are refused.
    bool updateLogPosition(unsigned int spaceID, const QString& logPosition, CTransferTypes::Type type);
    bool removeDeletedSpace(const QByteArray& globalID);
    bool nonDeletedSpaceGlobalIDExists(const QByteArray& globalID, bool* ok);
    QSet<QByteArray> getDeletedSpaceGlobalIDs(unsigned int registrationID);
    // Inserts a Space. reuse is in and out: in, whether a deleted Space with
    // the same global ID may be taken over; out, whether the global ID
    // existed. Results: a new row (true, id set, reuse false); the global ID
    // exists and may not be taken over (true, id untouched, reuse true); a
    // deleted Space taken over (true, its id, reuse true); a live Space holds
    // the global ID and takeover was allowed (false, id untouched, reuse true).
    bool insertSpace(unsigned int& id, bool& reuse, unsigned int registrationID, unsigned int hostID,
                     CSpace::Phase phase, CSpace::PhaseOptions options, CSpace::Mode mode, CSpace::SpaceFlags flags,
                     const QString& originalName, const QByteArray& url, const QByteArray& globalID,
                     const QString& spaceRoot, const QString& backupSpaceRoot, const QByteArray& spaceKey,
                     unsigned int serverVersionCount, const QByteArray& depotGlobalID, unsigned int logPageSize,
                     const QDateTime& creationTime);

    CDBQuery getSpaceMetaValues(unsigned int spaceID, CDBSpaceMetaType::Type type, CDBGlobal::Limit limit,
                                unsigned int lastSeenID);
    CDBQuery getSpaceMetaByName(unsigned int spaceID, const QString& name);

    // ---- Files and versions -------------------------------------------------------------
    //
    // A path, name, global ID or resource ID given as null is bound as an
    // empty value, so it finds empty column values (the root entry's path,
    // a version without a blob) instead of nothing. Flag lists come from the
    // flag classes' filter builders.

    CDBQuery getFile(unsigned int fileID);
    CDBQuery getFile(const QByteArray& globalID);
    CDBQuery getFile(unsigned int spaceID, const QString& path, const QString& name);
    // An empty flag list matches nothing.
    CDBQuery getFile(unsigned int spaceID, const QString& path, const QString& name, const QString& flagFilter);
    CDBQuery getFileOfVersion(unsigned int versionID);
    CDBQuery getFileOfVersion(const QByteArray& versionGlobalID);
    // Each file with a version of that blob, once.
    CDBQuery getFilesByResourceID(const QByteArray& resourceID);
    // One row per version of the Space that has no blob yet.
    CDBQuery getFilesWithDelayedVersion(unsigned int spaceID);
    CDBQuery getVersion(unsigned int versionID);
    CDBQuery getVersion(const QByteArray& globalID);
    CDBQuery getFileVersionsByResourceIDAsc(const QByteArray& resourceID);
    CDBQuery getFileVersionsByResourceIDAsc(const QByteArray& resourceID, const QString& flagFilter);
    // Every version of the blob with its file's fID, Name, CurrentVersionID,
    // CurrentVersionIDInFS and fFlags.
    CDBQuery getFileAndVersionByResourceID(const QByteArray& resourceID);
    CDBQuery getVersionsByIDList(const QList<unsigned int>& ids);
    CDBQuery getFileVersionsAsc(unsigned int fileID, const QString& flagFilter,
                                CDBVersion::FilterCondition condition, CDBGlobal::Limit limit,
                                unsigned int lastSeenID);
    CDBQuery getFileVersionsDesc(unsigned int fileID, const QString& flagFilter,
                                 CDBVersion::FilterCondition condition, CDBGlobal::Limit limit,
                                 unsigned int lastSeenID);
    bool deleteAllFileVersions(unsigned int fileID);

    // The listed files (always an "IN" list; an empty flag list: any flags).
    CDBQuery getFilesByIDList(const QList<unsigned int>& ids, const QString& flagFilter);
    // The listed files that lie directly in the key's folder (visible, and
    // trashed or not as the key says).
    CDBQuery getFilesInPath(const QList<unsigned int>& fileIDs, const CSpacePathKey& key);
    // ID, Path and Name of the root entry, of every folder on the entry's
    // path and of the entry itself, root first. The folders are bound.
    CDBQuery getPathNameIDComponents(unsigned int spaceID, unsigned int fileID, const QString& path, bool trashed);
    // The visible files of the folder (and below it when recursive) with the
    // version the local folder holds, in path order.
    CDBQuery listFileVersionsInFS(unsigned int spaceID, const QString& path, bool recursive, bool ascending);
    // Files whose document date lies further back than the retention period
    // (months). Periods over 11 months count in years, rounded up, so that
    // no document is listed before its period has passed.
    CDBQuery listFilesWithExpiredDataRetention(unsigned int spaceID, unsigned int periodMonths,
                                               CDBGlobal::Limit limit);
    // Files with more existing versions than count.
    CDBQuery getFileEntriesByMinimumVersionNo(unsigned int spaceID, unsigned int count, const QString& flagFilter);
    // The Space of the blob and the versions that use it, in ID order;
    // (0, empty) when none does.
    QPair<unsigned int, QVector<unsigned int>> getVersionIDsByResourceID(const QByteArray& resourceID);
    // A file's versions in ID order, paged after lastSeenID (below it when
    // descending).
    CDBQuery listVersions(unsigned int fileID, const QString& flagFilter, CDBVersion::FilterCondition condition,
                          bool ascending, CDBGlobal::Limit limit, unsigned int lastSeenID);
    // A Space's versions in (file ID, version ID) order, paged after the
    // last-seen pair.
    CDBQuery listVersionsForSpaceOrderedByFileIDVersionID(unsigned int spaceID, const QString& flagFilter,
                                                          CDBVersion::FilterCondition condition, bool ascending,
                                                          CDBGlobal::Limit limit, unsigned int lastSeenFileID,
                                                          unsigned int lastSeenVersionID);
    CDBQuery getVersionsForSpace(unsigned int spaceID, const QString& fileFlagFilter,
                                 const QString& versionFlagFilter, CDBVersion::FilterCondition condition);
    // The file's versions other than the current one, older than its newest
    // keepCount version numbers.
    CDBQuery getRemainingVersionsByVersionLimit(unsigned int fileID, unsigned int keepCount,
                                                const QString& flagFilter);
    // Versions of the Spaces added or deleted between start and end
    // (inclusive).
    CDBQuery getVersionsBetweenTimestamps(const QSet<unsigned int>& spaceIDs, const QDateTime& start,
                                          const QDateTime& end);

    // ---- Packages, blobs and transfer queues ----------------------------------------------
    //
    // tbl_package holds one row per package of a Space's version cache;
    // statuses 1 to 7 mean the content is in the local cache. A null resource
    // ID is bound as the empty one. Lists of Space IDs are always written as
    // "IN (...)". Statements that change a status set StatusUpdateTime to now.

    // Sums of Size; on success total receives the sum (0 without rows).
    bool getPackageTotal(long long& total);
    bool getCleanablePackageTotal(long long& total);
    bool getNonCleanablePackageTotal(long long& total);
    CDBQuery getPackageByResourceID(const QByteArray& resourceID);
    CDBQuery getPackagesWithError();
    // True when exactly one row changed.
    bool updatePackageStatus(const QByteArray& resourceID, CVersionCache::Status status, int* rows);
    bool updatePackage(const QByteArray& resourceID, CVersionCache::Status status, long long size, int* rows);
    // The Space's S_NEW packages become S_UPLOADED.
    bool updatePackageStatusForRestore(unsigned int spaceID, int* rows);
    bool updatePackageErrorStatusByResourceID(const QByteArray& resourceID, CVersionCache::ErrorStatus errorStatus);
    bool updatePackageErrorStatusBySpaceID(unsigned int spaceID, CVersionCache::ErrorStatus errorStatus);
    // Moves the access time to now, at most once a minute.
    bool updatePackageAccessTime(const QByteArray& resourceID);
    // Moves the status update time of the packages to now (never back),
    // committing every getMaxTransactionalInsertCount() rows.
    bool updatePackageStatusUpdateTime(const QList<unsigned int>& ids);
    bool deletePackages(unsigned int spaceID);
    CDBQuery getPackagesBySpaceID(unsigned int spaceID);
    QSet<QByteArray> getResourceIDsBySpaceID(unsigned int spaceID);
    // One page of the packages the clean-up must examine again: statuses 0,
    // 1, 2, 3 and 7 not updated since the first time, 4 and 6 also not read
    // since the second.
    CDBQuery getPackagesForCleanupCheck(const QDateTime& statusUpdateLimit, const QDateTime& accessLimit,
                                        CDBGlobal::Limit limit, unsigned int lastSeenID);

    bool hasNonDeletedVersionsInPackage(const QByteArray& resourceID);
    // The Space's published versions that are neither deleted nor expired,
    // each with its version's GlobalID.
    CDBQuery getPublishedBlobsInUse(unsigned int spaceID);
    bool getOfflineArchivedVersionsTotal(const QList<unsigned int>& spaceIDs, unsigned long long& total);
    // The distinct blobs that the Space's live versions and snapshots use.
    bool getBlobsInUse(unsigned int spaceID, unsigned int& count, QSet<QByteArray>* resourceIDs);
    // The blobs of the Space's versions whose packages are not in the cache,
    // smallest first.
    CDBQuery getResourceIDsForDownload(unsigned int spaceID, const QString& fileFlagFilter,
                                       CDBFile::FilterCondition fileCondition, const QString& versionFlagFilter,
                                       CDBVersion::FilterCondition versionCondition);

    // Sets or clears Delayed on the Spaces' uploads that carry data.
    bool delayTransferOutBlobs(const QList<unsigned int>& spaceIDs, bool delay);
    // (Space ID, row ID) of the blob uploads with or without Delayed.
    QList<QPair<unsigned int, unsigned int>> getDelayedResourceIDs(const QList<unsigned int>& spaceIDs, bool delayed);
    // Sets or clears UserDelayed on the blob uploads (Upload) or downloads.
    bool userDelayTransferBlobs(const QList<unsigned int>& spaceIDs, CTransferTypes::Direction direction,
                                bool userDelay);
    // (Space ID, row ID of an upload or resource ID of a download).
    QList<QPair<unsigned int, QVariant>> getUserDelayedBlobs(const QList<unsigned int>& spaceIDs,
                                                            CTransferTypes::Direction direction, bool userDelayed);
    CDBQuery getAllTransferResources(const QSet<unsigned int>& spaceIDs, const QList<CTransferTypes::Type>& types,
                                     bool includeVersionCount, bool uploads);
    // Blob uploads whose GlobalID occurs more than once in the table.
    CDBQuery listDuplicateBlobsInTransferOut(bool delayedTable);
    bool deleteTransferTables(unsigned int spaceID);

    // ---- File and version marks, counts and open times ----------------------------------

    bool setFileCurrentVersionID(unsigned int fileID, unsigned int versionID);
    // Sets (and clears Received) or clears Archived on the blob's versions;
    // ArchiveTime becomes now either way.
    bool setVersionArchivedByResource(const QByteArray& resourceID, bool archived);
    bool setVersionOfflineAvailableByFileID(unsigned int fileID, bool on);
    // Marks every entry of which the local folder holds a version.
    bool setCurrentInFSOfflineAvailable(unsigned int spaceID);
    // Sets or clears the mark on every entry of the Space.
    bool setFilesOfflineAvailable(unsigned int spaceID, bool on);
    bool resetVersionsOfflineAvailableAndOfflineArchived(unsigned int spaceID);
    // Clears TemporaryPinned on every version of every Space.
    bool resetVersionsTemporaryPinned();
    bool hasMatchingFileFlags(unsigned int spaceID, const QString& flagFilter);
    bool getFileVersionCount(unsigned int fileID, unsigned int& count);
    // FileID and VersionCount per file; an empty list counts every Space.
    CDBQuery getVersionCountForAllFiles(const QList<unsigned int>& spaceIDs);
    bool getFileCountAndSize(unsigned int spaceID, unsigned long long& count, unsigned long long& size);
    bool getLocalFileCountAndSize(unsigned int spaceID, unsigned long long& count, unsigned long long& size);
    bool getTrashedFileCountAndSize(unsigned int spaceID, unsigned long long& count, unsigned long long& size);
    // File ID to the earliest AddedToSpaceTime of its versions.
    QMap<unsigned int, double> getFileAddedTimes(const QSet<unsigned int>& fileIDs);
    // Sets OpenTime to 0.0 on the Space's versions (all of them for a null
    // time, else those opened before or after it) and reports them.
    bool resetVersionOpenTimes(unsigned int spaceID, const QDateTime& time, bool before,
                               QSet<unsigned int>& versionIDs);
    // Takes the open time of unopened versions from the local user's read
    // confirmations and reports the versions.
    bool updateVersionOpenTimesForLocalUser(unsigned int spaceID, const QSet<unsigned int>& userIDs,
                                            QSet<unsigned int>& versionIDs);

    // ---- File listings ---------------------------------------------------------------------
    //
    // Assembled listings of tbl_file entries. A folder path gets a final "/"
    // when it lacks one; with recursion it matches the folder and everything
    // below it. A name pattern is bound (GLOB when case-sensitive, LIKE with
    // "^" as escape otherwise). One Space ID is bound, several are written as
    // "IN (...)"; an empty list is refused.

    // The column set of listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions.
    enum DbResultColumns { RC_Files = 1, RC_FilesWithVersionID = 2, RC_VersionsWithFileName = 3 };

    // Paging after lastSeenFileID needs the order by file ID.
    CDBQuery listFilesWithDetails(const QList<unsigned int>& spaceIDs, const QString& path, const QString& flagFilter,
                                  bool recursive, bool orderByPath, bool orderByFileID, bool ascending,
                                  CDBFile::FilterCondition condition, const QString& namePattern,
                                  CDBGlobal::Location location, Qt::CaseSensitivity cs, CDBGlobal::Limit limit,
                                  unsigned int lastSeenFileID, bool allColumns);
    // The visible folders the local folder holds, in path order.
    CDBQuery listDirsInFS(unsigned int spaceID, const QString& path, bool recursive, bool ascending);
    CDBQuery listFilesNotOfflineAvailable(unsigned int spaceID, const QString& path, bool recursive, bool orderByPath,
                                          bool orderByFileID, bool ascending, CDBGlobal::Limit limit);
    CDBQuery listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
        const QList<unsigned int>& spaceIDs, DbResultColumns columns, bool testLocalCopy,
        bool excludeOfflineArchived, const QString& path, bool recursive, bool orderByPath, bool orderByFileID,
        bool ascending, bool joinPackages, bool excludeTrashedVirtualInvalid, const QString& namePattern,
        CDBGlobal::Location location, Qt::CaseSensitivity cs, CDBGlobal::Limit limit, unsigned int lastSeenFileID);
    CDBQuery listFilesWithUnconfirmedVersionsOrDelayedUploads(const QList<unsigned int>& spaceIDs, const QString& path,
                                                              const QString& flagFilter, bool includeDelayedUploads,
                                                              bool recursive, bool ascending,
                                                              const QString& namePattern, CDBGlobal::Location location,
                                                              Qt::CaseSensitivity cs, CDBGlobal::Limit limit);
    // The global IDs are bound as byte arrays, one placeholder each.
    CDBQuery listFilesByGlobalIDs(const QList<QByteArray>& globalIDs, const QString& path, const QString& flagFilter,
                                  bool recursive, const QString& namePattern, CDBGlobal::Location location,
                                  Qt::CaseSensitivity cs);
    // The number of entries at any depth below the folder; -1 on failure.
    int getListFilesCount(unsigned int spaceID, const QString& parentPath, const QString& folderName,
                          const QString& flagFilter, const QString& namePattern, Qt::CaseSensitivity cs);
    // The existing versions of visible trashed files, trashed before the time
    // or below the trashed folder (exactly one of the two), with the file's
    // FileGlobalID, Path and Name and CanBeDeleted.
    CDBQuery listExistingVersionsOfTrashedFiles(unsigned int spaceID, const QDateTime& trashTimeLimit,
                                                const QString& path, unsigned int retentionPeriodMonths,
                                                bool retentionGuard, CDBGlobal::Limit limit,
                                                unsigned int lastSeenFileID);
    // Trashed folders, deepest paths first.
    CDBQuery listTrashedDirs(unsigned int spaceID, const QDateTime& trashTimeLimit, const QString& path);

    // ---- Snapshots ----
    CDBQuery getSnapshot(const QByteArray& globalID);
    CDBQuery getSnapshotByResourceID(const QByteArray& resourceID);
    // All phases when the set is empty.
    CDBQuery getSnapshotsForSpaceWithPhases(unsigned int spaceID, const QSet<CSnapshot::Phase>& phases);

    // ---- Activity log ----
    // Each insert sets the new row's ID; true when exactly one row went in.
    bool insertLog(unsigned int spaceID, unsigned int userID, unsigned int deviceID, unsigned int addressID,
                   CDBLogType::LogType type, CDBLogFlags::LogFlags flags, long long date, unsigned int time,
                   unsigned int parentLogID, unsigned int detailID1, unsigned int detailID2, unsigned int detailID3,
                   unsigned int detailID4, unsigned int& id);
    // Refuses an empty text and a hash of 0.
    bool insertLogDetail(unsigned int spaceID, const QString& detail, unsigned int detailHash, unsigned int& id);
    bool insertLogMeta(unsigned int spaceID, unsigned int logID, unsigned int type, unsigned long long value,
                       unsigned int& id);
    CDBQuery getLogOrLogDetailsByIDs(const QList<unsigned int>& ids, bool allColumns, bool withDetails);
    CDBQuery getLogByIDs(const QList<unsigned int>& ids, bool withDetails);
    CDBQuery getLogByIDOrParentID(unsigned int id);
    CDBQuery getLogDetailByID(unsigned int id);
    CDBQuery getLogDetailsByHashes(unsigned int spaceID, const QSet<unsigned int>& hashes);
    CDBQuery getLogDetailsByIDs(const QList<unsigned int>& ids);
    CDBQuery getLogMetaByID(unsigned int id);
    CDBQuery getLogMetasByLogIDs(const QList<unsigned int>& logIDs);

    // ---- Inboxes ----
    CDBQuery getInboxByGlobalID(const QByteArray& globalID);
    // path in the stored form, ending in "/"; a null path finds empty paths.
    CDBQuery getInbox(unsigned int spaceID, const QString& path, const QString& flagFilter);
    CDBQuery getInboxBySpaceIDs(const QList<unsigned int>& spaceIDs, const QString& flagFilter,
                                CDBGlobal::Limit limit, unsigned int lastSeenID);
    // Inbox ID to the file ID of its folder (a visible folder not in the
    // trash whose path, name and "/" make the inbox's path).
    QHash<unsigned int, unsigned int> lookupInboxDirs(unsigned int spaceID, const QString& flagFilter);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CDBAPI::EventTables)
