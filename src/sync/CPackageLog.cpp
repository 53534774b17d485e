#include "sync/CPackageLog.h"

#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstring>

#include <zlib.h>

#include <sys/stat.h>

namespace {

constexpr int c_OffsetMagic = 0;
constexpr int c_OffsetDataOffset = 4;
constexpr int c_OffsetHeaderSize = 6;
constexpr int c_OffsetFlag = 8;
constexpr int c_OffsetChecked = 9;
constexpr int c_OffsetCheckedFrom = 10;
constexpr int c_OffsetChecksum = 12;
constexpr int c_OffsetPackageSize = 16;
constexpr int c_OffsetResourceID = 24;
constexpr int c_ResourceIDSize = 32;
constexpr int c_MainHeaderSize = 56;
constexpr int c_OffsetSecondMagic = 64;
constexpr int c_OffsetSecondFlag = 68;
constexpr int c_OffsetSecondLater = 69;
constexpr int c_OffsetSecondCheckedFrom = 70;
constexpr int c_OffsetSecondChecksum = 72;
constexpr int c_OffsetSecondSize = 76;
constexpr int c_OffsetSecondAt = 84;
constexpr int c_OffsetSecondBinding = 100;

quint32 bindingOf(const char* header)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef*>(header), uInt(c_MainHeaderSize)));
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

CPackageLog::CFileLook CPackageLog::CFileLook::of(const QString& path)
{
    CFileLook look;
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return look;
    look.known = true;
    look.device = quint64(st.st_dev);
    look.inode = quint64(st.st_ino);
    look.size = qint64(st.st_size);
    look.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    look.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return look;
}

CPackageLogHeader::CPackageLogHeader() { std::memset(m_Bytes, 0, sizeof(m_Bytes)); }

quint64 CPackageLogHeader::getValue(int offset, int count) const
{
    quint64 value = 0;
    if (count <= 0 || offset < 0 || offset + count > c_Size)
        return 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | m_Bytes[offset + i];
    return value;
}

void CPackageLogHeader::setValue(int offset, int count, quint64 value)
{
    if (count <= 0 || offset < 0 || offset + count > c_Size)
        return;
    for (int i = 0; i < count; ++i) {
        m_Bytes[offset + i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

CPackageLog::~CPackageLog()
{
    if (logFile.isOpen())
        logFile.close();
}

CPath CPackageLog::pathFor(const QByteArray& globalSpaceID)
{
    CPath path = CArchiveManager::instance() ? CArchiveManager::instance()->getVersionCacheFolder() : CPath();
    if (path.isEmpty())
        return CPath();
    path.append(CPath(QString::fromLatin1(globalSpaceID.toUpper())));
    path.append(CPath(QStringLiteral("package-log")));
    return path;
}

void CPackageLog::updateLastAccessTime() { lastAccessTime = nowMs(); }

bool CPackageLog::openPackageLog(const QByteArray& globalSpaceID)
{
    updateLastAccessTime();
    if (logFile.isOpen())
        return true;

    const CPath path = pathFor(globalSpaceID);
    if (path.isEmpty() || !CArchiveManager::isValidID(globalSpaceID.toUpper())) {
        KL_CRITICAL << "Failed to open file" << path << "no version-cache folder or bad Space ID";
        return false;
    }
    logPath = path;
    copyForced = false;
    copyCurrent = false;
    const CPath folder = path.parent();
    const bool newFolder = !CDir(folder).exists();
    if (newFolder && !CDir().mkpath(folder)) {
        KL_CRITICAL << "Failed to open file" << logPath << "cannot create its folder";
        return false;
    }
    const bool newFile = !QFileInfo::exists(logPath.absolutePathAndName());
    logFile.setFileName(logPath);
    if (!logFile.open(QIODevice::ReadWrite)) {
        KL_CRITICAL << "Failed to open file" << logPath << logFile.errorString();
        return false;
    }
    // A journal whose name a power cut can take back protects nothing.
    if ((newFolder && !CFile::syncFolder(folder.parent())) || (newFile && !CFile::syncFolder(folder))) {
        logFile.close();
        return false;
    }

    second = CSecondArea();
    CPackageLogHeader header;
    if (!logFile.seek(0) || logFile.read(header.data(), CPackageLogHeader::c_Size) != CPackageLogHeader::c_Size)
        return true;
    if (header.getValue(c_OffsetMagic, 4) != c_Magic)
        return true;

    const QByteArray id(header.data() + c_OffsetResourceID, c_ResourceIDSize);
    resourceID = id.contains('\0') ? QByteArray() : id;
    backupOffset = static_cast<qint32>(header.getValue(c_OffsetDataOffset, 2));
    packageSize = static_cast<qint64>(header.getValue(c_OffsetPackageSize, 8));
    containsBackup = header.getValue(c_OffsetFlag, 1) != 0 && packageSize >= 0 &&
                     logFile.size() >= qint64(backupOffset) + packageSize;
    copyChecked = header.getValue(c_OffsetChecked, 1) == 1;
    checkedFrom = qint64(header.getValue(c_OffsetCheckedFrom, 2)) * c_CheckPage;
    copyChecksum = quint32(header.getValue(c_OffsetChecksum, 4));
    if (containsBackup && hasSecondArea())
        readSecondDescriptor(header);
    return true;
}

bool CPackageLog::hasSecondArea() const { return backupOffset >= c_TwoAreaDataOffset; }

qint64 CPackageLog::secondAreaOffset() const { return qint64(backupOffset) + c_MinCopyRoom; }

void CPackageLog::readSecondDescriptor(const CPackageLogHeader& header)
{
    unsigned char bytes[c_SecondDescriptorEnd];
    if (!logFile.seek(0) || logFile.read(reinterpret_cast<char*>(bytes), c_SecondDescriptorEnd) != c_SecondDescriptorEnd)
        return;
    const auto value = [&bytes](int offset, int count) {
        quint64 v = 0;
        for (int i = count - 1; i >= 0; --i)
            v = (v << 8) | bytes[offset + i];
        return v;
    };
    if (value(c_OffsetSecondMagic, 4) != c_SecondMagic || value(c_OffsetSecondFlag, 1) != 1 ||
        quint32(value(c_OffsetSecondBinding, 4)) != bindingOf(header.data()))
        return;
    const qint64 size = qint64(value(c_OffsetSecondSize, 8));
    if (qint64(value(c_OffsetSecondAt, 8)) != secondAreaOffset() || size < 0 || size > c_MinCopyRoom ||
        logFile.size() < secondAreaOffset() + size)
        return;
    second.held = true;
    second.later = value(c_OffsetSecondLater, 1) == 1;
    second.checkedFrom = qint64(value(c_OffsetSecondCheckedFrom, 2)) * c_CheckPage;
    second.checksum = quint32(value(c_OffsetSecondChecksum, 4));
    second.size = size;
}

bool CPackageLog::writeHeader()
{
    updateLastAccessTime();
    if (!containsBackup && packageOwed) {
        // The journal's copy is the only one of the package on the disk.
        KL_CRITICAL << "Refusing to let go of the journal's copy of a package not yet forced" << logPath;
        return false;
    }
    if (backupOffset == 0)
        backupOffset = c_DefaultDataOffset;
    else if (backupOffset <= 55)
        backupOffset = CPackageLogHeader::c_Size;

    CPackageLogHeader header;
    header.setValue(c_OffsetMagic, 4, c_Magic);
    header.setValue(c_OffsetDataOffset, 2, quint64(backupOffset));
    header.setValue(c_OffsetHeaderSize, 2, CPackageLogHeader::c_Size);
    header.setValue(c_OffsetFlag, 1, containsBackup ? 1 : 0);
    if (containsBackup && copyChecked) {
        header.setValue(c_OffsetChecked, 1, 1);
        header.setValue(c_OffsetCheckedFrom, 2, quint64(qBound<qint64>(0, checkedFrom, c_MaxCheckedFrom) / c_CheckPage));
        header.setValue(c_OffsetChecksum, 4, copyChecksum);
    }
    header.setValue(c_OffsetPackageSize, 8, quint64(packageSize));
    if (resourceID.size() == c_ResourceIDSize)
        std::memcpy(header.data() + c_OffsetResourceID, resourceID.constData(), c_ResourceIDSize);

    // The copy area never holds more than the bigger of the package and
    // 2 MiB; counted from the data offset, so that a journal with another
    // offset keeps its whole copy. The second area, 2 MiB long, follows,
    // and stays once written: copies into it write in place.
    const qint64 room = hasSecondArea() ? 2 * c_MinCopyRoom : c_MinCopyRoom;
    const qint64 limit = qint64(backupOffset) + qMax(packageSize, room);
    bool ok = logFile.isOpen();
    if (ok && logFile.size() > limit)
        ok = logFile.resize(limit);
    // The descriptor and the header go in one write of the file's first
    // bytes.
    QByteArray bytes(header.data(), CPackageLogHeader::c_Size);
    if (hasSecondArea()) {
        bytes.append(QByteArray(c_SecondDescriptorEnd - CPackageLogHeader::c_Size, '\0'));
        const auto put = [&bytes](int offset, int count, quint64 value) {
            for (int i = 0; i < count; ++i) {
                bytes[offset + i] = char(value & 0xFF);
                value >>= 8;
            }
        };
        if (containsBackup && second.held) {
            put(c_OffsetSecondMagic, 4, c_SecondMagic);
            put(c_OffsetSecondFlag, 1, 1);
            put(c_OffsetSecondLater, 1, second.later ? 1 : 0);
            put(c_OffsetSecondCheckedFrom, 2, quint64(qBound<qint64>(0, second.checkedFrom, c_MaxCheckedFrom) / c_CheckPage));
            put(c_OffsetSecondChecksum, 4, second.checksum);
            put(c_OffsetSecondSize, 8, quint64(second.size));
            put(c_OffsetSecondAt, 8, quint64(secondAreaOffset()));
            put(c_OffsetSecondBinding, 4, bindingOf(header.data()));
        }
    }
    // Forced to the disk with every header: a backup counts only once its
    // bytes and its flag are there, and an append only once the flag that
    // would undo it is cleared there. The bytes and the size are what
    // count; the journal's times do not.
    ok = ok && logFile.seek(0) && logFile.write(bytes) == bytes.size() && logFile.syncDataToDisk();
    if (!ok) {
        KL_CRITICAL << "Failed to write header" << logPath << logFile.errorString();
        return false;
    }
    // Without the flag, neither area holds a copy any more.
    if (!containsBackup)
        second = CSecondArea();
    return true;
}

bool CPackageLog::cutCopyArea()
{
    if (!logFile.isOpen() || containsBackup)
        return false;
    if (backupOffset <= 0)
        return true;
    if (logFile.size() > backupOffset && !logFile.resize(backupOffset)) {
        KL_CRITICAL << "Failed to cut package log" << logPath << logFile.errorString();
        return false;
    }
    return logFile.flush();
}

void CPackageLog::closePackageLog()
{
    updateLastAccessTime();
    copyForced = false;
    second.forced = false;
    copyCurrent = false;
    if (logFile.isOpen())
        logFile.close();
}

bool CPackageLog::removable(const QByteArray& currentPackage) const
{
    if (!resourceID.isEmpty() && resourceID == currentPackage)
        return false;
    if (lastAccessTime == 0)
        return false;
    return qAbs(nowMs() - lastAccessTime) > c_IdleBeforeRemoval;
}

void CPackageLog::removePackageLog()
{
    if (lastAccessTime == 0)
        return;
    if (logFile.isOpen())
        logFile.close();
    if (!logFile.fileName().isEmpty() && QFile::exists(logFile.fileName())) {
        if (!QFile::remove(logFile.fileName()))
            KL_WARNING << "Failed to remove packageLog file" << logFile.fileName();
    }
    containsBackup = false;
    copyChecked = false;
    copyForced = false;
    copyCurrent = false;
    second = CSecondArea();
    packageOwed = false;
    packageSize = 0;
    resourceID.clear();
    lastAccessTime = 0;
}
