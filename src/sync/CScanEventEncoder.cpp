#include "sync/CScanEventEncoder.h"

#include "core/CLocking.h"
#include "events/CEvent.h"

#include <QThread>

#include <thread>
#include <vector>

namespace {

// Items a helper makes at a time, and how many such stretches may lie made
// ahead of the writer: enough to keep the helpers busy while the writer
// commits, few enough to hold a few megabytes at most.
const int kStretch = 256;
const int kStretchesAhead = 32;

void encode(const CScanEventEncoder::Maker& make, int item, CScanEventEncoder::CItem& out)
{
    CEvent events[2];
    out.m_Count = make(item, events);
    for (int i = 0; i < out.m_Count; ++i) {
        CScanEventEncoder::CStored& stored = out.m_Events[i];
        stored.m_Valid = events[i].isValid();
        if (stored.m_Valid) {
            stored.m_Data = events[i].storeForDB(stored.m_Md5);
        } else {
            stored.m_Data.clear();
            stored.m_Md5.clear();
        }
    }
}

} // namespace

class CScanEventEncoder::CShared
{
public:
    CShared(int items, const Maker& make)
        : m_Items(items)
        , m_Make(make)
        , m_Stretches((items + kStretch - 1) / kStretch)
        , m_Made(kStretchesAhead, -1)
    {
    }

    ~CShared()
    {
        {
            CMutexLocker<CMutex> lock(&m_Mutex);
            m_Stop = true;
            m_Free.wakeAll();
        }
        for (std::thread& thread : m_Threads)
            thread.join();
    }

    void start(int threads)
    {
        if (threads <= 0)
            return;
        m_Ring.resize(static_cast<size_t>(kStretch) * kStretchesAhead);
        for (int i = 0; i < threads; ++i)
            m_Threads.emplace_back([this] { help(); });
    }

    const CItem& take(int item)
    {
        if (m_Threads.empty()) {
            encode(m_Make, item, m_Inline);
            return m_Inline;
        }
        const int stretch = item / kStretch;
        const int slot = stretch % kStretchesAhead;
        if (stretch != m_Current) {
            CMutexLocker<CMutex> lock(&m_Mutex);
            // Every stretch before this one is written: their slots are free.
            m_Taken = stretch;
            m_Free.wakeAll();
            while (m_Made[static_cast<size_t>(slot)] != stretch)
                m_Ready.wait(&m_Mutex, 100);
            m_Current = stretch;
        }
        return m_Ring[static_cast<size_t>(slot) * kStretch + static_cast<size_t>(item % kStretch)];
    }

private:
    void help()
    {
        CMutexLocker<CMutex> lock(&m_Mutex);
        while (true) {
            while (!m_Stop && m_Next < m_Stretches && m_Next >= m_Taken + kStretchesAhead)
                m_Free.wait(&m_Mutex, 100);
            if (m_Stop || m_Next >= m_Stretches)
                return;
            const int stretch = m_Next++;
            lock.unlock();
            const size_t base = static_cast<size_t>(stretch % kStretchesAhead) * kStretch;
            const int first = stretch * kStretch;
            const int end = qMin(m_Items, first + kStretch);
            for (int item = first; item < end; ++item)
                encode(m_Make, item, m_Ring[base + static_cast<size_t>(item - first)]);
            lock.relock();
            m_Made[static_cast<size_t>(stretch % kStretchesAhead)] = stretch;
            m_Ready.wakeAll();
        }
    }

    const int m_Items;
    const Maker m_Make;
    const int m_Stretches;
    // kStretchesAhead stretches of made items: a stretch lies in the slot of
    // its number modulo kStretchesAhead, and m_Made says which stretch each
    // slot holds.
    std::vector<CItem> m_Ring;
    std::vector<int> m_Made;
    CItem m_Inline;
    CMutex m_Mutex;
    CWaitCondition m_Ready;
    CWaitCondition m_Free;
    // The next stretch to make, and the one the writer is at: those before
    // it are written.
    int m_Next = 0;
    int m_Taken = 0;
    int m_Current = -1;
    bool m_Stop = false;
    std::vector<std::thread> m_Threads;
};

CScanEventEncoder::CScanEventEncoder(int items, const Maker& make, int threads)
    : m_Shared(new CShared(items, make))
{
    m_Shared->start(threads);
}

CScanEventEncoder::~CScanEventEncoder() = default;

int CScanEventEncoder::threadsFor(int items)
{
    // A few hundred events are made sooner than a thread is started.
    if (items < 2 * kStretch)
        return 0;
    return qBound(1, QThread::idealThreadCount() - 1, 3);
}

const CScanEventEncoder::CItem& CScanEventEncoder::take(int item)
{
    return m_Shared->take(item);
}
