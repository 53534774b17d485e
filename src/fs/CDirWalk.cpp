#include "fs/CDirWalk.h"

#include "core/CLocking.h"
#include "cryptography/CEncryptedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The filters a walk answers: all kinds of entries, hidden and system ones,
// no "." and ".."; folders, files or links that resolve may be left out.
const QDir::Filters kRequired = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
const QDir::Filters kOptional = QDir::Dirs | QDir::Files | QDir::NoSymLinks;

QString joined(const QString& folder, const QString& name)
{
    QString path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!folder.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += name;
    return path;
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The folder stream over an opened folder; the descriptor is closed when no
// stream can be made of it.
DIR* adoptDir(int fd)
{
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return dir;
}

// The top folder of a walk: it may be reached through a link, as
// QDirIterator reaches it; below it no link is followed.
DIR* openTop(const QString& path)
{
    return adoptDir(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A folder below the top one, relative to its parent. O_NOFOLLOW: an entry
// that was a folder a moment ago and is a link now is not walked through.
DIR* openBelow(int parentFd, const char* name)
{
    return adoptDir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether no file in a folder is kept encrypted. The areas kept encrypted
// are folders: below one everything is in it, below a plain folder an area
// may still begin.
bool isOutsideEncryptedArea(bool parentOutside, const QString& folder)
{
    return parentOutside && !CEncryptedFile::isInEncryptedArea(folder);
}

// The next entry of an open folder other than "." and "..", with its path;
// false at the end of the listing or when the folder cannot be read further.
bool nextEntry(DIR* dir, const QString& folder, const char*& name, QString& path)
{
    while (const struct dirent* entry = ::readdir(dir)) {
        name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        path = joined(folder, QFile::decodeName(name));
        return true;
    }
    return false;
}

} // namespace

bool CDirWalk::supports(QDir::Filters filters)
{
    return (filters & kRequired) == kRequired && (filters & ~(kRequired | kOptional)) == QDir::Filters();
}

CDirWalk::CDirWalk(const CPath& folder, QDir::Filters filters, bool recursive)
    : m_Filters(filters)
    , m_Recursive(recursive)
{
    const QString path = folder.absolutePathAndName(false, false);
    DIR* dir = openTop(path);
    if (!dir)
        return;
    m_Frames.push_back(CFrame{dir, path, isOutsideEncryptedArea(true, path)});
}

CDirWalk::~CDirWalk()
{
    for (const CFrame& frame : m_Frames)
        ::closedir(frame.m_Dir);
}

void CDirWalk::enter(int parentFd, const char* name, const QString& path, bool parentOutside)
{
    DIR* dir = openBelow(parentFd, name);
    if (!dir)
        return;
    m_Frames.push_back(CFrame{dir, path, isOutsideEncryptedArea(parentOutside, path)});
}

bool CDirWalk::next(CFileInfo& info)
{
    while (!m_Frames.empty()) {
        DIR* const dir = m_Frames.back().m_Dir;
        const char* name = nullptr;
        QString path;
        if (!nextEntry(dir, m_Frames.back().m_Path, name, path)) {
            ::closedir(dir);
            m_Frames.pop_back();
            continue;
        }
        const bool outside = m_Frames.back().m_OutsideEncryptedArea;
        bool folder = false;
        const bool listed = judgeEntry(::dirfd(dir), name, path, outside, m_Filters, info, folder);
        // Entered now and walked next: the folder comes before what it holds.
        if (folder && m_Recursive)
            enter(::dirfd(dir), name, path, outside);
        if (listed)
            return true;
    }
    return false;
}

bool CDirWalk::judgeEntry(int dirFd, const char* name, const QString& path, bool outside, QDir::Filters filters,
                          CFileInfo& info, bool& folder)
{
    folder = false;
    struct stat st;
    const bool known = ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        folder = true;
        if (!(filters & QDir::Dirs))
            return false;
        info = CFileInfo(path, st, outside);
        return true;
    }
    if (known && S_ISREG(st.st_mode)) {
        if (!(filters & QDir::Files))
            return false;
        info = CFileInfo(path, st, outside);
        return true;
    }
    // Links, special files and entries that vanished meanwhile are judged as
    // QDirIterator judges them: a link that leads somewhere is listed as what
    // it leads to unless NoSymLinks leaves it out (it is never walked
    // through), one that leads nowhere is a system entry, anything else that
    // is neither a folder nor a file always.
    const CFileInfo other{QFileInfo(path)};
    if (other.isSymLink() && other.exists() && (filters & QDir::NoSymLinks))
        return false;
    if (other.isDir() && !(filters & QDir::Dirs))
        return false;
    if (other.isFile() && !(filters & QDir::Files))
        return false;
    info = other;
    return true;
}

// ---- The walk on several threads -------------------------------------------------------------------

namespace {

// An open folder, closed when the last of its sub-folders waiting to be
// opened relative to it has been opened.
struct COpenFolder
{
    explicit COpenFolder(DIR* dir)
        : m_Dir(dir)
    {
    }
    ~COpenFolder() { ::closedir(m_Dir); }
    COpenFolder(const COpenFolder&) = delete;
    COpenFolder& operator=(const COpenFolder&) = delete;
    DIR* const m_Dir;
};

// A folder waiting to be read: opened relative to its parent's descriptor,
// as the walk on one thread opens it, so that no link is followed below the
// top; the top folder alone is opened by its path.
struct CWaitingFolder
{
    std::shared_ptr<COpenFolder> m_Parent;
    QByteArray m_Name;
    QString m_Path;
    bool m_ParentOutside = true;
};

// The folders waiting to be read, shared by the walking threads. A thread
// takes the folder pushed last, so the walk goes deep first and few folders
// stay open at a time.
class CSharedWalk
{
public:
    CSharedWalk(QDir::Filters filters, const CParallelDirWalk::Visitor& visit)
        : m_Filters(filters)
        , m_Visit(visit)
    {
    }

    void push(CWaitingFolder folder) { m_Waiting.push_back(std::move(folder)); }
    void setRunning(int threads) { m_Running = threads; }

    void work(int worker)
    {
        while (true) {
            CWaitingFolder folder;
            {
                CMutexLocker<CMutex> lock(&m_Mutex);
                while (m_Waiting.empty() && m_Reading > 0 && !m_Stop.load(std::memory_order_relaxed))
                    m_Changed.wait(&m_Mutex, 100);
                if (m_Stop.load(std::memory_order_relaxed) || m_Waiting.empty()) {
                    // Nothing left to read and nobody reading who could find
                    // more: the walk is over for every thread.
                    m_Changed.wakeAll();
                    break;
                }
                folder = std::move(m_Waiting.back());
                m_Waiting.pop_back();
                ++m_Reading;
            }
            std::vector<CWaitingFolder> found;
            read(worker, folder, found);
            CMutexLocker<CMutex> lock(&m_Mutex);
            --m_Reading;
            for (CWaitingFolder& sub : found)
                m_Waiting.push_back(std::move(sub));
            if (!found.empty() || m_Reading == 0)
                m_Changed.wakeAll();
        }
        CMutexLocker<CMutex> lock(&m_Mutex);
        --m_Running;
        m_Finished.wakeAll();
    }

    void stop()
    {
        m_Stop.store(true, std::memory_order_relaxed);
        CMutexLocker<CMutex> lock(&m_Mutex);
        m_Changed.wakeAll();
    }

    // Waits up to the given time for every walking thread to end.
    bool waitFinished(unsigned long milliseconds)
    {
        CMutexLocker<CMutex> lock(&m_Mutex);
        if (m_Running > 0)
            m_Finished.wait(&m_Mutex, milliseconds);
        return m_Running == 0;
    }

private:
    void read(int worker, CWaitingFolder& folder, std::vector<CWaitingFolder>& found)
    {
        DIR* const dir = folder.m_Parent ? openBelow(::dirfd(folder.m_Parent->m_Dir), folder.m_Name.constData())
                                         : openTop(folder.m_Path);
        folder.m_Parent.reset();
        if (!dir)
            return;
        const auto open = std::make_shared<COpenFolder>(dir);
        const bool outside = isOutsideEncryptedArea(folder.m_ParentOutside, folder.m_Path);
        CFileInfo info;
        const char* name = nullptr;
        QString path;
        while (!m_Stop.load(std::memory_order_relaxed) && nextEntry(dir, folder.m_Path, name, path)) {
            bool sub = false;
            const bool listed = CDirWalk::judgeEntry(::dirfd(dir), name, path, outside, m_Filters, info, sub);
            if (sub)
                found.push_back(CWaitingFolder{open, QByteArray(name), path, outside});
            if (listed)
                m_Visit(worker, info);
        }
    }

    const QDir::Filters m_Filters;
    const CParallelDirWalk::Visitor& m_Visit;
    std::atomic<bool> m_Stop{false};
    CMutex m_Mutex;
    CWaitCondition m_Changed;
    CWaitCondition m_Finished;
    std::vector<CWaitingFolder> m_Waiting;
    int m_Reading = 0;
    int m_Running = 0;
};

} // namespace

int CParallelDirWalk::defaultThreadCount()
{
    // The walk waits on the file system more than it computes; beyond four
    // threads it gains little and takes cores from the rest of the program.
    return qBound(1, QThread::idealThreadCount(), 4);
}

bool CParallelDirWalk::walk(const CPath& folder, QDir::Filters filters, int threads, const Visitor& visit,
                            const std::function<bool()>& keepGoing)
{
    threads = qMax(1, threads);
    CSharedWalk shared(filters, visit);
    shared.push(CWaitingFolder{nullptr, QByteArray(), folder.absolutePathAndName(false, false), true});
    shared.setRunning(threads);
    std::vector<std::thread> walkers;
    walkers.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i)
        walkers.emplace_back([&shared, i] { shared.work(i); });
    bool stopped = false;
    // The caller's check runs here, on the caller's thread, every few
    // milliseconds until the walk is over.
    while (!shared.waitFinished(10)) {
        if (!stopped && keepGoing && !keepGoing()) {
            stopped = true;
            shared.stop();
        }
    }
    for (std::thread& walker : walkers)
        walker.join();
    return !stopped;
}
