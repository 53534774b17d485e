// The statement catalogue: every statement over the tables, made on the
// calling thread's connection. Stateless; make one on the stack per use.
#pragma once

#include "db/CDBGlobal.h"
#include "db/CDBLogFlags.h"
#include "db/CDBLogType.h"
#include "db/CDBQuery.h"
#include "db/CDBVersion.h"
#include "kernel/CKernel.h"
#include "snapshots/CSnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class CDBAPI : public CKernel
{
public:
    CDBAPI() = default;
    virtual ~CDBAPI();

    // Runs "PRAGMA <text>" on this thread's connection. The text must be a
    // code constant. Without a connection: an empty query, ok untouched.
    CDBQuery pragma(const QString& text, bool* ok);

    // ---- Generic rows ----
    // "SELECT * FROM <table> WHERE <column> = ?" for one ID, "IN (...)" for
    // any other list, with the extra condition, paging after lastSeenID and
    // the limit. Table, column and condition are code constants.
    CDBQuery getRowsByIDsAsc(const QString& table, const QString& column, const QList<unsigned int>& ids,
                             const QString& condition, CDBGlobal::Limit limit, unsigned int lastSeenID);

    // ---- Files ----
    // A null path, name or ID is bound as an empty one, so it finds empty
    // column values (the root folder's path) instead of nothing.
    CDBQuery getFile(unsigned int spaceID, const QString& path, const QString& name, const QString& flagFilter);
    CDBQuery getFile(const QByteArray& globalID);
    CDBQuery getFileOfVersion(unsigned int versionID);
    CDBQuery getFileOfVersion(const QByteArray& versionGlobalID);
    CDBQuery getFilesByResourceID(const QByteArray& resourceID);

    // ---- Versions ----
    CDBQuery getVersion(unsigned int versionID);
    CDBQuery getVersion(const QByteArray& globalID);
    // A file's versions in ID order, paged after lastSeenID (below it when
    // descending).
    CDBQuery listVersions(unsigned int fileID, const QString& flagFilter, CDBVersion::FilterCondition condition,
                          bool ascending, CDBGlobal::Limit limit, unsigned int lastSeenID);
    CDBQuery getFileVersionsAsc(unsigned int fileID, const QString& flagFilter,
                                CDBVersion::FilterCondition condition, CDBGlobal::Limit limit,
                                unsigned int lastSeenID);
    CDBQuery getFileVersionsDesc(unsigned int fileID, const QString& flagFilter,
                                 CDBVersion::FilterCondition condition, CDBGlobal::Limit limit,
                                 unsigned int lastSeenID);
    CDBQuery getVersionsForSpace(unsigned int spaceID, const QString& fileFlagFilter,
                                 const QString& versionFlagFilter, CDBVersion::FilterCondition condition);
    CDBQuery getVersionsByIDList(const QList<unsigned int>& ids);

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
