#include "sync/CGuiEventManager.h"

#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CSpacePathLockManager.h"
#include "sync/CGenerateEvent.h"
#include "transfer/CTransferManager.h"

#include <QCoreApplication>

#include <iterator>

namespace {

using Locker = CMutexLocker<CMutex>;

// The entry's database path followed directly by its name; empty when the
// row cannot be loaded.
QString fileText(const CDBFile& file)
{
    return file.isValid(true) ? file.getPath() + file.getName() : QString();
}

QString byFileGlobalID(const QByteArray& fileGlobalID)
{
    bool ok = false;
    return fileText(CDBFile::getEntryByGlobalID(fileGlobalID, &ok));
}

QString byVersionGlobalID(const QByteArray& versionGlobalID)
{
    bool ok = false;
    return fileText(CDBFile::getEntryByVersionGlobalID(versionGlobalID, &ok));
}

// The text with %1, or empty when there is nothing to name.
QString withSubject(const QString& text, const QString& subject)
{
    return subject.isEmpty() ? QString() : text.arg(subject);
}

} // namespace

CGuiEventManager::CGuiEventManager(CSpace* space, QObject* parent)
    : QObject(parent)
    , m_Space(space)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    auto check = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    check(connect(this, &CGuiEventManager::doGuiEventProcessingStarted, board,
                  &CSwitchBoard::doGuiEventProcessingStarted, queued));
    check(connect(this, &CGuiEventManager::doGuiEventProcessingFinished, board,
                  &CSwitchBoard::doGuiEventProcessingFinished, queued));
    check(connect(this, &CGuiEventManager::doGuiEventProcessingWaitForDownload, board,
                  &CSwitchBoard::doGuiEventProcessingWaitForDownload, queued));
    check(connect(this, &CGuiEventManager::doGuiEventGroupProcessingFinished, board,
                  &CSwitchBoard::doGuiEventGroupProcessingFinished, queued));
}

CGuiEventManager::~CGuiEventManager()
{
    // Groups still open here never finish (their Space is going away), so
    // nobody else would release what they locked.
    Locker lock(&m_Mutex);
    CSpacePathLockManager* locks = CSpacePathLockManager::exists() && !CSpacePathLockManager::isDestroyed()
                                       ? CSpacePathLockManager::instance()
                                       : nullptr;
    if (!locks)
        return;
    for (auto it = m_GroupEventIDs.constBegin(); it != m_GroupEventIDs.constEnd(); ++it) {
        if (!it.key().isEmpty())
            locks->releaseSpacePathLocks(it.key());
    }
}

// ---- Queueing -----------------------------------------------------------------------------------

QMap<unsigned int, CGuiEvent> CGuiEventManager::add(QList<CGuiEvent>& guiEvents)
{
    QMap<unsigned int, CGuiEvent> stored;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return stored;
    }
    if (guiEvents.isEmpty()) {
        klPrintAssert("!guiEvents.isEmpty()", __FILE__, __LINE__);
        return stored;
    }
    const unsigned int spaceID = m_Space->getSpaceID();
    {
        Locker lock(&m_Mutex);
        for (CGuiEvent& guiEvent : guiEvents) {
            if (guiEvent.spaceID != spaceID) {
                klPrintAssert("false", __FILE__, __LINE__);
                continue;
            }
            if (!guiEvent.event.m_Header.isGuiEvent()) {
                // Refused by addEvent; not reported as stored.
                klPrintAssert("ev.header.isGuiEvent()", __FILE__, __LINE__);
                continue;
            }
            addEvent(guiEvent.event);
            stored.insert(guiEvent.event.m_Header.getEventID(), guiEvent);
        }
    }
    m_Space->scheduleSynchronizerAsap();
    return stored;
}

void CGuiEventManager::enqueue(const CEvent& event)
{
    CEvent ev = event;
    ev.m_Header.setEventOrigin(CEventType::EO_Gui);
    ev.m_Header.setEventID(CGenerateEvent::takeEventID());
    Locker lock(&m_Mutex);
    addEvent(ev);
}

void CGuiEventManager::addEvent(CEvent& ev)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return;
    }
    if (!ev.m_Header.isGuiEvent()) {
        klPrintAssert("ev.header.isGuiEvent()", __FILE__, __LINE__);
        return;
    }
    const QByteArray group = ev.m_Header.getEventGroupGlobalID();
    const unsigned int id = ev.m_Header.getEventID();
    auto queued = m_QueuedEvents.constFind(group);
    if ((queued != m_QueuedEvents.constEnd() && queued->contains(id)) || m_WaitingEvents.contains(id))
        return;
    ev.m_Header.setEventOrigin(CEventType::EO_Gui);
    m_QueuedEvents[group].insert(id, ev);
    addToEventGroup(group, id);
}

void CGuiEventManager::addToEventGroup(const QByteArray& group, unsigned int eventID)
{
    m_GroupEventIDs[group].insert(eventID);
}

void CGuiEventManager::removeFromEventGroup(const QByteArray& group, unsigned int eventID)
{
    auto it = m_GroupEventIDs.find(group);
    if (it == m_GroupEventIDs.end())
        return;
    it->remove(eventID);
    if (!it->isEmpty())
        return;
    m_GroupEventIDs.erase(it);
    if (!group.isEmpty()) {
        if (CSpacePathLockManager* locks = sSpacePathLockManager())
            locks->releaseSpacePathLocks(group);
    }
    emit doGuiEventGroupProcessingFinished(group, m_GroupResults.value(group, false));
}

void CGuiEventManager::recordResult(const QByteArray& group, bool result)
{
    auto it = m_GroupResults.find(group);
    if (it == m_GroupResults.end())
        m_GroupResults.insert(group, result);
    else
        *it = *it && result;
}

bool CGuiEventManager::takeQueued(const QByteArray& group, unsigned int eventID)
{
    auto it = m_QueuedEvents.find(group);
    if (it == m_QueuedEvents.end())
        return false;
    const bool taken = it->remove(eventID) > 0;
    if (it->isEmpty())
        m_QueuedEvents.erase(it);
    return taken;
}

// ---- Processing ---------------------------------------------------------------------------------

bool CGuiEventManager::hasNext(ProcessingState state) const
{
    Locker lock(&m_Mutex);
    switch (state) {
    case PS_All:
        return !m_QueuedEvents.isEmpty() || !m_WaitingEvents.isEmpty();
    case PS_Queued:
        return !m_QueuedEvents.isEmpty();
    case PS_WaitingForDownload:
        return !m_WaitingEvents.isEmpty();
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return false;
}

CEvent CGuiEventManager::getNext()
{
    CEvent result(CEventType::ET_EndOfStream);
    Locker lock(&m_Mutex);
    if (m_QueuedEvents.isEmpty())
        return result;
    // One event per group in turn, so that a long action does not hold
    // back a short one queued after it.
    m_NextGroupIndex %= m_QueuedEvents.size();
    auto group = std::next(m_QueuedEvents.begin(), m_NextGroupIndex);
    ++m_NextGroupIndex;
    const QByteArray groupID = group.key();
    auto first = group->begin();
    const unsigned int id = first.key();
    result = first.value();
    group->erase(first);
    if (group->isEmpty())
        m_QueuedEvents.erase(group);
    m_ProcessingEvents.insert(id, result);
    emit doGuiEventProcessingStarted(groupID, id, getDisplayInfo(result));
    return result;
}

void CGuiEventManager::complete(const CEvent& ev, bool result)
{
    Locker lock(&m_Mutex);
    completeEvent(ev, result);
}

void CGuiEventManager::complete(const QList<CGuiEvent>& events, bool result)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return;
    }
    const unsigned int spaceID = m_Space->getSpaceID();
    Locker lock(&m_Mutex);
    for (const CGuiEvent& guiEvent : events) {
        if (guiEvent.spaceID != spaceID) {
            klPrintAssert("false", __FILE__, __LINE__);
            continue;
        }
        completeEvent(guiEvent.event, result);
    }
}

void CGuiEventManager::completeEvent(const CEvent& ev, bool result)
{
    if (!ev.m_Header.isGuiEvent()) {
        klPrintAssert("ev.header.isGuiEvent()", __FILE__, __LINE__);
        return;
    }
    const QByteArray group = ev.m_Header.getEventGroupGlobalID();
    const unsigned int id = ev.m_Header.getEventID();
    // An event that is no longer open (completed before, or dropped by
    // removeAll) must not be counted twice: its group may already have
    // reported and released its locks.
    auto open = m_GroupEventIDs.constFind(group);
    if (open == m_GroupEventIDs.constEnd() || !open->contains(id))
        return;
    takeQueued(group, id);
    m_WaitingEvents.remove(id);
    m_ProcessingEvents.remove(id);
    m_WaitingResources.remove(id);
    recordResult(group, result);
    m_Completed.append(qMakePair(ev, result));
    while (m_Completed.size() > kCompletedHistory)
        m_Completed.removeFirst();
    emit doGuiEventProcessingFinished(group, id, result);
    removeFromEventGroup(group, id);
}

QMap<unsigned int, CEvent> CGuiEventManager::getOpenEvents() const
{
    Locker lock(&m_Mutex);
    QMap<unsigned int, CEvent> open = m_ProcessingEvents;
    for (auto it = m_WaitingEvents.constBegin(); it != m_WaitingEvents.constEnd(); ++it)
        open.insert(it.key(), it.value());
    for (const QMap<unsigned int, CEvent>& group : m_QueuedEvents) {
        for (auto it = group.constBegin(); it != group.constEnd(); ++it)
            open.insert(it.key(), it.value());
    }
    return open;
}

QList<QPair<CEvent, bool>> CGuiEventManager::getCompleted() const
{
    Locker lock(&m_Mutex);
    return m_Completed;
}

// ---- Downloads ----------------------------------------------------------------------------------

bool CGuiEventManager::waitForDownload(const CEvent& ev, const QByteArray& resourceID, qint64 size)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    Locker lock(&m_Mutex);
    // Queued under the mutex: a download that ends at once reports to
    // downloadComplete only after the event is parked.
    if (!CTransferManager::instance()->downloadBlob(m_Space->getSpaceID(), resourceID, size,
                                                    CTransferTypes::DB_TRANSFEROUT_BLOB,
                                                    CDBTransferLoadFlag::UserRequested, true))
        return false;
    const unsigned int id = ev.m_Header.getEventID();
    if (!m_WaitingEvents.contains(id)) {
        m_WaitingEvents.insert(id, ev);
        m_WaitingResources.insert(id, resourceID);
    }
    m_ProcessingEvents.remove(id);
    emit doGuiEventProcessingWaitForDownload(ev.m_Header.getEventGroupGlobalID(), id);
    return true;
}

void CGuiEventManager::downloadComplete(const QByteArray& resourceID, bool success)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return;
    }
    bool requeued = false;
    {
        Locker lock(&m_Mutex);
        QList<unsigned int> ids;
        for (auto it = m_WaitingResources.constBegin(); it != m_WaitingResources.constEnd(); ++it) {
            if (it.value() == resourceID)
                ids.append(it.key());
        }
        for (const unsigned int id : ids) {
            m_WaitingResources.remove(id);
            auto parked = m_WaitingEvents.find(id);
            if (parked == m_WaitingEvents.end())
                continue;
            const CEvent ev = parked.value();
            m_WaitingEvents.erase(parked);
            if (success) {
                m_QueuedEvents[ev.m_Header.getEventGroupGlobalID()].insert(id, ev);
                requeued = true;
            } else {
                completeEvent(ev, false);
            }
        }
    }
    if (requeued)
        m_Space->scheduleSynchronizerAsap();
}

void CGuiEventManager::removeAll()
{
    m_ClearCount.fetch_add(1);
    Locker lock(&m_Mutex);
    const QMap<QByteArray, QMap<unsigned int, CEvent>> queued = m_QueuedEvents;
    m_QueuedEvents.clear();
    for (auto group = queued.constBegin(); group != queued.constEnd(); ++group) {
        for (auto ev = group->constBegin(); ev != group->constEnd(); ++ev) {
            emit doGuiEventProcessingFinished(group.key(), ev.key(), false);
            recordResult(group.key(), false);
            removeFromEventGroup(group.key(), ev.key());
        }
    }
    const QMap<unsigned int, CEvent> parked = m_WaitingEvents;
    m_WaitingEvents.clear();
    for (auto ev = parked.constBegin(); ev != parked.constEnd(); ++ev) {
        const QByteArray group = ev->m_Header.getEventGroupGlobalID();
        m_WaitingResources.remove(ev.key());
        emit doGuiEventProcessingFinished(group, ev.key(), false);
        recordResult(group, false);
        removeFromEventGroup(group, ev.key());
    }
    m_WaitingResources.clear();
    m_NextGroupIndex = 0;
}

int CGuiEventManager::getProcessResult(const QByteArray& eventGroupGlobalID) const
{
    Locker lock(&m_Mutex);
    if (m_GroupEventIDs.contains(eventGroupGlobalID))
        return 1;
    auto result = m_GroupResults.constFind(eventGroupGlobalID);
    if (result == m_GroupResults.constEnd())
        return 0;
    return *result ? 2 : 3;
}

bool CGuiEventManager::isApplying(const QByteArray& eventGroupGlobalID) const
{
    Locker lock(&m_Mutex);
    if (!m_GroupEventIDs.contains(eventGroupGlobalID))
        return false;
    if (m_QueuedEvents.contains(eventGroupGlobalID))
        return true;
    for (const CEvent& taken : m_ProcessingEvents) {
        if (taken.m_Header.getEventGroupGlobalID() == eventGroupGlobalID)
            return true;
    }
    return false;
}

// ---- Texts --------------------------------------------------------------------------------------

QString CGuiEventManager::getDisplayInfo(const CEvent& ev) const
{
    switch (ev.getEventType()) {
    case CEventType::ET_MoveFile: {
        const bool from = ev.m_MoveFileEvent.isSourceTrashed();
        const bool to = ev.m_MoveFileEvent.isTargetTrashed();
        const QString text = from && !to ? tr("Untrashing File: %1")
                             : !from && to ? tr("Trashing File: %1")
                                           : tr("Moving File: %1");
        return withSubject(text, byFileGlobalID(ev.m_MoveFileEvent.getFileGlobalID()));
    }
    case CEventType::ET_DeleteFileVersion:
        return withSubject(tr("Deleting File Version: %1"),
                           byVersionGlobalID(ev.m_DeleteFileVersionEvent.getVersionGlobalID()));
    case CEventType::ET_SetCurrentFileVersion:
        return withSubject(tr("Changing Current Version of File: %1"),
                           byVersionGlobalID(ev.m_SetCurrentFileVersionEvent.getVersionGlobalID()));
    case CEventType::ET_CreateDirectory:
        return tr("Creating Folder: %1")
            .arg(ev.m_CreateDirectoryEvent.getPath() + ev.m_CreateDirectoryEvent.getName());
    case CEventType::ET_MoveDirectory: {
        const bool from = ev.m_MoveDirectoryEvent.isSourceTrashed();
        const bool to = ev.m_MoveDirectoryEvent.isTargetTrashed();
        const QString text = from && !to ? tr("Untrashing Folder: %1")
                             : !from && to ? tr("Trashing Folder: %1")
                                           : tr("Moving Folder: %1");
        return text.arg(ev.m_MoveDirectoryEvent.getPath() + ev.m_MoveDirectoryEvent.getName());
    }
    case CEventType::ET_DeleteDirectory:
        return tr("Deleting Folder: %1")
            .arg(ev.m_DeleteDirectoryEvent.getPath() + ev.m_DeleteDirectoryEvent.getName());
    case CEventType::ET_SetPublishData:
        return (ev.m_SetPublishDataEvent.isPublished() ? tr("Publishing File Version: %1")
                                                       : tr("Unpublishing File Version: %1"))
            .arg(ev.m_SetPublishDataEvent.getPublishName());
    case CEventType::ET_SetCommentData:
        return withSubject(ev.m_SetCommentDataEvent.isCommented() ? tr("Adding Comment for File: %1")
                                                                  : tr("Removing Comment for File: %1"),
                           byVersionGlobalID(ev.m_SetCommentDataEvent.getVersionGlobalID()));
    case CEventType::ET_ImportFileVersion:
        return tr("Copying File: %1").arg(ev.m_ImportFileVersionEvent.getImportPathAndName());
    case CEventType::ET_ExportFileVersion:
        return tr("Exporting File: %1").arg(ev.m_ExportFileVersionEvent.getExportPathAndName());
    default:
        return QString();
    }
}
