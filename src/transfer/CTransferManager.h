// The one owner of the upload and download queues of all Spaces. Each queue
// lives in its table (tbl_transferout, tbl_transferload) and, as a copy of
// every row, in memory, indexed per Space; the transfer-out task and the
// downloader of each Space take their entries from here, one at a time, and
// report how each transfer ends.
//
// The manager is its own lock: a recursive mutex guarding every member
// below. Lock order everywhere: the process-wide database lock (or a
// transaction, which holds it) first, then the manager. A Space lock is
// taken and released before the manager is locked, never while it is held.
// Signals go out after both locks are released, except where an operation
// says otherwise.
//
// Invariants while the manager is unlocked:
// 1. A Space has a list in m_UploadResources (m_DownloadResources) only
//    while it holds an entry, and then a lookup that maps every entry to its
//    index and nothing else.
// 2. A transfer (resource) ID is in a running set only while its entry is
//    queued in that Space; a Space is a key of a running set only while that
//    set is not empty. Asking never adds a key.
// 3. m_ActiveBlobUploads holds exactly the running, m_BlobUploadLookup every
//    queued blob and publish-blob upload of a Space.
// 4. m_HasActiveTransfers is true exactly when a download or a blob or
//    publish-blob upload runs.
// 5. Whoever changes a list rebuilds the Space's lookups before unlocking.
// 6. Every queued entry has its row, except after the failures named at the
//    operations.
#pragma once

#include "core/CLocking.h"
#include "core/CNetworkState.h"
#include "db/CDownloadResource.h"
#include "db/CUploadResource.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CInstalledService.h"
#include "sync/CVersionCache.h"
#include "transfer/CProgressReference.h"
#include "transfer/CTransferActivityID.h"
#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

class CDBFile;
class CDBFileList;
class CDBVersion;
class CSpace;

// What the queues ask of services that come with later parts of the
// program. The installed default answers from the database where it can and
// does nothing where the service is missing.
class ATransferManagerSources
{
public:
    virtual ~ATransferManagerSources() = default;

    // The IDs of the versions in the package of a resource.
    virtual QVector<unsigned int> getVersionsInPackage(const QByteArray& resourceID);
    // The GUI events of the Space that wait for the resource go on
    // (successful) or end as failed.
    virtual void guiEventDownloadComplete(unsigned int spaceID, const QByteArray& resourceID, bool successful);
    // The files stop being offline-available; true on success.
    virtual bool setFilesNotOfflineAvailable(const CDBFileList& files);
    // The records the transfer list shows; empty records when missing.
    virtual CDBVersion getVersion(unsigned int versionID);
    virtual CDBFile getFile(unsigned int fileID);
};

using CTransferManagerSourcesService = CInstalledService<ATransferManagerSources, ATransferManagerSources>;

class CTransferManager : public QObject, public CRecursiveMutex, private CKernel
{
    Q_OBJECT
    Q_PROPERTY(bool activeTransfers READ activeTransfers NOTIFY activeTransfersChanged)
    KL_DECLARE_SINGLETON(CTransferManager)

public:
    // The manager exists: created and not destroyed. Code that runs during
    // shut-down asks this before instance(), so as never to create it late.
    static bool isInitialized();

    // Whether a download or a blob upload runs now.
    bool activeTransfers() const;

    // Puts this manager behind CTransferManagerService, where the Spaces
    // reach the queues; the destructor takes it away again. Only the
    // program's start-up does this, so that a manager made elsewhere (a
    // test's own) never replaces what is installed.
    void installAsService();

    // ---- Uploads -------------------------------------------------------------------------------

    // Queues the entries, all of the Space and with ID 0, in one
    // transaction; each gets its row ID. All or nothing.
    bool uploadMessageAndBlobs(unsigned int spaceID, QList<CUploadResource>& list);
    // The next entry the transfer-out task may take; with take it is handed
    // out. The empty record when there is none.
    CUploadResource getNextUpload(unsigned int spaceID, bool take, bool favouritesFirst);
    CUploadResource getNextUpload(unsigned int spaceID) { return getNextUpload(spaceID, true, true); }
    bool hasNextUpload(unsigned int spaceID, bool favouritesFirst);
    bool hasFavoriteSpaceUpload();
    void uploadInProgress(unsigned int spaceID, unsigned int transferID, CHostTransfer* transfer);
    bool updateUploadResource(CUploadResource& u);
    // Deletes the entry's row, commits, and only then forgets the entry; on
    // any failure the entry stays queued as it was.
    bool uploadComplete(unsigned int spaceID, CTransferTypes::Type type, unsigned int transferID,
                        const QByteArray& resourceID);
    // The entry goes back into the queue, in its place.
    void uploadStopped(unsigned int spaceID, unsigned int transferID);
    bool isBlobUploadScheduled(unsigned int spaceID, const QByteArray& globalID);
    bool hasDelayedBlobsInTransferOut(const QList<unsigned int>& spaceIDs, const QSet<CTransferTypes::Type>& types);
    // Blobs the server refuses for their size, which the transfer-out task
    // holds back (in memory only, as the task's waits): their files are
    // listed as not synchronised.
    void setHeldBackForSize(unsigned int spaceID, const QByteArray& globalID, bool held);
    QList<QByteArray> blobsHeldBackForSize(const QList<unsigned int>& spaceIDs);
    bool isHeldBackForSize(unsigned int spaceID, const QByteArray& globalID);

    // ---- Downloads -----------------------------------------------------------------------------

    // Queues the downloads of the resources (ID to size); false when nothing
    // could be queued because of a failure. ok becomes true only when the
    // whole request was processed and committed.
    bool downloadBlobs(unsigned int spaceID, const QMap<QByteArray, qint64>& resources, CTransferTypes::Type type,
                       CDBTransferLoadFlag::Flags flags, bool scheduleNow, bool* ok = nullptr);
    bool downloadBlob(unsigned int spaceID, const QByteArray& resourceID, qint64 size, CTransferTypes::Type type,
                      CDBTransferLoadFlag::Flags flags, bool scheduleNow, bool* ok = nullptr);
    bool downloadVersion(CDBVersion& version);
    CDownloadResource getNextDownload(unsigned int spaceID, bool take, bool favouritesFirst);
    CDownloadResource getNextDownload(unsigned int spaceID) { return getNextDownload(spaceID, true, true); }
    bool hasNextDownload(unsigned int spaceID, bool favouritesFirst);
    bool hasFavoriteSpaceDownload();
    // The retry back-off after failed downloads.
    bool shouldBeDownloadedNow(unsigned int spaceID, const QByteArray& resourceID, const QDateTime& now,
                               bool storageFull);
    // Whether the last download of this blob ended with the server saying
    // it does not hold it; kept (and stored) until a download succeeds.
    bool isMissingOnServer(unsigned int spaceID, const QByteArray& resourceID);
    void downloadInProgress(unsigned int spaceID, const QByteArray& resourceID, CHostTransfer* transfer);
    // A first failure requeues the entry; success or a second failure end
    // it. On a database failure the entry stays queued and is no longer
    // marked running, so that it can be tried again.
    bool downloadComplete(unsigned int spaceID, const QByteArray& resourceID, bool success, bool decryptionFailed);
    void downloadAborted(unsigned int spaceID, const QByteArray& resourceID);
    bool updateDownloadResource(CDownloadResource& d);
    // 0 nothing, 1 queued blob upload, 2 running blob upload, 3 queued
    // download, 4 running download.
    int getTransferStatus(unsigned int spaceID, const QByteArray& resourceID);
    bool isDownloading(unsigned int spaceID, const QByteArray& resourceID);
    bool resetErrorResourceList(unsigned int spaceID);

    // ---- Progress ------------------------------------------------------------------------------

    void updateProgress(const CProgressReference& reference, qint64 done, qint64 total);
    QPair<qint64, qint64> calculateTotalProgress(unsigned int spaceID, CTransferTypes::Direction direction,
                                                 unsigned int& fileCount);
    template <class T>
    static QPair<qint64, qint64> calculateTotalProgress(const QList<T>& list, unsigned int& fileCount);
    // The fraction of a resource's transfer, or -2 when it is neither queued
    // for download nor uploaded as a blob now.
    float accumulateProgress(unsigned int spaceID, const QByteArray& resourceID);

    // ---- Pausing, resuming, stopping and cancelling ----------------------------------------------

    bool pause(unsigned int spaceID, CTransferTypes::Direction type, unsigned int id, const QByteArray& resourceID);
    bool pauseAll(unsigned int spaceID, CTransferTypes::Direction type);
    bool pauseTransfer(const CTransferActivityID& id);
    bool resume(unsigned int spaceID, CTransferTypes::Direction type, unsigned int id, const QByteArray& resourceID);
    bool resumeAll(unsigned int spaceID, CTransferTypes::Direction type);
    bool resumeTransfer(const CTransferActivityID& id);
    bool setUploadDelayed(const QList<unsigned int>& spaceIDs, bool delayed);
    void stopCurrentUploads(unsigned int spaceID);
    void stopCurrentDownloads(unsigned int spaceID);
    void stopCurrentTransfers(unsigned int spaceID);
    void stopCurrentTransfers() { stopCurrentTransfers(0); }
    void cancelBlobUploads(unsigned int spaceID, const QList<QByteArray>& globalIDs);
    void cancelDownloads(unsigned int spaceID, const QList<QByteArray>& resourceIDs);
    void cancelTransfer(const CTransferActivityID& id);
    void removeTransfersBySpaceID(unsigned int spaceID, bool resetErrors);
    void transferEnabled(unsigned int spaceID, bool enabled);

    // ---- The transfer list ------------------------------------------------------------------------

    QList<QMap<int, QVariant>> getActivities(const QSet<unsigned int>& spaceIDs);
    // Called with the manager locked.
    QMap<int, QVariant> getActivity(const CTransferActivityID& activityID);
    QList<QMap<int, QVariant>> getActivityDetails(const CTransferActivityID& activityID);
    template <class T>
    QMap<int, QVariant> getActivityDetail(const CTransferActivityID& activityID, const T& entry,
                                          unsigned int versionID);
    QList<CTransferActivityID> getDetailActivityIDs(const CTransferActivityID& activityID);
    void setDetailsRequested(const QList<CTransferActivityID>& ids);
    bool detailsRequested(const CTransferActivityID& id);
    // The one fixed order of the transfer list's rows, whatever role and
    // order the list asks for: uploads before downloads, Spaces by name
    // (then by ID, so that two Spaces of one name never interleave), each
    // group row above its details, running before paused, furthest first,
    // then by ID. True when row a goes before row b. A strict weak order, as
    // std::stable_sort needs.
    static bool comparator(const QMap<int, QVariant>& a, const QMap<int, QVariant>& b, int role,
                           Qt::SortOrder order);
    // (versions waiting for download, versions waiting for upload); flags
    // receives whether downloads and blob uploads run.
    QPair<unsigned int, unsigned int> getTransferVersionCount(unsigned int spaceID, QPair<bool, bool>* flags);

    // The first of the invariants above that does not hold, empty when all
    // hold; for diagnosis.
    QString invariantViolation();

    // Whether an ID from another member may name a file in the transfer
    // folders or on the server: only the generator's form, 32 ASCII letters
    // or digits.
    static bool isSafeGlobalID(const QByteArray& id);

public slots:
    // Loads the queues of all Spaces from the database anew. Entries handed
    // out to a transfer task stay handed out, with their transfer and its
    // progress, as long as their rows are still there.
    void initialize();
    void onSyncStateChanged(CNetworkState::ESyncState state);

signals:
    void doProgressChanged(CTransferActivityID groupID, qint64 groupDone, qint64 groupTotal,
                           CTransferActivityIDList transfers, qint64 done, qint64 total);
    void versionEntryChanged(const CDBVersion& version);
    void activeTransfersChanged();
    void transferCountChanged();

protected:
    CTransferManager();
    ~CTransferManager() override;

    // With the manager locked.
    void setHasActiveTransfers();
    void uploadsUpdated(unsigned int spaceID);
    void downloadsUpdated(unsigned int spaceID);
    void pastProgressUpdated(unsigned int spaceID, CTransferTypes::Direction direction);
    static bool downloadSortOrder(const CDownloadResource& a, const CDownloadResource& b);

private:
    // The Space without a lock; null when there is none.
    static QSharedPointer<CSpace> getSpace(unsigned int spaceID);
    static void abortTransfer(const QPointer<CHostTransfer>& transfer);
    // Adds a finished blob transfer to the past progress of its direction.
    template <class T>
    void addPastProgress(unsigned int spaceID, CTransferTypes::Direction direction, const T& entry)
    {
        PastProgress& past = m_PastProgress[spaceID][direction];
        past.first += entry.getBytesDone();
        past.second += entry.getBytesTotal() > 0 ? entry.getBytesTotal() : entry.getSize();
    }
    // The upload is no longer handed out; with the manager locked.
    void releaseUpload(unsigned int spaceID, unsigned int transferID);
    // The download is no longer running; with the manager locked.
    void releaseDownload(unsigned int spaceID, const QByteArray& resourceID);
    // The entries handed out to the transfer tasks, per Space, as they are
    // in memory now; with the manager locked.
    struct CHandedOut
    {
        QHash<unsigned int, QList<CUploadResource>> uploads;
        QHash<unsigned int, QList<CDownloadResource>> downloads;
    };
    CHandedOut handedOut() const;
    // Marks those of them that were loaded again as handed out once more;
    // with the manager locked and the lookups built.
    void keepHandedOut(const CHandedOut& before);
    void loadDownloads(const QSet<unsigned int>& spaceIDs);
    bool loadUploads(const QSet<unsigned int>& spaceIDs);
    // Gives a blob or publish upload without them the versions it carries
    // (those of its package, or the one it publishes): the transfer list
    // counts an upload by them. The published version, when there is one.
    static CDBVersion fillUploadVersionIDs(CUploadResource& entry, ATransferManagerSources& sources);
    void rebuildAllLookups();
    void scheduleTask(unsigned int spaceID, CTransferTypes::Direction direction);

    using PastProgress = QPair<qint64, qint64>;
    using ErrorEntry = QPair<CVersionCache::ErrorStatus, QDateTime>;

    QHash<unsigned int, QList<CDownloadResource>> m_DownloadResources;
    QHash<unsigned int, QHash<QByteArray, int>> m_DownloadResourceLookup;
    QHash<unsigned int, QSet<QByteArray>> m_ActiveDownloads;
    QHash<unsigned int, QList<CUploadResource>> m_UploadResources;
    QHash<unsigned int, QHash<unsigned int, int>> m_UploadResourceLookup;
    QHash<unsigned int, QSet<unsigned int>> m_ActiveUploads;
    QHash<unsigned int, QHash<QByteArray, unsigned int>> m_ActiveBlobUploads;
    QHash<unsigned int, QMultiHash<QByteArray, unsigned int>> m_BlobUploadLookup;
    QHash<unsigned int, QSet<QByteArray>> m_HeldBackForSize;
    QHash<unsigned int, QHash<QByteArray, ErrorEntry>> m_ErrorResources;
    // Per Space, per direction (the Direction value).
    QHash<unsigned int, QHash<int, PastProgress>> m_PastProgress;
    QList<CTransferActivityID> m_DetailsRequested;
    bool m_HasActiveTransfers = false;
};

template <class T>
QPair<qint64, qint64> CTransferManager::calculateTotalProgress(const QList<T>& list, unsigned int& fileCount)
{
    fileCount = 0;
    qint64 done = 0;
    qint64 total = 0;
    for (const T& entry : list) {
        if ((static_cast<int>(entry.getType()) & ~4) != CTransferTypes::DB_TRANSFEROUT_BLOB)
            continue;
        if (entry.getBytesDone() >= 0) {
            if (entry.getBytesTotal() > 0) {
                done += entry.getBytesDone();
                total += entry.getBytesTotal();
            } else if (entry.getSize() >= 0) {
                done += entry.getBytesDone();
                total += entry.getSize();
            }
        }
        fileCount += static_cast<unsigned int>(entry.getVersionIDs().size());
    }
    return qMakePair(done, total);
}
