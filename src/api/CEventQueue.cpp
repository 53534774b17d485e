#include "api/CEventQueue.h"

#include "api/CListingBuilds.h"
#include "core/CGuiItemCache.h"
#include "core/CSpacePathKey.h"
#include "db/CDBConnection.h"
#include "db/CDBFile.h"
#include "kernel/CGlobal.h"

#include <QMetaObject>
#include <QVector>

#include <malloc.h>

CEventQueue::CEventQueue(QObject* parent)
    : QObject(parent)
{
    m_Timer.setSingleShot(true);
    m_Timer.setInterval(0);
    if (!connect(&m_Timer, &QTimer::timeout, this, [this]() { runSlice(false); }))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CEventQueue::~CEventQueue()
{
    // A run still going reports to this object when it ends.
    if (m_Preparing)
        CListingBuilds::waitForBuilds();
}

CEventQueue::Job CEventQueue::fileEventPreparation(const CDBFile& file)
{
    return [file]() {
        if (CGuiItemCache::isDestroyed())
            return;
        CGuiItemCache* cache = CGuiItemCache::instance();
        // What a run reads stays in the cache until its events are built.
        cache->setCapacityHint(2 * kPreparedPerRun);
        // A folder's event names its inbox, a file's its recent version.
        if (file.isDirectory())
            cache->getInbox(CSpacePathKey(file), true);
        else
            cache->getRecentVersion(file, true);
    };
}

void CEventQueue::post(const Job& job, const Job& prepare)
{
    m_Jobs.enqueue(CQueued{job, prepare});
    prepareMore();
    if (isReady() && !m_Timer.isActive() && !m_Running)
        m_Timer.start();
}

void CEventQueue::prepareMore()
{
    if (m_Preparing)
        return;
    // Jobs that need nothing are ready once those before them are.
    int at = int(m_PreparedUpTo - m_First);
    while (at < m_Jobs.size() && !m_Jobs.at(at).m_Prepare) {
        ++at;
        ++m_PreparedUpTo;
    }
    // No more is read ahead than one run: what was read must still be in
    // the cache when its job runs.
    if (at >= m_Jobs.size() || m_PreparedUpTo - m_First >= quint64(kPreparedPerRun))
        return;
    QVector<Job> prepares;
    quint64 upTo = m_PreparedUpTo;
    for (; at < m_Jobs.size() && prepares.size() < kPreparedPerRun; ++at, ++upTo) {
        if (m_Jobs.at(at).m_Prepare)
            prepares.append(m_Jobs.at(at).m_Prepare);
    }
    m_Preparing = true;
    const quint64 generation = m_Generation;
    CListingBuilds::startRead([this, prepares, upTo, generation]() {
        {
            // One hold of the database for the whole run: while a task
            // moves entries in batches, it waits for one batch at most.
            CDatabaseLock database;
            for (const Job& prepare : prepares)
                prepare();
        }
        QMetaObject::invokeMethod(
            this, [this, upTo, generation]() { prepared(upTo, generation); }, Qt::QueuedConnection);
    });
}

void CEventQueue::prepared(quint64 upTo, quint64 generation)
{
    m_Preparing = false;
    if (generation == m_Generation)
        m_PreparedUpTo = qMax(m_PreparedUpTo, upTo);
    prepareMore();
    if (isReady() && !m_Timer.isActive() && !m_Running)
        m_Timer.start();
}

void CEventQueue::runAll()
{
    m_Timer.stop();
    // Prepared here and now: whoever asks for everything at once waits.
    for (int at = int(m_PreparedUpTo - m_First); at < m_Jobs.size(); ++at) {
        if (m_Jobs.at(at).m_Prepare)
            m_Jobs.at(at).m_Prepare();
    }
    m_PreparedUpTo = m_First + quint64(m_Jobs.size());
    runSlice(true);
}

void CEventQueue::clear()
{
    m_Timer.stop();
    m_First += quint64(m_Jobs.size());
    m_Jobs.clear();
    m_PreparedUpTo = m_First;
    ++m_Generation;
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
    while (written && isReady() && !deadline.hasExpired()) {
        m_SliceFull = false;
        do {
            const Job job = m_Jobs.dequeue().m_Job;
            ++m_First;
            m_Running = true;
            job();
            m_Running = false;
            ++m_RunSinceIdle;
        } while (isReady() && !m_SliceFull && !deadline.hasExpired());
        written = write(deadline);
    }
    if (written && m_Jobs.isEmpty()) {
        // A burst of thousands of events leaves its memory (the events'
        // copies, the messages, the socket buffers of the clients dropped
        // meanwhile; some of it freed on other threads) with the allocator,
        // which keeps it from the system: given back once it is over, on a
        // reading thread, as it walks the whole heap.
        if (m_RunSinceIdle >= kTrimAfterEvents)
            CListingBuilds::startRead([]() { malloc_trim(0); });
        m_RunSinceIdle = 0;
    }
    // Jobs still being prepared start the next slice when they are.
    prepareMore();
    if ((!written || isReady()) && !m_Timer.isActive())
        m_Timer.start();
}
