#include "sync/CFileSystemWatcher.h"

#include "kernel/CGlobal.h"

void CFileSystemWatcherEngine::run()
{
    setCurrentThreadName(QStringLiteral("FSWATCH"));
    while (!isInterruptionRequested())
        QThread::msleep(50);
}

CFileSystemWatcher::CFileSystemWatcher()
    : m_Engine(new CFileSystemWatcherEngine())
{
}

CFileSystemWatcher::~CFileSystemWatcher()
{
    m_Engine->requestInterruption();
    m_Engine->wait();
    delete m_Engine;
}

bool CFileSystemWatcher::startUp()
{
    if (m_Engine->isRunning())
        return false;
    m_Engine->start();
    return true;
}

bool CFileSystemWatcher::isRunning() const
{
    return m_Engine->isRunning() && !m_Engine->isInterruptionRequested();
}

bool CFileSystemWatcher::isFinished() const
{
    return m_Engine->isFinished() || !m_Engine->isRunning();
}

void CFileSystemWatcher::shutdown(bool wait)
{
    m_Engine->requestInterruption();
    if (wait)
        m_Engine->wait();
}

bool CFileSystemWatcher::spaceRunnabilityChanged(quint32)
{
    m_Engine->m_RunnabilityChanges.fetch_add(1);
    return isRunning();
}
