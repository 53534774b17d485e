#include "COfflineAvailableWorld.h"

#include "CArchiveWorld.h"

#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "kernel/CSettings.h"
#include "support/CTaskRunOnce.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CVersionCache.h"
#include "transfer/CTransferManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

const QByteArray COfflineAvailableWorld::kSpaceGlobalID = QByteArray("SPACE3") + QByteArray(26, 'Q');

void CRecordingOfflineTask::run()
{
    schedules.clear();
    runTaskOnce(this);
}

bool CRecordingOfflineTask::within(const std::function<bool()>& step)
{
    bool result = false;
    inTaskRun(this, [&] {
        prepareTask();
        result = step();
    });
    return result;
}

COfflineAvailableWorld::COfflineAvailableWorld(const QVariantHash& spaceColumns)
{
    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::DataPath, CArchiveWorld::dataFolder() + QLatin1Char('/'));
    QDir().mkpath(CArchiveWorld::dataFolder());
    for (const char* folder : {"versionCache", "transferIn", "transferOut", "offlineCache"})
        QDir(CArchiveWorld::dataFolder() + QLatin1Char('/') + QLatin1String(folder)).removeRecursively();
    CArchiveManager* manager = CArchiveManager::instance();
    manager->onSettingsReset();
    CTaskManager::instance()->resetQueues();
    CTask::setTasksMayStart(true);
    // The queues in memory outlive a test's database.
    CTransferManager::instance()->removeTransfersBySpaceID(kSpaceID, true);

    QVariantHash columns{{QStringLiteral("GlobalID"), kSpaceGlobalID},
                         {QStringLiteral("SpaceRoot"), root()},
                         {QStringLiteral("LocalUser"), 10},
                         {QStringLiteral("LocalDevice"), 20},
                         {QStringLiteral("DownloadNetworkConnection"), 2}};
    for (auto it = spaceColumns.cbegin(); it != spaceColumns.cend(); ++it)
        columns.insert(it.key(), it.value());
    m_Valid = m_Dir.isValid() && m_Sources.isValid() && QDir().mkpath(root()) && m_Spaces.isValid() &&
              m_Spaces.addSpace(kSpaceID, columns) &&
              m_Spaces.addMember(kSpaceID, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVICE-LOCAL")) &&
              CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                               "GlobalID, Path, Name, CurrentVersionID, CurrentVersionIDInFS) VALUES "
                                               "(1, 3, 1, 5, 1.0e12, ?, '', '/', 0, 1)"),
                                {QByteArray("ROOT") + QByteArray(28, '0')});
    m_Spaces.reload();
    m_Valid = m_Valid && !space().isNull() && manager->refreshCurrentTotalPackageSizes(true);
    manager->setActualCacheSize(-1);
    COfflineArchiveManager::instance()->setTotalOfflineAvailableCacheSize(0);
    if (m_Valid) {
        space()->setEnabled(true);
        // The folder is the Space's own, as a running program has found it
        // at its first look (its rows are made up, not what lies on disk).
        space()->adoptSpaceFolder(space()->getSpaceRoot());
        m_Task.reset(CTask::create<CRecordingOfflineTask>(kSpaceID));
    }
}

COfflineAvailableWorld::~COfflineAvailableWorld()
{
    m_Task.reset();
    CTransferManager::instance()->removeTransfersBySpaceID(kSpaceID, true);
}

QString COfflineAvailableWorld::offlineCache() const
{
    return CArchiveWorld::dataFolder() + QStringLiteral("/offlineCache/") + QString::fromLatin1(kSpaceGlobalID);
}

bool COfflineAvailableWorld::addFile(quint32 id, const QString& path, const QString& name, quint32 flags,
                                     quint32 current, quint32 inFS)
{
    // A trashed row records who trashed it and when.
    const bool trashed = flags & CDBFileFlag::Trashed;
    return CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                       "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) VALUES (?, 3, 1, ?, 1.0e12, ?, "
                       "?, ?, ?, ?, ?, ?)"),
        {id, flags | CDBFileFlag::Visible, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(), path,
         name, current, inFS, trashed ? 1.0e12 + 1000 : 0.0, trashed ? 1 : 0});
}

bool COfflineAvailableWorld::addVersion(quint32 id, quint32 fileID, const QByteArray& resource, quint32 flags,
                                        const QByteArray& bytes, quint32 versionNo)
{
    return CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, Flags, "
                       "Fingerprint, GlobalID, ResourceID) VALUES (?, 3, ?, 1, 1.0e12, ?, ?, ?, ?, ?, ?)"),
        {id, fileID, bytes.size(), versionNo, flags, QCryptographicHash::hash(bytes, QCryptographicHash::Md5),
         entryName(int(id)).toLatin1(), resource});
}

QByteArray COfflineAvailableWorld::cachePackage(quint32 id, const QByteArray& bytes)
{
    const QString path = m_Sources.filePath(QStringLiteral("source%1").arg(id));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QByteArray();
    file.close();
    QByteArray package;
    QByteArray hash;
    if (!CArchiveManager::instance()->copyToArchive(nullptr, kSpaceID, CPath(path), entryName(int(id)), package, hash,
                                                    true))
        return QByteArray();
    // Ended, the package is recorded in the rows as the cache holding it.
    CVersionCache* cache = space() ? space()->getArchiveCache() : nullptr;
    if (!cache || !cache->endPackage(package, false) || CArchiveWorld::packageStatus(package) < 0)
        return QByteArray();
    return package;
}

bool COfflineAvailableWorld::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString path = root() + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray COfflineAvailableWorld::readFile(const QString& relative) const
{
    QFile file(root() + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool COfflineAvailableWorld::exists(const QString& relative) const
{
    return QFileInfo::exists(root() + QLatin1Char('/') + relative);
}

quint32 COfflineAvailableWorld::inFS(quint32 fileID)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT CurrentVersionIDInFS FROM tbl_file WHERE ID = ?"), {fileID})
        .toUInt();
}

quint32 COfflineAvailableWorld::versionFlags(quint32 versionID)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = ?"), {versionID}).toUInt();
}

int COfflineAvailableWorld::count(const QString& statement, const QVariantList& values)
{
    return CTestSpaces::scalar(statement, values).toInt();
}

bool COfflineAvailableWorld::setPhase(CSpace* space, CSpace::Phase phase, CSpace::PhaseOptions options)
{
    bool changed = false;
    return space->setPhaseAndOptions(phase, options, changed);
}
