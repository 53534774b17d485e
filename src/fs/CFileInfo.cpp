#include "fs/CFileInfo.h"

#include "cryptography/CEncryptedFile.h"
#include "fs/CDir.h"
#include "fs/CFile.h"

#include <sys/stat.h>

CFileInfo::CFileInfo() = default;

CFileInfo::CFileInfo(const CPath& path, bool caching)
    : QFileInfo(path.absolutePathAndName(false, false)), m_Path(path)
{
    setCaching(caching);
}

CFileInfo::CFileInfo(const QString& path, bool caching) : QFileInfo(CPath(path).absolutePathAndName(false, false))
{
    setCaching(caching);
}

CFileInfo::CFileInfo(const QFile& file, bool caching) : QFileInfo(file)
{
    setCaching(caching);
}

CFileInfo::CFileInfo(const CFile& file, bool caching) : QFileInfo(file)
{
    setCaching(caching);
}

CFileInfo::CFileInfo(const QDir& dir, const QString& name, bool caching) : QFileInfo(dir, name)
{
    setCaching(caching);
}

CFileInfo::CFileInfo(const CDir& dir, const QString& name, bool caching) : QFileInfo(dir, name)
{
    setCaching(caching);
}

CFileInfo::CFileInfo(const QFileInfo& info) : QFileInfo(info) {}

CFileInfo::CFileInfo(const QString& absolutePath, const struct stat& st, bool outsideEncryptedArea)
    : QFileInfo(absolutePath)
{
    m_Status.m_Read = true;
    m_Status.m_Ok = true;
    m_Status.m_Given = true;
    m_Status.m_OutsideEncryptedArea = outsideEncryptedArea;
    m_Status.m_Mode = static_cast<quint32>(st.st_mode);
    m_Status.m_Inode = static_cast<quint64>(st.st_ino);
    m_Status.m_Size = static_cast<qint64>(st.st_size);
    m_Status.m_ModifiedMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The status travels with the copy, as QFileInfo's own cache does.
CFileInfo::CFileInfo(const CFileInfo& other) : QFileInfo(other), m_Status(other.m_Status) {}

CFileInfo& CFileInfo::operator=(const CFileInfo& other)
{
    if (this != &other) {
        QFileInfo::operator=(other);
        m_Info.reset();
        m_Path = CPath();
        m_Status = other.m_Status;
    }
    return *this;
}

CFileInfo::~CFileInfo() = default;

void CFileInfo::setFile(const CPath& path)
{
    QFileInfo::setFile(path.absolutePathAndName(false, false));
    m_Info.reset();
    m_Status = CStatus();
    m_Path = path;
}

void CFileInfo::setFile(const QFile& file)
{
    QFileInfo::setFile(file);
    m_Info.reset();
    m_Status = CStatus();
    m_Path = CPath();
}

void CFileInfo::setFile(const CFile& file)
{
    setFile(static_cast<const QFile&>(file));
}

void CFileInfo::setFile(const QDir& dir, const QString& name)
{
    QFileInfo::setFile(dir, name);
    m_Info.reset();
    m_Status = CStatus();
    m_Path = CPath();
}

void CFileInfo::setFile(const CDir& dir, const QString& name)
{
    setFile(static_cast<const QDir&>(dir), name);
}

void CFileInfo::refresh()
{
    QFileInfo::refresh();
    m_Info.reset();
    m_Status = CStatus();
}

const CFileInfo::CStatus& CFileInfo::status() const
{
    if (m_Status.m_Read && caching())
        return m_Status;
    m_Status = CStatus();
    m_Status.m_Read = true;
    const QString file = absoluteFilePath();
    struct stat st;
    if (file.isEmpty() || ::lstat(QFile::encodeName(file).constData(), &st) != 0)
        return m_Status;
    m_Status.m_Ok = true;
    m_Status.m_Mode = static_cast<quint32>(st.st_mode);
    m_Status.m_Inode = static_cast<quint64>(st.st_ino);
    m_Status.m_Size = static_cast<qint64>(st.st_size);
    // As QFileInfo counts: whole milliseconds, the rest cut off.
    m_Status.m_ModifiedMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return m_Status;
}

bool CFileInfo::isOwnSymLink() const
{
    const CStatus& own = status();
    return own.m_Ok && S_ISLNK(own.m_Mode);
}

const CFileInfo::CStatus* CFileInfo::ownStatus() const
{
    const CStatus& own = status();
    if (!own.m_Ok || S_ISLNK(own.m_Mode))
        return nullptr;
    return &own;
}

CFSInfo& CFileInfo::info() const
{
    if (!m_Info)
        m_Info.reset(new CFSInfo(m_Path.isEmpty() ? CPath(absoluteFilePath()) : m_Path));
    return *m_Info;
}

bool CFileInfo::isDir() const
{
    // A walk hands over the status of entries that are no links only.
    if (m_Status.m_Given && m_Status.m_Read && m_Status.m_Ok && !S_ISLNK(m_Status.m_Mode))
        return S_ISDIR(m_Status.m_Mode);
    return QFileInfo::isDir();
}

bool CFileInfo::exists(Qt::CaseSensitivity cs) const
{
    return exists(cs, QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool CFileInfo::exists(Qt::CaseSensitivity cs, QDir::Filters filters) const
{
    if (cs == Qt::CaseSensitive) {
        if (!QFileInfo::exists())
            return false;
        bool answered = false;
        const bool exact = info().existsCS(answered);
        if (answered)
            return exact;
        filters |= QDir::CaseSensitive;
    }
    bool ok = false;
    const QList<CFileInfo> found = getInfosByName(CPath(absoluteFilePath()), filters, ok);
    return ok ? !found.isEmpty() : QFileInfo::exists();
}

bool CFileInfo::isKnownOutsideEncryptedArea() const
{
    const CStatus* own = ownStatus();
    return own && own->m_Given && own->m_OutsideEncryptedArea;
}

qint64 CFileInfo::size() const
{
    // A file kept encrypted reports its plain size. Only files of the
    // encrypted area are ever stored that way, so every other file (all of a
    // Space's) takes the size from stat without being opened: a scan asks
    // this of every file. Only regular files are opened (a FIFO would block
    // the walk); what cannot be opened keeps the size on disk.
    const CStatus* own = ownStatus();
    if (own && S_ISREG(own->m_Mode)) {
        if (own->m_OutsideEncryptedArea || !CEncryptedFile::isInEncryptedArea(absoluteFilePath()))
            return own->m_Size;
    } else if (!isFile() || !CEncryptedFile::isInEncryptedArea(absoluteFilePath())) {
        return QFileInfo::size();
    }
    CEncryptedFile file(absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo::size();
    const qint64 plainSize = file.size();
    file.close();
    return plainSize;
}

CFSInfo::Attributes CFileInfo::attributes() const
{
    return CFSInfo::fromNativeAttributes(0);
}

bool CFileInfo::attribute(CFSInfo::Attributes flags) const
{
    return (attributes() & flags) == flags;
}

quint64 CFileInfo::fsID() const
{
    // Asked of every entry a scan meets: from the status, without building
    // the full file-system record; that record reports (and logs) a failure.
    const CStatus& own = status();
    if (own.m_Ok)
        return own.m_Inode;
    return info().fsID();
}

CPath CFileInfo::symLinkTarget() const
{
    if (!isSymLink())
        return CPath();
    return CPath(QFileInfo::symLinkTarget());
}

QFile::Permissions CFileInfo::permissions(int mask) const
{
    const QFile::Permissions wanted(mask & 0x7777);
    // The bits of the owner, the group and the others come from the entry's
    // status, which a caching record reads once; only the bits of the
    // present user cost a question to the system each. A scan asks every
    // entry for the former only, so it does not pay for those.
    if (!caching() || (wanted & QFile::Permissions(0x0700)))
        return QFileInfo::permissions() & wanted;
    if (const CStatus* own = ownStatus()) {
        // Qt keeps each class of bits in a nibble of its own, the mode in
        // three bits: owner 0700 -> 0x7000, group 070 -> 0x70, others 07 -> 0x7.
        const quint32 mode = own->m_Mode;
        const int bits = static_cast<int>(((mode & 0700u) << 6) | ((mode & 070u) << 1) | (mode & 07u));
        return QFile::Permissions(bits) & wanted;
    }
    static const QFile::Permission kStatusBits[] = {
        QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner, QFile::ReadGroup, QFile::WriteGroup,
        QFile::ExeGroup,  QFile::ReadOther,  QFile::WriteOther, QFile::ExeOther};
    QFile::Permissions result;
    for (const QFile::Permission bit : kStatusBits) {
        if (wanted.testFlag(bit) && QFileInfo::permission(bit))
            result |= bit;
    }
    return result;
}

QDateTime CFileInfo::lastModifiedUtc() const
{
    // QFileInfo gives a local time, and each conversion to or from it asks
    // the time-zone rules again; a walk asks this of every entry.
    // The first millisecond of 1970 is a time like any other (a camera, an
    // archive or "touch -d @0" leave it), not "no time".
    if (const CStatus* own = ownStatus())
        return QDateTime::fromMSecsSinceEpoch(own->m_ModifiedMs, Qt::UTC);
    return QFileInfo::lastModified().toUTC();
}

QFileInfoList CFileInfo::toQFileInfoList(const QList<CFileInfo>& list)
{
    QFileInfoList result;
    result.reserve(list.size());
    for (const CFileInfo& info : list)
        result.append(info);
    return result;
}

QList<CFileInfo> CFileInfo::fromQFileInfoList(const QFileInfoList& list)
{
    QList<CFileInfo> result;
    result.reserve(list.size());
    for (const QFileInfo& info : list)
        result.append(CFileInfo(info));
    return result;
}

QList<CFileInfo> CFileInfo::getInfosByName(const CPath& path, QDir::Filters filters, bool& ok)
{
    ok = true;
    if (filters & QDir::CaseSensitive) {
        // Every folder on the way must appear in its parent's listing with
        // exactly this case.
        CDir folder(path.parent());
        while (folder.exists() && !folder.isRoot()) {
            QFileInfo self(folder.absolutePath());
            self.setCaching(false);
            if (!self.isExecutable()) {
                ok = false;
                return {};
            }
            const QString name = folder.dirName();
            if (!folder.cdUp()) {
                ok = false;
                return {};
            }
            QFileInfo parent(folder.absolutePath());
            parent.setCaching(false);
            if (!parent.isReadable()) {
                ok = false;
                return {};
            }
            const QDir::Filters folderFilters =
                QDir::Dirs | QDir::Hidden | QDir::System | QDir::CaseSensitive | QDir::NoDotAndDotDot;
            if (folder.entryList(QStringList(name), true, folderFilters, QDir::NoSort).isEmpty())
                return {};
        }
    }
    // The answer comes from the parent's listing, so it is the parent that
    // must be readable: the path itself may exist only in another case.
    const CPath parent = path.parent();
    QFileInfo folder(parent.absolutePathAndName(false, false));
    folder.setCaching(false);
    if (!folder.isDir() || !folder.isReadable()) {
        ok = false;
        return {};
    }
    return CDir(parent).entryInfoList(QStringList(path.name()), true, filters, QDir::NoSort);
}

QList<CPath> pathListFromFileInfoList(const QList<CFileInfo>& list)
{
    QList<CPath> paths;
    paths.reserve(list.size());
    for (const CFileInfo& info : list)
        paths.append(CPath(info.absoluteFilePath()));
    return paths;
}
