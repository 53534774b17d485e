#include "fs/CDiskSync.h"

#include "kernel/CGlobal.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nativeOfForcing(const CPath& path)
{
    return QFile::encodeName(path.absolutePathAndName(false, false));
}

// A descriptor of a file of this process's own whose mode keeps its owner
// out (a received file whose synced mode denies read and write): opened by
// a moment's read right, the mode given back through the descriptor, so
// that the forcing covers the bytes and the mode alike. The file is held by
// an O_PATH descriptor meanwhile, never by its name twice; -2 where it is
// not such a file or the mode cannot be had.
int openThroughOwnMode(const QByteArray& native)
{
    const int held = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return -2;
    struct stat info {};
    int fd = -2;
    if (::fstat(held, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        const mode_t mode = info.st_mode & 07777;
        const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(held);
        if (::chmod(self.constData(), mode | S_IRUSR) == 0) {
            fd = ::open(self.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            const bool given = fd >= 0 ? ::fchmod(fd, mode) == 0 : ::chmod(self.constData(), mode) == 0;
            if (!given) {
                KL_CRITICAL << "cannot give a file its mode back:" << QFile::decodeName(native)
                            << std::strerror(errno);
                if (fd >= 0)
                    ::close(fd);
                fd = -2;
            } else if (fd < 0) {
                fd = -2;
            }
        }
    }
    ::close(held);
    return fd;
}

// A descriptor to force the file through; -2 for a file whose mode keeps
// this process out and that it cannot open all the same (see
// CDiskSync::file), -1 for any other failure.
int openToForce(const QByteArray& native)
{
    int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == EACCES)
        fd = ::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == EACCES)
        return openThroughOwnMode(native);
    return fd;
}

bool forceDescriptor(int fd, const QByteArray& native)
{
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    // A file system that offers no forcing at all (some network and
    // user-space ones, for folders in particular) cannot be asked for more:
    // what it holds counts as forced, or nothing could ever be put there.
    if (errno == EINVAL || errno == EROFS || errno == ENOSYS || errno == EOPNOTSUPP) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            KL_WARNING << "this file system cannot force what is written onto its disk:"
                       << QFile::decodeName(native) << std::strerror(errno);
        return true;
    }
    KL_CRITICAL << "cannot force onto the disk:" << QFile::decodeName(native) << std::strerror(errno);
    return false;
}

} // namespace

bool CDiskSync::file(const CPath& path)
{
    QList<bool> synced;
    return files(QList<CPath>{path}, &synced);
}

bool CDiskSync::folder(const CPath& folder)
{
    const QByteArray native = nativeOfForcing(folder);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        KL_CRITICAL << "cannot open the folder to force it onto the disk:" << folder << std::strerror(errno);
        return false;
    }
    const bool forced = forceDescriptor(fd, native);
    ::close(fd);
    return forced;
}

bool CDiskSync::files(const QList<CPath>& paths, QList<bool>* synced)
{
    // Descriptors are kept open from the start of the writing to its wait:
    // a long list goes in slices, well below the limit of open files.
    constexpr int kSlice = 256;
    if (paths.size() > kSlice) {
        bool all = true;
        QList<bool> part;
        if (synced)
            synced->clear();
        for (int from = 0; from < paths.size(); from += kSlice) {
            all = files(paths.mid(from, kSlice), &part) && all;
            if (synced)
                synced->append(part);
        }
        return all;
    }
    QList<int> descriptors;
    QList<QByteArray> natives;
    descriptors.reserve(paths.size());
    natives.reserve(paths.size());
    for (const CPath& path : paths) {
        const QByteArray native = nativeOfForcing(path);
        const int fd = openToForce(native);
        if (fd == -2)
            KL_CRITICAL << "a file of this mode cannot be opened to be forced:" << path;
        else if (fd < 0)
            KL_CRITICAL << "cannot open the file to force it onto the disk:" << path << std::strerror(errno);
        // The writing begins for all before the first wait; a file system
        // that cannot be asked so is only forced below.
        if (fd >= 0)
            (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        descriptors.append(fd);
        natives.append(native);
    }
    bool all = true;
    if (synced)
        synced->clear();
    for (int i = 0; i < descriptors.size(); ++i) {
        const int fd = descriptors.at(i);
        bool forced = false;
        if (fd >= 0) {
            forced = forceDescriptor(fd, natives.at(i));
            ::close(fd);
        }
        all = all && forced;
        if (synced)
            synced->append(forced);
    }
    return all;
}
