#include "sync/CArchiverTask.h"

#include "core/CScanJob.h"
#include "core/CSpace.h"
#include "core/CTaskCoordinator.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "events/CEvent.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CArchiver.h"
#include "sync/CFileRecord.h"
#include "sync/CGuiEventManager.h"

#include <QCoreApplication>

namespace {

constexpr qint64 kSliceExpiry = 10000;
constexpr quint64 kRetry = 30000;
constexpr quint64 kIdle = 120000;
constexpr qint64 kDelayedCheckInterval = 30000;
constexpr qint64 kSoftLockCheckInterval = 120000;
constexpr qint64 kMinute = 60000;

qint64 now()
{
    return static_cast<qint64>(CDBAPI::now());
}

// One stored file-system event as the run reads it.
struct CEventRow
{
    unsigned int id = 0;
    QByteArray md5;
    QByteArray bytes;
};

} // namespace

CArchiverTask::CArchiverTask(quint32 spaceID)
    : CSpaceTask(CTask::T_Archiver, spaceID, QStringLiteral("CArchiverTask"),
                 QCoreApplication::translate("CArchiverTask", "Archiving"), kSliceExpiry)
{
}

CArchiverTask::~CArchiverTask() = default;

std::unique_ptr<CArchiver> CArchiverTask::makeArchiver()
{
    CSpace* space = m_TaskSpace.data();
    return std::unique_ptr<CArchiver>(new CArchiver(space, this, space ? &space->namedEntries() : nullptr));
}

bool CArchiverTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    return CSpaceTask::isRunnable(checkExpiry, inPerform) && m_TaskSpace->isArchiverRunnable();
}

bool CArchiverTask::initialize()
{
    m_Initialized.fetch_add(1);
    const quint32 spaceID = getSpaceID();
    if (spaceID == 0) {
        klPrintAssert("(m_SpaceID != 0)", __FILE__, __LINE__);
        return false;
    }
    CArchiver archiver(nullptr, this);
    return archiver.cleanupFSEvents(spaceID);
}

bool CArchiverTask::checkEvent(const CEvent& ev) const
{
    const int type = ev.getEventType();
    if (!CEventType::isLocalEventType(type)) {
        klPrintAssert("ev.isLocalEventType(ev.getEventType())", __FILE__, __LINE__);
        return false;
    }
    switch (type) {
    case CEventType::ET_FS_FileCreated:
    case CEventType::ET_FS_FileModified:
    case CEventType::ET_FS_FileMoved:
    case CEventType::ET_FS_FileDeleted:
        return true;
    default:
        break;
    }
    KL_CRITICAL << "unexpected event type" << CEventType::eventTypeToString(type);
    klPrintAssert("false", __FILE__, __LINE__);
    return false;
}

bool CArchiverTask::deleteEventFS(const QList<CEvent>& events)
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    if (events.isEmpty())
        return true;
    const bool withHashes = m_TaskSpace->hasAnyRescanError();
    QList<unsigned int> ids;
    QList<QByteArray> hashes;
    ids.reserve(events.size());
    for (const CEvent& event : events) {
        ids.append(event.m_Header.getEventID());
        if (withHashes)
            hashes.append(CEvent(event).hashEvent());
    }
    const bool deleted = CDBAPI().deleteEventFs(ids);
    if (deleted) {
        // A rescan error is recorded under the hash of the event that raised
        // it: handling the event again ends it.
        for (const QByteArray& hash : hashes)
            m_TaskSpace->unsetRescanError(this, hash);
    }
    return deleted;
}

bool CArchiverTask::isForced(const CEvent& event, bool spaceForced, qint64 delayMs, qint64 now)
{
    if (delayMs == 0 || spaceForced)
        return true;
    if (delayMs < 0)
        return false;
    const QDateTime modified = event.getEventType() == CEventType::ET_FS_FileCreated
                                   ? event.m_FSFileCreatedEvent.getModifiedTime()
                                   : event.m_FSFileModifiedEvent.getModifiedTime();
    if (!modified.isValid())
        return false;
    return now >= modified.toMSecsSinceEpoch() + delayMs;
}

void CArchiverTask::applyForce(CEvent& event, bool spaceForced, qint64 delayMs, qint64 now)
{
    // Only a created or modified file waits for being closed; moves and
    // deletions are never marked.
    switch (event.getEventType()) {
    case CEventType::ET_FS_FileCreated:
        if (isForced(event, spaceForced, delayMs, now))
            event.m_FSFileCreatedEvent.setForce(true);
        break;
    case CEventType::ET_FS_FileModified:
        if (isForced(event, spaceForced, delayMs, now))
            event.m_FSFileModifiedEvent.setForce(true);
        break;
    default:
        break;
    }
}

bool CArchiverTask::failedTooOften(unsigned int rowID, const QByteArray& md5)
{
    if (rowID == m_FailedRowID && md5 == m_FailedRowMD5) {
        ++m_FailedRuns;
    } else {
        m_FailedRowID = rowID;
        m_FailedRowMD5 = md5;
        m_FailedRuns = 1;
    }
    return m_FailedRuns >= kMaxFailedRuns;
}

void CArchiverTask::forgetFailures()
{
    m_FailedRowID = 0;
    m_FailedRowMD5.clear();
    m_FailedRuns = 0;
}

void CArchiverTask::performTask()
{
    std::unique_ptr<CTaskCoordinatorGuard> guard;
    CSpace* space = enterSyncCoordinator(guard);
    if (!space)
        return;
    const quint32 spaceID = getSpaceID();

    // At most 1000 events, read whole before any changes.
    QList<CEventRow> rows;
    {
        CDBQuery query = CDBAPI().getAllEventFsAsc(spaceID, CDBGlobal::LIMIT_1000);
        if (!query.isActive()) {
            // The program is stopping: its database may already be gone.
            if (!CTask::isApplicationRunning())
                return;
            // Nothing can be said about the pending changes: try again later.
            klPrintAssert("query.isActive()", __FILE__, __LINE__);
            schedule(kRetry);
            return;
        }
        rows.reserve(query.getRows());
        while (query.next()) {
            CEventRow row;
            row.id = query.valueAsUInt(QStringLiteral("ID"));
            row.md5 = query.valueAsByteArray(QStringLiteral("EventMD5"));
            row.bytes = query.valueAsByteArray(QStringLiteral("Event"));
            rows.append(row);
        }
    }

    // Whether there is anything to do at all.
    const bool ownLocks = !space->getFileLockList(true).isEmpty();
    const bool spaceForced = space->forceLocalChanges();
    qint64 delayMinutes = 0;
    if (!spaceForced) {
        CSettings* settings = CSettings::instance();
        delayMinutes = settings ? settings->getSettingAsInt(CSetting::OpenFileVersioningDelay) : 15;
    }
    if (m_HasDelayedVersions || space->getDelayedVersionsCount() != 0) {
        m_HasDelayedVersions = true;
    } else {
        m_HasDelayedVersions = false;
        if (!ownLocks && rows.isEmpty()) {
            if (spaceForced)
                space->setForceLocalChanges(false, false);
            space->unsetRescanError(this);
            m_RescanError.store(false);
            forgetFailures();
            schedule(kIdle);
            return;
        }
    }

    CGuiEventManager* gui = space->getGuiEventManager();
    if (!gui) {
        klPrintAssert("guiEventManager", __FILE__, __LINE__);
        return;
    }
    std::unique_ptr<CArchiver> archiver = makeArchiver();
    QList<CEvent> handled;
    const qint64 delayMs = delayMinutes * kMinute;

    // The events in the order they were found.
    bool success = true;
    for (const CEventRow& row : rows) {
        // A waiting snapshot or user action gets the whole batch done first.
        const bool checkExpiry = !space->isSnapshotRequested() && !gui->hasNext(CGuiEventManager::PS_Queued);
        if (!isRunnable(checkExpiry, true))
            break;

        CEvent event(CEventType::ET_EndOfStream);
        if (!event.loadEvent(row.bytes) || !checkEvent(event)) {
            event.m_Header.setEventID(row.id);
            handled.append(event);
            continue;
        }
        event.m_Header.setEventID(row.id);
        event.m_Header.setEventOrigin(CEventType::EO_Internal);
        applyForce(event, space->forceLocalChanges(), delayMs, now());

        archiver->process(event);
        const CFSDBOperations::Status status = archiver->m_Status;
        if (status == CFSDBOperations::Success || status == CFSDBOperations::Skip) {
            handled.append(event);
            continue;
        }
        if (status == CFSDBOperations::Delay) {
            m_HasDelayedVersions = true;
            if (m_LastDelayedCheck == 0)
                m_LastDelayedCheck = now();
            handled.append(event);
            continue;
        }
        success = false;
        bool dropAll = status == CFSDBOperations::Rescan;
        if (status == CFSDBOperations::Error && failedTooOften(row.id, row.md5)) {
            // The same change has failed run after run and holds back every
            // later one: let a scan describe what is really there.
            KL_CRITICAL << "dropping the local changes of the Space after" << m_FailedRuns
                        << "failed runs on:" << event.toString();
            dropAll = true;
            space->triggerScan(CScanJob(CScanJob::ST_Error, 0, false));
        }
        if (dropAll) {
            archiver->cleanupFSEvents(spaceID);
            handled.clear();
            forgetFailures();
        }
        break;
    }

    for (const CEvent& event : handled) {
        // The row that kept failing went through at last.
        if (m_FailedRowID != 0 && event.m_Header.getEventID() == m_FailedRowID)
            forgetFailures();
    }
    if (!deleteEventFS(handled)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        success = false;
    }
    m_Archived.add(spaceID, handled.size(), qint64(CDBAPI::now()));
    handled.clear();

    // Files whose new version had to be delayed.
    quint32 remaining = 0;
    if (m_HasDelayedVersions) {
        QList<CDBFile> files;
        bool listed = false;
        {
            CDBQuery query = CDBAPI().getFilesWithDelayedVersion(spaceID);
            listed = query.isActive();
            while (listed && query.next()) {
                CDBFile file;
                if (file.fromQuery(query))
                    files.append(file);
            }
        }
        if (!listed) {
            klPrintAssert("query.isActive()", __FILE__, __LINE__);
            success = false;
            remaining = space->getDelayedVersionsCount();
        } else {
            remaining = static_cast<quint32>(files.size());
            const qint64 time = now();
            if (success && (space->forceLocalChanges() || time - m_LastDelayedCheck >= kDelayedCheckInterval)) {
                const CPath root = space->getSpaceRoot();
                const CFSVolumeInfo volume = space->getVolumeInfo();
                for (const CDBFile& file : files) {
                    CPath fullPath;
                    if (!archiver->localPathOf(file, fullPath)
                        || !CFileInfo(fullPath, false).exists(Qt::CaseSensitive)) {
                        --remaining;
                        continue;
                    }
                    const CFileRecord record(CFileInfo(fullPath, false), root, &volume);
                    CEvent event = CFileRecord::generateFSFileModified(spaceID, qMakePair(record, record), false);
                    applyForce(event, space->forceLocalChanges(), delayMs, now());
                    archiver->process(event);
                    const CFSDBOperations::Status status = archiver->m_Status;
                    if (status == CFSDBOperations::Success || status == CFSDBOperations::Skip)
                        --remaining;
                    else if (status != CFSDBOperations::Delay) {
                        success = false;
                        break;
                    }
                }
                m_LastDelayedCheck = now();
            }
        }
        m_HasDelayedVersions = remaining != 0;
    }

    space->setDelayedVersionsCount(remaining);
    if (spaceForced && !m_HasDelayedVersions)
        space->setForceLocalChanges(false, false);

    // What the handled events need next.
    if (archiver->m_ScheduleMessageBuilder)
        space->scheduleMessageBuilderAsap();
    if (archiver->m_ScheduleReadConfirmation)
        space->scheduleReadConfirmationTask(30000);

    // This device's automatic soft locks.
    if (success) {
        const qint64 time = now();
        if (m_HasDelayedVersions || (ownLocks && time - m_LastSoftLockCheck >= kSoftLockCheckInterval)) {
            success = archiver->processAutoSoftLockCheck();
            m_LastSoftLockCheck = now();
        }
    }

    // Again at once for a full batch done, else in 30 s.
    m_RescanError.store(space->hasRescanError(this));
    if (isRunnable(false, true) || (hasExpired() && !hasUnconfirmedCacheReservation()))
        schedule(!rows.isEmpty() && success ? 0 : kRetry);
}
