#include "cryptography/CZipper.h"

#include "cryptography/CEncryptedFile.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CZipArchive.h"
#include "fs/CDir.h"
#include "fs/CDirIterator.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"

#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

// The traditional zip encryption header ends in the high bytes of the
// entry's CRC-32, which readers compare to tell a wrong password. Without
// data descriptors (and so without general-purpose flag bit 3) nothing else
// may stand there, so an encrypted entry needs its CRC before its first
// byte. QuaZip takes a CRC of 0 (an empty file's) for none given and puts
// the time there instead; only the upper 16 bits reach the header, so the
// lowest bit set keeps them and marks the CRC as given.
bool openEntry(QuaZipFile& entry, const QuaZipNewInfo& info, const QByteArray& password, quint32 crc)
{
    return entry.open(QIODevice::WriteOnly, info, password.isEmpty() ? nullptr : password.constData(), crc | 1u,
                      Z_DEFLATED, Z_DEFAULT_COMPRESSION, false, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY);
}

// Chunks are at most c_ChunkSize bytes, well inside zlib's uInt.
quint32 updateCrc(quint32 crc, const QByteArray& data)
{
    return static_cast<quint32>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// Traditional encryption puts a 12-byte header in front of the entry's data.
constexpr qint64 c_EncryptionHeaderSize = 12;

// The three keys of the traditional zip encryption, stirred by the password
// and then by every plain byte.
class CTraditionalKeys
{
public:
    explicit CTraditionalKeys(const QByteArray& password)
    {
        for (const char c : password)
            update(static_cast<quint8>(c));
    }

    quint8 decrypt(quint8 c)
    {
        const quint32 t = (m_Keys[2] & 0xffff) | 2;
        const quint8 plain = c ^ static_cast<quint8>((t * (t ^ 1)) >> 8);
        update(plain);
        return plain;
    }

private:
    static quint32 crcStep(quint32 crc, quint8 c)
    {
        return static_cast<quint32>(s_Table[(crc ^ c) & 0xff]) ^ (crc >> 8);
    }

    void update(quint8 c)
    {
        m_Keys[0] = crcStep(m_Keys[0], c);
        m_Keys[1] = (m_Keys[1] + (m_Keys[0] & 0xff)) * 134775813u + 1;
        m_Keys[2] = crcStep(m_Keys[2], static_cast<quint8>(m_Keys[1] >> 24));
    }

    static inline const z_crc_t* const s_Table = get_crc_table();
    quint32 m_Keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Whether the password opens the archive's current entry: the last byte of
// its encryption header decrypts to the high byte of its CRC-32 or, with a
// data descriptor (flag bit 3), to the high byte of its DOS time. QuaZip
// does not check this, and an empty entry has no data to fail on instead.
bool passwordFits(QuaZip& archive, const QuaZipFileInfo64& info, const QByteArray& password)
{
    QuaZipFile raw(&archive);
    int method = 0;
    int level = 0;
    if (!raw.open(QIODevice::ReadOnly, &method, &level, true))
        return false;
    const QByteArray header = raw.read(c_EncryptionHeaderSize);
    raw.close();
    if (header.size() != c_EncryptionHeaderSize)
        return false;
    CTraditionalKeys keys(password);
    quint8 check = 0;
    for (const char c : header)
        check = keys.decrypt(static_cast<quint8>(c));
    const QTime time = info.dateTime.time();
    const quint8 expected = (info.flags & 8) != 0 ? static_cast<quint8>((time.hour() << 3) | (time.minute() >> 3))
                                                  : static_cast<quint8>(info.crc >> 24);
    return check == expected;
}

// The entry's name: its path below the source's parent, behind the prefix.
QString entryName(const CPath& path, const CPath& sourceParent, const CPath& prefix)
{
    CPath name = path.relativeTo(sourceParent);
    if (!prefix.isEmpty()) {
        CPath prefixed = prefix;
        prefixed.append(name);
        name = prefixed;
    }
    return name.relativePathAndName(false, false);
}

bool isInside(const QString& canonicalPath, const QString& canonicalFolder)
{
    if (canonicalPath == canonicalFolder)
        return true;
    const QString folder =
        canonicalFolder.endsWith(QLatin1Char('/')) ? canonicalFolder : canonicalFolder + QLatin1Char('/');
    return canonicalPath.startsWith(folder);
}

// The canonical form of the nearest ancestor of path that exists.
QString canonicalExistingAncestor(QString path)
{
    while (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.exists())
            return info.canonicalFilePath();
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QStringLiteral("/");
        path.truncate(slash);
    }
    return QString();
}

} // namespace

CZipper::CZipper(std::function<bool()> isRunnable, QObject* parent)
    : QObject(parent)
    , m_IsRunnable(std::move(isRunnable))
{
}

CZipper::~CZipper() = default;

bool CZipper::isAborted() const
{
    return m_Aborted || isCurrentThreadRunningInteruptRequested() || isCurrentThreadFinished() ||
           (m_IsRunnable && !m_IsRunnable());
}

bool CZipper::checkAborted()
{
    if (!isAborted())
        return true;
    KL_CRITICAL << "aborting ...";
    m_Aborted = false;
    emit error(0);
    return false;
}

bool CZipper::failZip(QuaZip* zip, const QString& newTarget)
{
    emit error(0);
    if (zip && zip->isOpen())
        zip->close();
    // A new archive that failed is no archive: nothing half-written may pass
    // for a whole backup.
    if (!newTarget.isEmpty())
        QFile::remove(newTarget);
    return false;
}

// ---- Writing ------------------------------------------------------------------------------

bool CZipper::writeFile(std::function<bool()> isRunnable, CFile& file, QuaZipFile& zipFile, const QuaZipNewInfo& info,
                        const QString& password)
{
    if (!isRunnable())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "failed to open file:" << file.fileName() << file.errorString();
        return false;
    }
    auto fail = [&]() {
        if (zipFile.isOpen())
            zipFile.close();
        file.close();
        return false;
    };
    const qint64 chunk = std::max<qint64>(1, std::min(file.size(), c_ChunkSize));
    const QByteArray passwordBytes = password.toLatin1();
    const bool encrypted = !passwordBytes.isEmpty();
    // Streamed, never the whole file in memory.
    quint32 crc = 0;
    if (encrypted) {
        while (!file.atEnd()) {
            if (!isRunnable())
                return fail();
            const QByteArray data = file.read(chunk);
            if (data.isEmpty()) {
                KL_CRITICAL << "failed to read:" << file.fileName() << file.errorString();
                return fail();
            }
            crc = updateCrc(crc, data);
        }
        if (!file.seek(0)) {
            KL_CRITICAL << "failed to read:" << file.fileName() << file.errorString();
            return fail();
        }
    }
    if (!openEntry(zipFile, info, passwordBytes, crc)) {
        KL_CRITICAL << "failed to open zip" << zipFile.getZipError();
        return fail();
    }
    quint32 writtenCrc = 0;
    for (;;) {
        if (file.atEnd()) {
            // A file that changed between the two readings would carry a
            // header that rejects the right password elsewhere.
            if (encrypted && writtenCrc != crc) {
                KL_CRITICAL << "file changed while zipping:" << file.fileName();
                return fail();
            }
            if (zipFile.getZipError() != UNZ_OK) {
                KL_CRITICAL << "error zipping file:" << zipFile.getZipError();
                return fail();
            }
            zipFile.close();
            file.close();
            if (zipFile.getZipError() != UNZ_OK) {
                KL_CRITICAL << "error zipping file:" << zipFile.getZipError();
                return false;
            }
            return true;
        }
        if (!isRunnable())
            return fail();
        const QByteArray data = file.read(chunk);
        if (data.isEmpty()) {
            KL_CRITICAL << "failed to read:" << file.fileName() << file.errorString();
            return fail();
        }
        if (zipFile.write(data) != data.size()) {
            KL_CRITICAL << "failed to write:" << file.fileName() << zipFile.getZipError();
            return fail();
        }
        writtenCrc = updateCrc(writtenCrc, data);
    }
}

bool CZipper::writeDir(QuaZip* zip, QuaZipNewInfo* info)
{
    if (!zip || !info || !checkAborted())
        return false;
    QuaZipFile entry(zip);
    if (!openEntry(entry, *info, QByteArray(), 0)) {
        KL_CRITICAL << "failed to open zip" << entry.getZipError();
        return false;
    }
    if (entry.getZipError() != UNZ_OK) {
        KL_CRITICAL << "error writing dir info:" << entry.getZipError();
        entry.close();
        return false;
    }
    entry.close();
    return entry.getZipError() == UNZ_OK;
}

bool CZipper::zip(const CPath& source, const CPath& target, bool add, const QString& password, const CPath& prefix)
{
    return zip(QList<CPath>{source}, target, add, password, prefix);
}

bool CZipper::zip(const QList<CPath>& sources, const CPath& target, bool add, const QString& password,
                  const CPath& prefix)
{
    if (sources.isEmpty())
        return false;
    const QString targetName = target.absolutePathAndName(false, false);
    const QFileInfo targetInfo(targetName);
    if (!add && targetInfo.exists()) {
        KL_WARNING << targetName << "targetFile.exists()";
        emit error(0);
        return false;
    }
    if (add && !targetInfo.exists()) {
        KL_WARNING << targetName << "targetFile.exists()";
        emit error(0);
        return false;
    }
    if (targetInfo.isDir()) {
        KL_WARNING << targetName << "targetFile.isDir()";
        emit error(0);
        return false;
    }
    emit zipStarted();

    std::unique_ptr<CZipArchive> archive;
    CEncryptedFile* encryptedDevice = nullptr;
    CSuperPIN* superPin = CSuperPIN::instance();
    if (!m_NeverCrypt && superPin && CEncryptedFile::isInEncryptedArea(target)) {
        archive.reset(superPin->newZipFile(targetName));
        encryptedDevice = static_cast<CEncryptedFile*>(archive->getIoDevice());
    } else {
        archive.reset(new CZipArchive(targetName));
    }
    const QString newTarget = add ? QString() : targetName;
    archive->setZip64Enabled(true);
    archive->setDataDescriptorWritingEnabled(false);
    if (!archive->open(add ? QuaZip::mdAdd : QuaZip::mdCreate)) {
        KL_CRITICAL << QStringLiteral("failed to %1 zip target:").arg(add ? QStringLiteral("open") : QStringLiteral("create"))
                    << targetName << archive->getZipError();
        emit error(0);
        return false;
    }

    for (const CPath& source : sources) {
        const QString sourceName = source.absolutePathAndName(false, false);
        const QFileInfo sourceInfo(sourceName);
        const bool bareRoot = source.isRootOnly() || source.isEmpty();
        const bool exists = sourceInfo.exists();
        if (bareRoot || !exists || !checkAborted()) {
            KL_WARNING << sourceName << (bareRoot ? "is a bare root" : !exists ? "does not exist" : "aborted");
            return failZip(archive.get(), newTarget);
        }
        QList<CFileInfo> folders;
        QList<CFileInfo> files;
        if (sourceInfo.isDir()) {
            folders.append(CFileInfo(sourceInfo));
            CDirIterator(source, QStringList(),
                         QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System |
                             QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories)
                .iterate(folders, files);
        } else {
            files.append(CFileInfo(sourceInfo));
        }
        if (!checkAborted())
            return failZip(archive.get(), newTarget);

        const CPath sourceParent = source.parent();
        const unsigned int total = static_cast<unsigned int>(folders.size() + files.size());
        unsigned int actual = 0;
        for (const CFileInfo& folder : folders) {
            ++actual;
            QuaZipNewInfo info(entryName(folder.path(), sourceParent, prefix) + QLatin1Char('/'));
            info.setPermissions(CFile::defaultDirPermissions());
            if (!writeDir(archive.get(), &info))
                return failZip(archive.get(), newTarget);
            emit zipProgress(total, actual, 0, folder.fileName());
        }
        for (const CFileInfo& entry : files) {
            ++actual;
            const CPath path = entry.path();
            std::unique_ptr<CFile> file;
            if (!m_NeverCrypt && CEncryptedFile::isInEncryptedArea(path))
                file.reset(new CEncryptedFile(path));
            else
                file.reset(new CFile(path));
            QuaZipNewInfo info(entryName(path, sourceParent, prefix));
            info.setPermissions(CFile::defaultFilePermissions());
            QuaZipFile zipFile(archive.get());
            if (!writeFile([this]() { return checkAborted(); }, *file, zipFile, info, password))
                return failZip(archive.get(), newTarget);
            emit zipProgress(total, actual, file->size(), file->fileName());
        }
    }

    emit zipFinished();
    archive->close();
    bool ok = archive->getZipError() == UNZ_OK;
    if (encryptedDevice && encryptedDevice->error() != 0) {
        encryptedDevice->logerror();
        ok = false;
    }
    if (!ok && !newTarget.isEmpty())
        QFile::remove(newTarget);
    return ok;
}

// ---- Reading ------------------------------------------------------------------------------

CPath CZipper::safeDestination(const CPath& targetFolder, const QString& canonicalTarget, const QString& entryName,
                               quint32 externalAttributes) const
{
    const QString name = QString(entryName).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool absolute = name.startsWith(QLatin1Char('/')) || CPath::isDriveLetterPath(name) ||
                          (name.size() >= 2 && name.at(1) == QLatin1Char(':'));
    bool dotDot = false;
    for (const QString& part : name.split(QLatin1Char('/')))
        dotDot = dotDot || part == QLatin1String("..");
    // Unix file type in the high half of the external attributes.
    const bool symLink = ((externalAttributes >> 16) & 0170000) == 0120000;
    if (name.isEmpty() || absolute || dotDot || symLink) {
        KL_WARNING << "Skipping zip entry that would leave the target folder:" << entryName;
        return CPath();
    }
    CPath destination = targetFolder;
    destination.append(CPath(name));
    const QString destinationName = destination.absolutePathAndName(false, false);
    // A folder or link already in the target may lead elsewhere.
    if (!isInside(canonicalExistingAncestor(destinationName), canonicalTarget) ||
        QFileInfo(destinationName).isSymLink()) {
        KL_WARNING << "Skipping zip entry that would leave the target folder:" << entryName;
        return CPath();
    }
    return destination;
}

bool CZipper::unzip(const CPath& archivePath, const CPath& targetFolder, const QString& password)
{
    const QString archiveName = archivePath.absolutePathAndName(false, false);
    const QFileInfo archiveInfo(archiveName);
    if (!archiveInfo.exists() || archiveInfo.isDir()) {
        emit error(0);
        return false;
    }
    const QString targetName = targetFolder.absolutePathAndName(false, false);
    if (!QFileInfo(targetName).isDir() && !CDir().mkpath(targetFolder)) {
        KL_CRITICAL << "failed to create zip target:" << targetName;
        emit error(0);
        return false;
    }
    const QString canonicalTarget = QFileInfo(targetName).canonicalFilePath();
    const QByteArray passwordBytes = password.toLatin1();
    emit unzipStarted();

    CZipArchive archive(archiveName);
    archive.setZip64Enabled(true);
    if (!archive.open(QuaZip::mdUnzip)) {
        KL_CRITICAL << "failed to create zip target:" << targetName << archive.getZipError();
        emit error(0);
        return false;
    }
    // Every failure below names the entry. File entries are written through
    // QSaveFile: a temporary sibling that replaces the destination only on
    // commit and is dropped otherwise, so a failed entry leaves no trace and
    // an older file of that name stays as it was.
    auto fail = [this](const QString& entryName, const QString& why) {
        KL_CRITICAL << "failed to unzip entry:" << entryName << why;
        emit error(0);
        return false;
    };
    const unsigned int total = static_cast<unsigned int>(std::max(0, archive.getEntriesCount()));
    unsigned int actual = 0;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        ++actual;
        QuaZipFileInfo64 info;
        if (!archive.getCurrentFileInfo(&info)) {
            KL_CRITICAL << "failed to open" << archive.getZipError();
            emit error(0);
            return false;
        }
        // A run cut short is no whole extraction, even between entries.
        if (!checkAborted()) {
            KL_CRITICAL << "unzip stopped before entry:" << info.name;
            return false;
        }
        const CPath destination = safeDestination(targetFolder, canonicalTarget, info.name, info.externalAttr);
        if (destination.isEmpty())
            continue;
        const QString destinationName = destination.absolutePathAndName(false, false);
        const bool encrypted = (info.flags & 1) != 0;
        // Read without a password, an encrypted entry is ciphertext.
        if (encrypted && passwordBytes.isEmpty())
            return fail(info.name, QStringLiteral("it is encrypted and no password was given"));
        if (encrypted && !info.name.endsWith(QLatin1Char('/')) && !passwordFits(archive, info, passwordBytes))
            return fail(info.name, QStringLiteral("wrong password"));

        if (info.name.endsWith(QLatin1Char('/'))) {
            if (!QFileInfo(destinationName).isDir() && !CDir().mkpath(destination))
                return fail(info.name, QStringLiteral("failed to create target: ") + destinationName);
            emit unzipProgress(total, actual, 0, info.name);
            continue;
        }
        const CPath parent = destination.parent();
        if (!QFileInfo(parent.absolutePathAndName(false, false)).isDir())
            CDir().mkpath(parent);
        // Creating the parents must not have led outside either.
        if (!isInside(canonicalExistingAncestor(parent.absolutePathAndName(false, false)), canonicalTarget)) {
            KL_WARNING << "Skipping zip entry that would leave the target folder:" << info.name;
            continue;
        }
        const qint64 statedSize = static_cast<qint64>(info.uncompressedSize);
        // Stored data is exactly as long as the file; a header that states
        // less would cut it with a CRC-32 made to match the cut.
        if (info.method == 0 &&
            static_cast<qint64>(info.compressedSize) != statedSize + (encrypted ? c_EncryptionHeaderSize : 0)) {
            return fail(info.name, QStringLiteral("stored data of %1 bytes where the header states %2")
                                       .arg(static_cast<qint64>(info.compressedSize))
                                       .arg(statedSize));
        }
        QuaZipFile entry(&archive);
        if (!entry.open(QIODevice::ReadOnly, nullptr, nullptr, false, encrypted ? passwordBytes.constData() : nullptr))
            return fail(info.name, QStringLiteral("failed to open, zip error %1").arg(entry.getZipError()));
        QSaveFile out(destinationName);
        if (!out.open(QIODevice::WriteOnly)) {
            return fail(info.name,
                        QStringLiteral("failed to create target: %1: %2").arg(destinationName, out.errorString()));
        }
        const qint64 chunk = std::max<qint64>(1, std::min<qint64>(statedSize, c_ChunkSize));
        qint64 copied = 0;
        quint32 crc = 0;
        while (!entry.atEnd()) {
            if (!checkAborted()) {
                KL_CRITICAL << "unzip stopped in entry:" << info.name;
                return false;
            }
            const QByteArray data = entry.read(chunk);
            if (data.isEmpty())
                return fail(info.name, QStringLiteral("failed to read, zip error %1").arg(entry.getZipError()));
            if (out.write(data) != data.size()) {
                return fail(info.name,
                            QStringLiteral("failed to write: %1: %2").arg(destinationName, out.errorString()));
            }
            copied += data.size();
            crc = updateCrc(crc, data);
        }
        // Closing the entry compares its CRC-32 (zip error -105 when the data
        // does not match); the size and CRC are also counted here, so a cut
        // or a header that disagrees with the data shows either way.
        entry.close();
        if (entry.getZipError() != UNZ_OK)
            return fail(info.name, QStringLiteral("damaged data, zip error %1").arg(entry.getZipError()));
        if (copied != statedSize)
            return fail(info.name, QStringLiteral("%1 bytes where the header states %2").arg(copied).arg(statedSize));
        if (crc != info.crc) {
            return fail(info.name, QStringLiteral("CRC-32 %1 where the header states %2")
                                       .arg(crc, 8, 16, QLatin1Char('0'))
                                       .arg(info.crc, 8, 16, QLatin1Char('0')));
        }
        if (!out.commit())
            return fail(info.name, QStringLiteral("failed to write: %1: %2").arg(destinationName, out.errorString()));
        emit unzipProgress(total, actual, copied, info.name);
    }
    archive.close();
    // A list of entries that breaks off ends the loop as its end would.
    if (actual != total) {
        KL_CRITICAL << "failed to read the entries of" << archiveName << ":" << actual << "of" << total;
        emit error(0);
        return false;
    }
    emit unzipFinished();
    return archive.getZipError() == UNZ_OK;
}

// ---- Jobs --------------------------------------------------------------------------------------

bool CZipper::addZipJob(const CPath& source, const CPath& target)
{
    QMutexLocker lock(&m_Mutex);
    const QString key = source.absolutePathAndName(false, false);
    auto it = m_Jobs.find(key);
    if (it != m_Jobs.end() && it->second == target) {
        KL_CRITICAL << "job already exists:" << source << target;
        return false;
    }
    m_Jobs.insert(key, qMakePair(source, target));
    return true;
}

bool CZipper::removeZipJob(const CPath& source, const CPath& target)
{
    QMutexLocker lock(&m_Mutex);
    auto it = m_Jobs.find(source.absolutePathAndName(false, false));
    if (it == m_Jobs.end() || !(it->second == target))
        return false;
    m_Jobs.erase(it);
    return true;
}

void CZipper::resetZipJobs()
{
    QMutexLocker lock(&m_Mutex);
    m_Jobs.clear();
}

void CZipper::processZipJobs()
{
    QMutexLocker lock(&m_Mutex);
    emit jobsStarted();
    if (m_Jobs.isEmpty()) {
        KL_WARNING << "nothing to do ..";
        emit jobsFinished();
        return;
    }
    for (auto it = m_Jobs.begin(); it != m_Jobs.end();) {
        if (isAborted()) {
            m_Aborted = false;
            KL_CRITICAL << "aborting ...";
            return;
        }
        const CPath source = it->first;
        const CPath target = it->second;
        if (!QFileInfo(source.absolutePathAndName(false, false)).exists()) {
            it = m_Jobs.erase(it);
            continue;
        }
        const bool add = QFileInfo(target.absolutePathAndName(false, false)).exists();
        if (!zip(source, target, add, QString(), CPath()))
            KL_CRITICAL << "failed to zip:" << source << target;
        ++it;
    }
    emit jobsFinished();
}
