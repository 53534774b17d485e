#include "misc/QtLockedFile.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A file removed and re-created by other holders between our open and our
// lock makes us try again. A caller that does not wait gives up after this
// many times in a row; one that waits keeps its turn for this long, since
// busy holders on a loaded machine can replace the file faster than a
// waiter wakes up, many times over.
constexpr int s_MaxReopens = 100;
constexpr qint64 s_MaxReopenWaitMs = 60000;
} // namespace

QtLockedFile::QtLockedFile() = default;

QtLockedFile::QtLockedFile(const QString& name)
    : QFile(name)
{
}

QtLockedFile::~QtLockedFile()
{
    close();
}

bool QtLockedFile::open(QIODevice::OpenMode mode, Flags flags)
{
    m_Flags = flags;
    if (mode & QIODevice::Truncate) {
        qWarning("QtLockedFile::open(): Truncate mode not allowed.");
        return false;
    }
    return QFile::open(mode);
}

bool QtLockedFile::open(QIODevice::OpenMode mode)
{
    return open(mode, Flags());
}

QtLockedFile::LockResult QtLockedFile::setLock(short type, bool block)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof(lock));
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0; // required for open-file-description locks
    if (::fcntl(handle(), block ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
        return LockResult::Granted;
    // EACCES is the other answer the system may give for a conflicting lock.
    if (errno == EINTR || errno == EAGAIN || errno == EACCES)
        return LockResult::Busy;
    return LockResult::Failed;
}

bool QtLockedFile::isPathOurs() const
{
    struct stat opened;
    struct stat named;
    if (::fstat(handle(), &opened) != 0)
        return false;
    if (::stat(QFile::encodeName(fileName()).constData(), &named) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool QtLockedFile::reopen()
{
    const QIODevice::OpenMode mode = openMode();
    // Not through our close(): that could remove the file now at the path.
    QFileDevice::close();
    return QFile::open(mode);
}

bool QtLockedFile::lock(LockMode mode, bool block, LockScope scope)
{
    if (!isOpen()) {
        qWarning("QtLockedFile::lock(): file is not opened");
        return false;
    }
    if (mode == NoLock)
        return unlock();
    if (mode == m_LockMode && scope == m_LockScope)
        return true;
    if (m_LockMode != NoLock)
        unlock();

    const short type = mode == ReadLock ? F_RDLCK : F_WRLCK;
    QElapsedTimer waited;
    waited.start();
    for (int attempt = 0; attempt <= s_MaxReopens || (block && !waited.hasExpired(s_MaxReopenWaitMs)); ++attempt) {
        const LockResult result = setLock(type, block);
        if (result == LockResult::Busy)
            return false;
        if (result == LockResult::Failed) {
            qWarning("QtLockedFile::lock(): fcntl: %s", std::strerror(errno));
            return false;
        }
        if (isPathOurs()) {
            m_LockMode = mode;
            m_LockScope = scope;
            return true;
        }
        // The previous holder removed the file while we waited for it: our
        // lock guards nothing anyone else can reach. Take the file that is
        // at the path now.
        if (!reopen()) {
            qWarning("QtLockedFile::lock(): cannot reopen %s: %s", qPrintable(fileName()),
                     qPrintable(errorString()));
            return false;
        }
    }
    qWarning("QtLockedFile::lock(): %s keeps being replaced", qPrintable(fileName()));
    return false;
}

bool QtLockedFile::unlock()
{
    if (!isOpen()) {
        qWarning("QtLockedFile::unlock(): file is not opened");
        return false;
    }
    if (m_LockMode == NoLock)
        return true;
    if (setLock(F_UNLCK, true) != LockResult::Granted) {
        qWarning("QtLockedFile::unlock(): fcntl: %s", std::strerror(errno));
        return false;
    }
    m_LockMode = NoLock;
    m_LockScope = 0;
    return true;
}

void QtLockedFile::close()
{
    const bool removeNow = m_Flags.testFlag(RemoveOnClose) ||
                           (m_Flags.testFlag(RemoveIfLockedOnClose) && isOpen() && isLocked());
    if (removeNow && !fileName().isEmpty()) {
        // The static remove leaves this object alone (the member one would
        // close it through this very function).
        QFile::remove(fileName());
    }
    if (isOpen())
        unlock();
    QFileDevice::close();
}
