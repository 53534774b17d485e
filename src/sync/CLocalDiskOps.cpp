#include "sync/CLocalDiskOps.h"

#include "kernel/CGlobal.h"
#include "sync/CFolderNameMirror.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nativeOf(const CPath& path)
{
    return QFile::encodeName(path.absolutePathAndName(false, false));
}

// Qt's permission bits (owner 0x4000..0x1000, group 0x40..0x10, other
// 0x4..0x1) to a mode and back; the user bits follow the owner bits.
mode_t modeOf(QFileDevice::Permissions permissions)
{
    const int p = static_cast<int>(permissions);
    mode_t mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= S_IRUSR;
    if (p & QFileDevice::WriteOwner) mode |= S_IWUSR;
    if (p & QFileDevice::ExeOwner) mode |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (p & QFileDevice::ReadOther) mode |= S_IROTH;
    if (p & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (p & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

QFileDevice::Permissions permissionsOf(mode_t mode)
{
    QFileDevice::Permissions p;
    if (mode & S_IRUSR) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IXUSR) p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & S_IRGRP) p |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP) p |= QFileDevice::WriteGroup;
    if (mode & S_IXGRP) p |= QFileDevice::ExeGroup;
    if (mode & S_IROTH) p |= QFileDevice::ReadOther;
    if (mode & S_IWOTH) p |= QFileDevice::WriteOther;
    if (mode & S_IXOTH) p |= QFileDevice::ExeOther;
    return p;
}

const QRegularExpression& ownTemporaryForm()
{
    static const QRegularExpression form(
        QStringLiteral("^~(?:([A-Za-z0-9]{32})([-+]))?[0-9a-f]{16}\\.~kl\\.tmp(?:\\.~kl\\.~part)?$"));
    return form;
}

} // namespace

bool CLocalDiskOps::isOwnTemporaryName(const QString& name)
{
    return ownTemporaryForm().match(name).hasMatch();
}

QByteArray CLocalDiskOps::movedVersionOf(const QString& name)
{
    const QRegularExpressionMatch match = ownTemporaryForm().match(name);
    return match.hasMatch() && !name.endsWith(partSuffix()) ? match.captured(1).toLatin1() : QByteArray();
}

CLocalDiskOps::MovedFrom CLocalDiskOps::movedFromOf(const QString& name)
{
    if (movedVersionOf(name).isEmpty())
        return MF_Nowhere;
    return ownTemporaryForm().match(name).captured(2) == QLatin1String("+") ? MF_BackupFolder : MF_SpaceFileCache;
}

bool CLocalDiskOps::createUniqueTemporary(const CPath& folder, CPath& temporary, const QByteArray& movedVersion,
                                          MovedFrom from)
{
    const QChar mark = from == MF_BackupFolder ? QLatin1Char('+') : QLatin1Char('-');
    const QString held = movedVersion.isEmpty() || from == MF_Nowhere ? QString()
                                                                        : QString::fromLatin1(movedVersion) + mark;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral("~%1%2.~kl.tmp")
                                 .arg(held)
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        if (!isOwnTemporaryName(name)) {
            klPrintAssert("isOwnTemporaryName(name)", __FILE__, __LINE__);
            return false;
        }
        CPath candidate = folder;
        candidate.append(CPath(QStringList{name}));
        const QByteArray native = nativeOf(candidate);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            temporary = candidate;
            return true;
        }
        if (errno != EEXIST) {
            KL_WARNING << "cannot create a temporary file in" << folder << std::strerror(errno);
            return false;
        }
    }
    KL_WARNING << "no free temporary name in" << folder;
    return false;
}

CLocalDiskOps::GiveBackResult CLocalDiskOps::giveBack(const CPath& temporary, const CPath& origin)
{
    const QByteArray temporaryName = nativeOf(temporary);
    const auto removeTemporary = [&temporaryName]() {
        return ::unlink(temporaryName.constData()) == 0 || errno == ENOENT ? GB_Copy : GB_Kept;
    };
    // An empty temporary holds nothing: the program stopped before the
    // move, or found nothing to move (an empty file is copied, never moved
    // out). Given back, it would put an empty file where nothing stood.
    struct stat held;
    if (::lstat(temporaryName.constData(), &held) == 0 && S_ISREG(held.st_mode) && held.st_size == 0)
        return removeTemporary();
    const RenameResult moved = renameNoReplace(temporary, origin);
    if (moved == RR_Done)
        return GB_Returned;
    if (moved == RR_TargetExists && entryAt(origin) == EK_File && sameContent(temporary, origin))
        return removeTemporary();
    return GB_Kept;
}

bool CLocalDiskOps::sameContent(const CPath& first, const CPath& second)
{
    const QByteArray firstName = nativeOf(first);
    const QByteArray secondName = nativeOf(second);
    const int a = ::open(firstName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int b = ::open(secondName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool same = a >= 0 && b >= 0;
    struct stat sa;
    struct stat sb;
    same = same && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode)
           && sa.st_size == sb.st_size;
    // Plain buffers: GCC cannot see the size behind QByteArray::data(),
    // which may be the shared empty array, and warned of a read past it.
    constexpr size_t kChunk = 65536;
    std::vector<char> left(kChunk);
    std::vector<char> right(kChunk);
    while (same) {
        const ssize_t got = ::read(a, left.data(), kChunk);
        if (got < 0) {
            same = false;
            break;
        }
        ssize_t have = 0;
        while (have < got) {
            const ssize_t more = ::read(b, right.data() + have, static_cast<size_t>(got - have));
            if (more <= 0)
                break;
            have += more;
        }
        same = have == got && std::memcmp(left.data(), right.data(), static_cast<size_t>(got)) == 0;
        if (got == 0)
            break;
    }
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return same;
}

CLocalDiskOps::RenameResult CLocalDiskOps::renameNoReplace(const CPath& from, const CPath& to)
{
    const QByteArray source = nativeOf(from);
    const QByteArray target = nativeOf(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return RR_Done;
    if (errno == EEXIST)
        return RR_TargetExists;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: link() never replaces either.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return RR_Done;
        }
        if (errno == EEXIST)
            return RR_TargetExists;
    }
    KL_WARNING << "rename failed:" << from << to << std::strerror(errno);
    return RR_Failed;
}

bool CLocalDiskOps::setPermissionsNoFollow(const CPath& path, QFileDevice::Permissions permissions)
{
    const QByteArray native = nativeOf(path);
    const int fd = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool done = false;
    if (::fstat(fd, &info) == 0 && !S_ISLNK(info.st_mode)) {
        // chmod through the descriptor: the entry opened above, never a
        // link put in its place since.
        const QByteArray proc = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
        const mode_t keep = info.st_mode & (S_ISUID | S_ISGID | S_ISVTX);
        done = ::chmod(proc.constData(), keep | modeOf(permissions)) == 0;
    }
    ::close(fd);
    return done;
}

QFileDevice::Permissions CLocalDiskOps::permissionsNoFollow(const CPath& path, bool* ok)
{
    struct stat info;
    const QByteArray native = nativeOf(path);
    const bool found = ::lstat(native.constData(), &info) == 0 && !S_ISLNK(info.st_mode);
    if (ok)
        *ok = found;
    return found ? permissionsOf(info.st_mode) : QFileDevice::Permissions();
}

bool CLocalDiskOps::isSymLink(const CPath& path)
{
    struct stat info;
    const QByteArray native = nativeOf(path);
    return ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool CLocalDiskOps::copyFileNoFollow(const CPath& from, const CPath& to)
{
    const QByteArray source = nativeOf(from);
    const QByteArray target = nativeOf(to);
    const int in = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    struct stat info;
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool done = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            done = false;
            break;
        }
        ssize_t written = 0;
        while (written < got) {
            const ssize_t n = ::write(out, buffer + written, static_cast<size_t>(got - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                done = false;
                break;
            }
            written += n;
        }
        if (!done)
            break;
    }
    ::close(in);
    if (::close(out) != 0)
        done = false;
    if (!done)
        ::unlink(target.constData());
    return done;
}

CLocalDiskOps::EntryKind CLocalDiskOps::entryAt(const CPath& path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path.absolutePathAndName(false, false));
    if (::lstat(native.constData(), &info) != 0)
        return EK_Nothing;
    if (S_ISDIR(info.st_mode))
        return EK_Folder;
    if (S_ISREG(info.st_mode))
        return EK_File;
    return EK_Other;
}

bool CLocalDiskOps::isReadDenied(const CPath& path, bool isDirectory)
{
    const QByteArray native = nativeOf(path);
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (isDirectory ? O_DIRECTORY : 0);
    const int fd = ::open(native.constData(), flags);
    if (fd < 0)
        return errno == EACCES || errno == EPERM;
    bool denied = false;
    if (isDirectory) {
        // Listing needs the folder's read bit, looking at what it lists its
        // search bit: even "." is looked up through it.
        struct stat info;
        denied = ::fstatat(fd, ".", &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES;
    }
    ::close(fd);
    return denied;
}

bool CLocalDiskOps::isLookUpDenied(const CPath& path)
{
    struct stat info;
    return ::lstat(nativeOf(path).constData(), &info) != 0 && errno == EACCES;
}

bool CLocalDiskOps::existsOnlyIgnoringCase(const CPath& path)
{
    if (entryAt(path) != EK_Nothing)
        return false;
    const QString name = path.name();
    // A name without letters of two cases has no other spelling.
    if (name.toLower() == name.toUpper())
        return false;
    // A folder is asked once for every file moved into it: the thread's
    // mirror of the folder's names answers without reading it again.
    const QByteArray folderPath = nativeOf(path.parent());
    const CFolderNameMirror::Answer mirrored = CFolderNameMirror::forThisThread().holdsIgnoringCase(folderPath, name);
    if (mirrored != CFolderNameMirror::A_Unknown)
        return mirrored == CFolderNameMirror::A_Yes;
    // Without it the folder is read as it lies, entry by entry, until a
    // match.
    DIR* folder = ::opendir(folderPath.constData());
    if (!folder)
        return false;
    const QByteArray nativeName = QFile::encodeName(name);
    const bool asciiName = std::all_of(nativeName.cbegin(), nativeName.cend(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    bool found = false;
    while (!found) {
        const struct dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        const char* entryName = entry->d_name;
        const size_t length = std::strlen(entryName);
        const bool asciiEntry = std::all_of(entryName, entryName + length,
                                            [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (asciiName && asciiEntry) {
            // Two ASCII names are the same but for case only at the same
            // length.
            found = length == size_t(nativeName.size()) && ::strncasecmp(entryName, nativeName.constData(), length) == 0;
            continue;
        }
        found = QFile::decodeName(QByteArray(entryName, int(length))).compare(name, Qt::CaseInsensitive) == 0;
    }
    ::closedir(folder);
    return found;
}
