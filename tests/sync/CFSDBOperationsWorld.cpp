#include "CFSDBOperationsWorld.h"

#include "core/CGlobalIDGenerator.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "sync/CFileRecord.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

const QByteArray CFSDBWorld::kLocalDevice = QByteArrayLiteral("DEVICE-LOCAL");
const QByteArray CFSDBWorld::kOtherDevice = QByteArrayLiteral("DEVICE-OTHER");

CFSDBWorld::CFSDBWorld(const QVariantHash& spaceColumns, const QString& folderName)
    : m_FolderName(folderName)
    , m_Root(spaceColumns.value(QStringLiteral("SpaceRoot")).toString())
{
    QVariantHash columns = spaceColumns;
    columns.insert(QStringLiteral("LocalUser"), 10);
    columns.insert(QStringLiteral("LocalDevice"), kLocalDeviceID);
    columns.insert(QStringLiteral("SpaceRoot"), root());
    m_Valid = m_Dir.isValid() && QDir().mkpath(root()) && QDir().mkpath(outside()) && m_Spaces.isValid()
              && m_Spaces.addSpace(kSpaceID, columns)
              && m_Spaces.addMember(kSpaceID, 10, QStringLiteral("alice"), 0x7FF, kLocalDeviceID,
                                    QString::fromLatin1(kLocalDevice))
              && m_Spaces.addMember(kSpaceID, 11, QStringLiteral("bob"), 0x7FF, kOtherDeviceID,
                                    QString::fromLatin1(kOtherDevice));
    m_Spaces.reload();
    m_Valid = m_Valid && space();
    // The folder is the Space's own, as a running program has found it at
    // its first look (a test's later changes to it are the user's).
    if (m_Valid)
        space()->adoptSpaceFolder(CPath(root()));
}

CDBFile CFSDBWorld::addEntry(const QString& path, const QString& name, quint32 flags, double createTime,
                             const QByteArray& globalID)
{
    CDBFile file;
    file.setSpaceID(kSpaceID);
    file.setPath(path);
    file.setName(name);
    file.setFlags(CDBFileFlag::Flags(static_cast<int>(flags)));
    file.setCreateTimeDouble(createTime);
    file.setCreatorID(kOtherDeviceID);
    file.setGlobalID(globalID.isEmpty() ? CGlobalIDGenerator::instance()->createGlobalID() : globalID);
    if (flags & CDBFileFlag::Trashed) {
        file.setTrashTimeDouble(createTime + 1000);
        file.setTrasherID(kOtherDeviceID);
    }
    if (!file.commitDB())
        return CDBFile();
    return file;
}

CDBFile CFSDBWorld::reload(const CDBFile& entry)
{
    return CDBFile::getEntryByID(entry.getID());
}

int CFSDBWorld::count(const QString& table)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

QList<CEvent> CFSDBWorld::storedFsEvents(bool* ok)
{
    QList<CEvent> events;
    CDBQuery query = CDBAPI().getAllEventFsAsc(kSpaceID, CDBGlobal::LIMIT_None);
    if (ok)
        *ok = query.isActive();
    while (query.next()) {
        QByteArray bytes = query.valueAsByteArray(QStringLiteral("Event"));
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        CEvent event;
        event.load(stream);
        events << event;
    }
    return events;
}

bool CFSDBWorld::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString path = root() + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool CFSDBWorld::exists(const QString& relative) const
{
    return QFileInfo::exists(root() + QLatin1Char('/') + relative)
           || QFileInfo(root() + QLatin1Char('/') + relative).isSymLink();
}

QList<CDBLog> CFSDBWorld::logEntries()
{
    QList<CDBLog> entries;
    const int n = count(QStringLiteral("tbl_log"));
    for (int i = 0; i < n; ++i) {
        const unsigned int id =
            CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_log ORDER BY ID LIMIT 1 OFFSET ?"), {i}).toUInt();
        entries.append(CDBLog::getEntryByID(id, true));
    }
    return entries;
}

qint64 CFSDBWorld::fsidOf(const QString& relative) const
{
    struct stat st;
    if (::lstat(QFile::encodeName(root() + QLatin1Char('/') + relative).constData(), &st) != 0)
        return 0;
    return static_cast<qint64>(st.st_ino);
}

CDBFile CFSDBWorld::addTakenInFolder(const QString& name, int files) const
{
    // Whole seconds, as the versions record them.
    constexpr qint64 kVersionSeconds = 1773576000;
    CDBFile folder = addEntry(QStringLiteral("/"), name, kDir);
    folder.setPermissions(QFileDevice::Permissions(0x7755));
    folder.setCurrentVersionIDInFS(0xFFFFFFFF);
    if (!folder.isValid() || !QDir().mkpath(root() + QLatin1Char('/') + name))
        return CDBFile();
    folder.setFSID(fsidOf(name));
    if (!folder.commitDB())
        return CDBFile();
    const QByteArray bytes("content of a moved file");
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    const QString path = QLatin1Char('/') + name + QLatin1Char('/');
    CDBTransactionGuard guard;
    if (!guard.begin())
        return CDBFile();
    for (int i = 0; i < files; ++i) {
        const QString fileName = QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        const QString relative = name + QLatin1Char('/') + fileName;
        struct timespec times[2];
        times[0].tv_sec = static_cast<time_t>(kVersionSeconds);
        times[0].tv_nsec = 0;
        times[1] = times[0];
        if (!writeFile(relative, bytes)
            || ::utimensat(AT_FDCWD, QFile::encodeName(root() + QLatin1Char('/') + relative).constData(), times,
                           AT_SYMLINK_NOFOLLOW)
                   != 0)
            return CDBFile();
        CDBFile file = addEntry(path, fileName, kFile);
        file.setPermissions(QFileDevice::Permissions(0x6644));
        CDBVersion version;
        version.setSpaceID(kSpaceID);
        version.setFileID(file.getID());
        version.setCreatorID(kOtherDeviceID);
        // IDs of the form the program makes (32 letters and digits), which
        // the Space file cache takes when a copy is purged.
        const QByteArray number = QByteArray::number(i).rightJustified(10, '0');
        version.setGlobalID(QByteArray("V") + number + QByteArray(21, 'v'));
        version.setResourceID(QByteArray("R") + number + QByteArray(21, 'r'));
        version.setVersionNo(1);
        version.setSize(bytes.size());
        version.setFingerprint(md5);
        version.setCreateTimeDouble(static_cast<double>(kVersionSeconds) * 1000.0);
        if (!file.isValid() || !version.commitDB())
            return CDBFile();
        file.setVersionNo(1);
        file.setCurrentVersionID(version.getID());
        file.setCurrentVersionIDInFS(version.getID());
        file.setFSID(fsidOf(relative));
        if (!file.commitDB())
            return CDBFile();
    }
    return guard.commit() ? folder : CDBFile();
}

bool CFSDBWorld::renameFolderOnDisk(const QString& from, const QString& to) const
{
    const CFSVolumeInfo volume = space()->getVolumeInfo();
    const CPath rootPath(root());
    const CPath fromPath(root() + QLatin1Char('/') + from);
    const CPath toPath(root() + QLatin1Char('/') + to);
    const CFileRecord before(CFileInfo(fromPath, false), rootPath, &volume);
    if (std::rename(QFile::encodeName(fromPath.toNative()).constData(),
                    QFile::encodeName(toPath.toNative()).constData()) != 0)
        return false;
    const CFileRecord moved(CFileInfo(toPath, false), rootPath, &volume);
    CEvent event = CFileRecord::generateFSFileMoved(kSpaceID, qMakePair(moved, before), false);
    QByteArray hash;
    const QByteArray form = event.storeForDB(hash);
    bool hit = false;
    return !form.isNull() && CDBAPI().insertEventFs(kSpaceID, form, hash, &hit) && !hit;
}
