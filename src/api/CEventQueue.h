// The switchboard's events that a server of event clients has taken but not
// yet handled. A signal is taken at once (its arguments are copied into a
// job), and the jobs are worked off in slices of at most kSliceMs on the
// owner's thread, so that a burst of thousands of events does not hold the
// serving thread for its whole length: requests and the clients' sockets are
// served between two slices. After each slice the owner writes out what the
// slice built.
//
// Jobs are numbered in the order they are posted, so that a client that
// joins while a burst is being worked off can be given only what was
// announced after it came.
#pragma once

#include <QObject>
#include <QQueue>
#include <QTimer>

#include <functional>

class CEventQueue : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<void()>;
    static constexpr int kSliceMs = 10;

    explicit CEventQueue(QObject* parent = nullptr);

    // Called after each slice, and after runAll().
    void setSliceDone(const std::function<void()>& done) { m_SliceDone = done; }
    void post(const Job& job);
    bool isEmpty() const { return m_Jobs.isEmpty(); }
    // The number of the event being handled: the running job's while one
    // runs, else the number the next posted job will get (every event taken
    // so far comes before it).
    quint64 eventNumber() const { return m_Running ? m_First - 1 : m_First + quint64(m_Jobs.size()); }
    // The number of the event being handled, or of the next to be handled:
    // every event before it is done with.
    quint64 handledUpTo() const { return m_Running ? m_First - 1 : m_First; }
    // Handles every queued event now.
    void runAll();
    void clear();

private:
    void runSlice(bool whole);

    QQueue<Job> m_Jobs;
    // The number of the first queued job.
    quint64 m_First = 0;
    bool m_Running = false;
    QTimer m_Timer;
    std::function<void()> m_SliceDone;
};
