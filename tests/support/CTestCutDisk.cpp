#include "support/CTestCutDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString imageOf(const QString& folder) { return folder + QStringLiteral("/disk.img"); }
QString cutImageOf(const QString& folder) { return folder + QStringLiteral("/cut.img"); }

} // namespace

CTestCutDisk::CTestCutDisk(const QString& folder, qint64 bytes) : m_Folder(folder)
{
    if (::geteuid() != 0) {
        m_Why = QStringLiteral("mounting a disk image needs root");
        return;
    }
    for (const char* tool : {"mkfs.ext4", "mount", "umount", "losetup"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/sbin"),
                                                                         QStringLiteral("/usr/sbin")})
                   .isEmpty()) {
            m_Why = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return;
        }
    }
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control"))) {
        m_Why = QStringLiteral("no loop devices here (/dev/loop-control)");
        return;
    }
    QFile image(imageOf(folder));
    if (!QDir().mkpath(path()) || !image.open(QIODevice::WriteOnly)
        || !image.resize(bytes)) {
        m_Why = QStringLiteral("cannot make the disk image in ") + folder;
        return;
    }
    image.close();
    // Every table written now: nothing of the file system's own is written
    // later in the background.
    if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-E"),
                                          QStringLiteral("lazy_itable_init=0,lazy_journal_init=0"), imageOf(folder)}))
        return;
    if (!run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), QStringLiteral("-o"),
                                      QStringLiteral("loop,commit=600"), imageOf(folder), path()}))
        return;
    m_Mounted = true;
}

CTestCutDisk::~CTestCutDisk()
{
    // A file left open must not keep the mount: detached, it goes when the
    // last one is closed; the loop devices go with their mounts.
    if (m_Mounted && !run(QStringLiteral("umount"), {path()}))
        run(QStringLiteral("umount"), {QStringLiteral("-l"), path()});
    QFile::remove(cutImageOf(m_Folder));
    QFile::remove(imageOf(m_Folder));
}

QString CTestCutDisk::path() const { return m_Folder + QStringLiteral("/live"); }

bool CTestCutDisk::syncAll()
{
    const int fd = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool CTestCutDisk::cut()
{
    if (!m_Mounted || m_Cut) {
        m_Why = QStringLiteral("no live disk to cut, or cut already");
        return false;
    }
    // The loop device has written what reached it into the image, through
    // this machine's memory: a copy reads exactly that, and nothing the file
    // system above still holds.
    if (!run(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), imageOf(m_Folder), cutImageOf(m_Folder)}))
        return false;
    // What the live disk still writes out while it goes lands in the old
    // image, never in the kept bytes.
    if (!run(QStringLiteral("umount"), {path()}) && !run(QStringLiteral("umount"), {QStringLiteral("-l"), path()})) {
        return false;
    }
    m_Mounted = false;
    m_Cut = true;
    if (!run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), QStringLiteral("-o"),
                                      QStringLiteral("loop"), cutImageOf(m_Folder), path()}))
        return false;
    m_Mounted = true;
    return true;
}

bool CTestCutDisk::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_Why = QStringLiteral("%1 %2 failed: %3")
                    .arg(program, arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}
