#include "fs/CPrivateDataFolder.h"

#include "fs/CDir.h"
#include "kernel/CGlobal.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char* const kDefaultAclName = "system.posix_acl_default";

// The default ACL of a private folder in the kernel's form (little-endian):
// version 2, then (tag, rights, id) for the owner (rwx), the owning group
// and others (nothing). What is created in the folder gets no more than
// that, whatever the umask; folders made in it inherit it.
QByteArray privateDefaultAcl()
{
    QByteArray acl;
    auto put = [&acl](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.append(char((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    const quint32 undefinedID = 0xFFFFFFFFu;
    put(0x01, 2); // the owner
    put(7, 2);
    put(undefinedID, 4);
    put(0x04, 2); // the owning group
    put(0, 2);
    put(undefinedID, 4);
    put(0x20, 2); // others
    put(0, 2);
    put(undefinedID, 4);
    return acl;
}

void setPrivateDefault(const QByteArray& folder)
{
    static const QByteArray acl = privateDefaultAcl();
    if (::setxattr(folder.constData(), kDefaultAclName, acl.constData(), size_t(acl.size()), 0) == 0)
        return;
    // A file system without ACLs: the folder's own mode keeps others out.
    if (errno != EOPNOTSUPP && errno != ENOTSUP)
        KL_WARNING << "No private default for the folder" << QString::fromLocal8Bit(folder) << std::strerror(errno);
}

// Folders that are never made private, whatever a setting names: the
// user's home folder and the root.
bool mayBeMadePrivate(const CPath& folder)
{
    const QString text = folder.absolutePathAndName(false, false);
    return !text.isEmpty() && text != QLatin1String("/") &&
           QDir(text).absolutePath() != QDir(QDir::homePath()).absolutePath();
}

enum class Entry { Missing, Other, File, Folder };

// Takes the group and other bits from one entry, through a descriptor of
// the entry itself (a link is never followed). `device` (when not 0) is
// the file system it must lie on. *wasOpen: it had any of those bits.
Entry restrict(const QByteArray& path, dev_t device, int keepBits, bool* wasOpen)
{
    *wasOpen = false;
    const int fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Entry::Missing;
    struct stat info;
    Entry kind = Entry::Other;
    if (::fstat(fd, &info) == 0 && (device == 0 || info.st_dev == device) &&
        (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        kind = S_ISDIR(info.st_mode) ? Entry::Folder : Entry::File;
        const mode_t mode = info.st_mode & 07777;
        const mode_t wanted = keepBits >= 0 ? mode_t(keepBits) : (mode & ~mode_t(077));
        *wasOpen = (mode & 077) != 0;
        if (wanted != mode) {
            const QByteArray proc = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
            if (::chmod(proc.constData(), wanted) != 0)
                KL_WARNING << "Failed to make private:" << QString::fromLocal8Bit(path) << std::strerror(errno);
        }
    }
    ::close(fd);
    return kind;
}

dev_t deviceOf(const QByteArray& path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 ? info.st_dev : 0;
}

// Everything below a folder, on its file system.
void restrictBelow(const QByteArray& folder, dev_t device)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QList<QByteArray> folders;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        bool wasOpen = false;
        if (restrict(path, device, -1, &wasOpen) == Entry::Folder)
            folders.append(path);
    }
    ::closedir(dir);
    for (const QByteArray& path : qAsConst(folders)) {
        setPrivateDefault(path);
        restrictBelow(path, device);
    }
}

} // namespace

bool CPrivateDataFolder::make(const CPath& folder)
{
    if (folder.isEmpty())
        return false;
    if (!CDir(folder).exists() && !CDir().mkpath(folder))
        return false;
    if (!mayBeMadePrivate(folder)) {
        KL_WARNING << "Not made private, the folder is the home or the root folder:" << folder;
        return true;
    }
    const QByteArray path = folder.toEncodedPathAndName();
    bool wasOpen = false;
    if (restrict(path, 0, 0700, &wasOpen) != Entry::Folder)
        return CDir(folder).exists();
    setPrivateDefault(path);
    return true;
}

void CPrivateDataFolder::tighten(const CPath& folder, const QStringList& names, bool everything)
{
    if (folder.isEmpty() || !mayBeMadePrivate(folder))
        return;
    const QByteArray root = folder.toEncodedPathAndName();
    const dev_t device = deviceOf(root);
    if (device == 0)
        return;
    for (const QString& name : names) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
            name == QLatin1String(".."))
            continue;
        const QByteArray path = root + '/' + QFile::encodeName(name);
        bool wasOpen = false;
        if (restrict(path, device, -1, &wasOpen) != Entry::Folder)
            continue;
        setPrivateDefault(path);
        // A folder that was private already holds what was made in it
        // since, under its default: only an open one is walked.
        if (wasOpen || everything)
            restrictBelow(path, device);
    }
}

bool CPrivateDataFolder::keepPrivate(const CPath& path)
{
    bool wasOpen = false;
    const Entry kind = restrict(path.toEncodedPathAndName(), 0, -1, &wasOpen);
    return kind == Entry::File || kind == Entry::Folder;
}

bool CPrivateDataFolder::hasPrivateDefault(const CPath& folder)
{
    char buffer[64];
    const ssize_t n = ::getxattr(folder.toEncodedPathAndName().constData(), kDefaultAclName, buffer, sizeof(buffer));
    return n > 0 && QByteArray(buffer, int(n)) == privateDefaultAcl();
}
