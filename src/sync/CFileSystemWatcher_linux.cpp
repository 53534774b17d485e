#include "sync/CFileSystemWatcher_linux.h"

#include "fs/CDir.h"
#include "fs/CFSFilter.h"
#include "kernel/CGlobal.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

int systemAddWatch(int fd, const char* path, unsigned int mask)
{
    return inotify_add_watch(fd, path, mask);
}

std::atomic<CLinuxWatcherImpl::AddWatchCall> s_AddWatch{&systemAddWatch};

constexpr unsigned int kRootGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// The events after which a file stands under its name: written, made,
// given new attributes or moved there. Its folder needs no look beyond that
// name: a file that stands as the database has it pairs with its row first
// in any comparison, and the other end of a move (IN_MOVED_FROM, wherever it
// is in the Space) is a report of its folder whole.
constexpr unsigned int kFileOnlyMask = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO;
// Bits of a record that describe it rather than an event.
constexpr unsigned int kRecordFlags = IN_ISDIR;

CPath watchedPathOf(const CPath& root, const CPath& relativePath)
{
    CPath full = root;
    if (!relativePath.isEmpty())
        full.append(relativePath);
    return full;
}

// A folder's key in the ordered index: its components, each followed by a
// slash ("" for the root), so that every key below "a/b/" starts with it and
// "a/bc/" does not.
QString folderKey(const CPath& relativePath)
{
    QString key;
    for (const QString& part : relativePath.components(true)) {
        key += part;
        key += QLatin1Char('/');
    }
    return key;
}

// What addWatch gives for a folder left out because it may not be read.
const int kNotWatched = 0;

CPath childOf(const CPath& relativePath, const QString& name)
{
    CPath child = relativePath;
    child.append(CPath(QStringList{name}));
    return child;
}

} // namespace

// ---- CLinuxFileSystemWatcherEngine ----------------------------------------------------

CLinuxFileSystemWatcherEngine::CLinuxFileSystemWatcherEngine() = default;

CLinuxFileSystemWatcherEngine::~CLinuxFileSystemWatcherEngine()
{
    requestInterruption();
    quit();
    // Normally finalize() has run in the thread; a watcher that was never
    // started may still hold an implementation made on another thread.
    delete m_Watcher;
    m_Watcher = nullptr;
    m_Descriptors.clear();
}

bool CLinuxFileSystemWatcherEngine::isRunnable()
{
    return isRunning() && !isInterruptionRequested() && isAnyWatcherRunnable();
}

bool CLinuxFileSystemWatcherEngine::spaceRunnabilityChanged(unsigned)
{
    // At most one re-check waits in the engine's queue. Callers that wake
    // the engine again and again would otherwise fill the queue faster than
    // the checks run, and the kernel's records would wait behind them.
    if (m_CheckQueued.exchange(true))
        return true;
    const bool ok = QMetaObject::invokeMethod(this, "onCheckSpaces", Qt::QueuedConnection);
    if (!ok) {
        m_CheckQueued = false;
        klPrintAssert("ok", __FILE__, __LINE__);
    }
    return true;
}

bool CLinuxFileSystemWatcherEngine::initialize()
{
    delete m_Watcher;
    m_Watcher = new CLinuxWatcherImpl(this);
    // The roots are watched anew by the new instance, and the caller checks
    // every Space next; later wake-ups queue a check of their own even if
    // one from an earlier round is still waiting.
    m_Descriptors.clear();
    m_CheckQueued = false;
    const bool ok = static_cast<bool>(
        connect(m_Watcher, &CLinuxWatcherImpl::notification, this, &CLinuxFileSystemWatcherEngine::onNotification));
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    connect(m_Watcher, &CLinuxWatcherImpl::overflow, this, &CLinuxFileSystemWatcherEngine::onOverflow);
    connect(m_Watcher, &CLinuxWatcherImpl::watchFailed, this, &CLinuxFileSystemWatcherEngine::onWatchFailed);
    connect(m_Watcher, &CLinuxWatcherImpl::rootGone, this, &CLinuxFileSystemWatcherEngine::onRootGone);
    delete m_RootTimer;
    m_RootTimer = new QTimer(this);
    m_RootTimer->setInterval(CLinuxWatcherImpl::kRootCheckMs);
    connect(m_RootTimer, &QTimer::timeout, this, &CLinuxFileSystemWatcherEngine::onCheckAwaitedRoots);
    updateRootTimer();
    return true;
}

bool CLinuxFileSystemWatcherEngine::finalize()
{
    delete m_RootTimer;
    m_RootTimer = nullptr;
    delete m_Watcher;
    m_Watcher = nullptr;
    // Without the instance no root is watched any more.
    m_Descriptors.clear();
    return true;
}

bool CLinuxFileSystemWatcherEngine::process()
{
    exec();
    return true;
}

bool CLinuxFileSystemWatcherEngine::addWatcher(const CWatchDescriptor& wd)
{
    if (!m_Watcher) {
        klPrintAssert("m_Watcher", __FILE__, __LINE__);
        return false;
    }
    if (!wd.isValid()) {
        klPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return false;
    }
    const QString key = wd.getRootPath().absolutePathAndName(false, false);
    if (m_Descriptors.contains(key))
        return true;
    // Only a root watched whole is held: a failed one is tried again whole
    // at the next check, and keeps reporting its failure until then.
    if (!m_Watcher->addWatchPath(wd.getRootPath(), wd.isRecursive()))
        return false;
    m_Descriptors.insert(key, wd);
    return true;
}

bool CLinuxFileSystemWatcherEngine::removeWatcher(const CWatchDescriptor& wd)
{
    if (!m_Watcher) {
        klPrintAssert("m_Watcher", __FILE__, __LINE__);
        return false;
    }
    if (!wd.isValid()) {
        klPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return false;
    }
    const QString key = wd.getRootPath().absolutePathAndName(false, false);
    if (m_Descriptors.remove(key) != 0)
        m_Watcher->removeWatchPath(wd.getRootPath());
    return true;
}

void CLinuxFileSystemWatcherEngine::onCheckSpaces()
{
    // Cleared before the check: a wake-up that comes while it runs queues
    // another one.
    m_CheckQueued = false;
    if (isRunning() && !isInterruptionRequested()) {
        addAndRemoveWatchers();
        updateRootTimer();
    } else {
        exit(0);
    }
}

bool CLinuxFileSystemWatcherEngine::isRootTimerActive() const
{
    return m_RootTimer && m_RootTimer->isActive();
}

void CLinuxFileSystemWatcherEngine::updateRootTimer()
{
    // Runs only while some Space waits, so that an idle program is not
    // woken every few seconds.
    if (!m_RootTimer)
        return;
    const bool awaited = isAnySpaceRootAwaited();
    if (awaited && !m_RootTimer->isActive())
        m_RootTimer->start();
    else if (!awaited && m_RootTimer->isActive())
        m_RootTimer->stop();
}

void CLinuxFileSystemWatcherEngine::onNotification(CPath root, CPath relativePath, int mask, bool fileOnly)
{
    Q_UNUSED(mask);
    const CWatchDescriptor wd = m_Descriptors.value(root.absolutePathAndName(false, false));
    const CPath changed = relativePath.absoluteTo(CPath("/"));
    if (changed.isEmpty())
        return;
    if (isFiltered(wd, changed))
        return;
    // The Space scans the folder that holds the changed entry, or, while
    // only files in it were written, those files.
    if (fileOnly && changed.hasParent())
        setFileNotification(wd, changed.parent(), changed.name());
    else
        setNotifications(wd, QList<CPath>{changed.parent()});
}

void CLinuxFileSystemWatcherEngine::onWatchFailed(CPath root)
{
    const CWatchDescriptor wd = m_Descriptors.take(root.absolutePathAndName(false, false));
    if (wd.isValid())
        setSpaceError(wd.getSpaceID());
}

void CLinuxFileSystemWatcherEngine::onRootGone(CPath root, bool unmounted)
{
    const CWatchDescriptor wd = m_Descriptors.take(root.absolutePathAndName(false, false));
    if (wd.isValid())
        spaceRootGone(wd, unmounted);
    updateRootTimer();
}

void CLinuxFileSystemWatcherEngine::onCheckAwaitedRoots()
{
    checkAwaitedSpaceRoots();
    updateRootTimer();
}

void CLinuxFileSystemWatcherEngine::onOverflow()
{
    for (const CWatchDescriptor& wd : m_Descriptors)
        triggerRescan(wd);
}

// ---- CLinuxWatcherImpl ----------------------------------------------------------------

CLinuxWatcherImpl::AddWatchCall CLinuxWatcherImpl::setAddWatchCall(AddWatchCall call)
{
    return s_AddWatch.exchange(call ? call : &systemAddWatch);
}

CLinuxWatcherImpl::CLinuxWatcherImpl(CFileSystemWatcherEngine* engine, QObject* parent)
    : QObject(parent)
    , m_Engine(engine)
{
    m_Descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_Descriptor == -1) {
        KL_CRITICAL << "inotify_init1" << QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_Notifier = new QSocketNotifier(m_Descriptor, QSocketNotifier::Read, this);
    const bool ok = static_cast<bool>(
        connect(m_Notifier, &QSocketNotifier::activated, this, &CLinuxWatcherImpl::onReadyRead));
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
}

CLinuxWatcherImpl::~CLinuxWatcherImpl()
{
    delete m_Notifier;
    m_Notifier = nullptr;
    // Closing the instance drops all of its watches at once.
    if (m_Descriptor > 0)
        ::close(m_Descriptor);
    m_Descriptor = -1;
}

bool CLinuxWatcherImpl::isFiltered(const CRoot&, const CPath& relativePath) const
{
    // The filter knows Space-relative paths ("/.tmp$", "/a/~x.tmp").
    const CPath path = relativePath.absoluteTo(CPath("/"));
    if (m_Engine)
        return m_Engine->isFiltered(CWatchDescriptor(), path);
    CFSFilter* filter = CFSFilter::instance();
    return filter && filter->isFiltered(path);
}

bool CLinuxWatcherImpl::addWatchPath(const CPath& root, bool recursive)
{
    for (const CRoot& held : m_Roots) {
        if (held.m_Path == root) {
            klPrintAssert("false", __FILE__, __LINE__);
            break;
        }
    }
    CRoot added;
    added.m_Path = root;
    added.m_Recursive = recursive;
    added.m_Id = addWatch(CPath(), added);
    if (added.m_Id == -1) {
        // What was watched before the failure goes again: a root is
        // watched whole or not at all.
        removeOrphanWatches();
        return false;
    }
    m_Roots.append(added);
    return true;
}

bool CLinuxWatcherImpl::removeWatchPath(const CPath& root)
{
    for (int i = 0; i < m_Roots.size(); ++i) {
        if (m_Roots.at(i).m_Path == root) {
            const CRoot removed = m_Roots.takeAt(i);
            removeWatch(CPath(), removed);
            return true;
        }
    }
    return false;
}

int CLinuxWatcherImpl::addWatch(const CPath& relativePath, const CRoot& root)
{
    const CPath fullPath = watchedPathOf(root.m_Path, relativePath);
    const QByteArray text = fullPath.absolutePathAndName(false, true).toLocal8Bit();
    const unsigned int mask = relativePath.isEmpty() ? kRootWatchMask : kWatchMask;
    const int watchDescriptor = m_Descriptor > 0 ? s_AddWatch.load()(m_Descriptor, text.constData(), mask) : -1;
    if (watchDescriptor < 0) {
        const int error = m_Descriptor > 0 ? errno : EBADF;
        if (error == EACCES && !relativePath.isEmpty()) {
            // A folder below the root that may not be read: nothing in it
            // can be taken in, and the rest of the Space is watched as
            // before. Its parent's watch reports the change of its
            // permissions, and it is watched from then on.
            KL_WARNING << "not watching a folder that may not be read:" << fullPath;
            return kNotWatched;
        }
        if (error == EACCES) {
            KL_CRITICAL << "Read access to the given file is not permitted.";
        } else if (error == ENOSPC) {
            KL_CRITICAL << "The user limit on the total number of inotify watches may be reached.";
            KL_INFO << "m_Paths" << m_Paths.size() << "m_Roots" << m_Roots.size();
        }
        KL_CRITICAL << "inotify_add_watch(" << fullPath << ") failed:" << QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    if (watchDescriptor == 0) {
        klPrintAssert("watchDescriptor != 0", __FILE__, __LINE__);
        return -1;
    }
    if (root.m_Id == 0) {
        klPrintAssert("root.m_Id != 0", __FILE__, __LINE__);
        return -1;
    }
    // The root folder is always added first: its descriptor is the root's ID.
    const int rootId = root.m_Id == -1 ? watchDescriptor : root.m_Id;
    // The kernel gives one descriptor per folder: a folder of two Space
    // folders at once (one Space inside another, made before such paths
    // were refused) reports to the later one only.
    const auto held = m_Paths.constFind(watchDescriptor);
    if (held != m_Paths.constEnd() && held.value().first != rootId)
        KL_WARNING << "folder watched for two space folders, reported for the later one:" << fullPath;
    notePath(watchDescriptor, rootId, relativePath);

    CRoot below = root;
    below.m_Id = rootId;
    const QStringList names = CDir(fullPath).entryList(QDir::AllDirs | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                                       QDir::NoSort);
    for (const QString& name : names) {
        const CPath child = childOf(relativePath, name);
        if (isFiltered(root, child))
            continue;
        if (addWatch(child, below) == -1)
            return -1;
    }
    return watchDescriptor;
}

bool CLinuxWatcherImpl::isWatchedFolder(const CRoot& root, const CPath& relativePath) const
{
    return m_Folders.contains(qMakePair(root.m_Id, folderKey(relativePath)));
}

void CLinuxWatcherImpl::notePath(int watchDescriptor, int rootId, const CPath& relativePath)
{
    // The kernel hands out one descriptor per folder: a folder reached
    // again (a second root on the same tree) takes the descriptor over.
    forgetPath(watchDescriptor);
    const auto key = qMakePair(rootId, folderKey(relativePath));
    // A folder made again under the name of one whose watch the kernel has
    // not yet reported as dropped: the old descriptor goes now.
    const auto earlier = m_Folders.constFind(key);
    if (earlier != m_Folders.constEnd() && earlier.value() != watchDescriptor) {
        if (m_Descriptor > 0)
            inotify_rm_watch(m_Descriptor, earlier.value());
        m_Paths.remove(earlier.value());
    }
    m_Paths.insert(watchDescriptor, qMakePair(rootId, relativePath));
    m_Folders.insert(key, watchDescriptor);
}

void CLinuxWatcherImpl::forgetPath(int watchDescriptor)
{
    const auto it = m_Paths.find(watchDescriptor);
    if (it == m_Paths.end())
        return;
    const auto key = qMakePair(it.value().first, folderKey(it.value().second));
    const auto folder = m_Folders.find(key);
    if (folder != m_Folders.end() && folder.value() == watchDescriptor)
        m_Folders.erase(folder);
    m_Paths.erase(it);
}

bool CLinuxWatcherImpl::removeWatch(const CPath& relativePath, const CRoot& root)
{
    const QString base = folderKey(relativePath);
    auto it = m_Folders.lowerBound(qMakePair(root.m_Id, base));
    while (it != m_Folders.end() && it.key().first == root.m_Id && it.key().second.startsWith(base)) {
        const int watchDescriptor = it.value();
        if (m_Descriptor > 0)
            inotify_rm_watch(m_Descriptor, watchDescriptor);
        m_Paths.remove(watchDescriptor);
        it = m_Folders.erase(it);
    }
    return true;
}

void CLinuxWatcherImpl::removeOrphanWatches()
{
    for (auto it = m_Folders.begin(); it != m_Folders.end();) {
        bool held = false;
        for (const CRoot& root : m_Roots)
            held = held || root.m_Id == it.key().first;
        if (!held) {
            if (m_Descriptor > 0)
                inotify_rm_watch(m_Descriptor, it.value());
            m_Paths.remove(it.value());
            it = m_Folders.erase(it);
        } else {
            ++it;
        }
    }
}

const CLinuxWatcherImpl::CRoot& CLinuxWatcherImpl::getRootById(int id) const
{
    for (const CRoot& root : m_Roots) {
        if (root.m_Id == id)
            return root;
    }
    klPrintAssert("false", __FILE__, __LINE__);
    static const CRoot empty{0, CPath(), false};
    return empty;
}

QList<CPath> CLinuxWatcherImpl::getWatchedFolders(const CPath& root) const
{
    QList<CPath> folders;
    for (const CRoot& held : m_Roots) {
        if (held.m_Path != root)
            continue;
        for (auto it = m_Paths.cbegin(); it != m_Paths.cend(); ++it) {
            if (it.value().first == held.m_Id)
                folders.append(it.value().second);
        }
    }
    return folders;
}

void CLinuxWatcherImpl::onReadyRead()
{
    if (m_Descriptor <= 0)
        return;
    QByteArray buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(m_Descriptor, chunk, sizeof(chunk));
        if (got > 0) {
            buffer.append(chunk, static_cast<int>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }

    const int headerSize = 16;
    int offset = 0;
    while (buffer.size() - offset >= headerSize) {
        struct inotify_event header;
        std::memcpy(&header, buffer.constData() + offset, headerSize);
        const int recordSize = headerSize + static_cast<int>(header.len);
        if (header.wd == -1 || (header.mask & IN_Q_OVERFLOW)) {
            KL_WARNING << "overflow";
            emit overflow();
            return;
        }
        const auto entry = m_Paths.constFind(header.wd);
        if (entry == m_Paths.constEnd()) {
            offset += recordSize;
            continue;
        }
        QString name;
        if (header.len != 0) {
            const int available = std::min<int>(static_cast<int>(header.len), buffer.size() - offset - headerSize);
            const char* start = buffer.constData() + offset + headerSize;
            name = QString::fromLocal8Bit(start, static_cast<int>(strnlen(start, static_cast<size_t>(available))));
        }
        const CRoot root = getRootById(entry.value().first);
        if (root.m_Path.isEmpty()) {
            KL_CRITICAL << "skipping event" << name;
            emit overflow();
            return;
        }
        const CPath relativePath = name.isEmpty() ? entry.value().second : childOf(entry.value().second, name);
        if (header.wd == root.m_Id && (header.mask & kRootGoneMask)) {
            // The root itself went: every watch of it is dropped (a moved
            // tree would go on reporting under the old path), and the Space
            // hears of it now rather than at its next periodic check.
            removeWatchPath(root.m_Path);
            emit rootGone(root.m_Path, (header.mask & IN_UNMOUNT) != 0);
            offset += recordSize;
            continue;
        }
        if (header.mask & IN_IGNORED) {
            // The kernel dropped this watch (its folder is gone).
            forgetPath(header.wd);
        }
        const bool isDir = (header.mask & IN_ISDIR) != 0;
        // A folder that could not be read before may be now.
        const bool becameReadable = isDir && (header.mask & IN_ATTRIB) && !isWatchedFolder(root, relativePath);
        // A folder that appears is watched with everything inside it, unless
        // the filter leaves it out like the folders found at the start.
        if (isDir && ((header.mask & (IN_MOVED_TO | IN_CREATE)) || becameReadable) && !isFiltered(root, relativePath) &&
            addWatch(relativePath, root) == -1) {
            // The root is no longer watched whole: it is given up, so that
            // the Space is not taken for watched, and added again later.
            emit notification(root.m_Path, relativePath, static_cast<int>(header.mask), false);
            removeWatchPath(root.m_Path);
            emit watchFailed(root.m_Path);
            offset += recordSize;
            continue;
        }
        if (isDir && (header.mask & (IN_MOVED_FROM | IN_DELETE)))
            removeWatch(relativePath, root);
        // Every record holds one event; a file that went leaves its folder
        // to be compared whole.
        const bool fileOnly = !isDir && !name.isEmpty() && (header.mask & kFileOnlyMask) != 0 &&
                              (header.mask & ~(kFileOnlyMask | kRecordFlags)) == 0;
        emit notification(root.m_Path, relativePath, static_cast<int>(header.mask), fileOnly);
        offset += recordSize;
    }
}
