#include "sync/CFileRecord.h"

#include "cryptography/CHash.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "misc/CPlainPathText.h"

#include <QDebug>
#include <QFile>
#include <QSharedData>

#include <cerrno>
#include <sys/stat.h>

class CFileRecordData : public QSharedData
{
public:
    bool m_IsDirectory = false;
    QString m_Path;
    QString m_Name;
    double m_CreateTime = 0.0;
    double m_ModifyTime = 0.0;
    // Filled by const reads; shared by all copies of this data.
    mutable QDateTime m_CreateDateTime;
    mutable QDateTime m_ModifyDateTime;
    qint64 m_FSID = -1;
    qint64 m_Size = -1;
    mutable QByteArray m_Fingerprint;
    CFSInfo::Attributes m_Attributes;
    QFileDevice::Permissions m_Permissions;
    CPath m_RootPath;
    bool m_FingerprintGiven = true;
    // Read by a walk that knew the file's folder to lie outside the areas
    // kept encrypted: its content is hashed as it is on disk.
    bool m_OutsideEncryptedArea = false;
    int m_DriveType = 0;
    int m_FileSystemType = 0;
};

namespace {

void takeVolume(CFileRecordData& data, const CFSVolumeInfo* volume)
{
    if (volume && volume->isValid()) {
        data.m_DriveType = static_cast<int>(volume->driveType());
        data.m_FileSystemType = static_cast<int>(volume->fsType());
    }
}

double msOf(const QDateTime& time)
{
    if (time.isNull() || !time.isValid())
        return 0.0;
    return static_cast<double>(time.toMSecsSinceEpoch());
}

QDateTime dateTimeOf(double ms)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// The time cut to whole seconds; the epoch itself becomes a null time.
QDateTime wholeSeconds(const QDateTime& time)
{
    const quint64 ms = static_cast<quint64>(time.toMSecsSinceEpoch()) / 1000u * 1000u;
    if (ms == 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

void setOk(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

bool sameKind(const CFileRecord& a, const CFileRecord& b, bool* ok)
{
    const bool same = a.isDirectory() == b.isDirectory();
    setOk(ok, same);
    if (!same)
        klPrintAssert("*ok", __FILE__, __LINE__);
    return same;
}

const char* const kRecordTimeFormat = "dd.MM.yyyy hh:mm:ss:zzz";

// Everything a disk record takes from its entry but where it lies. Both
// times are the last modification, in UTC.
void fillFromDisk(CFileRecordData& data, const CFileInfo& info, const CFSVolumeInfo* volume)
{
    data.m_IsDirectory = info.isDir();
    const QDateTime modified = info.lastModifiedUtc();
    data.m_CreateTime = msOf(modified);
    data.m_CreateDateTime = data.m_CreateTime == 0.0 ? QDateTime() : modified;
    data.m_ModifyTime = data.m_CreateTime;
    data.m_ModifyDateTime = data.m_CreateDateTime;
    data.m_FSID = static_cast<qint64>(info.fsID());
    data.m_Size = info.size();
    data.m_Attributes = info.attributes();
    data.m_Permissions = CFileRecord::normalisePermissions(info.permissions(0x7077));
    data.m_FingerprintGiven = false;
    data.m_OutsideEncryptedArea = info.isKnownOutsideEncryptedArea();
    takeVolume(data, volume);
}

// The database form (Path "/a/b/", Name "c") of an absolute path that lies
// below the root, cut straight out of the text. Only for what CPath would
// leave as it is: a plain root "/", every component of the rest non-empty,
// not "." or "..", not beginning with a byte-order mark, and a first one
// that does not read as a drive. False for anything else; the caller then
// takes the long way through CPath, which gives the same for plain paths.
bool splitBelowRoot(const QString& absolute, const CPath& root, QString& path, QString& name)
{
    if (!root.hasRoot() || root.root(false, false) != QLatin1String("/"))
        return false;
    if (absolute.isEmpty() || absolute.at(0) != QLatin1Char('/'))
        return false;
    int at = 1;
    const QStringList rootParts = root.components(true);
    for (const QString& part : rootParts) {
        if (absolute.size() <= at + part.size() || absolute.at(at + part.size()) != QLatin1Char('/') ||
            QStringRef(&absolute, at, part.size()) != part)
            return false;
        at += part.size() + 1;
    }
    const int restStart = at;
    int lastSeparator = -1;
    if (!isPlainPathText(absolute, restStart, &lastSeparator))
        return false;
    if (lastSeparator < 0) {
        path = QStringLiteral("/");
        name = absolute.mid(restStart);
    } else {
        path = absolute.mid(restStart - 1, lastSeparator - restStart + 2);
        name = absolute.mid(lastSeparator + 1);
    }
    return true;
}

// Whether the record's file is no longer on disk: removed between the look
// that made the record and the read of its content, an ordinary race that
// the next look sees as the removal it is.
bool goneFromDisk(const CFileRecord& record)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(record.getFullPath().absolutePathAndName());
    return ::lstat(native.constData(), &info) != 0 && errno == ENOENT;
}

} // namespace

// ---- Construction ----------------------------------------------------------------------------------

CFileRecord::CFileRecord() : d(new CFileRecordData) {}

CFileRecord::CFileRecord(const CFileInfo& info, const CFSVolumeInfo* volume) : d(new CFileRecordData)
{
    fillFromDisk(*d, info, volume);
    d->m_Path = info.QFileInfo::path();
    d->m_Name = info.fileName();
}

CFileRecord::CFileRecord(const CFileInfo& info, const CPath& root, const CFSVolumeInfo* volume)
    : d(new CFileRecordData)
{
    fillFromDisk(*d, info, volume);
    // A walk below the root hands out paths that need no cleaning; only
    // those are cut apart directly, everything else goes through CPath.
    if (!splitBelowRoot(info.absoluteFilePath(), root, d->m_Path, d->m_Name)) {
        const CPath relative = CPath(info.absoluteFilePath()).relativeTo(root, Qt::CaseSensitive);
        d->m_Path = relative.dbPath();
        d->m_Name = relative.dbName();
    }
    d->m_RootPath = root;
}

CFileRecord::CFileRecord(bool isDirectory, const QString& path, const QString& name, double createTime,
                         double modifyTime, qint64 fsid, qint64 size, CFSInfo::Attributes attributes,
                         QFileDevice::Permissions permissions, const QByteArray& fingerprint,
                         const CFSVolumeInfo* volume)
    : d(new CFileRecordData)
{
    d->m_IsDirectory = isDirectory;
    d->m_Path = path;
    d->m_Name = name;
    setCreateTimeDouble(createTime);
    setModifyTimeDouble(modifyTime);
    d->m_FSID = fsid;
    d->m_Size = size;
    d->m_Attributes = attributes;
    d->m_Permissions = normalisePermissions(permissions);
    d->m_Fingerprint = fingerprint;
    takeVolume(*d, volume);
}

CFileRecord::CFileRecord(const CFileRecord& other) = default;
CFileRecord& CFileRecord::operator=(const CFileRecord& other) = default;
CFileRecord::CFileRecord(CFileRecord&& other) noexcept = default;
CFileRecord& CFileRecord::operator=(CFileRecord&& other) noexcept = default;
CFileRecord::~CFileRecord() = default;

CFileRecord CFileRecord::fromDB(const CDBFile& dir, const CFSVolumeInfo* volume)
{
    if (!dir.isDirectory()) {
        klPrintAssert("dir.isDirectory()", __FILE__, __LINE__);
        return CFileRecord();
    }
    return CFileRecord(dir.isDirectory(), dir.getPath(), dir.getName(), dir.getCreateTimeDouble(), 0.0,
                       dir.getFSID(), 0, dir.getAttributes(),
                       dir.getPermissions() & QFileDevice::Permissions(0x7077), QByteArray(), volume);
}

CFileRecord CFileRecord::fromDB(const CDBFile& file, const CDBVersion& version, const CFSVolumeInfo* volume)
{
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return CFileRecord();
    }
    if (file.getSpaceID() != version.getSpaceID()) {
        klPrintAssert("(file.getSpaceID() == version.getSpaceID())", __FILE__, __LINE__);
        return CFileRecord();
    }
    if (file.getID() != version.getFileID()) {
        klPrintAssert("(file.getID() == version.getFileID())", __FILE__, __LINE__);
        return CFileRecord();
    }
    return CFileRecord(false, file.getPath(), file.getName(), file.getCreateTimeDouble(),
                       version.getCreateTimeDouble(), file.getFSID(), version.getSize(), file.getAttributes(),
                       file.getPermissions() & QFileDevice::Permissions(0x7077), version.getFingerprint(), volume);
}

// ---- Fields ----------------------------------------------------------------------------------------

bool CFileRecord::isDirectory() const { return d->m_IsDirectory; }
const QString& CFileRecord::getPath() const { return d->m_Path; }
const QString& CFileRecord::getName() const { return d->m_Name; }

QDateTime CFileRecord::getCreateTime() const
{
    if (d->m_CreateDateTime.isNull())
        d->m_CreateDateTime = dateTimeOf(d->m_CreateTime);
    return d->m_CreateDateTime;
}

QDateTime CFileRecord::getModifyTime() const
{
    if (d->m_ModifyDateTime.isNull())
        d->m_ModifyDateTime = dateTimeOf(d->m_ModifyTime);
    return d->m_ModifyDateTime;
}

double CFileRecord::getCreateTimeDouble() const { return d->m_CreateTime; }
double CFileRecord::getModifyTimeDouble() const { return d->m_ModifyTime; }
qint64 CFileRecord::getFSID() const { return d->m_FSID; }
qint64 CFileRecord::getSize() const { return d->m_Size; }
CFSInfo::Attributes CFileRecord::getAttributes() const { return d->m_Attributes; }
QFileDevice::Permissions CFileRecord::getPermissions() const { return d->m_Permissions; }
CPath CFileRecord::getRootPath() const { return d->m_RootPath; }
bool CFileRecord::isFingerprintGiven() const { return d->m_FingerprintGiven; }
int CFileRecord::getDriveType() const { return d->m_DriveType; }
int CFileRecord::getFileSystemType() const { return d->m_FileSystemType; }

CPath CFileRecord::getFullPath() const
{
    CPath full = d->m_RootPath;
    full.append(CPath(d->m_Path));
    full.append(CPath(d->m_Name));
    return full;
}

QByteArray CFileRecord::getFingerprint(bool* ok) const
{
    if (d->m_FingerprintGiven || d->m_IsDirectory || !d->m_Fingerprint.isEmpty()) {
        setOk(ok, true);
        return d->m_Fingerprint;
    }
    const CPath full = getFullPath();
    QByteArray md5;
    const bool hashed =
        CHash::hashFile(CPath(full.absolutePathAndName()), md5, d->m_OutsideEncryptedArea) && !md5.isEmpty();
    setOk(ok, hashed);
    if (!hashed) {
        if (goneFromDisk(*this))
            KL_LOG << "file removed before its content was read:" << full.absolutePathAndName();
        else
            KL_CRITICAL << "Failed to hash file:" << full.absolutePathAndName();
        return QByteArray();
    }
    d->m_Fingerprint = md5;
    return md5;
}

void CFileRecord::setDirectory(bool isDirectory) { d->m_IsDirectory = isDirectory; }
void CFileRecord::setPath(const QString& path)
{
    // Another folder may lie in an encrypted area: asked again when hashed.
    if (path != d->m_Path)
        d->m_OutsideEncryptedArea = false;
    d->m_Path = path;
}
void CFileRecord::setName(const QString& name) { d->m_Name = name; }

void CFileRecord::setCreateTime(const QDateTime& time)
{
    d->m_CreateTime = msOf(time);
    d->m_CreateDateTime = d->m_CreateTime == 0.0 ? QDateTime() : time.toUTC();
}

void CFileRecord::setModifyTime(const QDateTime& time)
{
    d->m_ModifyTime = msOf(time);
    d->m_ModifyDateTime = d->m_ModifyTime == 0.0 ? QDateTime() : time.toUTC();
}

void CFileRecord::setCreateTimeDouble(double ms)
{
    if (ms == d->m_CreateTime)
        return;
    d->m_CreateTime = ms;
    d->m_CreateDateTime = QDateTime();
}

void CFileRecord::setModifyTimeDouble(double ms)
{
    if (ms == d->m_ModifyTime)
        return;
    d->m_ModifyTime = ms;
    d->m_ModifyDateTime = QDateTime();
}

void CFileRecord::setFSID(qint64 fsID) { d->m_FSID = fsID; }
void CFileRecord::setSize(qint64 size) { d->m_Size = size; }
void CFileRecord::setAttributes(CFSInfo::Attributes attributes) { d->m_Attributes = attributes; }
void CFileRecord::setPermissions(QFileDevice::Permissions permissions)
{
    d->m_Permissions = normalisePermissions(permissions);
}

void CFileRecord::setFingerprint(const QByteArray& fingerprint)
{
    d->m_Fingerprint = fingerprint;
    d->m_FingerprintGiven = true;
}

void CFileRecord::setRootPath(const CPath& root)
{
    if (root != d->m_RootPath)
        d->m_OutsideEncryptedArea = false;
    d->m_RootPath = root;
}

QFileDevice::Permissions CFileRecord::normalisePermissions(QFileDevice::Permissions permissions)
{
    const int p = static_cast<int>(permissions);
    return QFileDevice::Permissions((p & 0x7077) | ((p & 0x7000) >> 4));
}

// ---- Comparisons -----------------------------------------------------------------------------------

bool CFileRecord::isEqualSize(const CFileRecord& a, const CFileRecord& b, bool* ok)
{
    if (a.isDirectory() || b.isDirectory()) {
        setOk(ok, true);
        return false;
    }
    if (a.getSize() >= 0 && b.getSize() >= 0) {
        setOk(ok, true);
        return a.getSize() == b.getSize();
    }
    setOk(ok, false);
    klPrintAssert("*ok", __FILE__, __LINE__);
    return false;
}

bool CFileRecord::isEqualPermissions(const CFileRecord& a, const CFileRecord& b)
{
    const int mask = 0x7077;
    return (static_cast<int>(a.getPermissions()) & mask) == (static_cast<int>(b.getPermissions()) & mask);
}

bool CFileRecord::isEqualTimeStamp(const CFileRecord& a, const CFileRecord& b, bool compareCreateTime, bool* ok)
{
    const QDateTime ta = compareCreateTime ? a.getCreateTime() : a.getModifyTime();
    const QDateTime tb = compareCreateTime ? b.getCreateTime() : b.getModifyTime();
    if (!ta.isValid() || !tb.isValid()) {
        setOk(ok, false);
        klPrintAssert("*ok", __FILE__, __LINE__);
        return false;
    }
    setOk(ok, true);
    return wholeSeconds(ta) == wholeSeconds(tb);
}

bool CFileRecord::isEqualFingerprint(const CFileRecord& a, const CFileRecord& b, bool* ok)
{
    if (a.isDirectory() || b.isDirectory()) {
        setOk(ok, true);
        return false;
    }
    bool got = false;
    const QByteArray f1 = a.getFingerprint(&got);
    if (!got && goneFromDisk(a)) {
        setOk(ok, false);
        return false;
    }
    setOk(ok, got);
    if (!got) {
        klPrintAssert("(*ok) && !f1.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QByteArray f2 = b.getFingerprint(&got);
    setOk(ok, got);
    if (!got) {
        klPrintAssert("(*ok) && !f2.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    // A version not taken in yet (a delayed one) has no fingerprint: its
    // content is not known to be anything, so it equals nothing.
    if (f1.isEmpty() || f2.isEmpty())
        return false;
    return f1 == f2;
}

bool CFileRecord::isEqualContent(const CFileRecord& a, const CFileRecord& b, bool* ok)
{
    if (a.isDirectory() || b.isDirectory()) {
        setOk(ok, false);
        klPrintAssert("*ok", __FILE__, __LINE__);
        return false;
    }
    setOk(ok, true);
    if (!isEqualSize(a, b, ok))
        return false;
    return isEqualFingerprint(a, b, ok);
}

bool CFileRecord::isModified(const CFileRecord& a, const CFileRecord& b, bool compareContent, bool* ok)
{
    if (!sameKind(a, b, ok))
        return false;
    if (a.isDirectory())
        return false;
    bool timeOk = false;
    const bool sameSecond = isEqualTimeStamp(a, b, false, &timeOk);
    setOk(ok, timeOk);
    if (sameSecond || !timeOk)
        return false;
    if (compareContent)
        return !isEqualContent(a, b, ok);
    return !isEqualSize(a, b, ok);
}

bool CFileRecord::isIdentic(const CFileRecord& a, const CFileRecord& b, bool compareContent, bool* ok)
{
    if (!sameKind(a, b, ok))
        return false;
    const bool permissionPart = a.getFSID() == b.getFSID() && isEqualPermissions(a, b);
    if (a.isDirectory() || !permissionPart)
        return permissionPart;
    if (!isEqualTimeStamp(a, b, false, ok))
        return false;
    if (compareContent)
        return isEqualContent(a, b, ok);
    return isEqualSize(a, b, ok);
}

bool CFileRecord::isEqual(const CFileRecord& a, const CFileRecord& b, bool compareContent, bool* ok)
{
    if (!sameKind(a, b, ok))
        return false;
    if (a.getName() != b.getName() || a.getPath() != b.getPath())
        return false;
    return isIdentic(a, b, compareContent, ok);
}

bool CFileRecord::isUnmodifiedCopy(const CFileRecord& disk, const CFileRecord& db, bool alwaysHash, bool* ok)
{
    setOk(ok, false);
    if (disk.isDirectory() || db.isDirectory()) {
        klPrintAssert("!disk.isDirectory() && !db.isDirectory()", __FILE__, __LINE__);
        return false;
    }
    if (disk.getSize() < 0 || db.getSize() < 0)
        return false;
    const bool sameSize = disk.getSize() == db.getSize();
    if (sameSize && !alwaysHash) {
        bool timeOk = false;
        const bool sameSecond = isEqualTimeStamp(disk, db, false, &timeOk);
        if (!timeOk)
            return false;
        if (sameSecond) {
            setOk(ok, true);
            return true;
        }
    }
    // A size that differs from the version's can still hold its content
    // only in theory, but the hash is the only proof either way.
    bool hashOk = false;
    const QByteArray want = db.getFingerprint(&hashOk);
    if (!hashOk || want.isEmpty())
        return false;
    const QByteArray have = disk.getFingerprint(&hashOk);
    if (!hashOk || have.isEmpty())
        return false;
    setOk(ok, true);
    return have == want;
}

// ---- Text forms ------------------------------------------------------------------------------------

QString CFileRecord::toString() const
{
    const QString ct = getCreateTime().toString(QLatin1String(kRecordTimeFormat));
    const QString mt = getModifyTime().toString(QLatin1String(kRecordTimeFormat));
    const int permissions = static_cast<int>(d->m_Permissions) & 0x7077;
    const int attributes = static_cast<int>(d->m_Attributes);
    if (d->m_IsDirectory)
        return QStringLiteral("[DIR] Path: %1 Name: %2 FSID: %3 CT: %4 MT: %5 A: %6 P: %7")
            .arg(d->m_Path, d->m_Name)
            .arg(d->m_FSID)
            .arg(ct, mt)
            .arg(attributes)
            .arg(permissions);
    QString text = QStringLiteral("[FILE] Path: %1 Name: %2 FSID: %3 CT: %4 MT: %5 Size: %6 A: %7 P: %8")
                       .arg(d->m_Path, d->m_Name)
                       .arg(d->m_FSID)
                       .arg(ct, mt)
                       .arg(d->m_Size)
                       .arg(attributes)
                       .arg(permissions);
    const QByteArray fingerprint = getFingerprint();
    if (!fingerprint.isEmpty())
        text += QStringLiteral(" Hash: %1").arg(QString::fromLatin1(fingerprint.toHex()));
    return text;
}

QDebug operator<<(QDebug debug, const CFileRecord& record)
{
    debug << record.toString();
    return debug;
}

QDebug operator<<(QDebug debug, const QList<CFileRecord>& records)
{
    for (const CFileRecord& record : records)
        debug << record.toString();
    return debug;
}

// ---- Local file-system events ----------------------------------------------------------------------

namespace {

CEvent newFSEvent(CEventType::EventType type, unsigned int spaceID, const CEventCreator* creator)
{
    CEvent event(type);
    if (creator)
        event.m_Header.initHeader(*creator);
    else
        event.m_Header.initHeader(spaceID);
    event.m_Header.setEventOrigin(CEventType::EO_Internal);
    return event;
}

} // namespace

CEvent CFileRecord::generateFSFileCreated(unsigned int spaceID, const CFileRecord& rec, bool force,
                                          const CEventCreator* creator)
{
    CEvent event = newFSEvent(CEventType::ET_FS_FileCreated, spaceID, creator);
    CFSFileCreatedEvent& view = event.m_FSFileCreatedEvent;
    view.setIsDirectory(rec.isDirectory());
    view.setPath(rec.getPath());
    view.setName(rec.getName());
    view.setCreatedTime(rec.getCreateTime());
    view.setFSID(rec.getFSID());
    view.setModifiedTime(rec.getModifyTime());
    view.setSize(rec.getSize());
    view.setForce(force && !rec.isDirectory());
    return event;
}

CEvent CFileRecord::generateFSFileModified(unsigned int spaceID, const QPair<CFileRecord, CFileRecord>& nowBefore,
                                           bool force, const CEventCreator* creator)
{
    const CFileRecord& now = nowBefore.first;
    const CFileRecord& before = nowBefore.second;
    CEvent event = newFSEvent(CEventType::ET_FS_FileModified, spaceID, creator);
    CFSFileModifiedEvent& view = event.m_FSFileModifiedEvent;
    view.setIsDirectory(now.isDirectory());
    view.setPath(now.getPath());
    view.setName(now.getName());
    view.setCreatedTime(now.getCreateTime());
    view.setFSID(before.getFSID());
    view.setNewFSID(now.getFSID());
    view.setModifiedTime(now.getModifyTime());
    view.setSize(now.getSize());
    view.setForce(force && !now.isDirectory());
    return event;
}

CEvent CFileRecord::generateFSFileMoved(unsigned int spaceID, const QPair<CFileRecord, CFileRecord>& nowBefore,
                                        bool force, const CEventCreator* creator)
{
    const CFileRecord& now = nowBefore.first;
    const CFileRecord& before = nowBefore.second;
    CEvent event = newFSEvent(CEventType::ET_FS_FileMoved, spaceID, creator);
    CFSFileMovedEvent& view = event.m_FSFileMovedEvent;
    view.setIsDirectory(now.isDirectory());
    view.setPath(before.getPath());
    view.setNewPath(now.getPath());
    view.setName(before.getName());
    view.setNewName(now.getName());
    view.setFSID(before.getFSID());
    view.setNewFSID(now.getFSID());
    view.setCreatedTime(now.getCreateTime());
    view.setModifiedTime(now.getModifyTime());
    view.setSize(now.getSize());
    view.setForce(force && !now.isDirectory());
    return event;
}

CEvent CFileRecord::generateFSFileDeleted(unsigned int spaceID, const CFileRecord& rec,
                                          const CEventCreator* creator)
{
    CEvent event = newFSEvent(CEventType::ET_FS_FileDeleted, spaceID, creator);
    CFSFileDeletedEvent& view = event.m_FSFileDeletedEvent;
    view.setIsDirectory(rec.isDirectory());
    view.setPath(rec.getPath());
    view.setName(rec.getName());
    view.setFSID(rec.getFSID());
    return event;
}
