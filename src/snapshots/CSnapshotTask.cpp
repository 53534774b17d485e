#include "snapshots/CSnapshotTask.h"

#include "IniFile/CVersionNumber.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CTaskManager.h"
#include "cryptography/CEncryptedFile.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "db/CUploadResource.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshot.h"
#include "snapshots/CSnapshotData.h"
#include "sync/CArchiveManager.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CLogPoller.h"
#include "transfer/CMessageBuilder.h"
#include "transfer/CTransferManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

namespace {
const QSet<CSnapshot::Phase> kCurrentPhases = {CSnapshot::New, CSnapshot::Uploading, CSnapshot::Uploaded,
                                               CSnapshot::Synced, CSnapshot::Uploaded_And_Synced};

qint64 snapshotNowMs()
{
    return static_cast<qint64>(CDBAPI::now());
}

// A position text of another member that parses to nothing, or to the
// parts a parser gives for missing numbers, is not a position.
bool isUsablePosition(const QSharedPointer<ATransferProtocol::CLogPos>& position)
{
    return !position.isNull() && position->getContinuousLogPosition() >= 0;
}

bool isEmptySnapshot(const CDBSnapshot& snapshot)
{
    return snapshot == CDBSnapshot::emptyRecord();
}

bool isSnapshotPhase(CSpace::Phase phase)
{
    return phase == CSpace::P_JOINING_FROM_SNAPSHOT || phase == CSpace::P_RECOVERING_FROM_SNAPSHOT;
}
} // namespace

CSnapshotTask::CSnapshotTask(quint32 spaceID)
    : CSpaceTask(CTask::T_Snapshot, spaceID, QStringLiteral("CSnapshotTask"),
                 QCoreApplication::translate("CSnapshotTask", "Snapshot"), -1)
{
}

void CSnapshotTask::schedule(quint64 ms)
{
    m_LastScheduleMs = static_cast<qint64>(ms);
    CSpaceTask::schedule(ms);
}

bool CSnapshotTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (!CSpaceTask::isRunnable(checkExpiry, inPerform))
        return false;
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    return m_TaskSpace->isSnapshotRunnable();
}

qint64 CSnapshotTask::estimateSize(qint64 previousSize, qint64 databaseFileSize)
{
    // A previous size of 0 or less tells nothing: it is sized as a first one.
    qint64 estimate = previousSize > 0 ? static_cast<qint64>(static_cast<double>(previousSize) * 1.1)
                                       : databaseFileSize / 2;
    // The previous size is a member's claim; the rows of this database never
    // take more than twice its file.
    if (databaseFileSize > 0 && estimate > 2 * databaseFileSize)
        estimate = 2 * databaseFileSize;
    return estimate;
}

CDBSnapshot CSnapshotTask::mostRecent(const QSet<CSnapshot::Phase>& phases, unsigned int maxDatabaseVersion)
{
    const CDBSnapshot snapshot = CDBSnapshot::getMostRecentSnapshot(m_TaskSpace.data(), phases, maxDatabaseVersion);
    if (!isEmptySnapshot(snapshot) && !snapshot.getSpaceLogPosition().isEmpty())
        m_TaskSpace->setMostRecentSnapshotSpaceLogPosition(snapshot.getSpaceLogPosition());
    return snapshot;
}

void CSnapshotTask::resetRequestOrProgress(bool toggleTasks)
{
    Q_UNUSED(toggleTasks)
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    m_TaskSpace->setSnapshotRequested(false);
    if (m_TaskSpace->isSnapshotInProgress())
        m_TaskSpace->setSnapshotInProgress(false);
}

// ---- Run ---------------------------------------------------------------------------

void CSnapshotTask::performTask()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!isRunnable(false, true)) {
        resetRequestOrProgress(true);
        return;
    }
    if (m_TaskSpace->isScannerRunnable() && !m_TaskSpace->isInitialScanned()) {
        resetRequestOrProgress(true);
        schedule(60000);
        return;
    }
    const CSpace::Phase phase = m_TaskSpace->getPhase();
    if (isSnapshotPhase(phase)) {
        if (!readAndProcessSnapshotLog() && m_TaskSpace->isOffline()) {
            schedule(60000);
            return;
        }
        if (handleSnapshotPhase())
            schedule(300000);
        return;
    }
    if (phase == CSpace::P_CLEANUP_BLOBS &&
        !m_TaskSpace->hasReachedMaxLogPos(CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, false)) {
        const bool read = readAndProcessSnapshotLog();
        schedule(read || !m_TaskSpace->isOffline() ? 300000 : 60000);
        return;
    }
    if (phase != CSpace::P_ACTIVE && phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS &&
        phase != CSpace::P_CLEANUP_BLOBS) {
        schedule(300000);
        resetRequestOrProgress(false);
        return;
    }
    activeRun();
}

void CSnapshotTask::activeRun()
{
    CDBSnapshot current = mostRecent(kCurrentPhases);
    // A Space held for its snapshot is neither kept waiting for the snapshot
    // log's interval nor polled again: the run that found it quiet has just
    // read the log, and every task that changes the Space stands still.
    const bool held = m_TaskSpace->isSnapshotInProgress();
    bool readLog = current.getPhase() == CSnapshot::Uploaded && !isEmptySnapshot(current);
    if (!readLog)
        readLog = !CDBSnapshot::getEntriesBySpaceIDAndPhases(getSpaceID(), {CSnapshot::Deleting}).isEmpty();
    // After a failed try the Space is neither held nor its log read for a
    // new one until the wait is over; a clock set back ends the wait.
    const qint64 now = snapshotNowMs();
    if (m_CreateFailedAt != 0 && (now >= m_CreateFailedAt + m_CreateWaitMs || now < m_CreateFailedAt))
        m_CreateFailedAt = 0;
    const bool waitingAfterFailure = m_CreateFailedAt != 0;
    if (!held && !waitingAfterFailure && hasToCreateSnapshot(current)) {
        if (now - m_LastSnapshotLogRead <= 19999) {
            schedule(20000);
            return;
        }
        readLog = true;
    }
    if (readLog && !held) {
        readAndProcessSnapshotLog();
        current = mostRecent(kCurrentPhases);
    }
    if (!checkDeleteOldSnapshots(current))
        return;
    if (hasToCreateSnapshot(current)) {
        if (waitingAfterFailure) {
            resetRequestOrProgress(false);
            schedule(static_cast<quint64>(m_CreateFailedAt + m_CreateWaitMs - now));
            return;
        }
        m_TaskSpace->setSnapshotRequested(true);
        if (!holdSpaceForSnapshot())
            return;
        m_LastScheduleMs = -1;
        if (!createSnapshot(current)) {
            resetRequestOrProgress(true);
            // A task being stopped did not fail: it tries again when it runs.
            if (isRunnable(false, true)) {
                m_CreateFailedAt = snapshotNowMs();
                m_CreateWaitMs = m_LastScheduleMs > 0 ? m_LastScheduleMs : kFailedCreateWaitMs;
                schedule(static_cast<quint64>(m_CreateWaitMs));
            }
            return;
        }
        current = mostRecent(kCurrentPhases);
    }
    resetRequestOrProgress(false);
    CSnapshot::cleanupSnapshotDir(m_TaskSpace->getGlobalSpaceID(), false);

    CDBSnapshot fresh = mostRecent({CSnapshot::New});
    if (!isEmptySnapshot(fresh)) {
        if (!prepareTransferOut())
            return;
        fresh.setPhase(CSnapshot::Uploading);
        if (!fresh.commitDB()) {
            schedule(10000);
            return;
        }
    }
    schedule(300000);
    resetRequestOrProgress(false);
}

// ---- When a snapshot is due ----------------------------------------------------------

bool CSnapshotTask::hasToCreateSnapshot(const CDBSnapshot& mostRecent)
{
    if (!m_TaskSpace)
        return false;
    if (!sSettings()->getSettingAsBool(CSetting::EnableCreateSnapshot))
        return false;
    if (m_TaskSpace->getSpaceStatus(CSpace::SST_All) & 0x10)
        return false;
    if (!m_TaskSpace->shouldCreateTransferOut())
        return false;
    const auto spaceLogPos = m_TaskSpace->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);
    if (spaceLogPos.isNull()) {
        klPrintAssert("!spaceLogPos.isNull()", __FILE__, __LINE__);
        return false;
    }
    const QByteArray deviceID = m_TaskSpace->getLocalDeviceGlobalID().toLatin1();
    const qint64 threshold = static_cast<qint64>(m_TaskSpace->getSnapshotThreshold());
    if (isEmptySnapshot(mostRecent)) {
        if (m_TaskSpace->hasToForceSnapshot())
            return true;
        return spaceLogPos->shouldCreateSnapshot(deviceID, threshold, QSharedPointer<ATransferProtocol::CLogPos>());
    }
    const auto mostRecentPos = m_TaskSpace->getLogPosition(mostRecent.getSpaceLogPosition());
    if (mostRecentPos.isNull()) {
        klPrintAssert("!mostRecentSpaceLogPos.isNull()", __FILE__, __LINE__);
        return false;
    }
    if (m_TaskSpace->hasToForceSnapshot())
        return *mostRecentPos < *spaceLogPos;
    return spaceLogPos->shouldCreateSnapshot(deviceID, threshold, mostRecentPos) &&
           mostRecent.getDatabaseVersion() <= s_DatabaseVersion;
}

bool CSnapshotTask::hasUnfinishedEventsOrTransfers()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return true;
    }
    CDBAPI db;
    return !db.isEventCountZero(getSpaceID(), CDBAPI::EventTables(0x1F));
}

bool CSnapshotTask::readyToCreateSnapshot()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    if (hasUnfinishedEventsOrTransfers()) {
        schedule(10000);
        return false;
    }
    const auto running = sTaskManager()->getRunningSpaceTaskTypes(
        getSpaceID(), {CTask::T_Downloader, CTask::T_StatisticsPoller, CTask::T_Snapshot});
    if (!running.isEmpty() || hasUnfinishedEventsOrTransfers()) {
        schedule(10000);
        return false;
    }
    return true;
}

bool CSnapshotTask::holdSpaceForSnapshot()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    const bool inProgress = m_TaskSpace->isSnapshotInProgress();
    if (!readyToCreateSnapshot()) {
        if (!inProgress) {
            KL_INFO << "a snapshot waits for a quiet moment";
            return false;
        }
        if (hasUnfinishedEventsOrTransfers()) {
            // Rows that came after the quiet moment (a poll already under
            // way when the flag was set) can only be handled by the tasks
            // the flag holds: it goes, and the request waits for the next
            // quiet moment.
            KL_INFO << "the Space is no longer quiet: the snapshot waits for the next quiet moment";
            m_TaskSpace->setSnapshotInProgress(false);
            return false;
        }
        // Only runs still finishing, which stop at their next step: a short
        // look instead of the folder standing still for the whole wait.
        KL_INFO << "a snapshot waits for runs of its Space to finish";
        schedule(kWindDownLookMs);
        return false;
    }
    if (!inProgress) {
        // Taken on a later run, once the other tasks have seen the flag.
        KL_INFO << "the Space is quiet: its snapshot is taken";
        m_TaskSpace->setSnapshotInProgress(true);
        scheduleAsap(false);
        return false;
    }
    return true;
}

// ---- Creating ------------------------------------------------------------------------

bool CSnapshotTask::createSnapshot(const CDBSnapshot& mostRecent)
{
    if (!isRunnable(false, true))
        return false;
    const auto spaceLogPos = m_TaskSpace->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);
    if (spaceLogPos.isNull()) {
        klPrintAssert("!spaceLogPos.isNull()", __FILE__, __LINE__);
        return false;
    }
    const qint64 databaseSize = CFileInfo(sSettings()->DBDataBaseName(), false).size();
    const qint64 estimate = estimateSize(isEmptySnapshot(mostRecent) ? 0 : mostRecent.getSize(), databaseSize);
    if (estimate < 1) {
        schedule(60000);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    CWorkingCacheReservation reservation;
    if (!reservation.reserve(this, estimate, CWorkingCacheReservation::RT_Local))
        return false;

    const auto runCheck = [this]() { return isRunnable(false, true); };
    QElapsedTimer clock;
    clock.start();
    CSnapshot snapshot(m_TaskSpace.data(), this);
    bool stored = snapshot.store();
    const qint64 readMs = clock.restart();
    // Only the reading of the database needs the Space to stand still: the
    // check reads the file back and the packing copies it, while the log is
    // polled again and files land. The request stays until the end.
    if (m_TaskSpace->isSnapshotInProgress())
        m_TaskSpace->setSnapshotInProgress(false);
    if (stored) {
        CSnapshot check(m_TaskSpace.data(), this);
        stored = check.load(snapshot.getSnapshotGlobalID(), false);
    }
    const qint64 checkMs = clock.restart();
    const CPath file = snapshot.getSnapshotFileName();
    if (!isRunnable(false, true))
        return false;
    if (!stored) {
        CFile::remove(file);
        schedule(300000);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    // The size announced is that of the content: with installation encryption
    // on the file on disk is larger, and every loader compares the content
    // taken out of the version cache with it.
    const qint64 size = CEncryptedFile(file).sizeFromClosedFile();
    if (size <= 0) {
        CFile::remove(file);
        schedule(60000);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    QByteArray resourceID;
    QByteArray digest;
    const bool packed = sArchiveManager()->copyToArchive(runCheck, getSpaceID(), file,
                                                         QString::fromLatin1(snapshot.getSnapshotGlobalID()),
                                                         resourceID, digest, true);
    // The plain file holds the Space's keys: it goes whatever happened.
    CFile::remove(file);
    KL_INFO << "snapshot of" << snapshot.getLastCounts().value(CSnapshotDataType::SDT_FileData) << "files:"
            << size << "bytes, the database read in" << readMs << "ms, checked in" << checkMs << "ms, packed in"
            << clock.elapsed() << "ms";
    if (!packed) {
        schedule(60000);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }

    CEvent event(CEventType::ET_CreateSnapshot);
    event.m_Header.initHeader(getSpaceID());
    CCreateSnapshotEvent view = event.m_CreateSnapshotEvent;
    view.setSnapshotGlobalID(snapshot.getSnapshotGlobalID());
    view.setResourceGlobalID(resourceID);
    view.setCreatorID(m_TaskSpace->getLocalDeviceGlobalID().toLatin1());
    view.setCreateTime(QDateTime::currentDateTimeUtc());
    view.setSpaceLogPosition(spaceLogPos->toString().toUtf8());
    view.setKernelVersion(CVersionNumber().toExtendedKernelString());
    view.setDatabaseVersion(s_DatabaseVersion);
    view.setSize(size);
    view.setFingerPrint(digest);

    CDBSnapshot record = CDBSnapshot::fromEvent(event);
    record.setSpaceID(getSpaceID());
    record.setPhase(CSnapshot::New);
    if (!record.isValid(false)) {
        schedule(60000);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    CDBTransactionGuard guard;
    if (!guard.begin()) {
        schedule(60000);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    if (!sSpaceManager()->insertEventOut(m_TaskSpace.data(), event))
        return false;
    bool changed = false;
    if (!record.commitDB() ||
        !m_TaskSpace->setPhaseAndOptions(m_TaskSpace->getPhase(),
                                         m_TaskSpace->getPhaseOptions() & ~CSpace::PhaseOptions(CSpace::PF_ForceCreateSnapshot),
                                         changed) ||
        !guard.commit()) {
        schedule(60000);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// ---- Snapshot log --------------------------------------------------------------------

bool CSnapshotTask::readSnapshotLog()
{
    CLogPoller poller(m_TaskSpace, this, CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, true);
    const bool ok = poller.process(-1);
    m_LastSnapshotLogRead = snapshotNowMs();
    if (!ok) {
        schedule(static_cast<quint64>(qMax<qint64>(poller.m_NextPollInterval, 0)));
        return false;
    }
    return poller.m_ReachedEndOfLog;
}

bool CSnapshotTask::readAndProcessSnapshotLog()
{
    if (readSnapshotLog() && processEvents())
        return true;
    resetRequestOrProgress(false);
    return false;
}

bool CSnapshotTask::processEvents()
{
    CDBAPI db;
    CDBQuery query =
        db.getAllEventInAsc(getSpaceID(), CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, CDBGlobal::LIMIT_1000);
    while (query.next()) {
        if (!isRunnable(false, true))
            return true;
        const unsigned int id = query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        const QByteArray bytes = query.valueAsByteArray(QStringLiteral("Event"), nullptr, true);
        const int type = query.valueAsInt(QStringLiteral("Type"), nullptr, true);
        if (type != CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE) {
            klPrintAssert("type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE", __FILE__, __LINE__);
            db.deleteEventIn(id);
            continue;
        }
        CEvent event(CEventType::ET_EndOfStream);
        if (!event.loadEvent(bytes)) {
            KL_WARNING << "Dropping an undecodable snapshot-log event" << id;
            db.deleteEventIn(id);
            continue;
        }
        event.m_Header.setEventID(id);
        event.m_Header.setEventOrigin(CEventType::EO_Log);
        if (!processSnapshotEvent(event))
            return false;
        db.deleteEventIn(id);
    }
    return true;
}

bool CSnapshotTask::checkEvent(const CEvent& event)
{
    if (!event.isValid()) {
        klPrintAssert("event.isValid()", __FILE__, __LINE__);
        return false;
    }
    const int type = event.getEventType();
    if (type != CEventType::ET_CreateSnapshot && type != CEventType::ET_DeleteSnapshot) {
        KL_CRITICAL << "unexpected event type" << CEventType::eventTypeToString(type);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    if (!event.m_Header.isLogEvent()) {
        klPrintAssert("event.header.isLogEvent()", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CSnapshotTask::processSnapshotEvent(CEvent& event)
{
    // An event that cannot be used is handled by dropping it: it must not
    // hold back every later event of the log.
    if (!checkEvent(event))
        return true;
    if (event.getEventType() == CEventType::ET_CreateSnapshot)
        return processCreateSnapshot(event);
    return processDeleteSnapshot(event);
}

bool CSnapshotTask::isSenderAllowed(const CEvent& event, const QByteArray& namedDevice)
{
    if (event.getUserGlobalID() != namedDevice) {
        KL_WARNING << "Refusing a snapshot event whose sender is not the device it names";
        return false;
    }
    // In the snapshot phases the member table is not loaded yet.
    if (isSnapshotPhase(m_TaskSpace->getPhase()))
        return true;
    const QMap<quint32, CSpaceUser*> users = m_TaskSpace->getUsers();
    for (const CSpaceUser* user : users) {
        if (!user)
            continue;
        const QMap<quint32, CUserDevice*> devices = user->getDevices();
        for (const CUserDevice* device : devices) {
            if (!device || device->getDeviceGlobalID().toLatin1() != namedDevice)
                continue;
            if (device->getStatus() == CUserDevice::D_KICKED || device->getStatus() == CUserDevice::D_NOT_IN_SPACE) {
                KL_WARNING << "Refusing a snapshot event of a device that left the Space";
                return false;
            }
        }
    }
    return true;
}

bool CSnapshotTask::processCreateSnapshot(CEvent& event)
{
    if (!isRunnable(false, true))
        return false;
    const CCreateSnapshotEvent view = event.m_CreateSnapshotEvent;
    if (!view.isValid(&event)) {
        KL_WARNING << "Dropping an invalid create-snapshot event";
        return true;
    }
    // The snapshot ID names a file, the position becomes the main log's.
    if (!CSnapshot::isSafeID(view.getSnapshotGlobalID())) {
        KL_WARNING << "Dropping a create-snapshot event whose snapshot ID is not a global ID";
        return true;
    }
    if (!isSenderAllowed(event, view.getCreatorID()))
        return true;
    const bool ownReadBack = event.m_Header.isOwnReadBackEvent(getSpaceID());
    bool ok = false;
    CDBSnapshot s = CDBSnapshot::getEntryByGlobalID(view.getSnapshotGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (isEmptySnapshot(s)) {
        s = CDBSnapshot::fromEvent(event);
        s.setSpaceID(getSpaceID());
        s.setPhase(CSnapshot::Synced);
        if (!s.isValid(false)) {
            klPrintAssert("s.isValid(false)", __FILE__, __LINE__);
            KL_WARNING << "Dropping a create-snapshot event that makes no valid record";
            return true;
        }
        return s.commitDB();
    }
    if (!ownReadBack)
        klPrintAssert("isOwnReadBackEvent", __FILE__, __LINE__);
    switch (s.getPhase()) {
    case CSnapshot::Uploading:
        s.setPhase(CSnapshot::Synced);
        break;
    case CSnapshot::Uploaded:
        s.setPhase(CSnapshot::Uploaded_And_Synced);
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        break;
    }
    return s.commitDB();
}

bool CSnapshotTask::processDeleteSnapshot(CEvent& event)
{
    if (!isRunnable(false, true))
        return false;
    const CDeleteSnapshotEvent view = event.m_DeleteSnapshotEvent;
    if (!view.isValid(&event)) {
        KL_WARNING << "Dropping an invalid delete-snapshot event";
        return true;
    }
    if (!isSenderAllowed(event, view.getDeleterID()))
        return true;
    bool ok = false;
    CDBSnapshot s = CDBSnapshot::getEntryByGlobalID(view.getSnapshotGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (isEmptySnapshot(s)) {
        klPrintAssert("!isEmptySnapshot(s)", __FILE__, __LINE__);
        return true;
    }
    s.setDeleterGlobalID(view.getDeleterID());
    s.setDeleteTime(view.getDeleteTime());
    s.setPhase(CSnapshot::Deleted);
    return s.commitDB();
}

// ---- Retiring ------------------------------------------------------------------------

bool CSnapshotTask::checkDeleteOldSnapshots(const CDBSnapshot& current)
{
    if (isEmptySnapshot(current) || current.getPhase() != CSnapshot::Uploaded_And_Synced)
        return true;
    const QList<CDBSnapshot> snapshots = CDBSnapshot::getEntriesBySpaceIDAndPhases(
        getSpaceID(), {CSnapshot::New, CSnapshot::Uploading, CSnapshot::Uploaded, CSnapshot::Synced,
                       CSnapshot::Uploaded_And_Synced, CSnapshot::DownloadFailed, CSnapshot::LoadFailed});
    if (snapshots.isEmpty())
        return true;
    const CDBSnapshot compatible = CDBSnapshot::getMostRecentSnapshot(m_TaskSpace.data(), kCurrentPhases, 37);
    const auto currentPos = m_TaskSpace->getLogPosition(current.getSpaceLogPosition());
    QList<CDBSnapshot> withdraw;
    bool warned = false;
    for (const CDBSnapshot& snapshot : snapshots) {
        if (snapshot.getID() == current.getID() || (!isEmptySnapshot(compatible) && snapshot.getID() == compatible.getID()))
            continue;
        const auto pos = m_TaskSpace->getLogPosition(snapshot.getSpaceLogPosition());
        if (!isUsablePosition(currentPos) || !isUsablePosition(pos) || !(*pos < *currentPos)) {
            // Two snapshots at one position, or a member's position that does
            // not parse: that one stays, the others are still retired.
            if (!warned)
                KL_WARNING << "Keeping a snapshot that does not lie before the newest one";
            warned = true;
            continue;
        }
        if (deleteSnapshot(snapshot))
            withdraw.append(snapshot);
    }
    if (withdraw.isEmpty())
        return true;
    CDBTransactionGuard guard;
    bool ok = guard.begin();
    for (CDBSnapshot& snapshot : withdraw) {
        if (!ok)
            break;
        snapshot.setPhase(CSnapshot::Deleting);
        ok = createDeleteSnapshotEvent(snapshot) && snapshot.commitDB();
    }
    if (!ok || !guard.commit()) {
        schedule(60000);
        return false;
    }
    return prepareTransferOut();
}

bool CSnapshotTask::deleteSnapshot(const CDBSnapshot& snapshot)
{
    CUploadResource job;
    job.setID(0);
    job.setSpaceID(getSpaceID());
    job.setType(CTransferTypes::DB_TRANSFERDEL_SNAPSHOTBLOB);
    job.setGlobalID(snapshot.getResourceID());
    job.setSize(0);
    QList<CUploadResource> list{job};
    return CTransferManager::instance()->uploadMessageAndBlobs(getSpaceID(), list);
}

bool CSnapshotTask::createDeleteSnapshotEvent(const CDBSnapshot& snapshot)
{
    CEvent event(CEventType::ET_DeleteSnapshot);
    event.m_Header.initHeader(getSpaceID());
    CDeleteSnapshotEvent view = event.m_DeleteSnapshotEvent;
    view.setSnapshotGlobalID(snapshot.getGlobalID());
    view.setDeleterID(m_TaskSpace->getLocalDeviceGlobalID().toLatin1());
    view.setDeleteTime(QDateTime::currentDateTimeUtc());
    KL_CRITICAL << event.toString();
    return sSpaceManager()->insertEventOut(m_TaskSpace.data(), event);
}

bool CSnapshotTask::prepareTransferOut()
{
    CMessageBuilder builder(m_TaskSpace.data(), this, CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE);
    if (!builder.shouldPrepareTransfer())
        return false;
    bool more = false;
    const bool ok = builder.process(more);
    if (!ok)
        schedule(60000);
    return ok;
}

// ---- Loading -------------------------------------------------------------------------

bool CSnapshotTask::handleSnapshotPhase()
{
    if (!isRunnable(false, true))
        return false;
    if (!isSnapshotPhase(m_TaskSpace->getPhase())) {
        scheduleAsap(false);
        return false;
    }
    CDBSnapshot record;
    for (;;) {
        if (!sSettings()->getSettingAsBool(CSetting::EnableLoadSnapshot))
            break;
        record = CDBSnapshot::getMostRecentSnapshot(m_TaskSpace.data(), {CSnapshot::Synced}, 0);
        if (isEmptySnapshot(record))
            break;
        // A member's position is parsed before it becomes the main log's;
        // a record without a usable one is never chosen.
        if (!isUsablePosition(m_TaskSpace->getLogPosition(record.getSpaceLogPosition()))) {
            KL_WARNING << "Passing over a snapshot whose log position does not parse";
            record.setPhase(CSnapshot::LoadFailed);
            if (!record.commitDB()) {
                schedule(10000);
                return false;
            }
            continue;
        }
        if (!m_TaskSpace->isZODa3Compatible() ||
            sSettings()->getSettingAsString(CSetting::EnableZoda3) == QLatin1String("false"))
            return loadSnapshot(record);
        if (!m_TaskSpace->setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, record.getSpaceLogPosition(), true)) {
            schedule(10000);
            return false;
        }
        CLogPoller poller(m_TaskSpace, this, CTransferTypes::DB_TRANSFERIN_MESSAGE, true);
        const bool polled = poller.process(1);
        if (!polled &&
            poller.m_LastResult.getHostServerErrorCode() == ATransfer::eHostServerErrorClientRecoveryRequired) {
            if (!handleInvalidSnapshot(record, true)) {
                schedule(60000);
                return false;
            }
            break;
        }
        return loadSnapshot(record);
    }
    if (!m_TaskSpace->endSnapshotPhase(record, false)) {
        schedule(10000);
        return false;
    }
    return true;
}

bool CSnapshotTask::loadSnapshot(CDBSnapshot& snapshot)
{
    if (!snapshot.isValid(true)) {
        klPrintAssert("snapshot.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (snapshot.getPhase() == CSnapshot::DownloadFailed) {
        schedule(10000);
        return false;
    }
    CArchiveManager* archive = sArchiveManager();
    if (!archive->packageExists(getSpaceID(), snapshot.getResourceID())) {
        CTransferManager::instance()->downloadBlob(getSpaceID(), snapshot.getResourceID(), snapshot.getSize(),
                                                  CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB,
                                                  CDBTransferLoadFlag::Flags(), true);
        schedule(60000);
        return false;
    }
    CSnapshot file(m_TaskSpace.data(), this);
    const CPath path = file.getTempSnapshotPath(true, snapshot.getGlobalID());
    if (!isRunnable(false, true))
        return false;
    if (path.isEmpty()) {
        // The snapshot ID cannot name a file: nothing of it is ever loadable.
        loadFailed(snapshot);
        schedule(10000);
        return false;
    }
    QByteArray digest;
    qint64 size = 0;
    const auto runCheck = [this]() { return isRunnable(false, true); };
    const bool copied = archive->copyFromArchive(runCheck, getSpaceID(), snapshot.getResourceID(),
                                                 QString::fromLatin1(snapshot.getGlobalID()), path, digest, size, true,
                                                 false);
    if (copied && (size == 0 || size != snapshot.getSize() || digest.isEmpty() || digest != snapshot.getFingerprint())) {
        klPrintAssert("isValid", __FILE__, __LINE__);
        CFile::remove(path);
        // A copy that never matches must not block the join: it counts as a
        // failed load.
        loadFailed(snapshot);
        schedule(10000);
        return false;
    }
    if (!copied) {
        schedule(10000);
        return false;
    }
    const bool loaded = file.load(snapshot.getGlobalID(), true);
    // The plain file holds the Space's keys.
    CFile::remove(path);
    if (!loaded) {
        loadFailed(snapshot);
        schedule(10000);
        return false;
    }
    const CDBSnapshot reloaded = CDBSnapshot::getEntryByGlobalID(snapshot.getGlobalID());
    if (!endLoad(snapshot, true, false) || reloaded.getPhase() == CSnapshot::LoadFailed) {
        schedule(10000);
        return false;
    }
    return true;
}

bool CSnapshotTask::loadFailed(const CDBSnapshot& snapshot)
{
    const int count = ++m_FailedLoads[snapshot.getGlobalID()];
    if (count <= 1)
        return true;
    return endLoad(snapshot, false, true);
}

bool CSnapshotTask::endLoad(const CDBSnapshot& snapshot, bool success, bool failedCompletely)
{
    if (success && failedCompletely) {
        klPrintAssert("(!success || !failedCompletely)", __FILE__, __LINE__);
        return false;
    }
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    if (!snapshot.isValid(true)) {
        klPrintAssert("snapshot.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!success && !failedCompletely)
        return true;
    if (failedCompletely) {
        CDBSnapshot record = snapshot;
        if (!handleInvalidSnapshot(record, false))
            return false;
    } else if (!m_TaskSpace->endSnapshotPhase(snapshot, true)) {
        return false;
    }
    m_FailedLoads.remove(snapshot.getGlobalID());
    return success;
}

bool CSnapshotTask::handleInvalidSnapshot(CDBSnapshot& snapshot, bool deleteIt)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI db;
    if (!db.cleanUpSnapshotFragments(getSpaceID(), deleteIt, false, true))
        return false;
    snapshot.setPhase(deleteIt ? CSnapshot::Deleting : CSnapshot::LoadFailed);
    if (deleteIt && (!deleteSnapshot(snapshot) || !createDeleteSnapshotEvent(snapshot)))
        return false;
    if (!snapshot.commitDB() || !guard.commit())
        return false;
    return prepareTransferOut();
}
