#include "sync/CFileSystemWatcher.h"

#include "core/CScanJob.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "fs/CFSFilter.h"
#include "kernel/CGlobal.h"
#include "sync/CFileSystemWatcher_linux.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

constexpr unsigned long kIdleWaitMs = 50000;
constexpr int kShutdownRounds = 5;
constexpr unsigned long kShutdownWaitMs = 2000;

thread_local bool t_EngineThread = false;

QSharedPointer<CSpace> watchedSpace(unsigned spaceID)
{
    CSpaceManager* manager = CSpaceManager::instance();
    return manager ? manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

// The Space a descriptor watches; none for an invalid descriptor.
QSharedPointer<CSpace> watchedSpaceOf(const CWatchDescriptor& wd)
{
    if (!wd.isValid()) {
        klPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return QSharedPointer<CSpace>();
    }
    return watchedSpace(wd.getSpaceID());
}

// While the process runs on: some Space answers the question with yes.
bool anySpaceWhile(bool (CSpace::*question)() const)
{
    if (CTask::s_AppState.load() != 0)
        return false;
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager)
        return false;
    CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if ((space.data()->*question)())
            return true;
    }
    return false;
}

} // namespace

// ---- CWatchDescriptor -----------------------------------------------------------------

QString CWatchDescriptor::toString() const
{
    return QStringLiteral("[%1] \"%2\" (%3)")
        .arg(m_SpaceID)
        .arg(m_RootPath.absolutePathAndName(false, false),
             m_Recursive ? QStringLiteral("recursive") : QStringLiteral("non recursive"));
}

QDebug operator<<(QDebug dbg, const CWatchDescriptor& wd)
{
    QDebugStateSaver saver(dbg);
    dbg.noquote().nospace() << wd.toString();
    return dbg;
}

// ---- CFileSystemWatcherEngine ---------------------------------------------------------

CFileSystemWatcherEngine::CFileSystemWatcherEngine()
{
    setObjectName(QStringLiteral("WATCH"));
}

CFileSystemWatcherEngine::~CFileSystemWatcherEngine() = default;

bool CFileSystemWatcherEngine::startThread()
{
    moveToThread(this);
    start(QThread::HighPriority);
    return true;
}

bool CFileSystemWatcherEngine::onEngineThread()
{
    return t_EngineThread;
}

bool CFileSystemWatcherEngine::interruptEngine(unsigned spaceID)
{
    {
        // The flag is set under the loop's mutex, so a wake-up that comes
        // between the loop's check and its wait is not lost.
        CMutexLocker<CMutex> locker(&m_Mutex);
        m_WakeRequested = true;
        m_WaitCondition.wakeAll();
    }
    return spaceRunnabilityChanged(spaceID);
}

bool CFileSystemWatcherEngine::isFiltered(const CWatchDescriptor&, const CPath& path) const
{
    CFSFilter* filter = CFSFilter::instance();
    return filter && filter->isFiltered(path);
}

bool CFileSystemWatcherEngine::setNotifications(const CWatchDescriptor& wd, const QList<CPath>& folders)
{
    const QSharedPointer<CSpace> space = watchedSpaceOf(wd);
    return space && space->setFSNotifications(folders);
}

bool CFileSystemWatcherEngine::setFileNotification(const CWatchDescriptor& wd, const CPath& folder,
                                                   const QString& name)
{
    const QSharedPointer<CSpace> space = watchedSpaceOf(wd);
    return space && space->setFSFileNotification(folder, name);
}

void CFileSystemWatcherEngine::setSpaceError(unsigned spaceID)
{
    if (spaceID == 0) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return;
    }
    if (const QSharedPointer<CSpace> space = watchedSpace(spaceID))
        space->setSpaceError(CSpace::E_FS_MONITOR, true);
}

void CFileSystemWatcherEngine::unsetSpaceError(unsigned spaceID)
{
    if (spaceID == 0) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return;
    }
    if (const QSharedPointer<CSpace> space = watchedSpace(spaceID))
        space->unsetSpaceError(CSpace::E_FS_MONITOR, true);
}

void CFileSystemWatcherEngine::checkResetSpaceError(unsigned spaceID, bool ok)
{
    if (ok)
        unsetSpaceError(spaceID);
    else
        setSpaceError(spaceID);
}

void CFileSystemWatcherEngine::checkSpace(unsigned spaceID, const CPath& root, bool watchable)
{
    const CWatchDescriptor wd(spaceID, root, true);
    const bool ok = watchable ? addWatcher(wd) : removeWatcher(wd);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    checkResetSpaceError(spaceID, ok);
    if (!watchable || !ok) {
        m_Watched.remove(spaceID);
        return;
    }
    const bool again = !m_Watched.contains(spaceID) && m_EverWatched.contains(spaceID);
    m_Watched.insert(spaceID);
    m_EverWatched.insert(spaceID);
    // A watch set up again stands only after the Space could be changed
    // unwatched (its folder back, and its scan asked for, before): what was
    // written in between is found by a whole scan asked for now.
    if (again) {
        if (const QSharedPointer<CSpace> space = watchedSpace(spaceID))
            space->scanWholeAfterNow();
    }
}

bool CFileSystemWatcherEngine::addAndRemoveWatchers()
{
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager)
        return true;
    CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        checkSpace(space->getSpaceID(), space->getSpaceRoot(), space->isWatcherRunnable());
    return true;
}

bool CFileSystemWatcherEngine::addAndRemoveWatcher(unsigned spaceID)
{
    if (const QSharedPointer<CSpace> space = watchedSpace(spaceID))
        checkSpace(spaceID, space->getSpaceRoot(), space->isWatcherRunnable());
    return true;
}

bool CFileSystemWatcherEngine::isAnyWatcherRunnable()
{
    return anySpaceWhile(&CSpace::isWatcherRunnable);
}

void CFileSystemWatcherEngine::setSpaceErrorAllSpaces()
{
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager)
        return;
    CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        space->setSpaceError(CSpace::E_FS_MONITOR, true);
}

bool CFileSystemWatcherEngine::triggerRescan(const CWatchDescriptor& wd)
{
    if (!wd.isValid()) {
        klPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (CSpaceManager* manager = CSpaceManager::instance())
        manager->triggerScan(wd.getSpaceID(), CScanJob(CScanJob::ST_Error, 0, false));
    return true;
}

bool CFileSystemWatcherEngine::spaceRootGone(const CWatchDescriptor& wd, bool unmounted)
{
    if (!wd.isValid()) {
        klPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return false;
    }
    const QSharedPointer<CSpace> space = watchedSpace(wd.getSpaceID());
    if (!space || !space->spaceRootWentAway(unmounted))
        return false;
    // What changed while the root was away went unseen.
    addAndRemoveWatcher(wd.getSpaceID());
    triggerRescan(wd);
    return true;
}

bool CFileSystemWatcherEngine::isAnySpaceRootAwaited()
{
    return anySpaceWhile(&CSpace::isSpaceRootAwaited);
}

void CFileSystemWatcherEngine::checkAwaitedSpaceRoots()
{
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager || CTask::s_AppState.load() != 0)
        return;
    CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (space->isSpaceRootAwaited() && space->checkSpaceRoot(false, false)) {
            addAndRemoveWatcher(space->getSpaceID());
            // The Space says its folder is back, and asks for its scan,
            // before the watch stands again: a file written in between (at
            // once, on the word that the folder is back) would be seen by
            // neither when that scan began before it. A whole scan asked for
            // now begins after the watch stands, or is the one still waiting;
            // one under way does not count for it.
            space->scanWholeAfterNow();
        }
    }
}

void CFileSystemWatcherEngine::run()
{
    setCurrentThreadName(objectName());
    t_EngineThread = true;
    while (isRunning() && !isInterruptionRequested()) {
        // Idle until some Space may be watched. The Spaces are asked without
        // the mutex (they take their own locks); a wake-up that comes after
        // the question is kept in the flag and ends the wait before it starts.
        for (;;) {
            if (isInterruptionRequested())
                break;
            // A Space waiting for its root needs the round too: its timer
            // looks out for the folder.
            const bool runnable = isAnyWatcherRunnable() || isAnySpaceRootAwaited();
            CMutexLocker<CMutex> locker(&m_Mutex);
            if (runnable) {
                m_WakeRequested = false;
                break;
            }
            if (!m_WakeRequested)
                m_WaitCondition.wait(&m_Mutex, kIdleWaitMs);
            m_WakeRequested = false;
        }
        if (isInterruptionRequested())
            break;
        if (!initialize()) {
            KL_CRITICAL << "failed to initialize ...";
            setSpaceErrorAllSpaces();
            break;
        }
        addAndRemoveWatchers();
        if (!process() && isRunnable()) {
            KL_CRITICAL << "error while watching ...";
            setSpaceErrorAllSpaces();
        }
        if (!finalize()) {
            KL_CRITICAL << "failed to finalize ...";
            setSpaceErrorAllSpaces();
        }
        // The watches went with the platform watcher: the next round sets
        // them up again, each followed by a whole scan.
        m_Watched.clear();
    }
}

// ---- CFileSystemWatcherPrivate --------------------------------------------------------

CFileSystemWatcherPrivate::CFileSystemWatcherPrivate(CFileSystemWatcher* owner)
    : m_Owner(owner)
{
    initialize();
}

CFileSystemWatcherPrivate::~CFileSystemWatcherPrivate()
{
    finalize();
}

CFileSystemWatcherEngine* CFileSystemWatcherPrivate::createEngine()
{
    return new CLinuxFileSystemWatcherEngine();
}

void CFileSystemWatcherPrivate::initialize()
{
    if (!m_Engine)
        m_Engine = createEngine();
}

void CFileSystemWatcherPrivate::finalize()
{
    if (!m_Engine)
        return;
    // A thread object must not go while its thread still runs.
    if (m_Engine->isRunning()) {
        m_Engine->requestInterruption();
        m_Engine->quit();
        m_Engine->interruptEngine(0);
        m_Engine->wait();
    }
    delete m_Engine;
    m_Engine = nullptr;
}

// ---- CFileSystemWatcher ---------------------------------------------------------------

CFileSystemWatcher::CFileSystemWatcher()
    : d(new CFileSystemWatcherPrivate(this))
{
    d->m_Owner = this;
    d->initialize();
}

CFileSystemWatcher::~CFileSystemWatcher()
{
    delete d;
}

CFileSystemWatcherEngine* CFileSystemWatcher::getEngine() const
{
    return d->m_Engine;
}

bool CFileSystemWatcher::startUp()
{
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!d->m_Engine) {
        klPrintAssert("d->m_Engine", __FILE__, __LINE__);
        return false;
    }
    if (d->m_Engine->isRunning())
        return true;
    return d->m_Engine->startThread();
}

bool CFileSystemWatcher::shutdown(bool wait)
{
    CMutexLocker<CMutex> locker(&m_Mutex);
    CFileSystemWatcherEngine* engine = d->m_Engine;
    if (!engine) {
        klPrintAssert("d->m_Engine", __FILE__, __LINE__);
        return false;
    }
    engine->requestInterruption();
    engine->quit();
    engine->interruptEngine(0);
    if (!wait)
        return true;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (int round = 0; round < kShutdownRounds; ++round) {
        if (engine->isFinished())
            break;
        engine->interruptEngine(0);
        if (engine->wait(kShutdownWaitMs))
            break;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

bool CFileSystemWatcher::isRunning()
{
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!d->m_Engine) {
        klPrintAssert("d->m_Engine", __FILE__, __LINE__);
        return false;
    }
    return d->m_Engine->isRunning() && !d->m_Engine->isInterruptionRequested();
}

bool CFileSystemWatcher::isFinished()
{
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!d->m_Engine) {
        klPrintAssert("d->m_Engine", __FILE__, __LINE__);
        return false;
    }
    // A thread that was never started has nothing left to finish.
    return d->m_Engine->isFinished() || !d->m_Engine->isRunning();
}

bool CFileSystemWatcher::spaceRunnabilityChanged(unsigned spaceID)
{
    CMutexLocker<CMutex> locker(&m_Mutex);
    if (!d->m_Engine) {
        klPrintAssert("d->m_Engine", __FILE__, __LINE__);
        return false;
    }
    return d->m_Engine->interruptEngine(spaceID);
}
