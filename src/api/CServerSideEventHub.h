// Carries the switchboard's signals to the "/sse" streams of the local
// server. Each signal reaches the hub once, however many streams are open
// (one queued call per signal, not one per stream), and is taken into a
// CEventQueue at once; the queue is worked off in short slices, each group's
// frames of an event are built once, on one stream of the group, and the
// frames of a slice go out to every stream of the group as one write (or once
// they make kBatchBytes). So the serving thread's work per event does not
// grow with the streams, and requests are served between two slices. A
// stream that opens while a burst is worked off gets what is announced after
// it came.
//
// A Space change in the "menu", "overlay" and "FuseFileSystem" groups
// depends on what each stream has announced before: those are handled by
// every stream itself, after the group's batch has gone out, so that each
// stream still gets its frames in the order of the signals.
#pragma once

#include "api/CEventQueue.h"
#include "api/CServerSideEvents.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class CServerSideEventHub : public QObject
{
    Q_OBJECT

public:
    // A batch is written out once its frames come to this many bytes, even
    // while the burst goes on.
    static constexpr int kBatchBytes = 64 * 1024;

    explicit CServerSideEventHub(QObject* parent = nullptr);

    // A stream of its group gets every frame that comes after it joined.
    void add(CServerSideEvents* stream);
    void remove(CServerSideEvents* stream);
    int streamCount() const;
    // Handles the events taken so far and writes their frames now.
    void flush();
    // Whether events taken are still to be handled.
    bool hasEventsPending() const { return !m_Events.isEmpty(); }

private:
    static constexpr int kGroups = 4;
    using Call = std::function<void(CServerSideEvents*)>;

    // A frame the same for every stream of the group, built on one of them.
    void shared(CServerSideEvents::Group group, const Call& call);
    // Frames of each stream's own, after the group's batch.
    void eachStream(CServerSideEvents::Group group, const Call& call);
    void flushGroup(int group);
    void writeAll();
    // Takes the signal's job into the queue.
    void take(const CEventQueue::Job& job);
    // Streams that joined before the event being handled now take part.
    void admitJoined();
    void connectSignals();

    struct CJoining
    {
        QPointer<CServerSideEvents> m_Stream;
        quint64 m_FirstEvent = 0;
    };

    QList<QPointer<CServerSideEvents>> m_Streams[kGroups];
    // Streams opened while earlier events still wait in the queue.
    QList<CJoining> m_Joining;
    QByteArray m_Batch[kGroups];
    CEventQueue m_Events;
};
