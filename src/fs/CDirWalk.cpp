#include "fs/CDirWalk.h"

#include "cryptography/CEncryptedFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The filters a walk answers: all kinds of entries, hidden and system ones,
// no links that resolve, no "." and ".."; folders or files may be left out.
const QDir::Filters kRequired = QDir::NoSymLinks | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
const QDir::Filters kOptional = QDir::Dirs | QDir::Files;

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

} // namespace

bool CDirWalk::supports(QDir::Filters filters)
{
    return (filters & kRequired) == kRequired && (filters & ~(kRequired | kOptional)) == QDir::Filters();
}

CDirWalk::CDirWalk(const CPath& folder, QDir::Filters filters, bool recursive)
    : m_Filters(filters)
    , m_Recursive(recursive)
{
    // The top folder itself may be reached through a link, as QDirIterator
    // reaches it; below it no link is followed.
    const QString path = folder.absolutePathAndName(false, false);
    DIR* dir = adoptDir(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    m_Frames.push_back(CFrame{dir, path, isOutsideEncryptedArea(path)});
}

CDirWalk::~CDirWalk()
{
    for (const CFrame& frame : m_Frames)
        ::closedir(frame.m_Dir);
}

bool CDirWalk::isOutsideEncryptedArea(const QString& folder)
{
    // The areas kept encrypted are folders: a file lies in one exactly when
    // its folder lies at or below one.
    return !CEncryptedFile::isInEncryptedArea(folder);
}

void CDirWalk::enter(int parentFd, const char* name, const QString& path, bool parentOutside)
{
    // O_NOFOLLOW: an entry that was a folder a moment ago and is a link now
    // is not walked through.
    DIR* dir = adoptDir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return;
    // Below an encrypted area everything is in it; below a plain folder an
    // area may still begin.
    m_Frames.push_back(CFrame{dir, path, parentOutside && isOutsideEncryptedArea(path)});
}

bool CDirWalk::next(CFileInfo& info)
{
    while (!m_Frames.empty()) {
        DIR* const dir = m_Frames.back().m_Dir;
        const struct dirent* entry = ::readdir(dir);
        if (!entry) {
            // The end of the listing, or a folder that cannot be read further.
            ::closedir(dir);
            m_Frames.pop_back();
            continue;
        }
        const char* const name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        const QString path = joined(m_Frames.back().m_Path, QFile::decodeName(name));
        const bool outside = m_Frames.back().m_OutsideEncryptedArea;
        struct stat st;
        const bool known = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (known && S_ISDIR(st.st_mode)) {
            // Entered now and walked next: the folder comes before what it holds.
            if (m_Recursive)
                enter(::dirfd(dir), name, path, outside);
            if (!(m_Filters & QDir::Dirs))
                continue;
            info = CFileInfo(path, st, outside);
            return true;
        }
        if (known && S_ISREG(st.st_mode)) {
            if (!(m_Filters & QDir::Files))
                continue;
            info = CFileInfo(path, st, outside);
            return true;
        }
        // Links, special files and entries that vanished meanwhile are
        // judged as QDirIterator judges them: a link is listed only when it
        // leads nowhere (a system entry), anything else that is neither a
        // folder nor a file always.
        const CFileInfo other{QFileInfo(path)};
        if (other.isSymLink() && other.exists())
            continue;
        if (other.isDir() && !(m_Filters & QDir::Dirs))
            continue;
        if (other.isFile() && !(m_Filters & QDir::Files))
            continue;
        info = other;
        return true;
    }
    return false;
}
