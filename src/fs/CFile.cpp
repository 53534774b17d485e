#include "fs/CFile.h"

#include "cryptography/IEncryption.h"
#include "fs/CDir.h"
#include "fs/CDiskSync.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The modes of three octal digits (owner, group, other) as permission flags
// without the user bits.
int modeFlags(int owner, int group, int other)
{
    return owner * 0x1000 + group * 0x10 + other;
}

bool fsyncPath(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// A sibling name no other writer uses; the leading tilde and the .tmp ending
// keep it out of synchronisation.
CPath temporarySibling(const CPath& path)
{
    static std::atomic<unsigned> counter{0};
    CPath sibling = path;
    sibling.setLast(QStringLiteral("~%1.%2-%3.tmp")
                        .arg(path.name())
                        .arg(::getpid())
                        .arg(counter.fetch_add(1) + 1));
    return sibling;
}

} // namespace

CFile::CFile(QObject* parent) : QFile(parent) {}

CFile::CFile(const CPath& path) : QFile(path.absolutePathAndName(false, false)), CFSLock(path), CFSInfo(path) {}

CFile::CFile(const CPath& path, QObject* parent)
    : QFile(path.absolutePathAndName(false, false), parent), CFSLock(path), CFSInfo(path)
{
}

CFile::~CFile()
{
    CFSLock::unlock();
}

void CFile::init(const CPath& path)
{
    CFSLock::setFileName(path);
    CFSInfo::setFileName(path);
}

void CFile::setFileName(const CPath& path)
{
    QFile::setFileName(path.absolutePathAndName(false, false));
    init(path);
}

// ---- Whole files ---------------------------------------------------------------

bool CFile::readFile(QByteArray& data)
{
    if (!open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Failed to open file for reading:" << fileName() << ", ERROR:" << fileError() << "-"
                    << errorString();
        return false;
    }
    data = readAll();
    // A failed read (of a file kept encrypted: a block that does not
    // decrypt) must not pass for the whole content.
    const FileError failure = fileError();
    const QString failureText = errorString();
    close();
    if (failure != NoError) {
        KL_CRITICAL << "Failed to read file:" << fileName() << ", ERROR:" << failure << "-" << failureText;
        data.clear();
        return false;
    }
    return true;
}

bool CFile::writeFile(const QByteArray& data)
{
    return writeWhole(data);
}

bool CFile::writeWhole(const QByteArray& data)
{
    const CPath original = CPath(fileName());
    // Through a link, the file it names is the one replaced.
    CPath target = original;
    const QFileInfo originalInfo(fileName());
    if (originalInfo.isSymLink() && originalInfo.exists())
        target = CPath(originalInfo.canonicalFilePath());
    const CPath temporary = temporarySibling(target);

    // The sibling goes through this object's own open and close, so a file
    // kept encrypted is written encrypted.
    if (isOpen())
        close();
    QFile::setFileName(temporary.absolutePathAndName(false, false));
    auto restoreName = [&]() { QFile::setFileName(original.absolutePathAndName(false, false)); };

    if (!open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        KL_CRITICAL << "Failed to open file for writing:" << original.absolutePathAndName(false, false)
                    << ", ERROR:" << fileError() << "-" << errorString();
        restoreName();
        return false;
    }
    unsetError();
    const qint64 written = write(data);
    const bool flushed = written == data.size() && flush();
    FileError failure = fileError();
    QString failureText = errorString();
    close();
    if (failure == NoError && fileError() != NoError) {
        failure = fileError();
        failureText = errorString();
    }
    const QByteArray encodedTemporary = temporary.toEncodedPathAndName();
    bool ok = written == data.size() && flushed && failure == NoError;
    if (ok && !fsyncPath(encodedTemporary, O_RDONLY)) {
        ok = false;
        failure = WriteError;
        failureText = getUpdatedErrorString();
    }
    if (ok) {
        struct stat st;
        if (::stat(target.toEncodedPathAndName().constData(), &st) == 0)
            ::chmod(encodedTemporary.constData(), st.st_mode & 07777);
        if (::rename(encodedTemporary.constData(), target.toEncodedPathAndName().constData()) != 0) {
            ok = false;
            failure = RenameError;
            failureText = getUpdatedErrorString();
        } else {
            fsyncPath(target.parent().toEncodedPathAndName(), O_RDONLY | O_DIRECTORY);
        }
    }
    if (!ok) {
        KL_CRITICAL << "Failed to write file:" << original.absolutePathAndName(false, false) << ", ERROR:"
                    << failure << "-" << failureText;
        ::unlink(encodedTemporary.constData());
    }
    restoreName();
    return ok;
}

bool CFile::readFile(std::function<bool()> goOn, QByteArray& data, IEncryption& crypter)
{
    QByteArray content;
    if (!readFile(content))
        return false;
    // Some writers wrap the container in a serialised byte array.
    return crypter.decrypt(goOn, unwrapSerialisedArray(content), data);
}

bool CFile::writeFile(std::function<bool()> goOn, const QByteArray& data, IEncryption& crypter)
{
    QByteArray encrypted;
    if (!crypter.encrypt(goOn, data, encrypted))
        return false;
    return writeFile(encrypted);
}

// ---- Durability ------------------------------------------------------------------

bool CFile::syncToDisk()
{
    if (!isOpen())
        return syncToDisk(path().isEmpty() ? CPath(fileName()) : path());
    if (!flush()) {
        KL_CRITICAL << "Failed to flush" << fileName() << errorString();
        return false;
    }
    if (::fsync(handle()) != 0) {
        KL_CRITICAL << "Failed to force to the disk:" << fileName() << getCurrentErrorString();
        return false;
    }
    return true;
}

bool CFile::syncDataToDisk()
{
    if (!isOpen())
        return syncToDisk();
    if (!flush()) {
        KL_CRITICAL << "Failed to flush" << fileName() << errorString();
        return false;
    }
    int result = 0;
    do {
        result = ::fdatasync(handle());
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        KL_CRITICAL << "Failed to force to the disk:" << fileName() << getCurrentErrorString();
        return false;
    }
    return true;
}

bool CFile::syncToDisk(const CPath& path)
{
    return !path.isEmpty() && CDiskSync::file(path);
}

bool CFile::syncFolder(const CPath& folder)
{
    return !folder.isEmpty() && CDiskSync::folder(folder);
}

// ---- Entries --------------------------------------------------------------------

bool CFile::remove()
{
    CFSLock::unlock();
    if (QFile::remove())
        return true;
    KL_CRITICAL << getUpdatedErrorString() << path();
    return false;
}

bool CFile::remove(const CPath& path)
{
    CFile file(path);
    return file.remove();
}

bool CFile::copy(const CPath& newName, bool force)
{
    if (force && !forcePath(newName.parent()))
        return false;
    CFSLock::unlock();
    if (QFile::copy(newName.absolutePathAndName(false, false)))
        return true;
    KL_CRITICAL << getUpdatedErrorString() << path() << newName;
    return false;
}

bool CFile::copy(const CPath& from, const CPath& to)
{
    CFile file(from);
    return file.copy(to, false);
}

bool CFile::rename(const CPath& newName, bool force)
{
    if (force && !forcePath(newName.parent()))
        return false;
    CFSLock::unlock();
    if (QFile::rename(newName.absolutePathAndName(false, false))) {
        init(newName);
        return true;
    }
    KL_CRITICAL << getUpdatedErrorString() << path() << newName;
    return false;
}

bool CFile::rename(const CPath& from, const CPath& to)
{
    CFile file(from);
    return file.rename(to, false);
}

bool CFile::link(const CPath& linkName)
{
    if (QFile::link(linkName.absolutePathAndName(false, false)))
        return true;
    KL_CRITICAL << getUpdatedErrorString() << path() << linkName;
    return false;
}

bool CFile::link(const CPath& target, const CPath& linkName)
{
    if (QFile::link(target.absolutePathAndName(false, false), linkName.absolutePathAndName(false, false)))
        return true;
    KL_CRITICAL << getCurrentErrorString() << target << linkName;
    return false;
}

bool CFile::forcePath(const CPath& folder)
{
    CDir dir(folder);
    if (dir.exists())
        return true;
    return dir.mkpath(folder);
}

// ---- Existence ---------------------------------------------------------------------

bool CFile::exists() const
{
    return QFile::exists();
}

bool CFile::exists(const CPath& path)
{
    return !path.isEmpty() && QFile::exists(path.absolutePathAndName(false, false));
}

bool CFile::exists(const CPath& path, Qt::CaseSensitivity cs)
{
    if (path.isEmpty())
        return false;
    return CFileInfo(path, false).exists(cs, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool CFile::exists(Qt::CaseSensitivity cs) const
{
    return exists(CPath(fileName()), cs);
}

// ---- Permissions ---------------------------------------------------------------------

QFileDevice::Permissions CFile::permissions() const
{
    return QFile::permissions() & kPermissionMask;
}

bool CFile::setPermissions(Permissions permissions)
{
    const int flags = static_cast<int>(permissions);
    const Permissions written(
        static_cast<QFileDevice::Permission>((flags & kPermissionMask) | ((flags & 0x7000) >> 4)));
    if (QFile::setPermissions(written))
        return true;
    KL_CRITICAL << getUpdatedErrorString() << path() << written;
    return false;
}

bool CFile::setPermissions(const CPath& path, Permissions permissions)
{
    const int flags = static_cast<int>(permissions);
    const Permissions written(
        static_cast<QFileDevice::Permission>((flags & kPermissionMask) | ((flags & 0x7000) >> 4)));
    if (QFile::setPermissions(path.absolutePathAndName(false, false), written))
        return true;
    KL_CRITICAL << getCurrentErrorString() << path << written;
    return false;
}

QFileDevice::Permissions CFile::permissions(const QString& fileName, int mask)
{
    return QFile::permissions(fileName) & (mask & 0x7777);
}

bool CFile::permissionsSupported(Permissions permissions, bool isDir)
{
    static const int both[] = {modeFlags(0, 0, 0), modeFlags(7, 0, 0), modeFlags(7, 1, 1), modeFlags(7, 4, 4),
                               modeFlags(7, 5, 0), modeFlags(7, 5, 5), modeFlags(7, 7, 0), modeFlags(7, 7, 4),
                               modeFlags(7, 7, 5), modeFlags(7, 7, 7)};
    static const int filesOnly[] = {modeFlags(4, 0, 0), modeFlags(4, 4, 0), modeFlags(4, 4, 4), modeFlags(6, 0, 0),
                                    modeFlags(6, 4, 0), modeFlags(6, 4, 4), modeFlags(6, 6, 0), modeFlags(6, 6, 4),
                                    modeFlags(6, 6, 6), modeFlags(7, 6, 0), modeFlags(7, 6, 4), modeFlags(7, 6, 6)};
    static const int foldersOnly[] = {modeFlags(7, 3, 3), modeFlags(7, 7, 3)};
    const int mode = static_cast<int>(permissions) & kPermissionMask;
    for (int m : both) {
        if (m == mode)
            return true;
    }
    if (isDir) {
        for (int m : foldersOnly) {
            if (m == mode)
                return true;
        }
    } else {
        for (int m : filesOnly) {
            if (m == mode)
                return true;
        }
    }
    return false;
}

namespace {

QFileDevice::Permissions defaultPermissions(CSetting::ID id, bool isDir, int fallback)
{
    CSettings* settings = CSettings::instance();
    const QFileDevice::Permissions parsed =
        settings ? permissionsFromString(settings->getSettingAsString(id)) : QFileDevice::Permissions();
    if (parsed != QFileDevice::Permissions() && CFile::permissionsSupported(parsed, isDir))
        return parsed;
    return QFileDevice::Permissions(static_cast<QFileDevice::Permission>(fallback));
}

} // namespace

QFileDevice::Permissions CFile::defaultFilePermissions()
{
    return defaultPermissions(CSetting::DefaultFilePermissions, false, 0x6644);
}

QFileDevice::Permissions CFile::defaultDirPermissions()
{
    return defaultPermissions(CSetting::DefaultDirPermissions, true, 0x7755);
}

QFileDevice::Permissions permissionsFromString(const QString& text)
{
    if (text.size() != 3)
        return QFileDevice::Permissions();
    int digits[3];
    for (int i = 0; i < 3; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('7'))
            return QFileDevice::Permissions();
        digits[i] = c.unicode() - '0';
    }
    const int flags = digits[0] * 0x1000 + digits[0] * 0x100 + digits[1] * 0x10 + digits[2];
    return QFileDevice::Permissions(static_cast<QFileDevice::Permission>(flags));
}
