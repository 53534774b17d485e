#include "sync/CGenerateEvent.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"

std::atomic<int> CGenerateEvent::m_Counter{0};

namespace {

bool isApplicationStopping()
{
    return CTask::s_AppState.load() != 0;
}

QSharedPointer<CSpace> eventSpace(unsigned int spaceID)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

// The events grouped by Space, in the order of appending within each.
QMap<unsigned int, QList<CGuiEvent>> bySpace(const QList<CGuiEvent>& events)
{
    QMap<unsigned int, QList<CGuiEvent>> result;
    for (const CGuiEvent& ev : events)
        result[ev.spaceID].append(ev);
    return result;
}

} // namespace

CGenerateEvent::CGenerateEvent(QObject* parent)
    : QObject(parent)
{
    startNewGroup();
}

CGenerateEvent::~CGenerateEvent()
{
    releaseUnhandedLocks();
}

unsigned int CGenerateEvent::takeEventID()
{
    return static_cast<unsigned int>(m_Counter.fetch_add(1));
}

void CGenerateEvent::startNewGroup()
{
    m_EventGroupGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    m_LockFailedKey = CSpacePathKey();
    m_HandedOver = false;
}

void CGenerateEvent::releaseUnhandedLocks()
{
    // Locks of a group that some manager holds events of are that manager's
    // to release when the group is done; earlier ones would let another
    // group in while this one is still being applied.
    if (m_HandedOver || m_EventGroupGlobalID.isEmpty())
        return;
    if (CSpacePathLockManager* locks = sSpacePathLockManager())
        locks->releaseSpacePathLocks(m_EventGroupGlobalID);
}

bool CGenerateEvent::acquireSpacePathLock(const CSpacePathKey& key, CSpacePathLockManager::SpacePathLockType type)
{
    if (m_LockFailedKey != CSpacePathKey())
        return false;
    CSpacePathLockManager* locks = sSpacePathLockManager();
    if (!locks)
        return false;
    if (locks->acquireSpacePathAndSubPathLocks(key, type, m_EventGroupGlobalID))
        return true;
    locks->releaseSpacePathLocks(m_EventGroupGlobalID);
    m_LockFailedKey = key;
    m_Events.clear();
    return false;
}

bool CGenerateEvent::appendEvent(CEvent& event, unsigned int spaceID, const QSet<CSpacePathKey>& keys)
{
    if (isApplicationStopping())
        return false;
    if (ALoginAccount::currentDeviceWipedOut())
        return false;
    const QSharedPointer<CSpace> space = eventSpace(spaceID);
    if (!space)
        return false;
    const CSpace::Phase phase = space->getPhase();
    if (phase == CSpace::P_PIT_RECOVERED || phase == CSpace::P_CLEANUP_BLOBS)
        return false;

    for (const CSpacePathKey& key : keys) {
        if (!acquireSpacePathLock(key, CSpacePathLockManager::SPLT_Exclusive))
            return false;
    }

    event.m_Header.initHeader(spaceID);
    event.m_Header.setEventID(takeEventID());
    event.m_Header.setEventOrigin(CEventType::EO_Gui);
    event.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    if (!event.isValid()) {
        klPrintAssert("event.isValid()", __FILE__, __LINE__);
        return false;
    }

    CGuiEvent guiEvent;
    guiEvent.spaceID = spaceID;
    guiEvent.event = event;
    m_Events.append(guiEvent);
    return true;
}

QMap<unsigned int, CGuiEvent> CGenerateEvent::queueEvents()
{
    QMap<unsigned int, CGuiEvent> queued;
    if (isApplicationStopping())
        return queued;

    const QMap<unsigned int, QList<CGuiEvent>> lists = bySpace(m_Events);
    for (auto it = lists.constBegin(); it != lists.constEnd(); ++it) {
        if (isApplicationStopping())
            return QMap<unsigned int, CGuiEvent>();
        const QSharedPointer<CSpace> space = eventSpace(it.key());
        CGuiEventManager* manager = space ? space->getGuiEventManager() : nullptr;
        if (!manager)
            continue;
        QList<CGuiEvent> list = it.value();
        const QMap<unsigned int, CGuiEvent> stored = manager->add(list);
        if (!stored.isEmpty())
            m_HandedOver = true;
        for (auto s = stored.constBegin(); s != stored.constEnd(); ++s)
            queued.insert(s.key(), s.value());
    }

    m_Events.clear();
    // Nothing of this group reached a manager (empty, or its Spaces are
    // gone): nobody else will ever release what it locked.
    releaseUnhandedLocks();
    startNewGroup();
    return queued;
}

void CGenerateEvent::cancelQueuedEvents(const QList<CGuiEvent>& events)
{
    const QMap<unsigned int, QList<CGuiEvent>> lists = bySpace(events);
    for (auto it = lists.constBegin(); it != lists.constEnd(); ++it) {
        if (isApplicationStopping())
            return;
        const QSharedPointer<CSpace> space = eventSpace(it.key());
        if (CGuiEventManager* manager = space ? space->getGuiEventManager() : nullptr)
            manager->complete(it.value(), false);
    }
}
