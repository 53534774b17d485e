// Turns the user's actions into events of the Spaces' logs.
//
// A caller (a list model, the importer, the native export, a local API
// handler) makes a generator on its stack, calls one or more actions, then
// queueEvents() once. Every event appended in between belongs to one group:
// the same event-group global ID, and path locks taken for that group on
// each path an event touches (exclusively) and on the folders above it
// (shared), so that two groups never write events for the same entry at
// the same time. A group that meets a path held by another group drops all
// its events and locks at once and refuses further locked actions until
// queueEvents() starts the next group.
//
// The locks stay held after queueEvents(): the GUI event manager of the
// Space releases them when it has processed the group's last event. A group
// none of whose events reached a manager (never queued, or its Spaces gone)
// has nobody to release them, so the generator does it itself.
//
// A generator belongs to one caller on one thread and has no lock of its
// own; the event counter is process-wide and atomic.
#pragma once

#include "core/CSpacePathKey.h"
#include "events/CEvent.h"
#include "kernel/CKernel.h"
#include "misc/CSpacePathLockManager.h"
#include "sync/CGuiEventManager.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

#include <atomic>

class CGenerateEvent : public QObject, public CKernel
{
public:
    // The trash argument of a move.
    enum Trash {
        eToTrash = 0,   // the entry goes into the trash
        eFromTrash = 1, // the entry comes out of the trash
        eKeepTrash = 2  // a plain move or rename
    };

    explicit CGenerateEvent(QObject* parent = nullptr);
    // Drops events that were never queued; releases the group's path locks
    // when none of its events reached a GUI event manager.
    ~CGenerateEvent() override;
    CGenerateEvent(const CGenerateEvent&) = delete;
    CGenerateEvent& operator=(const CGenerateEvent&) = delete;

    // Locks the keys for the group, completes the header (creator, user,
    // time, event ID, origin EO_Gui, group ID) and appends a copy of the
    // event. False when the application stops, the device was wiped out,
    // the Space is missing or recovering, a lock is refused or the event is
    // not valid.
    bool appendEvent(CEvent& event, unsigned int spaceID, const QSet<CSpacePathKey>& keys);
    // One path lock (and shared locks on its folders) for the group. A
    // refusal drops the group: its locks and events.
    bool acquireSpacePathLock(const CSpacePathKey& key, CSpacePathLockManager::SpacePathLockType type);
    // Hands the events to the GUI event managers of their Spaces and starts
    // a new group. The map holds every event stored, by event ID; empty
    // when nothing was queued.
    QMap<unsigned int, CGuiEvent> queueEvents();
    // Completes the given events as failed in their managers.
    void cancelQueuedEvents(const QList<CGuiEvent>& events);

    QByteArray getEventGroupGlobalID() const { return m_EventGroupGlobalID; }
    // The empty key, or the key whose lock was refused in this group.
    const CSpacePathKey& getLockFailedKey() const { return m_LockFailedKey; }
    const QList<CGuiEvent>& getEvents() const { return m_Events; }

    // The next process-wide event ID; the first of a process is 0.
    static unsigned int takeEventID();

private:
    void startNewGroup();
    // The current group's locks, when no event of it reached a manager.
    void releaseUnhandedLocks();

    QList<CGuiEvent> m_Events;
    QByteArray m_EventGroupGlobalID;
    CSpacePathKey m_LockFailedKey;
    // Some event of the current group is held by a GUI event manager, which
    // will release the group's locks.
    bool m_HandedOver = false;

    static std::atomic<int> m_Counter;
};
