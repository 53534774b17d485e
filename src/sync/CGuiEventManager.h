// The queue of one Space between the user's actions and the synchroniser.
//
// A generator (CGenerateEvent) hands over the events of one action as a
// group; the synchroniser task takes them one at a time, serving the queued
// groups in turn, and completes each with its result. An event that needs a
// blob first is parked until the download has finished. When the last open
// event of a group is completed or dropped, the group's path locks go and
// doGuiEventGroupProcessingFinished reports the AND of the group's results,
// which the local API waits for. The four signals are relayed (queued) by
// the switchboard.
//
// All members are guarded by m_Mutex, entered from the threads that queue
// or cancel generated events, from the synchroniser task and from the
// thread on which the transfer manager reports finished downloads. Signals
// are emitted with the mutex held; their queued connections deliver them
// later, so no receiver runs under it.
#pragma once

#include "core/CLocking.h"
#include "events/CEvent.h"
#include "kernel/CKernel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <atomic>

class CSpace;

// One generated event on its way to the GUI event manager of its Space.
struct CGuiEvent
{
    unsigned int spaceID = 0;
    CEvent event;
};

class CGuiEventManager : public QObject, public CKernel
{
    Q_OBJECT

public:
    // Which events hasNext() looks for.
    enum ProcessingState {
        PS_All = 0,
        PS_Queued = 1,
        PS_WaitingForDownload = 2,
        // The name the synchroniser task has always asked with.
        PS_Waiting = PS_Queued
    };
    Q_ENUM(ProcessingState)

    explicit CGuiEventManager(CSpace* space, QObject* parent = nullptr);
    ~CGuiEventManager() override;

    // Stores the events of this Space, each under its group and event ID,
    // and schedules the synchroniser at once; the map holds what was stored.
    QMap<unsigned int, CGuiEvent> add(QList<CGuiEvent>& guiEvents);
    // Queues one event as a generator would, without path locks: marked as
    // coming from the user interface, with the next process-wide event ID,
    // in the group it names. Does not schedule the synchroniser.
    void enqueue(const CEvent& event);

    bool hasNext(ProcessingState state) const;
    // The lowest queued event of the next group in turn; ET_EndOfStream when
    // nothing is queued.
    CEvent getNext();
    // Completes a processed (or cancelled) event with its result.
    void complete(const CEvent& ev, bool result);
    void complete(const QList<CGuiEvent>& events, bool result);
    // Queues the blob download (user-requested, downloader at once) and
    // parks the event until it has finished; false when the download could
    // not be queued (the event is then not parked).
    bool waitForDownload(const CEvent& ev, const QByteArray& resourceID, qint64 size);
    // A blob download has ended: its parked events are queued again (they
    // run from the start) or, when it failed, completed as failed.
    void downloadComplete(const QByteArray& resourceID, bool success);
    // Drops every queued and parked event as failed. An event being
    // processed stays open until the synchroniser completes it.
    void removeAll();
    // 1 while the group has open events, 2 when it ended well, 3 when one
    // of its events failed, 0 for an unknown group.
    int getProcessResult(const QByteArray& eventGroupGlobalID) const;
    // Whether the synchroniser is still applying the group: an event of it
    // is queued, or taken and not completed yet. An event parked for a
    // download does not count; it runs anew once the blob is there.
    bool isApplying(const QByteArray& eventGroupGlobalID) const;
    // The progress text of an event for the user interface.
    QString getDisplayInfo(const CEvent& ev) const;
    // Every event not completed yet: queued, parked for a download or taken
    // by the synchroniser and not yet completed; by event ID.
    QMap<unsigned int, CEvent> getOpenEvents() const;

    // Diagnostics: how often removeAll() ran, and the last completions
    // (event and result, oldest first; at most kCompletedHistory).
    static constexpr int kCompletedHistory = 64;
    int getClearCount() const { return m_ClearCount.load(); }
    QList<QPair<CEvent, bool>> getCompleted() const;

signals:
    void doGuiEventProcessingStarted(const QByteArray& eventGroupGlobalID, quint32 guiEventID,
                                     const QString& displayInfo);
    void doGuiEventProcessingFinished(const QByteArray& eventGroupGlobalID, quint32 eventID, bool result);
    void doGuiEventProcessingWaitForDownload(const QByteArray& eventGroupGlobalID, quint32 eventID);
    void doGuiEventGroupProcessingFinished(const QByteArray& eventGroupGlobalID, bool result);

private:
    // The following expect m_Mutex to be held.
    void addEvent(CEvent& ev);
    void completeEvent(const CEvent& ev, bool result);
    void addToEventGroup(const QByteArray& group, unsigned int eventID);
    void removeFromEventGroup(const QByteArray& group, unsigned int eventID);
    void recordResult(const QByteArray& group, bool result);
    // Takes the event out of the queue; true when it was queued.
    bool takeQueued(const QByteArray& group, unsigned int eventID);

    mutable CMutex m_Mutex;
    int m_NextGroupIndex = 0;
    QMap<QByteArray, QMap<unsigned int, CEvent>> m_QueuedEvents;
    QMap<unsigned int, CEvent> m_WaitingEvents;
    // Taken by getNext() and not completed yet.
    QMap<unsigned int, CEvent> m_ProcessingEvents;
    QMap<unsigned int, QByteArray> m_WaitingResources;
    CSpace* m_Space = nullptr; // not owned
    QMap<QByteArray, QSet<unsigned int>> m_GroupEventIDs;
    QMap<QByteArray, bool> m_GroupResults;
    QList<QPair<CEvent, bool>> m_Completed;
    std::atomic<int> m_ClearCount{0};
};
