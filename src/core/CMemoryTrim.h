// Gives the allocator's free memory back to the system after the program's
// memory has grown.
//
// A take-in of tens of thousands of files frees most of what it allocates,
// but on many threads: each thread's allocator arena keeps its freed pages,
// so a member that holds 30,000 files kept a third more anonymous memory
// than its live data long after the work was over, and never gave it back.
// Every half minute the program's anonymous resident memory is read (one
// small read of /proc); once it has grown by kGrowthBytes past what it held
// after the last trim, malloc_trim runs on a thread of its own. Nothing is
// done per file: during a burst it runs at most every half minute, and once
// when the burst is over; an idle program whose memory stays level never
// trims.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

class CMemoryTrim : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCheckEveryMs = 30000;
    static constexpr qint64 kGrowthBytes = qint64(32) << 20;

    explicit CMemoryTrim(qint64 growthBytes = kGrowthBytes, QObject* parent = nullptr);
    ~CMemoryTrim() override;

    // Starts the half-minute checks.
    void start();
    // Ends them and waits for a trim that is running; on the thread that
    // started them.
    void stop();
    // One check now: starts a trim if one is due and none is running;
    // returns whether it did.
    bool check();
    // Waits for a trim that is running.
    void waitForTrim();
    // The number of trims started.
    int trims() const { return m_Trims; }

    // Whether memory at anonBytes is due a trim, the last one having left
    // afterLastTrim behind.
    static bool isDue(qint64 anonBytes, qint64 afterLastTrim, qint64 growthBytes);
    // The process's anonymous resident memory, -1 if it cannot be read.
    static qint64 anonResidentBytes();

private:
    const qint64 m_GrowthBytes;
    QTimer m_Timer;
    QThreadPool m_Thread;
    std::atomic<qint64> m_AfterLastTrim;
    std::atomic<bool> m_Running{false};
    int m_Trims = 0;
};
