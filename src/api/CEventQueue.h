// The switchboard's events that a server of event clients has taken but not
// yet handled. A signal is taken at once (its arguments are copied into a
// job), and the jobs are worked off in slices on the owner's thread, so that
// a burst of thousands of events does not hold the serving thread for its
// whole length: requests and the clients' sockets are served between two
// slices.
//
// A slice is one pass of the loop and lasts about kSliceMs, writing
// included: with hundreds of clients, writing what a few milliseconds built
// to each of them takes far longer than building it, so the owner's writer
// writes client after client until the slice's deadline and goes on in the
// next slice. Nothing new is built while something built earlier is still
// being written, so every client gets the events in their order, and what
// waits to be written is never more than one slice's worth.
//
// Jobs are numbered in the order they are posted, so that a client that
// joins while a burst is being worked off can be given only what was
// announced after it came.
//
// A job whose building reads what only the database holds (a file's recent
// version) comes with a preparation that reads it into the program's caches
// first, on a thread of the local API's reads: a task that moves thousands
// of entries holds the database in long transactions, and the serving
// thread must never wait for one. The preparations of many jobs run under
// one hold of the database, and a job runs only once it and every job
// before it are prepared.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QQueue>
#include <QTimer>

#include <functional>

class CDBFile;

class CEventQueue : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<void()>;
    // Writes what the jobs built, client after client (one client's write
    // is never cut), until the deadline has passed; true once everything
    // built has been written.
    using Writer = std::function<bool(const QDeadlineTimer& deadline)>;
    static constexpr int kSliceMs = 5;
    // Preparations of one run on the reading thread, at most.
    static constexpr int kPreparedPerRun = 500;
    // A burst of at least this many events ends with the memory the
    // allocator keeps of it given back to the system.
    static constexpr int kTrimAfterEvents = 1000;

    explicit CEventQueue(QObject* parent = nullptr);
    // Waits for a preparation still running.
    ~CEventQueue() override;

    // The preparation of an event of the file: what its JSON reads from the
    // item cache (a file's recent version, a folder's inbox) read into it.
    static Job fileEventPreparation(const CDBFile& file);

    // Called in every slice before the jobs run (to finish what an earlier
    // slice left) and after them, and in runAll() without a deadline.
    void setWriter(const Writer& writer) { m_Writer = writer; }
    void post(const Job& job, const Job& prepare = Job());
    // No job waits (what was built may still be being written).
    bool isEmpty() const { return m_Jobs.isEmpty(); }
    // No job waits and everything built has been written.
    bool isIdle() const { return m_Jobs.isEmpty() && !m_Writing; }
    // Ends the running slice's building after the running job: what the
    // slice built is enough to be written first.
    void endSlice() { m_SliceFull = true; }
    // The number of the event being handled: the running job's while one
    // runs, else the number the next posted job will get (every event taken
    // so far comes before it).
    quint64 eventNumber() const { return m_Running ? m_First - 1 : m_First + quint64(m_Jobs.size()); }
    // The number of the event being handled, or of the next to be handled:
    // every event before it is done with.
    quint64 handledUpTo() const { return m_Running ? m_First - 1 : m_First; }
    // Handles every queued event now and writes everything.
    void runAll();
    // Forgets the queued events; the owner forgets what it built.
    void clear();

private:
    struct CQueued
    {
        Job m_Job;
        Job m_Prepare;
    };

    void runSlice(bool whole);
    bool write(const QDeadlineTimer& deadline);
    // The first queued job may run: it and all before it are prepared.
    bool isReady() const { return !m_Jobs.isEmpty() && m_First < m_PreparedUpTo; }
    // Starts preparing the next jobs that need it, unless a run is going.
    void prepareMore();
    void prepared(quint64 upTo, quint64 generation);

    QQueue<CQueued> m_Jobs;
    // The number of the first queued job.
    quint64 m_First = 0;
    // Every job numbered below this is prepared.
    quint64 m_PreparedUpTo = 0;
    // A run of preparations is going on the reading thread; what it
    // prepared counts only if the queue was not cleared meanwhile.
    bool m_Preparing = false;
    quint64 m_Generation = 0;
    // Jobs run since the queue was last idle.
    int m_RunSinceIdle = 0;
    bool m_Running = false;
    bool m_SliceFull = false;
    // The writer has not yet written everything built.
    bool m_Writing = false;
    QTimer m_Timer;
    Writer m_Writer;
};
