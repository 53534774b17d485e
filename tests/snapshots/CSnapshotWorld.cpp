#include "CSnapshotWorld.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBInbox.h"
#include "db/CDBLogFlags.h"
#include "db/CDBLogType.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBSpaceMeta.h"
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

// The rows below go in through the engine's own statements and records, as
// the synchroniser writes them from events.
quint32 CSnapshotWorld::addComment(quint32 fileID, quint32 versionID, double createTime)
{
    const QDateTime time =
        createTime == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(qint64(createTime), Qt::UTC);
    unsigned int id = 0;
    return CDBAPI().insertComment(kSpaceID, fileID, versionID, 21, time, CDBCommentFlag::Flags(),
                                  CGlobalIDGenerator::instance()->createGlobalID(), QStringLiteral("hi"), id)
               ? id
               : 0;
}

quint32 CSnapshotWorld::addPublication(quint32 fileID, quint32 versionID, const QString& key, const QString& shortUrl,
                                       double deleteTime, double expiryTime)
{
    CDBPublishedVersion publication;
    publication.setSpaceID(kSpaceID);
    publication.setFileID(fileID);
    publication.setVersionID(versionID);
    publication.setPublisherID(21);
    publication.setPublishTimeDouble(1.0e12);
    publication.setExpiryTimeDouble(expiryTime);
    publication.setDeleteTimeDouble(deleteTime);
    publication.setPublishFlags(CPublish::P_Encrypted);
    publication.setPublishName(QStringLiteral("pub"));
    publication.setKey(key.isEmpty() ? QByteArray() : CTestSpaces::encrypted(key));
    publication.setShortUrlPath(shortUrl.isEmpty() ? QByteArray() : CTestSpaces::encrypted(shortUrl));
    publication.setDeleterID(0);
    return publication.commitDB() ? publication.getID() : 0;
}

quint32 CSnapshotWorld::addInbox(const QString& path, bool deleted)
{
    CDBInbox inbox;
    inbox.setSpaceID(kSpaceID);
    inbox.setFlag(CDBInboxFlag::Deleted, deleted);
    inbox.setCreatorID(21);
    inbox.setDeleterID(deleted ? 21 : 0);
    inbox.setCreateTimeDouble(1.0e12);
    inbox.setDeleteTimeDouble(deleted ? 1.1e12 : 0.0);
    inbox.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
    inbox.setPath(path);
    inbox.setPasswordHash(QByteArray("hash"));
    return inbox.commitDB() ? inbox.getID() : 0;
}

quint32 CSnapshotWorld::addLog(quint32 flags, const QString& detail)
{
    CDBAPI db;
    unsigned int detailID = 0;
    unsigned int logID = 0;
    unsigned int metaID = 0;
    if (!db.insertLogDetail(kSpaceID, detail, 7, detailID) ||
        !db.insertLog(kSpaceID, 11, 21, 0, CDBLogType::LogType(1), CDBLogFlags::LogFlags(QFlag(int(flags))),
                      20240101, 120000, 0, detailID, 0, 0, 0, logID) ||
        !db.insertLogMeta(kSpaceID, logID, 15, 99, metaID))
        return 0;
    return logID;
}

bool CSnapshotWorld::addGlobalMeta(int count)
{
    for (int i = 0; i < count; ++i) {
        CDBSpaceMeta meta;
        meta.setSpaceID(kSpaceID);
        meta.setType(CDBSpaceMetaType::Global);
        meta.setMetaName(QStringLiteral("name%1").arg(i));
        meta.setMetaValueString(QStringLiteral("v"));
        if (!meta.commitDB())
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
