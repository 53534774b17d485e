// Carries the switchboard's signals to the "/sse" streams of the local
// server. Each signal reaches the hub once, however many streams are open
// (one queued call per signal, not one per stream), and is taken into a
// CEventQueue at once; the queue is worked off in short slices, each group's
// frames of an event are built once, on one stream of the group, and the
// frames of a slice (at most kBatchBytes) go out to every stream of the group
// as one write, stream after stream, going on over the next slices where
// there are many streams. So the serving thread's work per event does not
// grow with the streams, and requests are served between two slices. A
// stream that opens while a burst is worked off gets what is announced after
// it came.
//
// A Space change in the "menu", "overlay" and "FuseFileSystem" groups
// depends on what each stream has announced before: those are handled by
// every stream itself, after the group's batch has gone out, so that each
// stream still gets its frames in the order of the signals.
#pragma once

#include "api/CEventBatchWriter.h"
#include "api/CEventQueue.h"
#include "api/CServerSideEvents.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class CServerSideEventHub : public QObject
{
    Q_OBJECT

public:
    // A slice builds no more than this many bytes of one group's frames
    // before they are written.
    static constexpr int kBatchBytes = 64 * 1024;

    explicit CServerSideEventHub(QObject* parent = nullptr);

    // A stream of its group gets every frame that comes after it joined.
    void add(CServerSideEvents* stream);
    void remove(CServerSideEvents* stream);
    int streamCount() const;
    // Handles the events taken so far and writes their frames now.
    void flush();
    // Whether events taken are still to be handled or written.
    bool hasEventsPending() const { return !m_Events.isIdle(); }

private:
    static constexpr int kGroups = 4;
    using Call = std::function<void(CServerSideEvents*)>;

    // A frame the same for every stream of the group, built on one of them.
    void shared(CServerSideEvents::Group group, const Call& call);
    // Frames of each stream's own, after the group's batch.
    void eachStream(CServerSideEvents::Group group, const Call& call);
    // Writes the group's frames built so far to every stream of the group
    // now, after the rest of a batch being written to it.
    void flushGroup(int group);
    // Writes the rest of the batch being written to the group now.
    void finishWriting(int group);
    // Writes the frames of the slices, stream after stream, until the
    // deadline; true once every stream has them.
    bool writeSome(const QDeadlineTimer& deadline);
    // Takes the signal's job into the queue, with what it reads from the
    // database prepared first (CEventQueue).
    void take(const CEventQueue::Job& job, const CEventQueue::Job& prepare = CEventQueue::Job());
    // Streams that joined before the event being handled now take part.
    void admitJoined();
    void connectSignals();

    struct CJoining
    {
        QPointer<CServerSideEvents> m_Stream;
        quint64 m_FirstEvent = 0;
    };

    using Writer = CEventBatchWriter<QByteArray, QPointer<CServerSideEvents>>;
    static void writeFramesTo(const QPointer<CServerSideEvents>& stream, const QByteArray& frames);

    QList<QPointer<CServerSideEvents>> m_Streams[kGroups];
    // Streams opened while earlier events still wait in the queue.
    QList<CJoining> m_Joining;
    // Per group, the frames built and the batch being written to the streams
    // of the group when it started.
    Writer m_Writers[kGroups];
    CEventQueue m_Events;
};
