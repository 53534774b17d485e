#include "transfer/CDownloaderTask.h"

#include "core/CDiskFreeSpaceCheck.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "db/CDownloadResource.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "misc/CStopwatch.h"
#include "sync/CResourceReservation.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CDownloaderTaskSources.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferManager.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSet>

#include <memory>

namespace {

// The resource ID as the storage names it: its bytes as ASCII up to the
// first zero byte.
QString blobName(const QByteArray& resourceID)
{
    const int end = resourceID.indexOf('\0');
    return QString::fromLatin1(end < 0 ? resourceID : resourceID.left(end));
}

// The file of the resource in the transfer-in folder; empty unless the ID
// has the generator's form and the file lies directly in the folder, since
// resource IDs come from other members' events.
CPath transferInFile(const CSpace& space, const QByteArray& resourceID)
{
    if (!CTransferManager::isSafeGlobalID(resourceID))
        return CPath();
    const CPath folder = space.getTransferInPath(QString());
    const CPath file = space.getTransferInPath(blobName(resourceID));
    if (folder.isEmpty() || file.parent() != folder || file.name() != blobName(resourceID))
        return CPath();
    return file;
}

// Whether the data volume has room for a download of the Space that
// reserves `bytes`. One that has none waits for its own room, said once in
// the Space's activity; it stops nothing else (the entries behind it that
// fit, the uploads, the other Spaces), since one big file is no full disk.
bool roomForDownload(quint32 spaceID, const QByteArray& resourceID, const CPath& folder, qint64 bytes)
{
    const bool room = CWorkingCacheManager::dataVolumeHasRoomFor(bytes);
    if (CDiskFreeSpaceCheck::exists()) {
        if (room)
            CDiskFreeSpaceCheck::instance()->noteDownloadHasRoom(spaceID, resourceID);
        else
            CDiskFreeSpaceCheck::instance()->noteDownloadWaitsForRoom(spaceID, resourceID, folder);
    }
    return room;
}

} // namespace

CDownloaderTask::CDownloaderTask(quint32 spaceID) : CDownloaderTask(spaceID, 10000) {}

CDownloaderTask::CDownloaderTask(quint32 spaceID, qint64 expiry)
    : CSpaceTask(CTask::T_Downloader, spaceID, QStringLiteral("CDownloaderTask"),
                 QCoreApplication::translate("CDownloaderTask", "Downloading"), expiry)
{
}

bool CDownloaderTask::isRunnable(bool checkExpiry, bool inPerform)
{
    return isDownloaderRunnable(checkExpiry, inPerform, true);
}

bool CDownloaderTask::isDownloaderRunnable(bool checkExpiry, bool inPerform, bool checkSpace)
{
    if (!CSpaceTask::isRunnable(checkExpiry, inPerform))
        return false;
    if (!checkSpace)
        return true;
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    return CNetworkState::instance()->getSyncState() == CNetworkState::SS_On && m_TaskSpace->isDownloaderRunnable();
}

qint64 CDownloaderTask::reservationSize(qint64 size)
{
    return qMax<qint64>(2 * size, 4194304);
}

quint64 CDownloaderTask::nextRunDelay(bool anyQueued, bool mayGoNow, bool error, qint64 failureDuration)
{
    if (!anyQueued)
        return 300000;
    if (error)
        return static_cast<quint64>(qMax<qint64>(30000, 2 * failureDuration));
    return mayGoNow ? 0 : 60000;
}

void CDownloaderTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    const std::unique_ptr<CHostTransfer> runner = CHostTransfer::create(CHostTransfer::eDownloadProgress);
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    const std::shared_ptr<ADownloaderTaskSources> sources = CDownloaderTaskSourcesService::current();
    CTransferManager* const queue = sources->queue();
    if (!queue) {
        klPrintAssert("queue", __FILE__, __LINE__);
        return;
    }
    const quint32 spaceID = getSpaceID();
    const QSharedPointer<CSpace> space = m_TaskSpace;

    bool error = false;
    qint64 failureDuration = 0;
    // Entries handed out in this run, and those of them that failed without
    // ending: the latter stay handed out, so that getNextDownload offers the
    // entries behind them, and go back when the run ends, however it ends.
    QSet<QByteArray> tried;
    QList<QByteArray> heldBack;
    struct CGiveBack
    {
        CTransferManager* queue;
        quint32 spaceID;
        QList<QByteArray>& entries;
        ~CGiveBack() { giveBack(); }
        void giveBack()
        {
            for (const QByteArray& resourceID : qAsConst(entries))
                queue->downloadAborted(spaceID, resourceID);
            entries.clear();
        }
    } giveBack{queue, spaceID, heldBack};

    const std::function<bool()> isRunning = [this]() { return isDownloaderRunnable(false, true, false); };

    for (;;) {
        if (!isRunnable(false, true))
            return;
        const CDownloadResource download = queue->getNextDownload(spaceID);
        if (download == CDownloadResource::s_Empty)
            break;
        const QByteArray resourceID = download.getGlobalID();
        if (tried.contains(resourceID)) {
            // Offered again after a first failure: not twice in one run. It
            // stays handed out so that the entries behind it get their turn.
            heldBack.append(resourceID);
            error = true;
            continue;
        }
        tried.insert(resourceID);

        const CPath file = transferInFile(*space, resourceID);
        if (file.isEmpty()) {
            // The queue takes only IDs in the generator's form; a name that
            // would leave the folder can never be downloaded.
            KL_CRITICAL << "download refused, its resource ID names no file of the transfer-in folder" << spaceID
                        << download.getID();
            error = true;
            if (!queue->downloadComplete(spaceID, resourceID, false, false))
                break;
            continue;
        }

        CWorkingCacheReservation cacheReservation;
        CResourceReservation reservation(resourceID);
        if (!reservation.isConfirmed()) {
            queue->downloadAborted(spaceID, resourceID);
            error = true;
            break;
        }

        // A disk without room for the blob fails nothing of it: the entry
        // stays handed out until the run ends, uncounted, so that the
        // entries behind it that fit go on, and the run comes back for it
        // later. What the attempt wrote goes, so that the room it took
        // counts as free again.
        const qint64 reserved = reservationSize(download.getSize());
        const CPath transferIn = space->getTransferInPath(QString());
        const auto hasRoom = [&]() { return roomForDownload(spaceID, resourceID, transferIn, reserved); };
        const auto waitForRoom = [&]() {
            if (CFile::exists(file) && !CFile::remove(file))
                KL_CRITICAL << "download: the transfer-in file cannot be removed" << file.absolutePathAndName();
            heldBack.append(resourceID);
            error = true;
        };

        bool decryptionFailed = false;
        bool succeeded = false;
        // Nothing of the attempt is worth keeping for a resume.
        bool discardFile = false;
        if (sources->packageExists(spaceID, resourceID)) {
            succeeded = true;
        } else {
            if (!hasRoom()) {
                waitForRoom();
                continue;
            }
            if (!cacheReservation.reserve(this, reserved, CWorkingCacheReservation::RT_Transfer)) {
                queue->downloadAborted(spaceID, resourceID);
                error = true;
                break;
            }
            queue->downloadInProgress(spaceID, resourceID, runner.get());
            CStopwatch stopwatch;
            stopwatch.start();
            const bool downloaded = runner->getBlob(
                CProgressReference(CTransferTypes::Download, spaceID, download.getID(), resourceID),
                blobName(resourceID), space->getSpaceURL(), space->getTransferInPath(QString()),
                space->getSpaceServerFlags(), spaceID);
            failureDuration = downloaded ? 0 : stopwatch.stop();
            space->printDebugResult(runner->m_Result);
            const bool more = queue->hasNextDownload(spaceID, true);

            if (downloaded) {
                succeeded = sources->downloadComplete(isRunning, spaceID, resourceID, more ? 60000 : 0,
                                                      decryptionFailed);
                // The version cache could not take the blob: for want of
                // room that is no failure of the download.
                if (!succeeded && !decryptionFailed && !hasRoom()) {
                    queue->downloadInProgress(spaceID, resourceID, nullptr);
                    waitForRoom();
                    continue;
                }
            } else if (runner->m_Result.isResourceNotFound()) {
                succeeded = false;
                discardFile = true;
            } else if (runner->m_Result.getStatus().error() == QNetworkReply::OperationCanceledError &&
                       !space->getTransferEnabled(false)) {
                // Cancelled because transfers of the Space were switched
                // off: it ends as failed.
                succeeded = false;
            } else if (!hasRoom()) {
                // Ended by a write into the transfer-in folder that the
                // disk refused.
                queue->downloadInProgress(spaceID, resourceID, nullptr);
                waitForRoom();
                continue;
            } else {
                // Aborted: back into the queue when the run ends, with no
                // failure counted; the runner is no longer this entry's.
                queue->downloadInProgress(spaceID, resourceID, nullptr);
                heldBack.append(resourceID);
                error = true;
                if (more)
                    continue;
                break;
            }
        }

        if ((succeeded || decryptionFailed || discardFile) && CFile::exists(file) && !CFile::remove(file)) {
            KL_CRITICAL << "download: the transfer-in file cannot be removed" << file.absolutePathAndName();
            queue->downloadAborted(spaceID, resourceID);
            error = true;
            break;
        }
        if (!queue->downloadComplete(spaceID, resourceID, succeeded, decryptionFailed)) {
            error = true;
            break;
        }
        if (hasExpired())
            break;
    }

    giveBack.giveBack();
    if (!isRunnable(false, true))
        return;
    const bool anyQueued = queue->hasNextDownload(spaceID, false);
    if (anyQueued && hasUnconfirmedCacheReservation())
        return; // the working cache schedules the task when it has room
    schedule(nextRunDelay(anyQueued, anyQueued && queue->hasNextDownload(spaceID, true), error, failureDuration));
}
