#include "sync/CSynchronizer.h"

#include "core/CKLPv3SpaceMeta.h"
#include "core/CRightMap.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"

#include <array>

CSynchronizer::CSynchronizer(CSpace* space, CTask* task)
    : CFSDBOperations(space, task)
{
}

CSynchronizer::~CSynchronizer() = default;

bool CSynchronizer::isRunnable()
{
    if (m_FileSystemChanged)
        return true;
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    return m_Space->isSynchronizerRunnable();
}

bool CSynchronizer::process(CEvent& event)
{
    m_Status = Success;
    m_CurrentEvent = event;
    m_EventGroupGlobalID.clear();
    m_FileSystemChanged = false;
    const bool result = processCurrentEvent();
    m_FileSystemChanged = false;
    event = m_CurrentEvent;
    return result && (m_Status == Success || m_Status == Skip);
}

bool CSynchronizer::processCurrentEvent()
{
    KL_WARNING << "no handler for event type" << CEventType::eventTypeToString(m_CurrentEvent.getEventType())
               << "yet; the event stays queued";
    return KL_EXIT_PROCESSING(Error);
}

bool CSynchronizer::processInboxCheck()
{
    return true;
}

bool CSynchronizer::processAutomaticFileTrashing(bool& more)
{
    more = false;
    return true;
}

bool CSynchronizer::processAutomaticTrashCleanup(bool& changed)
{
    changed = false;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space->getLocalUserRights(true).testFlag(CRightMap::eFileDeleteFinally))
        return KL_EXIT_PROCESSING(Success);
    KL_TRACE << "checking ...";
    m_Status = Success;
    m_EventGroupGlobalID.clear();
    const QDateTime ts = CDBAPI::nowDateTime().toUTC().addDays(-qint64(m_Space->getTrashExpiry()));
    if (!ts.isValid()) {
        klPrintAssert("ts.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    return deleteFromTrash(ts, QString(), changed);
}

bool CSynchronizer::createTaskSynchronizationEvent(const QString& taskName, const CSoftLock& lock)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const std::array<int, 3> version = m_Space->getServerVersion();
    if (version < std::array<int, 3>{3, 7, 5})
        return KL_EXIT_PROCESSING(Error);
    CEvent event(CEventType::ET_TaskSynchronization);
    event.m_Header.initHeader(m_Space->getSpaceID());
    event.m_Header.setEventOrigin(CEventType::EO_Internal);
    event.m_Header.setEventGroupGlobalID(getEventGroupGlobalID());
    event.m_TaskSynchronizationEvent.setTaskLockID(taskName);
    event.m_TaskSynchronizationEvent.setTaskLockRemoteID(lock.metaId());
    return insertEventOut(event);
}
