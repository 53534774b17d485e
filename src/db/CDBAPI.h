// The statement catalogue: every statement over the tables, made on the
// calling thread's connection. Stateless; make one on the stack per use.
#pragma once

#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBGlobal.h"
#include "db/CDBLogFlags.h"
#include "db/CDBLogMeta.h"
#include "db/CDBLogType.h"
#include "db/CDBQuery.h"
#include "db/CDBSpaceMeta.h"
#include "db/CDBVersion.h"
#include "core/CServer.h"
#include "core/CSpacePathKey.h"
#include "core/CSpace.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserProfile.h"
#include "core/CUserDevice.h"
#include "core/CRightMap.h"
#include "RegServerCom/CInvitation.h"
#include "kernel/CSettings.h"
#include "kernel/CKernel.h"
#include "misc/cont/COptional.h"
#include "RegServerCom/CLoginData.h"
#include "RegServerCom/CRegServerMessage.h"
#include "snapshots/CSnapshot.h"
#include "sync/CVersionCache.h"
#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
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
    // The day to pass to the retention listings on which no document's
    // period has passed (while the server's clock is not known).
    static QDate noDocumentExpiredDay() { return QDate(1, 1, 1); }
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
    // The same columns for the files of these names in the folder `path`
    // alone, at most kMaxBoundNames of them.
    CDBQuery listFileVersionsInFS(unsigned int spaceID, const QString& path, const QStringList& names);
    static constexpr int kMaxBoundNames = 500;
    // Path, Name, Size and the version's time (VersionCreateTime) of at most
    // `limit` files the local folder holds, the oldest rows first: what a
    // folder shows to prove that it is a copy of the Space's folder.
    CDBQuery sampleFileVersionsInFS(unsigned int spaceID, int limit);
    // Files whose document date lies further back than the retention period
    // (months) on the day given (the rules by age pass the server's). Periods
    // over 11 months count in years, rounded up, so that no document is
    // listed before its period has passed; a file without a version or
    // without a known document date is never listed.
    CDBQuery listFilesWithExpiredDataRetention(unsigned int spaceID, unsigned int periodMonths, const QDate& today,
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
    // The path and name of the file whose oldest version not deleted lies
    // in the package ("/docs/a.txt"); empty when none does (a snapshot's
    // blob, say).
    QString filePathOfPackage(unsigned int spaceID, const QByteArray& resourceID);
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
    // Trashed files of the Space that still have a version neither deleted
    // nor being deleted (what an emptied trash kept); -1 on failure.
    int countTrashedFilesWithLiveVersions(unsigned int spaceID);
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
                                                              Qt::CaseSensitivity cs, CDBGlobal::Limit limit,
                                                              const QList<QByteArray>& heldBackBlobs = {});
    // The global IDs are bound as byte arrays, one placeholder each.
    CDBQuery listFilesByGlobalIDs(const QList<QByteArray>& globalIDs, const QString& path, const QString& flagFilter,
                                  bool recursive, const QString& namePattern, CDBGlobal::Location location,
                                  Qt::CaseSensitivity cs);
    // The number of entries at any depth below the folder, counted up to
    // atMost when that is not 0 (whether a folder still holds anything, with
    // no walk over all it holds); -1 on failure.
    int getListFilesCount(unsigned int spaceID, const QString& parentPath, const QString& folderName,
                          const QString& flagFilter, const QString& namePattern, Qt::CaseSensitivity cs,
                          int atMost = 0);
    // The existing versions of visible trashed files, trashed before the time
    // or below the trashed folder (exactly one of the two), with the file's
    // FileGlobalID, Path and Name and CanBeDeleted.
    CDBQuery listExistingVersionsOfTrashedFiles(unsigned int spaceID, const QDateTime& trashTimeLimit,
                                                const QString& path, unsigned int retentionPeriodMonths,
                                                bool retentionGuard, CDBGlobal::Limit limit,
                                                unsigned int lastSeenFileID, const QDate& today = QDate());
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
    // The host server's change ID of an entry made from its change list.
    bool updateLogRemoteID(unsigned int logID, unsigned long long remoteID);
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

    // ---- Members, devices, address book and invitations ----
    //
    // The time column of a member or device status ("UnknownState" for a
    // status without one, which makes its statement fail).
    static QString getUserStateColumn(CSpaceUser::UStatus status);
    static QString getDeviceStateColumn(CUserDevice::DStatus status);

    CDBQuery getAllInvitationAsc(unsigned int registrationID);
    bool markInvitationAsRead(unsigned int id);
    bool markInvitationsAsReadByServerMessageIDs(const QList<unsigned int>& serverMessageIDs);
    bool setInvitationFlags(unsigned int id, CInvitation::InvitationFlags flags);
    bool setInvitationDataRetention(unsigned int id, CSpace::DataRetentionType type, unsigned int period);
    bool setInvitationDefaultJoinMode(unsigned int id, CSpace::DefaultJoinMode mode);
    bool deleteInvitation(unsigned int id);
    // In one transaction: deletes the replaced invitation (0 for none) and
    // inserts the new one.
    bool insertInvitation(unsigned int registrationID, unsigned int serverMessageID, QString messageText,
                          unsigned int replacedID, unsigned int& id);
    // Every account's invitations (ID and MessageText), and one text
    // replaced: the re-encryption under a new local key.
    CDBQuery getAllInvitationTexts();
    bool updateInvitationMessageText(unsigned int id, const QString& messageText);

    CDBQuery getAllAddresses(unsigned int registrationID);
    // The visible entries marked for a profile check, by server name.
    CDBQuery getAllAddressesToCheck(unsigned int registrationID, int maxRows);
    CDBQuery getAllAddressesBySpaceID(unsigned int spaceID, CDBGlobal::Limit limit, unsigned int lastID);
    // Empty user name, e-mail and version texts are stored as NULL.
    bool insertAddress(unsigned int registrationID, const QString& userRegName, const QString& regServerName,
                       const QString& regEmail, const QString& minimumClientVersion, CUserAddress::AFlags flags,
                       QString userProfile, unsigned int& id);
    // Null flags or profile leave that column as it is.
    bool updateAddress(unsigned int id, const QString& userRegName, const QString& regServerName,
                       const QString& regEmail, const QString& minimumClientVersion,
                       const CUserAddress::AFlags* flags, const QString* userProfile);
    bool updateAddressFlags(unsigned int id, CUserAddress::AFlags flags);
    bool updateAddressSetToCheck(unsigned int registrationID);

    CDBQuery getSpaceUsers(unsigned int spaceID, CDBGlobal::Limit limit, unsigned int lastID);
    // The column must be one of tbl_user (e.g. "UserRights").
    bool updateUserUInt(unsigned int id, const QString& column, unsigned int value);
    bool updateUser(unsigned int id, CSpaceUser::UStatus status, QDateTime joinTime, QDateTime leaveTime,
                    QDateTime inviteTime, QDateTime kickTime, QDateTime lastActiveTime,
                    CRightMap::ERightFlags rights);
    // Sets the status, its time column (unless kept) and the last-active time.
    bool updateUserStatus(unsigned int id, CSpaceUser::UStatus status, QDateTime when, bool keepStatusTime);
    bool updateUser(unsigned int id, CSpaceUser::UStatus status, QDateTime when, CRightMap::ERightFlags rights,
                    bool keepStatusTime);
    bool insertUser(unsigned int spaceID, unsigned int addressID, CSpaceUser::UStatus status, QDateTime when,
                    CRightMap::ERightFlags rights, unsigned int& id, bool keepStatusTime);
    // Null join, leave, invite and kick times are stored as NULL.
    bool insertUser(unsigned int spaceID, unsigned int addressID, CSpaceUser::UStatus status, QDateTime joinTime,
                    QDateTime leaveTime, QDateTime inviteTime, QDateTime kickTime, QDateTime lastActiveTime,
                    CRightMap::ERightFlags rights, unsigned int& id);
    // Members of the Spaces whose status changed within the period (both
    // ends included), except those not in the Space.
    CDBQuery getUsersBetweenTimestamps(const QSet<unsigned int>& spaceIDs, const QDateTime& from,
                                       const QDateTime& to);

    // The devices of the Space's members in (member, device) order, each page
    // strictly after the pair given.
    CDBQuery getSpaceDevicesUserIDDeviceIDASC(unsigned int spaceID, CDBGlobal::Limit limit, unsigned int lastUserID,
                                              unsigned int lastDeviceID);
    CDBQuery getUserDevices(unsigned int userID, CDBGlobal::Limit limit, unsigned int lastID);
    bool updateDeviceStatus(unsigned int id, CUserDevice::DStatus status, QDateTime when);
    bool insertDevice(unsigned int userID, QString deviceGlobalID, CUserDevice::DStatus status,
                      unsigned int regServerDeviceID, QDateTime when, CSettings::DevCat catagory, QString deviceName,
                      QString deviceType, unsigned int& id);
    bool insertDevice(unsigned int userID, QString deviceGlobalID, CUserDevice::DStatus status,
                      unsigned int regServerDeviceID, QDateTime joinTime, QDateTime leaveTime, QDateTime kickTime,
                      QDateTime lastActiveTime, CSettings::DevCat catagory, QString deviceName, QString deviceType,
                      unsigned int& id);
    // Deletes the member's devices except the kept ones.
    bool deleteDevices(unsigned int userID, const QList<unsigned int>& keptIDs);
    // In one transaction: every member row of the Space (but the creator's
    // and the local user's when kept) and every device (but the local one
    // when kept).
    bool deleteUsersAndDevices(unsigned int spaceID, bool keepCreator, bool keepLocalUser, bool keepLocalDevice);

    // ---- Inboxes and read confirmations ----
    CDBQuery getInboxByID(unsigned int id);
    // The name is compared case-sensitively; a null argument finds no row.
    CDBQuery getReadConfirmationByVersionGlobalIDUserRegName(const QByteArray& versionGlobalID,
                                                             const QString& userRegName);
    CDBQuery getReadConfirmationByRemoteID(unsigned int remoteID);
    // The Space's versions opened within the window (bounds included) that
    // carry no confirmation row of the member yet.
    CDBQuery getVersionsForReadConfirmationsToBeSent(unsigned int spaceID, unsigned int userID, const QDateTime& from,
                                                     const QDateTime& to);
    // A null bound deletes every confirmation of the Space; otherwise those
    // strictly older (olderThan) or strictly newer than the bound.
    bool deleteReadConfirmationsBySpaceID(unsigned int spaceID, const QDateTime& bound, bool olderThan);
    // Recomputes the Space's highest received remote ID (0 without
    // confirmations) and stores it in its row.
    bool getAndSetReadConfirmationMaxRemoteID(unsigned int spaceID, unsigned long long& maxRemoteID);
    // Fills in the local version, file and member IDs of confirmations the
    // host server delivered, by version global ID and registration name.
    bool lookUpAndUpdateLocalIDsForReadConfirmations(unsigned int spaceID);
    // Who read which version: every version passing the version filter paired
    // with every chosen member, with the member's confirmation if any. VNo
    // numbers unnumbered versions after the file's highest number. Grouped
    // (perVersion false), one row per member and file with DetailCount.
    CDBQuery getReadConfirmationInfos(unsigned int spaceID, const QSet<unsigned int>& userIDs,
                                      const QSet<unsigned int>& fileIDs, const QString& fileFlagFilter,
                                      const QString& versionFlagCombinationList, const COptional<bool>& confirmed,
                                      const QString& folderPath, bool recursive, const QString& searchText,
                                      CDBGlobal::Location location, Qt::CaseSensitivity caseSensitivity,
                                      const QSet<unsigned int>& searchUserIDs, bool perVersion, bool ordered,
                                      CDBGlobal::Limit limit, QString lastPath, QString lastName,
                                      unsigned int lastVersionNo, unsigned int lastUserID);
    // ---- Registrations, registration-server messages, cookies, key rows ----
    bool insertRegistration(unsigned int& id, const QString& userRegName, const QString& regEmail,
                            CLoginData::CurrentFlags current, const QByteArray& loginData,
                            const QByteArray& regServerList, const QByteArray& regRepoData);
    // Every registration for ID 0.
    CDBQuery getRegistration(unsigned int id);
    // Found by user name or by e-mail address.
    CDBQuery getRegistrationByUserName(const QString& userNameOrEmail);
    bool updateLoginData(unsigned int id, const QString& userRegName, const QString& regEmail,
                         const QByteArray& loginData);
    bool updateRegServerList(unsigned int id, const QByteArray& list);
    bool updateRegRepoData(unsigned int id, const QByteArray& data);
    // Stores the local super-PIN data of a registration, encrypted under the
    // product's fixed password (empty data are stored as they are).
    bool updateSuperPinData(unsigned int registrationID, const QByteArray& data);
    // Marks the registration as the current login and no other (0: none).
    void setCurrentLogin(unsigned int id);
    // True when the integrity check reports anything but "ok".
    bool shouldRecover();
    // Removes an account's data in one transaction: its address book,
    // invitations, servers and web-GUI cookies, and marks the registration as
    // wiped out and not current. Unless kept, also its Spaces, hosts, pending
    // messages and the registration row itself.
    bool wipeOutByRegistrationID(unsigned int id, bool keepSpacesAndRegistration);

    bool insertRegServerMessage(unsigned int registrationID, unsigned int spaceID,
                                CRegServerMessage::MessageType type, const QByteArray& text);
    // The account's next message after lastID (0 for the first).
    CDBQuery getNextRegServerMessage(unsigned int registrationID, unsigned int lastID);
    CDBQuery getAllRegServerMessages();
    bool updateRegServerMessage(unsigned int id, QByteArray text);
    bool deleteRegServerMessageByID(unsigned int id);

    // Cookies keep only the lower-case hex SHA-256 of their key, so a copy of
    // the database opens no session: whoever looks a presented cookie up
    // hashes it with cookieKeyHash first.
    static QByteArray cookieKeyHash(const QByteArray& key);
    // False with ID 0 when the key is stored already.
    bool insertCookie(unsigned int registrationID, const QByteArray& key, const QDateTime& createTime,
                      unsigned int& id);
    CDBQuery getCookies(unsigned int registrationID);
    bool removeCookie(unsigned int id);
    // Deletes the cookies created more than one calendar month ago.
    bool removeInvalidCookies();

    // The device's key rows of the highest version that is 1000 or at least
    // lowestVersion.
    CDBQuery getMaxDUDEEntryByDevice(QString device, unsigned int lowestVersion);
    // Selector 0: any one row of the device; 2: every row but version 1000;
    // any other: the rows of exactly that version.
    CDBQuery getDUDEEntryByDevice(QString device, unsigned int selector);
    // Whether the device has a row the selector (as above) chooses, however
    // many rows it has; false also when the statement fails, ok tells the
    // two apart.
    bool existsDUDEEntryByDevice(QString device, unsigned int selector, bool* ok = nullptr);
    bool deleteDUDEEntryByDevice(QString device);
    CDBQuery getAllDUDEEntries();
    // ---- Comments, publications and notification messages ----
    CDBQuery getAllMessagesAsc(unsigned int registrationID);
    bool insertMessage(unsigned int registrationID, unsigned int notificationType, unsigned int spaceID,
                       unsigned int fileID, unsigned int versionID, unsigned int commentID, unsigned int type,
                       QString subject, QString messageText, QString receivers);
    bool updateMessageReceiversByID(unsigned int id, QString receivers);
    bool deleteMessage(unsigned int id);
    // Deletes the messages that belong to no registration and no Space.
    bool deleteOldEntriesInNotificationMessageTable();

    // A null global ID is stored as an empty one; a global ID another comment
    // has gives false with ID 0.
    bool insertComment(unsigned int spaceID, unsigned int fileID, unsigned int versionID, unsigned int creatorID,
                       const QDateTime& createTime, const CDBCommentFlag::Flags& flags, const QByteArray& globalID,
                       const QString& comment, unsigned int& id);
    CDBQuery getCommentByGlobalID(const QByteArray& globalID);
    CDBQuery getCommentByID(unsigned int id);
    // The comments of the file and its versions, by version descending, then
    // newest first.
    CDBQuery getCommentsByFileID(unsigned int fileID);
    // The Space's own comments, newest first.
    CDBQuery getSpaceCommentsByID(unsigned int spaceID);
    CDBQuery getCommentsBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                   unsigned int lastSeenID);
    // Creations plus deletions of the Space's own comments within the window.
    unsigned int getNewCommentsBetweenTimestamps(unsigned int spaceID, const QDateTime& from, const QDateTime& to);
    CDBQuery getCommentsBetweenTimestamps(const QSet<unsigned int>& spaceIDs, const QDateTime& from,
                                          const QDateTime& to);
    // Marks the comment deleted and drops its text.
    bool setCommentDeleted(unsigned int id, unsigned int deleterID, const QDateTime& deleteTime);
    bool markCommentsAsRead(unsigned int spaceID);
    bool markFileCommentsAsRead(unsigned int fileID);
    bool deleteCommentsByFileID(unsigned int fileID);

    // A publication is active while not deleted and not expired.
    CDBQuery getAllPublishedFiles(unsigned int registrationID);
    bool updatePublishedFileKeyAndURL(unsigned int id, const QByteArray& key, const QByteArray& shortUrlPath);
    bool deletePublishByFileID(unsigned int fileID);
    CDBQuery getPublishByVersionID(unsigned int versionID, bool activeOnly);
    CDBQuery getPublishByFileID(unsigned int fileID, bool activeOnly);
    // True also when the statement fails.
    bool isVersionPublished(unsigned int versionID);
    // The active publications of the Spaces, paged by ID.
    CDBQuery getPublishBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                  unsigned int lastSeenID);
    CDBQuery getPublishedVersionsBetweenTimestamps(const QSet<unsigned int>& spaceIDs, const QDateTime& from,
                                                   const QDateTime& to);
    // ---- Activity log ----
    bool deleteLog(unsigned int id);
    // Marks the entry and its child entries synchronised and moves them to
    // the given time.
    bool updateLogSynchronized(unsigned int id, long long date, unsigned int time);
    // Sets or clears one flag; only rows whose flag changes are written.
    bool setLogFlagByIDs(const QList<unsigned int>& ids, CDBLogFlags::LogFlag flag, bool on);
    bool setLogFlagByTypes(const QSet<CDBLogType::LogType>& types, CDBLogFlags::LogFlag flag, bool on);
    CDBQuery getLogDetailsByLogIDs(const QList<unsigned int>& ids);
    // The Spaces' shared entries (neither local nor remote), their details
    // and the metas of shared entries, paged by ID.
    CDBQuery getNonLocalNonRemoteLogBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                               unsigned int lastSeenID);
    CDBQuery getLogDetailsBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                     unsigned int lastSeenID);
    CDBQuery getNonLocalNonRemoteLogMetaBySpaceIDs(const QList<unsigned int>& spaceIDs, CDBGlobal::Limit limit,
                                                   unsigned int lastSeenID);
    // The remote IDs of the Space's entries from the host server.
    QSet<unsigned long long> getAllRemoteLogIDs(unsigned int spaceID, bool* ok);
    // Removes what a snapshot of the Space brings back: its shared entries
    // (neither local nor remote) with their metas, and the details no entry
    // refers to any more. No transaction of its own.
    bool deleteSharedLogBySpaceID(unsigned int spaceID);

    // Days are Julian day numbers, both ends included; a range counts only
    // when both are set. Entries come with their detail columns in (Date,
    // Time, ID) order after the given position.
    CDBQuery getLogAndDetailsOrderedByTimestamp(long long fromDate, long long toDate, unsigned int spaceID,
                                                CDBGlobal::Limit limit, long long lastDate, unsigned int lastTime,
                                                unsigned int lastID);
    // With fewAfterLastID the caller knows that few entries follow lastID
    // (it reads what was added since): they are looked up by ID, not among
    // all entries of the Spaces and days.
    CDBQuery getLog(long long fromDate, long long toDate, const QSet<unsigned int>& spaceIDs,
                    const QSet<CDBLogType::LogType>& leftOutTypes, bool ascending, CDBGlobal::Limit limit,
                    unsigned int lastID, bool fewAfterLastID = false);
    // Entries with at least one notification outstanding.
    CDBQuery getLogForNotifications(long long fromDate, long long toDate, const QSet<unsigned int>& spaceIDs,
                                    const QSet<CDBLogType::LogType>& includedTypes,
                                    const QSet<CDBLogType::LogType>& excludedTypes, bool ascending,
                                    CDBGlobal::Limit limit, unsigned int lastID);
    // (Space, type) to (number of entries since the last view, time of the
    // newest). Each given Space counts from its own last view time; without
    // Spaces, all count from the setting "last-activity-view-time". Only
    // entries after `afterLogID` (0: from the first) up to `throughLogID`
    // (0: to the last) count.
    QMap<QPair<unsigned int, CDBLogType::LogType>, QPair<unsigned int, QDateTime>>
    getLogCountsSinceLastViewTime(const QSet<unsigned int>& spaceIDs, const QSet<CDBLogType::LogType>& leftOutTypes,
                                  unsigned int afterLogID = 0, unsigned int throughLogID = 0);
    // The ID of the newest activity entry; 0 for an empty log.
    unsigned int getLastLogID(bool* ok = nullptr);
    // The number of activity entries after `afterLogID` (0: from the first)
    // up to `throughLogID` (0: to the last).
    qint64 getLogRowCount(unsigned int afterLogID, unsigned int throughLogID, bool* ok = nullptr);
    // The stored last view time (ms since the epoch) of each listed Space
    // that has a row.
    QMap<unsigned int, double> getSpaceLastViewTimes(const QSet<unsigned int>& spaceIDs, bool* ok = nullptr);
    // One page of entries, each with Search 1 when it is a hit: its searched
    // detail text matches the pattern, or its Space, user or address is one
    // of the search IDs (without pattern and search IDs: it passes the
    // filters). detailTypes[i] names the entry types whose detail i+1 is
    // searched.
    CDBQuery getLogAndSearch(long long fromDate, long long toDate, const QSet<unsigned int>& spaceIDs,
                             const QPair<unsigned int, bool>& addressIDFilter,
                             const QPair<unsigned int, bool>& userIDFilter,
                             const QPair<CDBLogMetaType::LogMetaType, unsigned long long>& logMetaFilter,
                             const QString& pattern, CDBGlobal::Location location,
                             Qt::CaseSensitivity caseSensitivity, const QSet<unsigned int>& searchSpaceIDs,
                             const QSet<unsigned int>& searchUserIDs, const QSet<unsigned int>& searchAddressIDs,
                             const QSet<CDBLogType::LogType>& filterTypes,
                             const QSet<CDBLogType::LogType>& leftOutTypes,
                             const QVarLengthArray<QSet<CDBLogType::LogType>, 4>& detailTypes, bool ascending,
                             CDBGlobal::Limit limit, unsigned int lastID);
    // ---- Snapshots, Space deletion and purge ----
    // Space ID to the Event of its snapshot in phase New (one per Space).
    QMap<unsigned int, QByteArray> getNewSnapshotEvents(bool& ok);
    // The texts of the offline purge; each takes the Space as its only
    // placeholder.
    QString mkPurgeVersionStmt(unsigned int limit);
    QString mkPurgeFileStmt();
    QString mkPurgeDirStmt();
    QString mkUnpurgeDirStmt(bool excludeTrashedVirtualInvalid);
    // Every file row of the Space, or all but its root folder.
    bool deleteFiles(unsigned int spaceID, bool keepRoot);
    // What a failed or replaced snapshot left: files but the root, versions,
    // comments, publications, members and devices (the local ones kept), and
    // as asked packages, snapshots and queued message-log events. No
    // transaction of its own.
    bool cleanUpSnapshotFragments(unsigned int spaceID, bool deletePackages, bool deleteSnapshots,
                                  bool deleteMessageEvents);
    // Removes the Space's data. With keepSpace the row keeps its phase, host
    // and key; otherwise it becomes a deleted Space that only remembers its
    // global ID. Local metadata stay unless asked. The key change goes to the
    // key repository unless skipped.
    bool deleteSpace(unsigned int spaceID, bool keepSpace, bool deletePackages, bool deleteLocalMeta,
                     bool removeKey, QByteArray globalID, bool skipKeyChange);
    // Removes the Space's data and members; its row stays in phase 200 for
    // the wipe-out task (a wiped-out Space keeps its phase).
    bool wipeOutSpace(unsigned int spaceID);

    // ---- Host rows ----
    // The account's hosts, newest first.
    CDBQuery getAllHostInfosDesc(unsigned int registrationID);
    bool updateHostURL(unsigned int id, QByteArray encryptedUrl);
    // Hosts that Spaces of another account use lose those Spaces and go, and
    // with them every host no Space uses. One transaction.
    bool clearBrokenHostEntries();
    // Makes the host rows of an older database from its servers and Spaces
    // (one per account and base address) with the Spaces' former flags and
    // poll intervals, and points every Space at its host. One transaction.
    bool createHostsFromStatistics(const QHash<unsigned int, QPair<unsigned int, long long>>& statistics);

    // ---- Conversions and repairs of older databases ----
    // Delayed uploads back into the upload queue (under their old ID when it
    // is free), marked delayed; false unless every one was copied.
    bool convertTransferOutDelayed();
    // Queued deletions into the upload queue.
    bool convertTransferDelete();
    // Empty file global IDs become NULL.
    bool convertFileGlobalIDsToNULL();
    bool convertStringToBlobInSpaceTable();
    bool convertStringToBlobInServerTable();
    bool convertStringToBlobInTransferTables();
    // The three above in one transaction.
    bool convertStringToBlobInSpaceServerAndTransferTables();
    bool convertSpaceModeAndSetOfflineAvailableFlags();
    bool convertTblReadConfirmationDB44_47();
    bool removeDuplicatesTblReadConfirmationDB44_47();
    QList<unsigned int> getServerMessageIDsMarkedAsRead(bool* ok);
    bool getTransferoutEntriesToFixDB33_35(bool delayedTable, QHash<unsigned int, QByteArray>& updates,
                                           QList<unsigned int>& deletions);
    bool fixDuplicateTransferOutBlobsDB33_35(bool delayedTable);
    // Space ID to (its former server flags, its poll interval in ms).
    QHash<unsigned int, QPair<unsigned int, long long>> getSpaceServerFlagsAndPollInterval(bool& ok);
    QSet<unsigned int> getSpacesWithMixedCaseFilePaths(bool* ok);
    // The Spaces holding a global ID twice in the table; with deletion every
    // row of such an ID goes. Table and columns must be of the schema.
    QSet<unsigned int> findSpacesWithDuplicateGlobalIDs(QString table, QString spaceIDColumn,
                                                        QString globalIDColumn, QString condition,
                                                        bool deleteDuplicates, bool* ok);
    QSet<unsigned int> findSpacesWithDuplicateGlobalIDs(bool deleteDuplicates, bool* ok);
    // Address-book ID to the member profile last stored in any Space.
    QMap<unsigned int, CUserProfile> getLastInsertedSpaceUserProfiles(bool* ok);
    bool updateAddressBookWithSpaceUserProfilesDB38(const QMap<unsigned int, CUserProfile>& profiles);

};

Q_DECLARE_OPERATORS_FOR_FLAGS(CDBAPI::EventTables)
