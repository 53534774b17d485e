// Export of a file version as a plain file at a local place the user chose.
//
// The target is a name the user gave, outside the Space: nothing that
// stands there is ever replaced or removed, and no link there is followed.
// The name is claimed first by creating the file exclusively; the content
// is written into a private folder beside it and moved onto the claimed
// name only when complete, so a failed or cut-off copy never leaves a
// half-written file under the user's name.
#include "sync/CFSDBOperations.h"

#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The name claimed for the export, made by this operation: it is removed
// again when the export fails, unless something else took its place.
class CClaimedTarget
{
public:
    explicit CClaimedTarget(const QByteArray& path) : m_Path(path) {}
    ~CClaimedTarget() { release(); }
    CClaimedTarget(const CClaimedTarget&) = delete;
    CClaimedTarget& operator=(const CClaimedTarget&) = delete;

    // Creates the file; false (errno set) when anything stands there.
    bool claim()
    {
        const int fd = ::open(m_Path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        struct stat status;
        const bool known = ::fstat(fd, &status) == 0;
        ::close(fd);
        if (!known) {
            ::unlink(m_Path.constData());
            return false;
        }
        m_Device = status.st_dev;
        m_Inode = status.st_ino;
        m_Claimed = true;
        return true;
    }
    // Whether the name still holds the empty file made by claim().
    bool isStillOurs() const
    {
        struct stat status;
        return m_Claimed && ::lstat(m_Path.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
               status.st_dev == m_Device && status.st_ino == m_Inode;
    }
    // The content took the name's place: nothing to undo.
    void keep() { m_Claimed = false; }

private:
    void release()
    {
        if (isStillOurs())
            ::unlink(m_Path.constData());
        m_Claimed = false;
    }

    QByteArray m_Path;
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
    bool m_Claimed = false;
};

// A private folder (mode 0700) beside the target for the copy in progress;
// removed with what is left in it.
class CPrivateFolder
{
public:
    explicit CPrivateFolder(const QString& parent)
    {
        QByteArray pattern = QFile::encodeName(parent) + "/.keldarine-export-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_Path = QFile::decodeName(pattern);
    }
    ~CPrivateFolder()
    {
        if (!m_Path.isEmpty())
            QDir(m_Path).removeRecursively();
    }
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    bool isValid() const { return !m_Path.isEmpty(); }
    QString path() const { return m_Path; }

private:
    QString m_Path;
};

} // namespace

bool CFSDBOperations::exportFileVersionInFS(CDBFile& file, CDBVersion& version, const QString& exportPathAndName)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    const struct {
        bool holds;
        const char* text;
    } checks[] = {
        {!exportPathAndName.isEmpty(), "!exportPathAndName.isEmpty()"},
        {file.isValid(), "file.isValid()"},
        {!file.isDirectory(), "!file.isDirectory()"},
        {file.isVisible(), "file.isVisible()"},
        {version.isValid(), "version.isValid()"},
        {file.getID() == version.getFileID(), "(file.getID() == version.getFileID())"},
        {!version.getFlags().testFlag(CDBVersionFlag::Deleted), "!version.isDeleted()"},
    };
    for (const auto& check : checks) {
        if (!check.holds) {
            klPrintAssert(check.text, __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }

    // The target as given: an absolute path whose every component is a
    // plain name (no empty, "." or ".." component that would make it name
    // another place than it shows).
    const int cut = exportPathAndName.lastIndexOf(QLatin1Char('/'));
    const QString folder = cut < 0 ? QString() : exportPathAndName.left(cut + 1);
    const QString name = exportPathAndName.mid(cut + 1);
    if (!exportPathAndName.startsWith(QLatin1Char('/')) || isPathOrFileNameInvalid(folder, name) ||
        CPath(exportPathAndName).isTooLong(false)) {
        KL_WARNING << "export refused, invalid or too long target:" << exportPathAndName;
        return KL_EXIT_PROCESSING(Error);
    }
    const QByteArray target = QFile::encodeName(exportPathAndName);
    struct stat status;
    if (::lstat(target.constData(), &status) == 0) {
        KL_WARNING << "export refused, the target exists:" << exportPathAndName;
        return KL_EXIT_PROCESSING(Error);
    }
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        KL_WARNING << "failed to create the export folder:" << folder;
        return KL_EXIT_PROCESSING(Delay);
    }

    const bool archived = checkVersionArchived(version);
    const bool offline = version.getFlags().testFlag(CDBVersionFlag::OfflineArchived);
    if (!archived && !offline) {
        if (!scheduleDownloadBlob(version, true, true))
            return false;
        return KL_EXIT_PROCESSING(WaitForDownload);
    }

    CClaimedTarget claimed(target);
    if (!claimed.claim()) {
        KL_WARNING << "export refused, cannot create the target:" << exportPathAndName << lastError();
        return KL_EXIT_PROCESSING(Error);
    }
    CPrivateFolder staging(folder);
    if (!staging.isValid()) {
        KL_WARNING << "failed to make a folder for the export in" << folder << lastError();
        return KL_EXIT_PROCESSING(Error);
    }
    const CPath copy(staging.path() + QLatin1Char('/') + name);

    bool copied = false;
    if (offline) {
        copied = sOfflineArchiveManager()->copyFromOfflineArchive(version, file.getName(), copy);
    } else {
        QByteArray hash;
        qint64 size = 0;
        copied = sArchiveManager()->copyFromArchive(isRunnableCallback(), version.getSpaceID(), version.getResourceID(),
                                                    QString::fromLatin1(version.getGlobalID()), copy, hash, size,
                                                    false);
    }
    if (!copied) {
        KL_WARNING << "failed to export version" << version.getGlobalID() << "to" << exportPathAndName;
        return KL_EXIT_PROCESSING(Error);
    }

    // Time stamps and permissions go onto the copy before it takes the
    // name, so nothing is done to whatever a link at the name would reach.
    if (!CFSInfo(copy).setTimeStamps(file.getCreateTime(), version.getCreateTime(), QDateTime()))
        KL_WARNING << "failed to set timestamps" << lastError();
    const QFileDevice::Permissions permissions(static_cast<int>(file.getPermissions()) & CFile::kPermissionMask);
    if (!CFile::setPermissions(copy, permissions))
        KL_WARNING << "failed to set permissions" << lastError();

    // The claimed name is replaced only while it still holds the empty file
    // made above.
    if (!claimed.isStillOurs()) {
        KL_WARNING << "export target changed meanwhile, not replaced:" << exportPathAndName;
        return KL_EXIT_PROCESSING(Error);
    }
    if (::rename(QFile::encodeName(copy.absolutePathAndName(false, false)).constData(), target.constData()) != 0) {
        KL_WARNING << "failed to move the export into place:" << exportPathAndName << lastError();
        return KL_EXIT_PROCESSING(Error);
    }
    claimed.keep();
    return KL_EXIT_PROCESSING(Success);
}
