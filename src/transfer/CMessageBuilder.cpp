#include "transfer/CMessageBuilder.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "db/CUploadResource.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "sync/CGuiEventManager.h"
#include "sync/CResourceReservation.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CMessageBuilderSources.h"
#include "transfer/CMessageCrypter.h"
#include "transfer/CTransferOutTask.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

QString currentRegUserName()
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    return account ? account->getRegUserName() : QString();
}

} // namespace

CMessageBuilder::CMessageBuilder(CSpace* space, CTask* task, CTransferTypes::Type type)
    : QObject(nullptr)
    , m_Space(space)
    , m_Task(task)
    , m_Type(type)
{
}

bool CMessageBuilder::isRunnable()
{
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (m_Space)
        return m_Space->isMessageBuilderRunnable();
    KL_ASSERT(m_Space);
    return false;
}

bool CMessageBuilder::isTransferOutRunnableAndOk()
{
    if (!m_Space) {
        KL_ASSERT(m_Space);
        return false;
    }
    // Also while the server does not answer: the uploads then wait in the
    // queue, where the transfer list shows them, not as events unseen.
    return m_Space->mayQueueTransferOut();
}

void CMessageBuilder::scheduleTask(quint64 ms) const
{
    if (m_Task)
        m_Task->schedule(ms);
}

bool CMessageBuilder::shouldPrepareTransfer() const
{
    if (!m_Space) {
        KL_ASSERT(m_Space);
        return false;
    }
    KL_ASSERT(m_Task);
    if (!const_cast<CMessageBuilder*>(this)->isTransferOutRunnableAndOk()) {
        scheduleTask(s_TransferOutDelayMs);
        return false;
    }
    if (m_Type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE)
        return true;
    const CSpace::Phase phase = m_Space->getPhase();
    if (phase != CSpace::P_ACTIVE && phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS)
        return true;

    // Nothing more belongs with what is queued then: no wait for a burst of
    // the person's changes to end.
    const bool dueNow = m_Space->takeQueuedEventsDueNow();
    CDBQuery first = CDBAPI().getFirstEventOutAndMaxMessageSize(m_Space->getSpaceID(), m_Type);
    if (!first.next()) {
        scheduleTask(s_IdleDelayMs);
        return false;
    }
    bool ok = false;
    const qint64 total = first.valueAsLongLong(QStringLiteral("Size"), &ok, true);
    if (!ok || total <= 0) {
        scheduleTask(s_IdleDelayMs);
        return false;
    }
    if (total > s_MaxMessageBytes || dueNow)
        return true;
    CEvent event;
    if (!event.loadEvent(first.valueAsByteArray(QStringLiteral("Event"), &ok, true))) {
        scheduleTask(s_UnreadableEventDelayMs);
        return false;
    }
    if (isStillBeingApplied(event)) {
        scheduleTask(s_YoungEventDelayMs);
        return false;
    }
    // Events are stamped by the server's clock as known here: their age is
    // measured on the same clock. One stamped far after it (the difference
    // learnt or lost since) waits no longer: the stamp at upload is new.
    const qint64 age =
        event.getEventTimeStamp().msecsTo(CServerClock::stampTime(m_Space->getEncodedServerString()));
    if (age > s_MinEventAgeMs || age < -CServerClock::kMarginMs)
        return true;
    scheduleTask(s_YoungEventDelayMs);
    return false;
}

bool CMessageBuilder::process(bool& more)
{
    more = true;
    if (!m_Space) {
        KL_ASSERT(m_Space);
        return false;
    }
    const quint32 spaceID = m_Space->getSpaceID();
    const bool snapshotLog = m_Type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE;
    const std::shared_ptr<AMessageBuilderSources> sources = CMessageBuilderSourcesService::current();

    CUploadResource messageUpload(0, CGlobalIDGenerator::instance()->createGlobalID(), spaceID,
                                  QVector<unsigned int>(), 0,
                                  snapshotLog ? CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE
                                              : CTransferTypes::DB_TRANSFEROUT_MESSAGE,
                                  CDBTransferOutFlag::None, QByteArray(), QByteArray());

    CDBQuery rows = CDBAPI().getAllEventOutAsc(spaceID, m_Type, 0);
    if (!rows.next()) {
        more = false;
        return true;
    }

    QByteArray message;
    QList<CUploadResource> uploads;
    QSet<QByteArray> handled;
    unsigned int lastEventID = 0;
    bool keepActionsWhole = true;
    QByteArray askedGroup;
    // The working cache keeps one reservation per task: each blob's ends as
    // soon as it has become transfer size (which stays with the upload),
    // before the next one is made. The resource claims are held until the
    // uploads are queued.
    std::vector<std::unique_ptr<CWorkingCacheReservation>> cacheReservations;
    std::vector<std::unique_ptr<CResourceReservation>> resourceReservations;

    const auto reserve = [&](CTransferTypes::Type type, qint64 size, const QByteArray& name) {
        cacheReservations.push_back(std::make_unique<CWorkingCacheReservation>());
        if (!cacheReservations.back()->reserve(m_Task, CUploadResourceData::getReservationSize(type, size),
                                               CWorkingCacheReservation::RT_Transfer))
            return false;
        resourceReservations.push_back(std::make_unique<CResourceReservation>(name));
        return resourceReservations.back()->isConfirmed();
    };

    do {
        if (!isRunnable())
            break;
        if (!isTransferOutRunnableAndOk() || message.size() > s_MaxMessageBytes)
            break;
        bool ok = false;
        const unsigned int rowID = rows.valueAsUInt(QStringLiteral("ID"), &ok, true);
        CEvent event;
        if (!event.loadEvent(rows.valueAsByteArray(QStringLiteral("Event"), &ok, true))) {
            KL_CRITICAL << "Builder ignoring event that cannot be unpacked!" << rowID;
            continue;
        }
        event.m_Header.setEventID(rowID);
        // One action of the person goes out whole: the part of it already
        // applied waits for the rest. Sent apart, another member's message
        // could land between the two parts, and every member would end
        // with a mix of both changes, neither as its person made it. A
        // queue that is to go now (over a message's size, or due) and
        // starts with such a part goes out as it is. The events of an
        // action lie together, so it is asked once per action.
        const QByteArray group = event.m_Header.getEventGroupGlobalID();
        if (keepActionsWhole && group != askedGroup) {
            askedGroup = group;
            if (isStillBeingApplied(event)) {
                if (!message.isEmpty())
                    break;
                keepActionsWhole = false;
            }
        }
        const int type = event.getEventType();

        if (type == CEventType::ET_SetPublishData) {
            if (m_Type != CTransferTypes::DB_TRANSFERIN_MESSAGE) {
                KL_ASSERT(m_Type == CTransferTypes::DB_TRANSFERIN_MESSAGE);
                return false;
            }
            CSetPublishDataEvent& publish = event.m_SetPublishDataEvent;
            const bool published = publish.isPublished();
            if (published || publish.hasPublishExpiryTime() || publish.hasPublishFlags()) {
                const CDBVersion version = CDBVersion::getEntryByGlobalID(publish.getVersionGlobalID(), &ok);
                const CDBFile file = ok && version.isValid() ? CDBFile::getEntryByID(version.getFileID(), &ok)
                                                             : CDBFile();
                if (!version.isValid() || !file.isValid()) {
                    KL_ASSERT(version.isValid() && file.isValid());
                    return false;
                }
                CUploadResource upload(0, version.getGlobalID(), spaceID,
                                       published ? QVector<unsigned int>{version.getID()} : QVector<unsigned int>(),
                                       published ? version.getSize() : 0,
                                       published ? CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB
                                                 : CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA,
                                       CDBTransferOutFlag::None,
                                       published ? version.getFingerprint() : QByteArray(), event.storeForDB());
                if (published) {
                    const qint64 reservation =
                        CUploadResourceData::getReservationSize(upload.getType(), upload.getSize());
                    if (!reserve(upload.getType(), upload.getSize(), upload.getGlobalID()))
                        return false;
                    if (!sources->getBlob(version, file,
                                          m_Space->getTransferOutPath(QString::fromLatin1(upload.getGlobalID())),
                                          true))
                        return false;
                    cacheReservations.back()->moveReservationToTransfer(reservation, 0, upload.getSize(), 0);
                    cacheReservations.pop_back();
                }
                uploads.append(upload);
                handled.insert(upload.getGlobalID());
            }
        } else if (type == CEventType::ET_NewFileVersion || type == CEventType::ET_CreateFileVersion
                   || type == CEventType::ET_CreateSnapshot) {
            const bool snapshot = type == CEventType::ET_CreateSnapshot;
            if (snapshot != snapshotLog) {
                if (snapshot)
                    KL_ASSERT(m_Type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE);
                else
                    KL_ASSERT(m_Type == CTransferTypes::DB_TRANSFERIN_MESSAGE);
                return false;
            }
            const QByteArray name = snapshot ? event.m_CreateSnapshotEvent.getResourceGlobalID()
                                             : event.m_CreateFileVersionEvent.getResourceGlobalID();
            const qint64 size = snapshot ? event.m_CreateSnapshotEvent.getSize()
                                         : event.m_CreateFileVersionEvent.getSize();
            CUploadResource upload(0, name, spaceID, QVector<unsigned int>(), size,
                                   snapshot ? CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB
                                            : CTransferTypes::DB_TRANSFEROUT_BLOB,
                                   CDBTransferOutFlag::None, QByteArray(),
                                   snapshot ? event.storeForDB() : QByteArray());
            if (handled.contains(name)) {
                // one upload serves every event naming the blob
            } else if (sources->isBlobUploadScheduled(spaceID, name)) {
                handled.insert(name);
            } else {
                const qint64 reservation =
                    CUploadResourceData::getReservationSize(upload.getType(), upload.getSize());
                if (!reserve(upload.getType(), upload.getSize(), name))
                    return false;
                QByteArray md5;
                qint64 preparedSize = 0;
                bool uploadNeeded = true;
                if (!sources->prepareForUpload([this] { return isRunnable(); }, spaceID, name, md5, preparedSize,
                                               uploadNeeded)) {
                    KL_CRITICAL << "failed to prepareForUpload" << name;
                    return false;
                }
                upload.setSize(preparedSize);
                upload.setBlobMD5(md5);
                cacheReservations.back()->moveReservationToTransfer(reservation, 0, preparedSize, 0);
                cacheReservations.pop_back();
                if (!uploadNeeded) {
                    KL_LOG << "blob already on server" << name;
                    handled.insert(name);
                } else {
                    if (!snapshot)
                        upload.setVersionIDs(sources->getVersionsInPackage(name, true));
                    uploads.append(upload);
                    handled.insert(name);
                }
            }
        }

        if (type == CEventType::ET_SetPublishData) {
            CSetPublishDataEvent& publish = event.m_SetPublishDataEvent;
            const bool hasKey = publish.hasPublishEncryptionKey() && !publish.getPublishEncryptionKey().isEmpty();
            const bool hasPath = publish.hasPublishShortUrlPath() && !publish.getPublishShortUrlPath().isEmpty();
            if (hasKey || hasPath) {
                // Kept encrypted for the user here; the message carries them
                // plain inside its own encryption.
                CUserDataCrypter crypter(currentRegUserName());
                QByteArray plain;
                if (publish.hasPublishEncryptionKey()) {
                    const bool decrypted =
                        crypter.decrypt(&CTask::isApplicationRunning, publish.getPublishEncryptionKey(), plain);
                    if (!decrypted) {
                        KL_ASSERT_MSG(decrypted, "ok");
                        return false;
                    }
                    publish.setPublishEncryptionKey(plain);
                }
                if (publish.hasPublishShortUrlPath()) {
                    const bool decrypted =
                        crypter.decrypt(&CTask::isApplicationRunning, publish.getPublishShortUrlPath(), plain);
                    if (!decrypted) {
                        KL_ASSERT_MSG(decrypted, "ok");
                        return false;
                    }
                    publish.setPublishShortUrlPath(plain);
                }
            }
        }

        const QByteArray bytes =
            type == CEventType::ET_TaskSynchronization ? event.storeForDB() : event.storeForWeb();
        if (bytes.isEmpty()) {
            KL_CRITICAL << "Builder ignoring event that cannot be stored for web" << event.toString();
            continue;
        }
        message.append(bytes);
        lastEventID = rowID;
    } while (rows.next());

    if (message.isEmpty())
        return true;

    messageUpload.setSize(message.size());
    CWorkingCacheReservation messageReservation;
    const qint64 messageReservationSize = CUploadResourceData::getReservationSize(messageUpload.getType(), message.size());
    if (!messageReservation.reserve(m_Task, messageReservationSize, CWorkingCacheReservation::RT_Transfer))
        return false;
    CResourceReservation messageResource(messageUpload.getGlobalID());
    if (!messageResource.isConfirmed()) {
        KL_ASSERT(messageResource.isConfirmed());
        return false;
    }
    const CPath path = m_Space->getTransferOutPath(QString::fromLatin1(messageUpload.getGlobalID()));
    {
        CFile file;
        if (!CMessageCrypter(file).writeUnencryptedMessageFile(message, path)) {
            CFile::remove(path);
            return false;
        }
    }
    KL_ASSERT(CFile(path).size() == message.size());
    messageReservation.moveReservationToTransfer(messageReservation.size(), 0, 0, message.size());
    messageResource.release();

    std::stable_sort(uploads.begin(), uploads.end(),
                     [](const CUploadResource& a, const CUploadResource& b) { return a.getSize() < b.getSize(); });
    uploads.append(messageUpload);

    if (!commitTransfers(lastEventID, uploads)) {
        CFile::remove(path);
        return false;
    }
    // The blobs are the transfer-out task's now: a claim still held here
    // would make it leave them for its next run, two minutes later.
    resourceReservations.clear();
    if (!m_Space->isTransferOutHavingProblems())
        m_Space->scheduleTransferOutAsap();
    return true;
}

bool CMessageBuilder::isStillBeingApplied(const CEvent& event) const
{
    const QByteArray group = event.m_Header.getEventGroupGlobalID();
    if (group.isEmpty() || !m_Space)
        return false;
    // Bounded, so that an action whose last event never completes cannot
    // hold back every later change. The stamp is the server's clock as known
    // here, and so is the age; one stamped far after it counts as old.
    const qint64 age =
        event.getEventTimeStamp().msecsTo(CServerClock::stampTime(m_Space->getEncodedServerString()));
    if (age > s_MaxActionWaitMs || age < -CServerClock::kMarginMs)
        return false;
    const CGuiEventManager* gui = m_Space->getGuiEventManager();
    return gui && gui->isApplying(group);
}

bool CMessageBuilder::commitTransfers(unsigned int lastEventID, QList<CUploadResource>& uploads)
{
    if (!m_Space || uploads.isEmpty()) {
        KL_ASSERT(m_Space && !uploads.isEmpty());
        return false;
    }
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    // The events go first: the upload queue takes the entries into memory at
    // once, and a step failing after that would leave entries there whose
    // rows the rollback takes away.
    if (!CDBAPI().deleteEventOut(m_Space->getSpaceID(), m_Type, lastEventID))
        return false;
    if (!CMessageBuilderSourcesService::current()->uploadMessageAndBlobs(m_Space->getSpaceID(), uploads))
        return false;
    return transaction.commit();
}
