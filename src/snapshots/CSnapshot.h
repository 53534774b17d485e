// The snapshot file of a Space: the Space's database rows as a sequence of
// snapshot records (CSnapshotData), written from the database by store() and
// read back by load(). A joining or restoring device fills its database from
// such a file instead of replaying the Space's whole log.
//
// The file lies in the Space's temporary snapshot folder
// <data>/snapshots/<global Space ID>/<snapshot ID>; it holds plain keys and
// password hashes of the Space, so the folder is made 0700, the file 0600,
// and the snapshot task removes it right after packing or loading. Both IDs
// come from other members: only the generator's form (32 ASCII letters or
// digits) ever becomes a path.
//
// The phases of a snapshot are stored in tbl_snapshot.SnapshotPhase: the
// numbers must stay, and any number may come back from a file.
#pragma once

#include "kernel/CKernel.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>

class CDBQuery;
class CSnapshotData;
class CSpace;
class CTask;
class QDataStream;

class CSnapshot : public QObject, public CKernel
{
    Q_OBJECT

public:
    enum Phase : int {
        New = 0,
        Uploading = 1,
        Uploaded = 2,
        Synced = 3,
        Uploaded_And_Synced = 4,
        DownloadFailed = 5,
        LoadFailed = 6,
        Deleting = 7,
        Deleted = 8
    };
    Q_ENUM(Phase)

    // Rows are read, records kept and batches committed this many at a time.
    static constexpr int s_BatchSize = 4000;

    CSnapshot(CSpace* space, CTask* task);
    ~CSnapshot() override;

    // Writes a new snapshot file of the Space; on success its ID and path are
    // those of getSnapshotGlobalID() and getSnapshotFileName(). A failed
    // store leaves no file.
    bool store();
    // Reads the file of snapshot globalID from the Space's temporary folder:
    // with insert into the database (after removing the Space's loadable
    // rows), without as a check against the database it came from.
    bool load(const QByteArray& globalID, bool insert);

    QByteArray getSnapshotGlobalID() const;
    CPath getSnapshotFileName() const;
    // Number of records written or rows inserted, per record type, of the
    // last store or load (emptied when it ends; kept for the report).
    QMap<int, unsigned int> getLastCounts() const;

    // The file of globalID (or of the snapshot's own ID when empty); with
    // create the folder is made (0700). Empty, with a critical line, for an
    // ID that is not a global ID.
    CPath getTempSnapshotPath(bool create, const QByteArray& globalID);
    // <data>/snapshots/<globalSpaceID>; empty for an ID that is not a global
    // ID, so that nothing from outside names any other folder.
    static CPath getTempSnapshotPathForSpace(const QByteArray& globalSpaceID);
    // The Space's temporary snapshot folder: with remove true it goes with
    // its content, with false it is emptied and kept; false, with a critical
    // line, when that fails or the ID is not a global ID (nothing touched).
    static bool cleanupSnapshotDir(const QByteArray& globalSpaceID, bool remove);
    // Whether an ID may name a file or folder: the generator's form.
    static bool isSafeID(const QByteArray& id);

    // Tests replace the folder clean-up by a recording double.
    using CleanupSnapshotDirHandler = std::function<bool(const QByteArray& globalSpaceID, bool remove)>;
    // Installs a handler (empty: none) and returns the one it replaces.
    static CleanupSnapshotDirHandler setCleanupSnapshotDirHandler(CleanupSnapshotDirHandler handler);

    bool isRunnable();
    void printReport(bool loaded) const;

    // ---- Rows to records (one row of a page query) ----
    CSnapshotData dataFromQuery(int type, const CDBQuery& query, bool& ok);
    CSnapshotData spaceDataFromSpace(const CSpace* space);

    struct Private;

private:
    // ---- Store
    bool storeData(int type, unsigned int parentID, QDataStream& stream);
    bool hasDataToStore(int type, unsigned int parentID, bool& ok);
    CSnapshotData dataToStore(int type, unsigned int parentID, bool& ok);
    CDBQuery queryForData(int type, int limit, unsigned int fromID, unsigned int fromParentID);
    bool flushDataList(QDataStream& stream);

    CSnapshotData addressDataFromQuery(const CDBQuery& query);
    CSnapshotData userDataFromQuery(const CDBQuery& query);
    CSnapshotData deviceDataFromQuery(const CDBQuery& query);
    CSnapshotData fileDataFromQuery(const CDBQuery& query);
    CSnapshotData versionDataFromQuery(const CDBQuery& query);
    CSnapshotData publishedVersionDataFromQuery(const CDBQuery& query);
    CSnapshotData commentDataFromQuery(const CDBQuery& query);
    CSnapshotData spaceMetaDataFromQuery(const CDBQuery& query);
    CSnapshotData logDetailDataFromQuery(const CDBQuery& query);
    CSnapshotData logMetaDataFromQuery(const CDBQuery& query);
    CSnapshotData logDataFromQuery(const CDBQuery& query);
    CSnapshotData inboxDataFromQuery(const CDBQuery& query);

    // ---- Load
    bool loadData(QDataStream& stream, bool insert);
    bool insertIntoDB(const QList<CSnapshotData>& list, bool insert);
    bool processData(const CSnapshotData& record, bool insert);
    bool checkAndHandleLastFileData(const CSnapshotData& record, bool insert);
    bool setFileCurrentVersion(const CSnapshotData& fileRecord, bool insert);
    bool checkConsistency();
    bool cleanUpDB();

    bool insertAddress(const CSnapshotData& d, bool insert);
    bool insertUser(const CSnapshotData& d, bool insert);
    bool insertDevice(const CSnapshotData& d, bool insert);
    bool insertFile(const CSnapshotData& d, bool insert);
    bool insertVersion(const CSnapshotData& d, bool insert);
    bool insertPublishedVersion(const CSnapshotData& d, bool insert);
    bool insertComment(const CSnapshotData& d, bool insert);
    bool updateSpace(const CSnapshotData& d, bool insert);
    bool insertSpaceMeta(const CSnapshotData& d, bool insert);
    bool insertLogDetail(const CSnapshotData& d, bool insert);
    bool insertLogMeta(const CSnapshotData& d, bool insert);
    bool insertLog(const CSnapshotData& d, bool insert);
    bool insertInbox(const CSnapshotData& d, bool insert);

    std::unique_ptr<Private> m_d;
};

// The record's own ID through its view; 0 for Space metadata (which have
// none in the file) and, after the assertion "false", for other types.
unsigned int getDataID(const CSnapshotData& data);
// The user ID of a device, the file ID of a version, else 0.
unsigned int getDataParentID(const CSnapshotData& data);
// Whether a device or version belongs to parentID; other records need 0.
bool checkParentID(const CSnapshotData& data, unsigned int parentID);
