#include "fs/CFSInfo.h"

#include "kernel/CGlobal.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

class CFSInfoPrivate
{
public:
    CFSInfoPrivate(const CFSInfo& owner, const CPath& path) : q(owner), m_FileName(path) {}
    virtual ~CFSInfoPrivate() = default;

    // Logs the error of the failed call that just happened, with the path,
    // and records its number on the owner.
    void logSystemError() const { KL_CRITICAL << q.getUpdatedErrorString() << m_FileName; }
    // The same for an open that only asks: an entry that may not be read or
    // is gone is an ordinary state its caller answers otherwise (an
    // unreadable one is named once where the person looks), not a fault
    // to be told at every look.
    void logAskingOpenError() const
    {
        const int error = q.getUpdatedErrorCode();
        if (error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR)
            KL_LOG << q.getLastErrorString() << m_FileName;
        else
            KL_CRITICAL << q.getLastErrorString() << m_FileName;
    }

    const CFSInfo& q;
    CPath m_FileName;
};

namespace {

QMutex g_LookupMutex;
CFSInfo::DescriptorNameLookup g_Lookup;

// The target of a symbolic link, however long.
QByteArray readWholeLink(const QByteArray& link)
{
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        const ssize_t n = ::readlink(link.constData(), buffer.data(), buffer.size());
        if (n < 0)
            return QByteArray();
        if (static_cast<size_t>(n) < buffer.size())
            return QByteArray(buffer.data(), static_cast<int>(n));
        if (buffer.size() > (1u << 20))
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

CFSInfo::CFSInfo() : d(new CFSInfoPrivate(*this, CPath())) {}

CFSInfo::CFSInfo(const CPath& path) : d(new CFSInfoPrivate(*this, path)) {}

CFSInfo::CFSInfo(const CFSInfo& other) : CFSErrorInfo(other), d(new CFSInfoPrivate(*this, other.d->m_FileName)) {}

CFSInfo& CFSInfo::operator=(const CFSInfo& other)
{
    if (this != &other) {
        CFSErrorInfo::operator=(other);
        d->m_FileName = other.d->m_FileName;
    }
    return *this;
}

CFSInfo::~CFSInfo()
{
    delete d;
}

void CFSInfo::setFileName(const CPath& path)
{
    d->m_FileName = path;
}

CPath CFSInfo::getFileName() const
{
    return d->m_FileName;
}

CFSInfo::Attributes CFSInfo::attributes() const
{
    if (d->m_FileName.isEmpty())
        klPrintAssert("!m_FileName.isEmpty()", __FILE__, __LINE__);
    return Attributes();
}

bool CFSInfo::attribute(Attributes flags) const
{
    return (attributes() & flags) == flags;
}

bool CFSInfo::setAttributes(Attributes)
{
    return true;
}

CFSInfo::Attributes CFSInfo::fromNativeAttributes(uint)
{
    return Attributes();
}

quint64 CFSInfo::fsID() const
{
    if (d->m_FileName.isEmpty()) {
        klPrintAssert("!m_FileName.isEmpty()", __FILE__, __LINE__);
        return 0;
    }
    struct stat st;
    if (::lstat(d->m_FileName.toEncodedPathAndName().constData(), &st) != 0) {
        d->logSystemError();
        return 0;
    }
    return static_cast<quint64>(st.st_ino);
}

bool CFSInfo::setTimeStamps(const QDateTime&, const QDateTime& lastModified, const QDateTime& lastRead)
{
    if (d->m_FileName.isEmpty()) {
        klPrintAssert("!m_FileName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!lastModified.isValid() && !lastRead.isValid())
        return false;

    const QByteArray encoded = d->m_FileName.toEncodedPathAndName();
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0) {
        d->logSystemError();
        return false;
    }
    // 64-bit seconds: times before 1970 and after 2106 are kept as given.
    const qint64 atime = lastRead.isValid() ? lastRead.toSecsSinceEpoch() : static_cast<qint64>(st.st_atim.tv_sec);
    const qint64 mtime =
        lastModified.isValid() ? lastModified.toSecsSinceEpoch() : static_cast<qint64>(st.st_mtim.tv_sec);
    if (atime == st.st_atim.tv_sec && mtime == st.st_mtim.tv_sec)
        return true;

    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(atime);
    times[0].tv_nsec = 0;
    times[1].tv_sec = static_cast<time_t>(mtime);
    times[1].tv_nsec = 0;
    // The entry lstat looked at: a link gets its own times, not its target's.
    if (::utimensat(AT_FDCWD, encoded.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        d->logSystemError();
        return false;
    }
    return true;
}

bool CFSInfo::setCreated(const QDateTime& time)
{
    return setTimeStamps(time, QDateTime(), QDateTime());
}

bool CFSInfo::setLastModified(const QDateTime& time)
{
    return setTimeStamps(QDateTime(), time, QDateTime());
}

bool CFSInfo::setLastRead(const QDateTime& time)
{
    return setTimeStamps(QDateTime(), QDateTime(), time);
}

bool CFSInfo::existsCS(bool& answered) const
{
    answered = false;
    if (d->m_FileName.isEmpty()) {
        klPrintAssert("!m_FileName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QByteArray encoded = d->m_FileName.toEncodedPathAndName();
    // Non-blocking, so a FIFO without a writer does not hold us up; the
    // descriptor is only used to ask the kernel for its name.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        d->logAskingOpenError();
        return false;
    }
    struct stat byName;
    if (::stat(encoded.constData(), &byName) != 0) {
        d->logSystemError();
        ::close(fd);
        return false;
    }
    const QByteArray kernelName = descriptorName(fd);
    struct stat byDescriptor;
    if (::fstat(fd, &byDescriptor) != 0) {
        d->logSystemError();
        ::close(fd);
        return false;
    }
    answered = !kernelName.isEmpty() && byName.st_dev == byDescriptor.st_dev && byName.st_ino == byDescriptor.st_ino;
    ::close(fd);
    if (!answered)
        return false;

    const CPath kernelPath = CPath::fromEncodedPathAndName(kernelName);
    if (kernelPath.absolutePathAndName(false, false).compare(d->m_FileName.absolutePathAndName(false, false),
                                                              Qt::CaseInsensitive) != 0) {
        // Another name altogether (a link on the way): no answer from here.
        answered = false;
        return false;
    }
    return kernelPath == d->m_FileName;
}

void CFSInfo::setDescriptorNameLookup(DescriptorNameLookup lookup)
{
    QMutexLocker locker(&g_LookupMutex);
    g_Lookup = std::move(lookup);
}

QByteArray CFSInfo::descriptorName(int fd)
{
    {
        QMutexLocker locker(&g_LookupMutex);
        if (g_Lookup)
            return g_Lookup(fd);
    }
    return readWholeLink(QByteArray("/proc/self/fd/") + QByteArray::number(fd));
}

// ---- CTemporaryAttributeRemover ---------------------------------------------

CTemporaryAttributeRemover::CTemporaryAttributeRemover(CFSInfo* target, CFSInfo::Attributes remove)
    : m_Target(target)
{
    init(remove);
}

CTemporaryAttributeRemover::CTemporaryAttributeRemover(const CPath& path, CFSInfo::Attributes remove)
    : m_Target(new CFSInfo(path)), m_Owner(true)
{
    init(remove);
}

void CTemporaryAttributeRemover::init(CFSInfo::Attributes remove)
{
    if (!m_Target || remove == CFSInfo::Attributes())
        return;
    m_Saved = m_Target->attributes();
    if (m_Saved & remove)
        m_Changed = m_Target->setAttributes(m_Saved & ~remove);
}

CTemporaryAttributeRemover::~CTemporaryAttributeRemover()
{
    if (m_Changed && m_Target)
        m_Target->setAttributes(m_Saved);
    if (m_Owner)
        delete m_Target;
}
