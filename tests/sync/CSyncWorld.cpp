#include "CSyncWorld.h"

#include "CArchiveWorld.h"

#include "core/CTaskManager.h"
#include "db/CDBAPI.h"
#include "db/CDBLogMeta.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"

#include <QDir>

const QByteArray CSyncWorld::kLocalDevice = QByteArrayLiteral("DEVICE-LOCAL");
const QByteArray CSyncWorld::kOtherDevice = QByteArrayLiteral("DEVICE-OTHER");

CSyncWorld::CSyncWorld()
{
    m_Valid = m_Spaces.isValid() &&
              m_Spaces.addSpace(kSpaceID, {{QStringLiteral("LocalUser"), kLocalUserID},
                                           {QStringLiteral("LocalDevice"), kLocalDeviceID}}) &&
              m_Spaces.addMember(kSpaceID, kLocalUserID, QStringLiteral("alice"), 0x7FF, kLocalDeviceID,
                                 QString::fromLatin1(kLocalDevice)) &&
              m_Spaces.addMember(kSpaceID, 11, QStringLiteral("bob"), 0x7FF, 21, QString::fromLatin1(kOtherDevice));
    m_Spaces.reload();
    m_Valid = m_Valid && space();
}

CEvent CSyncWorld::event(CEventType::EventType type)
{
    CEvent ev(type);
    ev.setUserGlobalID(kOtherDevice);
    ev.setUserName(QStringLiteral("bob"));
    ev.setEventTimeStamp(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC));
    ev.m_Header.setEventOrigin(CEventType::EO_Log);
    return ev;
}

CEvent CSyncWorld::createFile(const QByteArray& fileGlobalID, const QByteArray& versionGlobalID, const QString& path,
                              const QString& name, bool trashed)
{
    CEvent ev = event(CEventType::ET_CreateFileVersion);
    ev.m_CreateFileVersionEvent.setFileGlobalID(fileGlobalID);
    ev.m_CreateFileVersionEvent.setVersionGlobalID(versionGlobalID);
    ev.m_CreateFileVersionEvent.setPath(path);
    ev.m_CreateFileVersionEvent.setName(name);
    ev.m_CreateFileVersionEvent.setTrashed(trashed);
    return ev;
}

CEvent CSyncWorld::moveFile(const QByteArray& fileGlobalID, const QString& newPath, const QString& newName,
                            bool targetTrashed)
{
    CEvent ev = event(CEventType::ET_MoveFile);
    ev.m_MoveFileEvent.setFileGlobalID(fileGlobalID);
    ev.m_MoveFileEvent.setNewPath(newPath);
    ev.m_MoveFileEvent.setNewName(newName);
    ev.m_MoveFileEvent.setTargetTrashed(targetTrashed);
    return ev;
}

CEvent CSyncWorld::deleteVersion(const QByteArray& versionGlobalID)
{
    CEvent ev = event(CEventType::ET_DeleteFileVersion);
    ev.m_DeleteFileVersionEvent.setVersionGlobalID(versionGlobalID);
    return ev;
}

CEvent CSyncWorld::createDirectory(const QString& path, const QString& name)
{
    CEvent ev = event(CEventType::ET_CreateDirectory);
    ev.m_CreateDirectoryEvent.setPath(path);
    ev.m_CreateDirectoryEvent.setName(name);
    return ev;
}

CEvent CSyncWorld::moveDirectory(const QString& path, const QString& name, const QString& newPath,
                                 const QString& newName, bool targetTrashed)
{
    CEvent ev = event(CEventType::ET_MoveDirectory);
    ev.m_MoveDirectoryEvent.setPath(path);
    ev.m_MoveDirectoryEvent.setName(name);
    ev.m_MoveDirectoryEvent.setNewPath(newPath);
    ev.m_MoveDirectoryEvent.setNewName(newName);
    ev.m_MoveDirectoryEvent.setTargetTrashed(targetTrashed);
    return ev;
}

unsigned int CSyncWorld::insertIn(CEvent& event)
{
    if (!CDBAPI().insertEventIn(kSpaceID, event.storeForDB(), CTransferTypes::DB_TRANSFERIN_MESSAGE))
        return 0;
    const unsigned int id = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_eventin")).toUInt();
    event.m_Header.setEventID(id);
    return id;
}

unsigned int CSyncWorld::addFile(const QByteArray& globalID, const QString& path, const QString& name, quint32 flags)
{
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                          "Path, Name) VALUES (?, 21, ?, 1.0e12, ?, ?, ?)"),
                           {kSpaceID, flags, globalID, path, name}))
        return 0;
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_file")).toUInt();
}

unsigned int CSyncWorld::addVersion(unsigned int fileID, const QByteArray& globalID)
{
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Flags, "
                                          "GlobalID) VALUES (?, ?, 21, 1.0e12, 0, ?)"),
                           {kSpaceID, fileID, globalID}))
        return 0;
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_version")).toUInt();
}

unsigned int CSyncWorld::addLog(quint32 deviceID, quint32 flags, const QDateTime& time, unsigned int parent)
{
    const QDateTime utc = time.toUTC();
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, "
                                          "Date, Time, ParentLogID) VALUES (?, 10, ?, 1000, 31, ?, ?, ?, ?)"),
                           {kSpaceID, deviceID, flags, qlonglong(utc.date().toJulianDay()),
                            utc.time().msecsSinceStartOfDay(), parent}))
        return 0;
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
}

bool CSyncWorld::addLogVersionMeta(unsigned int logID, unsigned int versionID)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_logmeta (SpaceID, LogID, Type, Value) VALUES (?, ?, ?, ?)"),
                             {kSpaceID, logID, unsigned(CDBLogMetaType::LMT_VersionID), versionID});
}

int CSyncWorld::count(const QString& table)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

QList<unsigned int> CSyncWorld::ids(const QString& statement)
{
    QList<unsigned int> result;
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &ok);
    if (!ok || !query.execute())
        return result;
    while (query.next())
        result.append(query.value(0).toUInt());
    return result;
}

bool CSyncWorld::useEmptyVersionCache()
{
    CSettings::instance()->setSetting(CSetting::DataPath, CArchiveWorld::dataFolder() + QLatin1Char('/'));
    QDir().mkpath(CArchiveWorld::dataFolder());
    QDir(CArchiveWorld::dataFolder() + QStringLiteral("/versionCache")).removeRecursively();
    CArchiveManager* manager = CArchiveManager::instance();
    manager->onSettingsReset();
    CTaskManager::instance()->resetQueues();
    const bool ready = manager->refreshCurrentTotalPackageSizes(true);
    manager->setActualCacheSize(-1);
    return ready;
}
