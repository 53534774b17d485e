#include "platform/http/CHttpStreamBudget.h"

#include "kernel/CGlobal.h"
#include "platform/http/CHttpLimits.h"

#include <QList>
#include <QMutexLocker>
#include <QPair>
#include <QThread>

#include <algorithm>

CHttpStreamBudget& CHttpStreamBudget::instance()
{
    // Never destroyed: a server kept by a static of its own (the program's
    // API) aborts its streams, leaving the budget, while the statics go at
    // exit; a budget made after that server would already be gone then.
    static CHttpStreamBudget* const budget = new CHttpStreamBudget;
    return *budget;
}

CHttpStreamBudget::CHttpStreamBudget()
    : m_Limit(CHttpLimits().m_MaxStreamBacklogTotal)
{
}

qint64 CHttpStreamBudget::limit() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Limit;
}

void CHttpStreamBudget::setLimit(qint64 limit)
{
    QMutexLocker lock(&m_Mutex);
    m_Limit = limit;
}

bool CHttpStreamBudget::onStreamThread()
{
    QThread* current = QThread::currentThread();
    QMutexLocker lock(&m_Mutex);
    if (m_Streams.isEmpty())
        m_Thread = current;
    if (m_Thread == current)
        return true;
    klPrintAssert("all streams on one thread", __FILE__, __LINE__);
    return false;
}

void CHttpStreamBudget::add(QObject* stream, const QString& name, const Drop& drop)
{
    if (!onStreamThread())
        return;
    QMutexLocker lock(&m_Mutex);
    CStream& entry = m_Streams[stream];
    m_Total -= entry.m_Held;
    entry = CStream{name, drop, 0};
}

void CHttpStreamBudget::remove(QObject* stream)
{
    QMutexLocker lock(&m_Mutex);
    const auto found = m_Streams.find(stream);
    if (found == m_Streams.end())
        return;
    if (m_Thread != QThread::currentThread()) {
        klPrintAssert("all streams on one thread", __FILE__, __LINE__);
        return;
    }
    m_Total -= found->m_Held;
    m_Streams.erase(found);
}

void CHttpStreamBudget::report(QObject* stream, qint64 held)
{
    QMutexLocker lock(&m_Mutex);
    const auto found = m_Streams.find(stream);
    if (found == m_Streams.end())
        return;
    if (m_Thread != QThread::currentThread()) {
        klPrintAssert("all streams on one thread", __FILE__, __LINE__);
        return;
    }
    m_Total += held - found->m_Held;
    found->m_Held = held;
}

qint64 CHttpStreamBudget::total() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Total;
}

int CHttpStreamBudget::streamCount() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Streams.size();
}

int CHttpStreamBudget::enforce()
{
    QList<Drop> drops;
    {
        QMutexLocker lock(&m_Mutex);
        if (m_Total <= m_Limit)
            return 0;
        if (m_Thread != QThread::currentThread()) {
            klPrintAssert("all streams on one thread", __FILE__, __LINE__);
            return 0;
        }
        // The slowest first: those that have left the most unread.
        QList<QPair<qint64, QObject*>> held;
        held.reserve(m_Streams.size());
        for (auto it = m_Streams.constBegin(); it != m_Streams.constEnd(); ++it)
            held.append(qMakePair(it->m_Held, it.key()));
        std::sort(held.begin(), held.end(),
                  [](const QPair<qint64, QObject*>& a, const QPair<qint64, QObject*>& b) { return a.first > b.first; });
        for (const auto& entry : held) {
            if (m_Total <= m_Limit || entry.first <= 0)
                break;
            const CStream stream = m_Streams.take(entry.second);
            m_Total -= stream.m_Held;
            KL_WARNING << "Event client" << stream.m_Name << "is among the slowest while all event clients hold more than"
                       << m_Limit << "bytes unsent;" << stream.m_Held << "bytes waiting, closing it";
            drops.append(stream.m_Drop);
        }
    }
    // Outside the lock, since a drop may report or leave on the way out, and
    // on this thread, the streams' own. The stream itself is never touched
    // here: each drop holds its stream weakly and does nothing once the
    // stream went with an earlier drop.
    for (const Drop& drop : drops)
        drop();
    return drops.size();
}
