#include "support/CTestSmallDisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// mkfs.ext4 or mount with their arguments; what they said when they failed.
bool runDiskTool(const QString& program, const QStringList& arguments, QString& why)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(30000);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    why = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()).trimmed());
    if (!ended || process.error() == QProcess::FailedToStart)
        why = QStringLiteral("%1 could not be run").arg(program);
    return false;
}

} // namespace

CTestSmallDisk::CTestSmallDisk(const QString& folder, qint64 bytes, Kind kind) : m_Folder(folder), m_Kind(kind)
{
    if (!QDir().mkpath(folder)) {
        m_Why = QStringLiteral("no folder ") + folder;
        return;
    }
    if (kind == Ext4Image) {
        if (::geteuid() != 0) {
            m_Why = QStringLiteral("mounting a disk image needs root");
            return;
        }
        if (makeImage(bytes))
            mountAgain();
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
    if (m_Mounted) {
        const QByteArray native = QFile::encodeName(m_Folder);
        // A file a test left open must not keep the mount: detached, it goes
        // when the last file is closed (and the loop device with it).
        if (::umount2(native.constData(), 0) != 0)
            ::umount2(native.constData(), MNT_DETACH);
    }
    if (m_ImageMade)
        QFile::remove(imagePath());
}

bool CTestSmallDisk::makeImage(qint64 bytes)
{
    QFile image(imagePath());
    if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes)) {
        m_Why = QStringLiteral("no image file ") + imagePath();
        return false;
    }
    image.close();
    m_ImageMade = true;
    // No blocks kept for root: the tests run as root, and the free space
    // they see is all there is.
    return runDiskTool(QStringLiteral("mkfs.ext4"),
                       {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"), QStringLiteral("0"), imagePath()},
                       m_Why);
}

bool CTestSmallDisk::unmount()
{
    if (m_Kind != Ext4Image || !m_Mounted)
        return false;
    if (::umount2(QFile::encodeName(m_Folder).constData(), 0) != 0) {
        m_Why = QStringLiteral("cannot unmount %1: %2").arg(m_Folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_Mounted = false;
    return true;
}

bool CTestSmallDisk::unmountLazily()
{
    if (m_Kind != Ext4Image || !m_Mounted)
        return false;
    if (::umount2(QFile::encodeName(m_Folder).constData(), MNT_DETACH) != 0) {
        m_Why = QStringLiteral("cannot detach %1: %2").arg(m_Folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_Mounted = false;
    return true;
}

bool CTestSmallDisk::mountAgain()
{
    if (m_Kind != Ext4Image || !m_ImageMade || m_Mounted)
        return false;
    if (!runDiskTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), imagePath(), m_Folder},
                     m_Why))
        return false;
    m_Mounted = true;
    return true;
}

QString CTestSmallDisk::imagePath() const
{
    return m_Folder + QStringLiteral(".img");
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

CTestBindMount::CTestBindMount(const QString& from, const QString& onto) : m_Onto(onto)
{
    if (::geteuid() != 0) {
        m_Why = QStringLiteral("a bind mount needs root");
        return;
    }
    if (::mount(QFile::encodeName(from).constData(), QFile::encodeName(onto).constData(), nullptr, MS_BIND,
                nullptr) != 0) {
        m_Why = QStringLiteral("cannot bind %1 onto %2: %3")
                    .arg(from, onto, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_Mounted = true;
}

CTestBindMount::~CTestBindMount()
{
    if (m_Mounted && ::umount2(QFile::encodeName(m_Onto).constData(), 0) != 0)
        ::umount2(QFile::encodeName(m_Onto).constData(), MNT_DETACH);
}

bool CTestBindMount::unmount()
{
    if (!m_Mounted)
        return false;
    if (::umount2(QFile::encodeName(m_Onto).constData(), 0) != 0) {
        m_Why = QStringLiteral("cannot unmount %1: %2").arg(m_Onto, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_Mounted = false;
    return true;
}
