#include "support/CTestSmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

CTestSmallDisk::CTestSmallDisk(const QString& folder, qint64 bytes) : m_Folder(folder)
{
    if (!QDir().mkpath(folder)) {
        m_Why = QStringLiteral("no folder ") + folder;
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        m_Why = QStringLiteral("cannot mount a tmpfs on %1: %2").arg(folder, error);
        return;
    }
    m_Mounted = true;
}

CTestSmallDisk::~CTestSmallDisk()
{
    if (!m_Mounted)
        return;
    const QByteArray native = QFile::encodeName(m_Folder);
    // A file a test left open must not keep the mount: detached, it goes
    // when the last file is closed.
    if (::umount2(native.constData(), 0) != 0)
        ::umount2(native.constData(), MNT_DETACH);
}

qint64 CTestSmallDisk::freeBytes() const
{
    struct statvfs figures {};
    if (!m_Mounted || ::statvfs(QFile::encodeName(m_Folder).constData(), &figures) != 0)
        return -1;
    return static_cast<qint64>(figures.f_bavail) * static_cast<qint64>(figures.f_frsize);
}

bool CTestSmallDisk::fill(qint64 left)
{
    if (!m_Mounted || !unfill())
        return false;
    const qint64 take = freeBytes() - left;
    if (take <= 0)
        return take == 0;
    const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool taken = ::posix_fallocate(fd, 0, static_cast<off_t>(take)) == 0;
    ::close(fd);
    return taken;
}

bool CTestSmallDisk::unfill()
{
    return !QFile::exists(fillerPath()) || QFile::remove(fillerPath());
}

QString CTestSmallDisk::fillerPath() const
{
    return m_Folder + QStringLiteral("/filler");
}
