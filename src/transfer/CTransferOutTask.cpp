#include "transfer/CTransferOutTask.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CKLPv3SpaceMeta.h"
#include "core/CNetworkState.h"
#include "core/CServerClock.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CAESVerify.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "db/CUploadResource.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "misc/CStopwatch.h"
#include "misc/cont/COptional.h"
#include "sync/CResourceReservation.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CDAV2.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CMessageCrypter.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferOutTaskSources.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMetaEnum>

#include <functional>
#include <memory>

namespace {

QString transferTypeName(CTransferTypes::Type type)
{
    const char* key = QMetaEnum::fromType<CTransferTypes::Type>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(type));
}

bool isOutgoingBlobType(CTransferTypes::Type type)
{
    return type == CTransferTypes::DB_TRANSFEROUT_BLOB || type == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB ||
           type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB;
}

bool hasLocalFile(CTransferTypes::Type type)
{
    return type >= CTransferTypes::DB_TRANSFEROUT_BLOB && type <= CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB;
}

// The file of an ID in a transfer folder (the folder of `inFolder`); empty
// unless the ID has the generator's form and the file lies directly in the
// folder: global IDs come from other members' events.
template <class PathOf>
CPath fileInFolder(PathOf inFolder, const QByteArray& globalID)
{
    if (!CTransferManager::isSafeGlobalID(globalID))
        return CPath();
    const QString name = QString::fromLatin1(globalID);
    const CPath folder = inFolder(QString());
    const CPath file = inFolder(name);
    if (folder.isEmpty() || file.parent() != folder || file.name() != name)
        return CPath();
    return file;
}

// Decrypts a publish password or key stored for the registered user.
bool decryptForUser(const QByteArray& stored, QByteArray& plain)
{
    CUserDataCrypter crypter(ALoginAccount::current()->getRegUserName());
    return crypter.decrypt([]() { return CTask::isApplicationRunning(); }, stored, plain) && !plain.isEmpty();
}

} // namespace

CTransferOutTask::CTransferOutTask(quint32 spaceID)
    : CSpaceTask(CTask::T_TransferOut, spaceID, QStringLiteral("CTransferOutTask"), QString(), -1)
{
}

bool CTransferOutTask::isRunnable(bool checkExpiry, bool inPerform)
{
    return isTransferRunnable(checkExpiry, inPerform, true);
}

bool CTransferOutTask::isTransferRunnable(bool checkExpiry, bool inPerform, bool checkSpace)
{
    if (!CSpaceTask::isRunnable(checkExpiry, inPerform))
        return false;
    if (!checkSpace)
        return true;
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    return CNetworkState::instance()->getSyncState() == CNetworkState::SS_On &&
           m_TaskSpace->isTransferOutRunnable() && !m_TaskSpace->isSnapshotInProgress();
}

quint64 CTransferOutTask::nextRunDelay(bool result, bool mayGoNow, bool networkError, qint64 failureDuration)
{
    if (result)
        return mayGoNow ? 0 : 60000;
    return static_cast<quint64>(qMax<qint64>(networkError ? 30000 : 120000, 2 * failureDuration));
}

qint64 CTransferOutTask::recreationReservationSize(qint64 size, CTransferTypes::Type type)
{
    const qint64 reserve = static_cast<qint64>(static_cast<double>(size) * 1.01);
    return type == CTransferTypes::DB_TRANSFEROUT_BLOB ? qMax<qint64>(reserve, 4194304) : reserve;
}

bool CTransferOutTask::checkIsCancelUploadBlob(const QByteArray& globalID, CTransferTypes::Type type)
{
    if (type != CTransferTypes::DB_TRANSFEROUT_BLOB)
        return false;
    return !CDBAPI().hasNonDeletedVersionsInPackage(globalID);
}

void CTransferOutTask::stopUpload(unsigned int id, const QByteArray& globalID)
{
    KL_INFO << "Canceling upload" << globalID;
    if (CTransferManager* queue = CTransferOutTaskSourcesService::current()->queue())
        queue->uploadStopped(getSpaceID(), id);
}

bool CTransferOutTask::isRefusedForSize(const QByteArray& globalID, qint64* nextTry) const
{
    const auto it = m_SizeRefusals.constFind(globalID);
    if (it == m_SizeRefusals.constEnd())
        return false;
    if (nextTry)
        *nextTry = it->m_NextTry;
    return true;
}

QString CTransferOutTask::sizeRefusalCause(const QString& firstPath, int others)
{
    if (others <= 0)
        return QCoreApplication::translate(
                   "CTransferOutTask", "The server refuses files larger than its limit (HTTP 413): %1 is not uploaded.")
            .arg(firstPath);
    return QCoreApplication::translate("CTransferOutTask",
                                       "The server refuses files larger than its limit (HTTP 413): %1 and %n other "
                                       "file(s) are not uploaded.",
                                       "", others)
        .arg(firstPath);
}

QString CTransferOutTask::sizeRefusalRemedy()
{
    return QCoreApplication::translate("CTransferOutTask",
                                       "Raise the server's limit (Apache: LimitRequestBody 0).");
}

bool CTransferOutTask::holdBackForSize(const QByteArray& globalID, const QByteArray& settings, qint64 now)
{
    const auto it = m_SizeRefusals.find(globalID);
    if (it == m_SizeRefusals.end())
        return false;
    if (it->m_Settings != settings) {
        // A new URL, login or server kind may well take it: tried now, and
        // at the first pace again if refused once more.
        it->m_Settings = settings;
        it->m_Wait = 0;
        return false;
    }
    return now < it->m_NextTry;
}

void CTransferOutTask::noteSizeRefusal(const QByteArray& globalID, CTransferTypes::Type type,
                                       const QByteArray& settings, qint64 now)
{
    auto it = m_SizeRefusals.find(globalID);
    const bool first = it == m_SizeRefusals.end();
    if (first) {
        CSizeRefusal refusal;
        refusal.m_Type = type;
        if (type != CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB)
            refusal.m_Path = CDBAPI().filePathOfPackage(getSpaceID(), globalID);
        if (refusal.m_Path.isEmpty())
            refusal.m_Path = type == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB
                                 ? QCoreApplication::translate("CTransferOutTask", "the Space's snapshot")
                                 : QString::fromLatin1(globalID);
        it = m_SizeRefusals.insert(globalID, refusal);
        if (CTransferManager* queue = CTransferOutTaskSourcesService::current()->queue())
            queue->setHeldBackForSize(getSpaceID(), globalID, true);
    }
    it->m_Wait = it->m_Wait <= 0 ? s_FirstSizeRetryMs : qMin(2 * it->m_Wait, s_LastSizeRetryMs);
    it->m_NextTry = now + it->m_Wait;
    it->m_Settings = settings;
    KL_WARNING << "the server refuses the upload for its size (HTTP 413), next try in" << it->m_Wait / 1000 << "s"
               << globalID << transferTypeName(type);
    if (first && m_TaskSpace && !m_TaskSpace->addLocalTemporaryError(sizeRefusalCause(it->m_Path, 0),
                                                                     sizeRefusalRemedy()))
        KL_WARNING << "the refusal could not be entered in the activities" << globalID;
    showSizeRefusals();
}

void CTransferOutTask::forgetSizeRefusal(const QByteArray& globalID)
{
    if (m_SizeRefusals.remove(globalID) == 0)
        return;
    if (CTransferManager* queue = CTransferOutTaskSourcesService::current()->queue())
        queue->setHeldBackForSize(getSpaceID(), globalID, false);
    showSizeRefusals();
}

void CTransferOutTask::showSizeRefusals()
{
    if (!m_TaskSpace)
        return;
    if (m_SizeRefusals.isEmpty()) {
        m_TaskSpace->setUploadRefusalMessage(QString());
        return;
    }
    m_TaskSpace->setUploadRefusalMessage(sizeRefusalCause(m_SizeRefusals.first().m_Path, m_SizeRefusals.size() - 1) +
                                         QLatin1Char(' ') + sizeRefusalRemedy());
}

bool CTransferOutTask::handleTransferOutComplete(CEncryptedFile& file, unsigned int id, const QByteArray& globalID,
                                                 CTransferTypes::Type type, bool handOver, bool succeeded,
                                                 bool wrongMD5)
{
    return completeUpload(file, id, globalID, type, handOver, succeeded, wrongMD5, false);
}

bool CTransferOutTask::completeUpload(CEncryptedFile& file, unsigned int id, const QByteArray& globalID,
                                      CTransferTypes::Type type, bool handOver, bool succeeded, bool wrongMD5,
                                      bool acceptedByServer)
{
    const bool blob = isOutgoingBlobType(type);
    // Removes the file the object names, and tells the working cache.
    const auto removeFile = [&]() {
        if (!file.exists())
            return;
        const qint64 size = qMax<qint64>(0, file.size());
        if (file.remove())
            CWorkingCacheManager::instance()->decreaseTransferPackageSize(0, blob ? size : 0, blob ? 0 : size);
    };

    if (succeeded) {
        m_MD5FailureCounts.remove(globalID);
        if (blob)
            forgetSizeRefusal(globalID);
        if (type == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB && m_TaskSpace &&
            m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_ForceCreatePitSnapshot) &&
            !m_TaskSpace->createPointInTimeRecoverySnapshot()) {
            stopUpload(id, globalID);
            return false;
        }
        if ((type == CTransferTypes::DB_TRANSFEROUT_MESSAGE || type == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE) &&
            handOver) {
            const CPath target = m_TaskSpace ? fileInFolder([this](const QString& name) {
                return m_TaskSpace->getTransferInPath(name);
            }, globalID)
                                             : CPath();
            if (target.isEmpty() || !file.rename(target, false)) {
                if (!acceptedByServer) {
                    stopUpload(id, globalID);
                    return false;
                }
                // The server holds the message already: handing it back would
                // put it into the log a second time. The file goes below.
                KL_WARNING << "message hand-over failed after its upload" << globalID;
            }
        }
        CTransferManager* queue = CTransferOutTaskSourcesService::current()->queue();
        if (!queue || !queue->uploadComplete(getSpaceID(), type, id, globalID)) {
            stopUpload(id, globalID);
            return false;
        }
        removeFile();
        return true;
    }
    if (wrongMD5) {
        const int count = ++m_MD5FailureCounts[globalID];
        KL_WARNING << "MD5 check failed" << count << "times";
        stopUpload(id, globalID);
        // From the fifth failure on the blob is made again from the version
        // cache at the next attempt.
        if (blob && count > 4)
            removeFile();
        return false;
    }
    stopUpload(id, globalID);
    return false;
}

bool CTransferOutTask::processTaskSynchronization(const QList<CEvent>& events,
                                                  const QSharedPointer<ATransferProtocol::CLogPos>& logPos)
{
    if (events.isEmpty() || !logPos)
        return true;
    if (logPos->getLogPage() < 0 || logPos->getLogOffset() < 0) {
        klPrintAssert("logPos->isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    bool result = true;
    for (const CEvent& constEvent : events) {
        CEvent event = constEvent;
        if (event.getEventType() != CEventType::ET_TaskSynchronization) {
            klPrintAssert("false", __FILE__, __LINE__);
            continue;
        }
        if (!event.m_TaskSynchronizationEvent.isValid(&event))
            return false;
        const QString taskLockID = event.m_TaskSynchronizationEvent.getTaskLockID();
        const long long remoteID = event.m_TaskSynchronizationEvent.getTaskLockRemoteID();
        if (!CKLPv3TaskSynchronization::isKnownTask(taskLockID)) {
            klPrintAssert("false", __FILE__, __LINE__);
            continue;
        }
        const std::array<int, 3> version = m_TaskSpace->getServerVersion();
        if (std::make_tuple(version[0], version[1], version[2]) <= std::make_tuple(3, 7, 4))
            continue;
        const CSoftLock lock = m_TaskSpace->getTaskLock(taskLockID);
        const bool held = !lock.id().isEmpty() &&
                          lock.id() == CSoftLocks::softLockID(CSoftLock::TaskLock, taskLockID.toUtf8()) &&
                          lock.isOwn() && lock.isSynced() && lock.metaId() == remoteID;
        if (!held) {
            KL_CRITICAL << "taskLock not locked anymore" << taskLockID << remoteID;
            continue;
        }
        const bool set = m_TaskSpace->setZODA3TaskSynchronization(
            CKLPv3TaskSynchronization(taskLockID, logPos->toString()), true);
        const bool deleted = m_TaskSpace->deleteTaskLock(taskLockID);
        result = result && set && deleted;
    }
    return result;
}

void CTransferOutTask::performTask()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    const QSharedPointer<CSpace> space = m_TaskSpace;
    const quint32 spaceID = getSpaceID();
    const std::shared_ptr<ATransferOutTaskSources> sources = CTransferOutTaskSourcesService::current();
    CTransferManager* const queue = sources->queue();
    if (!queue) {
        klPrintAssert("queue", __FILE__, __LINE__);
        return;
    }

    bool result = true;
    const std::unique_ptr<CHostTransfer> runner = CHostTransfer::create(CHostTransfer::eUploadProgress);
    CEvent event(CEventType::ET_EndOfStream);
    CStopwatch stopwatch;
    qint64 failureDuration = 0;
    bool networkError = false;
    CDBAPI api;

    const std::function<bool()> fullTest = [this]() { return isRunnable(false, true); };
    const std::function<bool()> taskTest = [this]() { return isTransferRunnable(false, true, false); };
    // The storage protocol of the run's last operation was WebDAV.
    const auto usedWebDAV = [&runner]() {
        return !runner->zoda3Protocol() && qobject_cast<CDAV2*>(runner->storageProtocol()) != nullptr;
    };
    const auto setLastResult = [&]() {
        bool restoreApplied = false;
        space->setLastResult(runner->m_Result, restoreApplied, CSpace::SST_TransferOut,
                             CSpace::E_OFFLINE_TRANSFER_OUT);
        return restoreApplied;
    };

    // What the server settings of the Space are now, for the uploads held
    // back for their size (only a digest: the URL carries the login).
    const QByteArray serverSettings =
        QCryptographicHash::hash(space->getSpaceURL().getUrl().toEncoded() + '\n' +
                                     QByteArray::number(static_cast<qulonglong>(space->getSpaceServerFlags())),
                                 QCryptographicHash::Sha256);
    // Uploads held back for their size are kept handed out for the run, so
    // that the queue hands out the ones behind them; they go back on every
    // way out of the run.
    QList<unsigned int> heldBack;
    const auto releaseHeldBack = [&]() {
        for (const unsigned int id : heldBack)
            queue->uploadStopped(spaceID, id);
        heldBack.clear();
    };
    struct CReleaseOnExit
    {
        std::function<void()> m_Release;
        ~CReleaseOnExit() { m_Release(); }
    } releaseOnExit{releaseHeldBack};
    // Refusals of file blobs no longer queued are no news any more.
    for (auto it = m_SizeRefusals.begin(); it != m_SizeRefusals.end();) {
        if (it->m_Type != CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB &&
            !queue->isBlobUploadScheduled(spaceID, it.key())) {
            queue->setHeldBackForSize(spaceID, it.key(), false);
            it = m_SizeRefusals.erase(it);
        } else {
            ++it;
        }
    }
    showSizeRefusals();

    while (result) {
        if (!isRunnable(false, true))
            return;
        CUploadResource u = queue->getNextUpload(spaceID);
        if (u == CUploadResource::s_Empty)
            break;
        const CTransferTypes::Type type = u.getType();
        const QByteArray globalID = u.getGlobalID();
        if (holdBackForSize(globalID, serverSettings, CStopwatch::now()) && !checkIsCancelUploadBlob(globalID, type)) {
            heldBack.append(u.getID());
            continue;
        }

        bool eventLoaded = false;
        if (!u.getEvent().isEmpty()) {
            const bool ok = event.loadEvent(u.getEvent());
            eventLoaded = ok && event.isValid();
            if (!eventLoaded)
                klPrintAssert("ok && event.isValid()", __FILE__, __LINE__);
        }
        if (type < CTransferTypes::DB_TRANSFEROUT_BLOB || type > CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB) {
            klPrintAssert("false", __FILE__, __LINE__);
            stopUpload(u.getID(), globalID);
            result = false;
            break;
        }
        // The queue takes only IDs in the generator's form; whatever else
        // came here names no file and no path on the server.
        if (!CTransferManager::isSafeGlobalID(globalID)) {
            KL_CRITICAL << "upload refused, its global ID is not in the generator's form" << spaceID << u.getID();
            stopUpload(u.getID(), globalID);
            result = false;
            break;
        }

        CResourceReservation reservation(globalID);
        if (!reservation.isConfirmed()) {
            // Another task works on the same resource; this one waits.
            stopUpload(u.getID(), globalID);
            result = false;
            break;
        }

        CEncryptedFile file;
        if (hasLocalFile(type)) {
            const CPath path =
                fileInFolder([&space](const QString& name) { return space->getTransferOutPath(name); }, globalID);
            if (path.isEmpty()) {
                KL_CRITICAL << "upload refused, its file lies outside the transfer-out folder" << globalID;
                stopUpload(u.getID(), globalID);
                result = false;
                break;
            }
            file.setFileName(path);
            if (file.exists()) {
                const qint64 size = file.size();
                if (size == 0) {
                    KL_CRITICAL << "Try to upload 0 Bytes" << globalID << transferTypeName(type);
                    file.remove();
                } else if (size < 0) {
                    // Kept: it may hold events the others have not seen. The
                    // upload waits for a later run.
                    KL_CRITICAL << "error reading size" << globalID << transferTypeName(type) << file.errorString()
                                << qt_error_string();
                    stopUpload(u.getID(), globalID);
                    result = false;
                    break;
                }
            }
        }

        // ---- Blob and publish step (1, 3, 5, 6)
        const auto blobStep = [&]() {
            CSetPublishDataEvent& publish = event.m_SetPublishDataEvent;
            if ((type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB ||
                 type == CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA) &&
                (!eventLoaded || event.getEventType() != CEventType::ET_SetPublishData)) {
                // Without its own event the publish's password and key are
                // unknown: never published without the protection asked for.
                KL_CRITICAL << "publish without a readable event, the version is not published" << globalID;
                stopUpload(u.getID(), globalID);
                result = false;
                return;
            }
            CDBVersion version;
            CDBFile dbFile;
            if (type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB || type == CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA) {
                if ((type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB) != publish.isPublished())
                    klPrintAssert("(u.getType() == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB) == "
                                  "event.setPublishData.isPublished()",
                                  __FILE__, __LINE__);
                if (!event.isValid())
                    klPrintAssert("event.isValid()", __FILE__, __LINE__);
                if (publish.getVersionGlobalID() != globalID)
                    klPrintAssert("event.setPublishData.getVersionGlobalID() == u.getGlobalID()", __FILE__, __LINE__);
                if (publish.getPublishName().isEmpty())
                    klPrintAssert("!event.setPublishData.getPublishName().isEmpty()", __FILE__, __LINE__);
                bool versionFound = false;
                version = CDBVersion::getEntryByGlobalID(globalID, &versionFound);
                bool fileFound = false;
                if (versionFound)
                    dbFile = CDBFile::getEntryByID(version.getFileID(), &fileFound);
                const bool wanted = versionFound && fileFound && dbFile.isValid(true) && version.isValid(true) &&
                                    !(version.getFlags() & (CDBVersionFlag::Deleted | CDBVersionFlag::DeleteInProgress)) &&
                                    api.isVersionPublished(version.getID());
                if (!wanted) {
                    klPrintAssert("false", __FILE__, __LINE__);
                    KL_CRITICAL << globalID << version.toString() << dbFile.toString();
                    result = completeUpload(file, u.getID(), globalID, type, false, true, false, false);
                    return;
                }
            }

            CWorkingCacheReservation cacheReservation;
            bool recreated = false;
            if (type != CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA) {
                if (checkIsCancelUploadBlob(globalID, type)) {
                    KL_INFO << "Canceling Blob upload" << globalID;
                    result = completeUpload(file, u.getID(), globalID, type, false, result, false, false);
                    return;
                }
                if (!file.exists()) {
                    KL_WARNING << "re-creating missing blob" << transferTypeName(type) << globalID;
                    if (type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB) {
                        if (cacheReservation.reserve(this, version.getSize(), CWorkingCacheReservation::RT_Transfer) &&
                            sources->getBlob(*space, this, version, dbFile, file.path()))
                            cacheReservation.moveReservationToTransfer(version.getSize(), 0, version.getSize(), 0);
                    } else if (cacheReservation.reserve(this, recreationReservationSize(u.getSize(), type),
                                                        CWorkingCacheReservation::RT_Transfer)) {
                        QByteArray md5;
                        bool present = false;
                        qint64 size = 0;
                        const bool copied = sources->copyOutAndEncrypt(taskTest, *space, globalID, md5, present, size);
                        result = copied && present;
                        if (result) {
                            cacheReservation.moveReservationToTransfer(cacheReservation.size(), 0, size, 0);
                            CAESVerify verifier;
                            result = verifier.verifyBlob(taskTest, space->getSpaceKeyBytes(),
                                                         file.path().absolutePathAndName(false, false));
                            if (!result) {
                                file.remove();
                                CWorkingCacheManager::instance()->decreaseTransferPackageSize(0, size, 0);
                            } else {
                                KL_LOG << "recreated missing blob" << globalID << u.getBlobMD5().toHex()
                                         << md5.toHex();
                                u.setBlobMD5(md5);
                                u.setSize(size);
                                result = queue->updateUploadResource(u);
                                if (!result)
                                    klPrintAssert("ok", __FILE__, __LINE__);
                                recreated = true;
                            }
                        }
                    }
                }
            }
            if (!result || hasUnconfirmedCacheReservation()) {
                // Handed back, so that it goes again once the cache has room
                // (it wakes the task) or the blob can be made.
                stopUpload(u.getID(), globalID);
                result = false;
                return;
            }
            if (type != CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA) {
                if (!file.exists()) {
                    KL_CRITICAL << "blob file missing" << transferTypeName(type) << globalID;
                    if (!queue->uploadComplete(spaceID, type, u.getID(), globalID))
                        stopUpload(u.getID(), globalID);
                    return;
                }
                queue->uploadInProgress(spaceID, u.getID(), runner.get());
            }

            // Publish options.
            QString password;
            QByteArray key;
            COptional<QString> metaPassword;
            COptional<QDateTime> metaExpiry;
            QDateTime expiry;
            if (type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB || type == CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA) {
                if (publish.hasPublishExpiryTime()) {
                    expiry = publish.getPublishExpiryTime();
                    metaExpiry.reset(expiry);
                }
                if (publish.hasPublishFlags() && publish.hasPublishPassword()) {
                    const QByteArray stored = publish.getPublishPassword();
                    QByteArray plain;
                    if (!stored.isEmpty() && !decryptForUser(stored, plain)) {
                        // Never published without the password asked for.
                        klPrintAssert("false", __FILE__, __LINE__);
                        KL_CRITICAL << "publish password unreadable, the version is not published" << globalID;
                        stopUpload(u.getID(), globalID);
                        result = false;
                        return;
                    }
                    const int end = plain.indexOf('\0');
                    password = QString::fromUtf8(end < 0 ? plain : plain.left(end));
                    metaPassword.reset(password);
                }
                if (type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB && publish.hasPublishFlags() &&
                    publish.hasPublishEncryptionKey() && !publish.getPublishEncryptionKey().isEmpty()) {
                    if (!decryptForUser(publish.getPublishEncryptionKey(), key)) {
                        klPrintAssert("false", __FILE__, __LINE__);
                        KL_CRITICAL << "publish key unreadable, the version is not published" << globalID;
                        stopUpload(u.getID(), globalID);
                        result = false;
                        return;
                    }
                }
            }

            stopwatch.start();
            const CProgressReference reference(CTransferTypes::Upload, spaceID, u.getID(), globalID);
            if (type == CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA) {
                result = runner->setPublicMeta(spaceID, space->getSpaceURL(), globalID, publish.getPublishName(),
                                               space->getSpaceServerFlags(), metaPassword, metaExpiry,
                                               space->getRestoreID());
            } else {
                sources->runningUploadsChanged(1);
                if (type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB)
                    result = runner->publishBlob(reference, file.path(), space->getSpaceURL(),
                                                 QString::fromLatin1(globalID), publish.getPublishName(),
                                                 u.getBlobMD5(), password, expiry, key, space->getSpaceServerFlags(),
                                                 spaceID, space->getRestoreID());
                else
                    result = runner->putBlob(reference, file.path(), space->getSpaceURL(), u.getBlobMD5(),
                                             space->getSpaceServerFlags(), spaceID, recreated);
                sources->runningUploadsChanged(-1);
            }
            failureDuration = 0;
            networkError = false;
            if (!result) {
                failureDuration = stopwatch.stop();
                networkError = runner->m_Result.isNetworkError();
            }
            if (runner->m_Result.isDepotLimitExceeded() && CSpaceManager::instance() &&
                !CSpaceManager::instance()->handleDepotLimitReached(space->getGlobalServerID(), COptional<bool>(),
                                                                     true))
                KL_CRITICAL << space->getGlobalServerID() << (space->useZODa3() ? "true" : "false");
            if (result)
                KL_TRACE << "Blob Uploaded:" << transferTypeName(type) << globalID << u.getBlobMD5().toHex();
            space->printDebugResult(runner->m_Result);
            const bool done = result || checkIsCancelUploadBlob(globalID, type);
            // Refused for its size: the same body is refused again, so the
            // blob waits at a low pace and the uploads behind it go on.
            // (The host protocols halve their blocks on a 413 themselves.)
            const bool tooLarge = !done && type != CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA && usedWebDAV() &&
                                  runner->m_Result.getStatus().m_StatusCode == 413;
            result = completeUpload(file, u.getID(), globalID, type, false, done, runner->m_Result.isWrongMd5(),
                                    false);
            if (tooLarge) {
                noteSizeRefusal(globalID, type, serverSettings, CStopwatch::now());
                failureDuration = 0;
                result = true;
                return;
            }
            if (done)
                forgetSizeRefusal(globalID);
            if (type != CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA && setLastResult())
                result = true;
        };

        // ---- Message step (2, 4)
        const auto messageStep = [&]() {
            if (!file.exists()) {
                KL_CRITICAL << "message file missing" << transferTypeName(type) << globalID;
                result = completeUpload(file, u.getID(), globalID, type, usedWebDAV(), result, false, false);
                return;
            }
            QList<CEvent> taskEvents;
            // The stamp at upload is what the other members' rules by age
            // judge: the server's time as known here, not a wrong clock's.
            const QByteArray encrypted =
                CMessageCrypter::encryptMessageFromFile(fullTest, space->getSpaceKeyBytes(), file.path(), taskEvents,
                                                        CServerClock::stampTime(space->getEncodedServerString()));
            if (encrypted.isEmpty()) {
                const bool sent = type == CTransferTypes::DB_TRANSFEROUT_MESSAGE && !taskEvents.isEmpty();
                result = completeUpload(file, u.getID(), globalID, type, usedWebDAV(), sent, false, false);
                return;
            }
            const CTransferTypes::Type logType = type == CTransferTypes::DB_TRANSFEROUT_MESSAGE
                                                     ? CTransferTypes::DB_TRANSFERIN_MESSAGE
                                                     : CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE;
            QSharedPointer<ATransferProtocol::CLogPos> newPos;
            stopwatch.start();
            sources->runningUploadsChanged(1);
            const bool uploaded = runner->putLog(globalID, encrypted, space->getSpaceURL(),
                                                 space->getLogPosition(logType), space->getSpaceServerFlags(), spaceID,
                                                 logType, newPos);
            sources->runningUploadsChanged(-1);
            failureDuration = uploaded ? 0 : stopwatch.stop();
            networkError = runner->m_Result.isNetworkError();
            if (uploaded)
                KL_TRACE << "Message Uploaded:" << spaceID << globalID;
            result = completeUpload(file, u.getID(), globalID, type, usedWebDAV(), uploaded,
                                    runner->m_Result.isWrongMd5(), uploaded);
            space->printDebugResult(runner->m_Result);
            const bool restoreApplied = setLastResult();
            if (result) {
                if (!processTaskSynchronization(taskEvents, newPos))
                    klPrintAssert("_ok", __FILE__, __LINE__);
                if (type == CTransferTypes::DB_TRANSFEROUT_MESSAGE)
                    space->scheduleLogPollerAsap();
                else
                    space->scheduleSnapshotAsap();
            }
            if (restoreApplied)
                result = true;
        };

        // ---- Delete step (7, 8, 9)
        const auto deleteStep = [&]() {
            CSetPublishDataEvent& publish = event.m_SetPublishDataEvent;
            if (type == CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB) {
                if (publish.getVersionGlobalID() != globalID)
                    klPrintAssert("event.setPublishData.getVersionGlobalID() == u.getGlobalID()", __FILE__, __LINE__);
                if (!publish.isUnPublished())
                    klPrintAssert("event.setPublishData.isUnPublished()", __FILE__, __LINE__);
                if (publish.getPublishName().isEmpty())
                    klPrintAssert("!event.setPublishData.getPublishName().isEmpty()", __FILE__, __LINE__);
            }
            stopwatch.start();
            if (type == CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB)
                result = runner->unpublishBlob(space->getSpaceURL(), QString::fromLatin1(globalID),
                                               publish.getPublishName(), space->getSpaceServerFlags(), spaceID);
            else
                result = runner->deleteBlob(space->getSpaceURL(), QString::fromLatin1(globalID),
                                            space->getSpaceServerFlags(), spaceID);
            failureDuration = result ? 0 : stopwatch.stop();
            if (result)
                KL_TRACE << "Blob Deleted:" << transferTypeName(type) << globalID;
            space->printDebugResult(runner->m_Result);
            result = completeUpload(file, u.getID(), globalID, type, false, result, false, false);
        };

        switch (type) {
        case CTransferTypes::DB_TRANSFEROUT_BLOB:
        case CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB:
        case CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB:
        case CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA:
            blobStep();
            break;
        case CTransferTypes::DB_TRANSFEROUT_MESSAGE:
        case CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE:
            messageStep();
            break;
        default:
            deleteStep();
            break;
        }
    }

    if (!isRunnable(false, true))
        return;
    // Asked before the held-back uploads go back: they alone do not call
    // for another run before their next try.
    const bool onlyHeldBack = !queue->hasNextUpload(spaceID, false);
    releaseHeldBack();
    if (onlyHeldBack) {
        setHavingProblems(false);
        // Nothing left to send (what is queued is paused or held back): an
        // upload that did not reach the server no longer speaks for the
        // Space, which goes online once its log and statistics answer, and
        // downloads again. A paused upload holds only itself.
        space->unsetSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT, true);
        qint64 wait = 300000;
        for (const CSizeRefusal& refusal : qAsConst(m_SizeRefusals))
            wait = qMin(wait, refusal.m_NextTry - CStopwatch::now());
        schedule(static_cast<quint64>(qMax<qint64>(wait, 1000)));
        return;
    }
    const bool more = queue->hasNextUpload(spaceID, true);
    if (hasUnconfirmedCacheReservation())
        return; // the working cache schedules the task when it has room
    setHavingProblems(!result);
    schedule(nextRunDelay(result, more, networkError, failureDuration));
}
