#include "fs/CFSLock.h"

#include "kernel/CGlobal.h"

#include <QByteArray>

#include <cctype>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

class CFSLockPrivate
{
public:
    CFSLockPrivate(CFSLock& owner, const CPath& path) : q(owner), m_Path(path) {}
    virtual ~CFSLockPrivate() { unlock(); }

    bool lock(bool exclusive, bool wait)
    {
        Q_UNUSED(exclusive)
        Q_UNUSED(wait)
        return true;
    }
    void unlock() {}

    CFSLock& q;
    CPath m_Path;
    int m_LockMode = 0;
};

namespace {

// A descriptor link's target, whatever its length (the file may lie deep).
bool readLinkTarget(const char* link, QByteArray& target)
{
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        const ssize_t n = ::readlink(link, buffer.data(), buffer.size());
        if (n <= 0)
            return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            target = QByteArray(buffer.data(), static_cast<int>(n));
            return true;
        }
        if (buffer.size() > (1u << 20))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool isNumber(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c) {
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    }
    return true;
}

} // namespace

CFSLock::CFSLock() : d(new CFSLockPrivate(*this, CPath())) {}

CFSLock::CFSLock(const CPath& path) : d(new CFSLockPrivate(*this, path)) {}

CFSLock::~CFSLock()
{
    unlock();
    delete d;
}

void CFSLock::setFileName(const CPath& path)
{
    d->m_Path = path;
}

CPath CFSLock::getFileName() const
{
    return d->m_Path;
}

bool CFSLock::lockExclusive()
{
    return d->lock(true, true);
}

bool CFSLock::lockShared()
{
    return d->lock(false, true);
}

bool CFSLock::tryLockExclusive()
{
    return d->lock(true, false);
}

bool CFSLock::tryLockShared()
{
    return d->lock(false, false);
}

void CFSLock::unlock()
{
    d->unlock();
}

int CFSLock::lockMode() const
{
    return d->m_LockMode;
}

bool CFSLock::checkLockExclusive() const
{
    if (lockMode() != 0)
        return false;
    return (runThroughProc(d->m_Path) & 0x1B6) == 0;
}

bool CFSLock::checkLockShared() const
{
    if (lockMode() != 0)
        return false;
    return (runThroughProc(d->m_Path) & 0x92) == 0;
}

unsigned int runThroughProc(const CPath& path)
{
    if (path.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return 0;
    }
    // The kernel's names are absolute and normalised, as CPath keeps paths,
    // so the bytes compare directly.
    const QByteArray wanted = path.toEncodedPathAndName();
    unsigned int result = 0;

    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    while (struct dirent* process = ::readdir(proc)) {
        if (!isNumber(process->d_name))
            continue;
        const QByteArray fdFolder = QByteArray("/proc/") + QByteArray(process->d_name) + "/fd";
        // Processes of other users are not readable: they tell us nothing.
        DIR* fds = ::opendir(fdFolder.constData());
        if (!fds)
            continue;
        bool done = false;
        while (struct dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            const QByteArray link = fdFolder + '/' + QByteArray(fd->d_name);
            struct stat st;
            if (::lstat(link.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
                continue;
            QByteArray target;
            if (!readLinkTarget(link.constData(), target))
                continue;
            if (target != wanted)
                continue;
            // The kernel gives the link the owner-read bit for a descriptor
            // open for reading and the owner-write bit for one open for
            // writing.
            result |= st.st_mode & 0x1B6;
            if (result != 0) {
                KL_LOG << "file opened by" << process->d_name << "mode" << result;
                if ((result & 0x124) && (result & 0x92)) {
                    done = true;
                    break;
                }
            }
        }
        ::closedir(fds);
        if (done)
            break;
    }
    ::closedir(proc);
    return result;
}
