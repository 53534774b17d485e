#include "sync/CPackageLog.h"

#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstring>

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
    return true;
}

bool CPackageLog::writeHeader()
{
    updateLastAccessTime();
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
    // offset keeps its whole copy.
    const qint64 limit = qint64(backupOffset) + qMax(packageSize, c_MinCopyRoom);
    bool ok = logFile.isOpen();
    if (ok && logFile.size() > limit)
        ok = logFile.resize(limit);
    // Forced to the disk with every header: a backup counts only once its
    // bytes and its flag are there, and an append only once the flag that
    // would undo it is cleared there. The bytes and the size are what
    // count; the journal's times do not.
    ok = ok && logFile.seek(0) &&
         logFile.write(header.data(), CPackageLogHeader::c_Size) == CPackageLogHeader::c_Size &&
         logFile.syncDataToDisk();
    if (!ok) {
        KL_CRITICAL << "Failed to write header" << logPath << logFile.errorString();
        return false;
    }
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
    packageSize = 0;
    resourceID.clear();
    lastAccessTime = 0;
}
