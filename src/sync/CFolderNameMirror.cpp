#include "sync/CFolderNameMirror.h"

#include <QChar>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                     | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// The folder itself gone or moved, its file system unmounted, the watch
// dropped, or changes lost: read it again.
constexpr uint32_t kMirrorLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED | IN_Q_OVERFLOW;
// A folder of more names is read on each question as before, rather than
// held in memory.
constexpr int kMaxNames = 200000;

// inotify hears only the changes made through this machine's kernel: a
// folder on a network or FUSE file system, which other machines change
// too, is never mirrored.
bool isLocalFileSystem(const QByteArray& folder)
{
    struct statfs info;
    if (::statfs(folder.constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
    case 0xCA451A4EUL: // bcachefs
        return true;
    default:
        return false;
    }
}

} // namespace

CFolderNameMirror::~CFolderNameMirror()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

CFolderNameMirror& CFolderNameMirror::forThisThread()
{
    static thread_local CFolderNameMirror mirror;
    return mirror;
}

QString CFolderNameMirror::caseKey(const QString& name)
{
    QString key;
    key.reserve(name.size() + 2);
    const int n = name.size();
    for (int i = 0; i < n; ++i) {
        const ushort u = name.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            const uint folded = QChar::toCaseFolded(QChar::surrogateToUcs4(u, name.at(i + 1).unicode()));
            key.append(QChar(u));
            key.append(QChar(QChar::highSurrogate(folded)));
            key.append(QChar(QChar::lowSurrogate(folded)));
            ++i;
            continue;
        }
        key.append(QChar::isSurrogate(u) ? QChar(u) : QChar(ushort(QChar::toCaseFolded(uint(u)))));
    }
    return key;
}

CFolderNameMirror::Answer CFolderNameMirror::holdsIgnoringCase(const QByteArray& folder, const QString& name)
{
    struct stat info;
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return A_Unknown;
    const bool same = m_Valid && m_Folder == folder && m_Device == info.st_dev && m_Inode == info.st_ino;
    if (!(same && takeChanges()) && !load(folder, info.st_dev, info.st_ino))
        return A_Unknown;
    const auto candidates = m_ByKey.equal_range(caseKey(name));
    for (auto it = candidates.first; it != candidates.second; ++it) {
        if (QFile::decodeName(it.value()).compare(name, Qt::CaseInsensitive) == 0)
            return A_Yes;
    }
    return A_No;
}

bool CFolderNameMirror::load(const QByteArray& folder, dev_t device, ino_t inode)
{
    forget();
    if (m_Refused && m_RefusedDevice == device && m_RefusedInode == inode)
        return false;
    m_Refused = false;
    if (!isLocalFileSystem(folder)) {
        refuse(device, inode);
        return false;
    }
    if (m_Fd < 0) {
        m_Fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_Fd < 0)
            return false;
    }
    // The watch first: what changes while the folder is read is queued and
    // taken in afterwards (adding a name twice or removing an absent one
    // changes nothing, and a rename's names are looked up, see
    // takeChanges()).
    m_Watch = ::inotify_add_watch(m_Fd, folder.constData(), kWatchedChanges);
    if (m_Watch < 0)
        return false;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        forget();
        return false;
    }
    ++m_Reads;
    struct stat info;
    if (::fstat(::dirfd(dir), &info) != 0 || info.st_dev != device || info.st_ino != inode) {
        ::closedir(dir);
        forget();
        return false;
    }
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            add(QByteArray(entry->d_name));
        if (m_Names.size() > kMaxNames) {
            ::closedir(dir);
            forget();
            refuse(device, inode);
            return false;
        }
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    if (!complete) {
        forget();
        return false;
    }
    m_Folder = folder;
    m_Device = device;
    m_Inode = inode;
    m_Valid = true;
    if (!takeChanges()) {
        forget();
        return false;
    }
    return true;
}

bool CFolderNameMirror::takeChanges()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_Fd, buffer, sizeof(buffer));
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (length == 0)
            return false;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
                return false;
            if (event->wd != m_Watch)
                continue; // a watch given up earlier
            if (event->mask & kMirrorLost)
                return false;
            if (event->len == 0)
                continue;
            const QByteArray raw(event->name); // NUL-terminated, padded
            bool present = (event->mask & IN_CREATE) != 0;
            // A rename onto a name the folder holds (as every file written
            // through a temporary ends) and a swap of two names (renameat2
            // with RENAME_EXCHANGE: FROM A, TO B, FROM B, TO A) give the
            // same events, and a FROM of a swap removes nothing. The names
            // a rename touches are therefore looked up where they stand:
            // what is there now, or a change still queued behind this one.
            if (event->mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
                const Answer there = standsInFolder(raw);
                if (there == A_Unknown)
                    return false;
                present = there == A_Yes;
            }
            if (present) {
                add(raw);
                if (m_Names.size() > kMaxNames)
                    return false;
            } else if (event->mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
                remove(raw);
            }
        }
    }
}

CFolderNameMirror::Answer CFolderNameMirror::standsInFolder(const QByteArray& raw) const
{
    QByteArray path = m_Folder;
    path.append('/').append(raw);
    struct stat info;
    if (::lstat(path.constData(), &info) == 0)
        return A_Yes;
    return errno == ENOENT ? A_No : A_Unknown;
}

void CFolderNameMirror::add(const QByteArray& raw)
{
    if (m_Names.contains(raw))
        return;
    m_Names.insert(raw);
    m_ByKey.insert(caseKey(QFile::decodeName(raw)), raw);
}

void CFolderNameMirror::remove(const QByteArray& raw)
{
    if (!m_Names.remove(raw))
        return;
    m_ByKey.remove(caseKey(QFile::decodeName(raw)), raw);
}

void CFolderNameMirror::refuse(dev_t device, ino_t inode)
{
    m_Refused = true;
    m_RefusedDevice = device;
    m_RefusedInode = inode;
}

void CFolderNameMirror::forget()
{
    if (m_Watch >= 0) {
        ::inotify_rm_watch(m_Fd, m_Watch);
        m_Watch = -1;
    }
    // What was queued for the watch given up is skipped by its number.
    m_Valid = false;
    m_Folder.clear();
    m_Names.clear();
    m_ByKey.clear();
}
