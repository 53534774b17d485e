#include "api/CEventQueue.h"

#include "kernel/CGlobal.h"

CEventQueue::CEventQueue(QObject* parent)
    : QObject(parent)
{
    m_Timer.setSingleShot(true);
    m_Timer.setInterval(0);
    if (!connect(&m_Timer, &QTimer::timeout, this, [this]() { runSlice(false); }))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

void CEventQueue::post(const Job& job)
{
    m_Jobs.enqueue(job);
    if (!m_Timer.isActive() && !m_Running)
        m_Timer.start();
}

void CEventQueue::runAll()
{
    m_Timer.stop();
    runSlice(true);
}

void CEventQueue::clear()
{
    m_Timer.stop();
    m_First += quint64(m_Jobs.size());
    m_Jobs.clear();
    m_Writing = false;
}

bool CEventQueue::write(const QDeadlineTimer& deadline)
{
    m_Writing = m_Writer && !m_Writer(deadline);
    return !m_Writing;
}

void CEventQueue::runSlice(bool whole)
{
    // A job that writes may spin no loop, but a slice must never run inside
    // another.
    if (m_Running)
        return;
    const QDeadlineTimer deadline = whole ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(kSliceMs);
    // What an earlier slice built goes out before anything more is built.
    bool written = write(deadline);
    while (written && !m_Jobs.isEmpty() && !deadline.hasExpired()) {
        m_SliceFull = false;
        do {
            const Job job = m_Jobs.dequeue();
            ++m_First;
            m_Running = true;
            job();
            m_Running = false;
        } while (!m_Jobs.isEmpty() && !m_SliceFull && !deadline.hasExpired());
        written = write(deadline);
    }
    if ((!written || !m_Jobs.isEmpty()) && !m_Timer.isActive())
        m_Timer.start();
}
