#include "CSnapshotWorld.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CUserManager.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"

#include <QDataStream>
#include <QFile>

const QByteArray CSnapshotWorld::kSpaceGlobalID = QByteArrayLiteral("SPACE3SPACE3SPACE3SPACE3SPACE3AB");

CSnapshotWorld::CSnapshotWorld(const QVariantHash& spaceColumns)
{
    m_Settings.load();
    m_Spaces.reset(new CTestSpaces);
    m_Task.reset(CTask::create<CGoTask>());
    QVariantHash columns = spaceColumns;
    columns.insert(QStringLiteral("LocalUser"), 10);
    columns.insert(QStringLiteral("LocalDevice"), 20);
    if (!columns.contains(QStringLiteral("SpaceCreator")))
        columns.insert(QStringLiteral("SpaceCreator"), 10);
    if (!columns.contains(QStringLiteral("SpaceOwner")))
        columns.insert(QStringLiteral("SpaceOwner"), 10);
    columns.insert(QStringLiteral("GlobalID"), kSpaceGlobalID);
    m_Valid = m_Spaces->isValid() && m_Spaces->addSpace(kSpaceID, columns) &&
              m_Spaces->addMember(kSpaceID, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVALICE")) &&
              m_Spaces->addMember(kSpaceID, 11, QStringLiteral("bob"), 0x7FF, 21, QStringLiteral("DEVBOB")) &&
              m_Spaces->addMember(kSpaceID, 12, QStringLiteral("carol"), 0x001, 0, QString());
    m_Spaces->reload();
    CUserManager::instance()->initAddressBook();
    m_Valid = m_Valid && space();
}

CSnapshotWorld::~CSnapshotWorld()
{
    CUserManager::instance()->clearAddressBook();
    m_Task.reset();
    m_Spaces.reset();
}

quint32 CSnapshotWorld::addFolder(const QString& path, const QString& name, quint32 extraFlags)
{
    CDBFile file;
    file.setSpaceID(kSpaceID);
    file.setPath(path);
    file.setName(name);
    file.setFlags(CDBFileFlag::Flags(static_cast<int>(quint32(CDBFileFlag::Directory) | quint32(CDBFileFlag::Visible) | extraFlags)));
    file.setCreateTimeDouble(1.0e12);
    file.setCreatorID(21);
    file.setVersionNo(1);
    file.setPermissions(QFileDevice::Permissions(QFlag(0x7755)));
    file.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
    return file.commitDB() ? file.getID() : 0;
}

quint32 CSnapshotWorld::addFile(const QString& path, const QString& name, quint32 extraFlags)
{
    CDBFile file;
    file.setSpaceID(kSpaceID);
    file.setPath(path);
    file.setName(name);
    file.setFlags(CDBFileFlag::Flags(static_cast<int>(quint32(CDBFileFlag::Visible) | extraFlags)));
    file.setCreateTimeDouble(1.0e12);
    file.setCreatorID(21);
    file.setVersionNo(1);
    file.setPermissions(QFileDevice::Permissions(QFlag(0x7644)));
    file.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
    if (extraFlags & CDBFileFlag::Trashed) {
        file.setTrashTimeDouble(1.0e12 + 1000);
        file.setTrasherID(21);
    }
    return file.commitDB() ? file.getID() : 0;
}

quint32 CSnapshotWorld::addVersion(quint32 fileID, quint32 versionNo, bool makeCurrent)
{
    CDBVersion version;
    version.setSpaceID(kSpaceID);
    version.setFileID(fileID);
    version.setCreatorID(21);
    version.setCreateTimeDouble(1.0e12);
    version.setSize(10);
    version.setVersionNo(versionNo);
    version.setFingerprint(QByteArray(16, 'f'));
    version.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
    version.setResourceID(CGlobalIDGenerator::instance()->createGlobalID());
    if (!version.commitDB())
        return 0;
    if (makeCurrent &&
        !CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = ? WHERE ID = ?"),
                           {version.getID(), fileID}))
        return 0;
    return version.getID();
}

quint32 CSnapshotWorld::addComment(quint32 fileID, quint32 versionID, double createTime)
{
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, "
                                          "CreateTime, Flags, GlobalID, Comment) VALUES (?, ?, ?, 21, ?, 0, ?, 'hi')"),
                           {kSpaceID, fileID, versionID, createTime, CGlobalIDGenerator::instance()->createGlobalID()}))
        return 0;
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_comment")).toUInt();
}

quint32 CSnapshotWorld::addPublication(quint32 fileID, quint32 versionID, const QString& key, const QString& shortUrl,
                                       double deleteTime, double expiryTime)
{
    if (!CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublisherID, PublishTime, "
                           "ExpiryTime, DeleteTime, PublishFlags, PublishName, Key, ShortUrlPath, DeleterID) "
                           "VALUES (?, ?, ?, 21, 1.0e12, ?, ?, 2, 'pub', ?, ?, 0)"),
            {kSpaceID, fileID, versionID, expiryTime, deleteTime,
             key.isEmpty() ? QVariant(QByteArray()) : QVariant(CTestSpaces::encrypted(key)),
             shortUrl.isEmpty() ? QVariant(QByteArray()) : QVariant(CTestSpaces::encrypted(shortUrl))}))
        return 0;
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_publishedversion")).toUInt();
}

quint32 CSnapshotWorld::addInbox(const QString& path, bool deleted)
{
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_inbox (SpaceID, Flags, CreatorID, DeleterID, CreateTime, "
                                          "DeleteTime, GlobalID, Path, PasswordHash) VALUES (?, ?, 21, ?, 1.0e12, ?, ?, "
                                          "?, ?)"),
                           {kSpaceID, deleted ? 1 : 0, deleted ? 21 : 0, deleted ? 1.1e12 : 0.0,
                            CGlobalIDGenerator::instance()->createGlobalID(), path, QByteArray("hash")}))
        return 0;
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_inbox")).toUInt();
}

quint32 CSnapshotWorld::addLog(quint32 flags, const QString& detail)
{
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_logdetail (SpaceID, Detail, DetailHash) VALUES (?, ?, 7)"),
                           {kSpaceID, detail}))
        return 0;
    const quint32 detailID = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_logdetail")).toUInt();
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, "
                                          "Date, Time, ParentLogID, DetailID1) VALUES (?, 11, 21, 0, 1, ?, 20240101, "
                                          "120000, 0, ?)"),
                           {kSpaceID, flags, detailID}))
        return 0;
    const quint32 logID = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_logmeta (SpaceID, LogID, Type, Value) VALUES (?, ?, 15, 99)"),
                           {kSpaceID, logID}))
        return 0;
    return logID;
}

bool CSnapshotWorld::addGlobalMeta(int count)
{
    for (int i = 0; i < count; ++i) {
        if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, Type, SpaceMetaName, SpaceMetaValue) "
                                              "VALUES (?, 1, ?, 'v')"),
                               {kSpaceID, QStringLiteral("name%1").arg(i)}))
            return false;
    }
    return true;
}

int CSnapshotWorld::count(const QString& statement, const QVariantList& values)
{
    return CTestSpaces::scalar(statement, values).toInt();
}

QList<int> CSnapshotWorld::typesOf(const CPath& file)
{
    QList<int> types;
    const QByteArray bytes = readAll(file);
    QDataStream stream(bytes);
    for (;;) {
        CSnapshotData record;
        record.load(stream);
        if (!record.isValid())
            break;
        types.append(record.getSnapshotDataType());
    }
    return types;
}

QByteArray CSnapshotWorld::readAll(const CPath& file)
{
    QFile f(file.absolutePathAndName(false, false));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool CSnapshotWorld::writeAll(const CPath& file, const QByteArray& bytes)
{
    QFile f(file.absolutePathAndName(false, false));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
