#include "core/CMemoryTrim.h"

#include <QFile>

#include <malloc.h>
#include <unistd.h>

CMemoryTrim::CMemoryTrim(qint64 growthBytes, QObject* parent)
    : QObject(parent)
    , m_GrowthBytes(growthBytes)
    , m_AfterLastTrim(anonResidentBytes())
{
    m_Thread.setMaxThreadCount(1);
    m_Timer.setInterval(kCheckEveryMs);
    connect(&m_Timer, &QTimer::timeout, this, [this]() { check(); });
}

CMemoryTrim::~CMemoryTrim()
{
    stop();
}

void CMemoryTrim::start()
{
    m_Timer.start();
}

void CMemoryTrim::stop()
{
    if (m_Timer.isActive())
        m_Timer.stop();
    m_Thread.waitForDone();
}

bool CMemoryTrim::isDue(qint64 anonBytes, qint64 afterLastTrim, qint64 growthBytes)
{
    if (anonBytes < 0)
        return false;
    return afterLastTrim < 0 || anonBytes - afterLastTrim >= growthBytes;
}

bool CMemoryTrim::check()
{
    if (m_Running)
        return false;
    const qint64 anon = anonResidentBytes();
    // Memory that came down by itself lowers the mark, so that growing back
    // to where it was counts.
    if (anon >= 0 && anon < m_AfterLastTrim)
        m_AfterLastTrim = anon;
    if (!isDue(anon, m_AfterLastTrim, m_GrowthBytes))
        return false;
    m_Running = true;
    ++m_Trims;
    // It walks every arena of the heap, each under its lock: off the thread
    // that draws the window and serves the API.
    m_Thread.start([this]() {
        malloc_trim(0);
        m_AfterLastTrim = anonResidentBytes();
        m_Running = false;
    });
    return true;
}

void CMemoryTrim::waitForTrim()
{
    m_Thread.waitForDone();
}

qint64 CMemoryTrim::anonResidentBytes()
{
    // Pages: total, resident, resident and shared with files or shared
    // memory; what is resident and not shared is anonymous.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 3)
        return -1;
    bool residentOk = false;
    bool sharedOk = false;
    const qint64 resident = fields.at(1).toLongLong(&residentOk);
    const qint64 shared = fields.at(2).toLongLong(&sharedOk);
    if (!residentOk || !sharedOk || resident < shared)
        return -1;
    return (resident - shared) * qint64(::sysconf(_SC_PAGESIZE));
}
