// Carries the switchboard's signals to the "/sse" streams of the local
// server. Each signal reaches the hub once, however many streams are open
// (one queued call per signal, not one per stream), each group's frames of
// it are built once, on one stream of the group, and the frames of a burst
// go out to every stream of the group as one write once the burst has been
// taken (or once they make kBatchBytes). So the serving thread's work per
// event does not grow with the streams.
//
// A Space change in the "menu", "overlay" and "FuseFileSystem" groups
// depends on what each stream has announced before: those are handled by
// every stream itself, after the group's batch has gone out, so that each
// stream still gets its frames in the order of the signals.
#pragma once

#include "api/CServerSideEvents.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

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
    // Writes the frames waiting in the batches now.
    void flush();

private:
    static constexpr int kGroups = 4;
    using Call = std::function<void(CServerSideEvents*)>;

    // A frame the same for every stream of the group, built on one of them.
    void shared(CServerSideEvents::Group group, const Call& call);
    // Frames of each stream's own, after the group's batch.
    void eachStream(CServerSideEvents::Group group, const Call& call);
    void flushGroup(int group);
    void connectSignals();

    QList<QPointer<CServerSideEvents>> m_Streams[kGroups];
    QByteArray m_Batch[kGroups];
    QTimer m_FlushTimer;
};
