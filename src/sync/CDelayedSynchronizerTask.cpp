#include "sync/CDelayedSynchronizerTask.h"

#include "core/CSpace.h"
#include "core/CTaskCoordinator.h"
#include "db/CDBAPI.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CSynchronizer.h"

#include <QCoreApplication>

namespace {
constexpr quint64 kAfterFailure = 60000;
constexpr quint64 kDelayedIdle = 300000;
} // namespace

CDelayedSynchronizerTask::CDelayedSynchronizerTask(quint32 spaceID)
    : CSynchronizerTask(CTask::T_DelayedSynchronizer, spaceID, QStringLiteral("CDelayedSynchronizerTask"),
                        QCoreApplication::translate("CDelayedSynchronizerTask", "Synchronizing"))
{
}

bool CDelayedSynchronizerTask::isRunnable(bool checkExpiry, bool inPerform)
{
    return CSynchronizerTask::isRunnable(checkExpiry, inPerform);
}

bool CDelayedSynchronizerTask::checkEvent(const CEvent& ev) const
{
    if (!ev.isValid()) {
        klPrintAssert("ev.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!CEventType::isGlobalEventType(ev.getEventType())) {
        klPrintAssert("ev.isGlobalEventType(ev.getEventType())", __FILE__, __LINE__);
        return false;
    }
    switch (ev.getEventType()) {
    case CEventType::ET_NewFileVersion:
    case CEventType::ET_CreateFileVersion:
    case CEventType::ET_MoveFile:
    case CEventType::ET_DeleteFileVersion:
    case CEventType::ET_SetCurrentFileVersion:
    case CEventType::ET_SetFileData:
    case CEventType::ET_CreateDirectory:
    case CEventType::ET_MoveDirectory:
        return true;
    default:
        break;
    }
    KL_CRITICAL << "unexpected event type" << CEventType::eventTypeToString(ev.getEventType());
    klPrintAssert("false", __FILE__, __LINE__);
    return false;
}

void CDelayedSynchronizerTask::performTask()
{
    std::unique_ptr<CTaskCoordinatorGuard> guard;
    CSpace* space = enterSyncCoordinator(guard);
    if (!space)
        return;
    CDelayedEventManager* delayed = space->getDelayedEventManager();
    if (!delayed) {
        klPrintAssert("delayedEventManager", __FILE__, __LINE__);
        return;
    }
    std::unique_ptr<CSynchronizer> synchronizer = makeSynchronizer();
    CDBAPI db;
    const QList<unsigned int> groupIDs = db.getDelayGroupIDsAsc(getSpaceID());
    QSet<qint64> changedDays;
    bool failed = false;

    for (const unsigned int groupID : groupIDs) {
        if (!isRunnable(false, true))
            return;
        QList<QPair<unsigned int, QByteArray>> rows;
        {
            CDBQuery query = db.getAllEventDelayedByDelayGroupIDAsc(getSpaceID(), groupID, CDBGlobal::LIMIT_None);
            if (!query.isActive()) {
                failed = true;
                continue;
            }
            while (query.next()) {
                rows.append(qMakePair(query.valueAsUInt(QStringLiteral("ID")),
                                      query.valueAsByteArray(QStringLiteral("Event"))));
            }
        }
        for (const auto& row : rows) {
            // Out of time: the rest of this group and the later groups wait
            // for the next run.
            if (!isRunnable(true, true))
                break;
            CEvent event(CEventType::ET_EndOfStream);
            const bool loaded = event.loadEvent(row.second);
            event.m_Header.setEventID(row.first);
            if (!loaded || !checkEvent(event)) {
                // Dropped unapplied; the group goes on in the next run.
                if (!delayed->remove(event, changedDays))
                    failed = true;
                break;
            }
            if (!delayed->update(event)) {
                failed = true;
                break;
            }
            synchronizer->process(event);
            const CFSDBOperations::Status status = synchronizer->m_Status;
            if (status == CFSDBOperations::Success || status == CFSDBOperations::Skip ||
                status == CFSDBOperations::WaitForDownload) {
                if (delayed->remove(event, changedDays))
                    continue;
            }
            failed = true;
            break;
        }
    }

    reportChangedDays(changedDays);

    if (isRunnable(false, true) || hasExpired()) {
        if (groupIDs.isEmpty()) {
            space->unsetRescanError(this);
            schedule(kDelayedIdle);
        } else {
            schedule(failed ? kAfterFailure : 0);
        }
    }
}
