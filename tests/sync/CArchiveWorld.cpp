#include "CArchiveWorld.h"

#include "core/CTaskManager.h"
#include "core/CTask.h"
#include "kernel/CSettings.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QByteArray CArchiveWorld::kSpaceGlobalID = QByteArray("SPACE3") + QByteArray(26, 'Q');

QString entryName(int n) { return QStringLiteral("V%1").arg(n, 31, 10, QLatin1Char('0')); }

QByteArray resourceID(char c) { return QByteArray(32, c); }

namespace {

QTemporaryDir& programData()
{
    static QTemporaryDir dir;
    return dir;
}

void emptyFolder(const QString& path)
{
    QDir dir(path);
    if (dir.exists())
        dir.removeRecursively();
}

}  // namespace

QString CArchiveWorld::dataFolder()
{
    // A helper process works on the data folder of the test that started it.
    const QByteArray shared = qgetenv("KL_TEST_ARCHIVE_DATA");
    if (!shared.isEmpty())
        return QString::fromLocal8Bit(shared);
    return programData().path() + QStringLiteral("/data");
}

CArchiveWorld::CArchiveWorld(bool keepFolders)
{
    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::DataPath, dataFolder() + QLatin1Char('/'));
    QDir().mkpath(dataFolder());
    for (const char* folder : {"versionCache", "transferIn", "transferOut", "offlineCache"})
        if (!keepFolders)
            emptyFolder(dataFolder() + QLatin1Char('/') + QLatin1String(folder));
    CArchiveManager* manager = CArchiveManager::instance();
    // The first reset of the program's run fixes the folders.
    manager->onSettingsReset();
    CTaskManager::instance()->resetQueues();
    CTask::setTasksMayStart(true);

    m_Valid = m_Spaces.isValid() && m_Sources.isValid() &&
              m_Spaces.addSpace(kSpaceID, {{QStringLiteral("GlobalID"), kSpaceGlobalID}}) &&
              manager->getVersionCacheFolder().absolutePathAndName() == dataFolder() + QStringLiteral("/versionCache");
    m_Spaces.reload();
    m_Valid = m_Valid && !space().isNull() && manager->refreshCurrentTotalPackageSizes(true);
    manager->setActualCacheSize(-1);
}

CArchiveWorld::~CArchiveWorld() { CVersionCache::setCrashPointHook(nullptr); }

CVersionCache* CArchiveWorld::cache() const
{
    const QSharedPointer<CSpace> found = space();
    return found ? found->getArchiveCache() : nullptr;
}

CPath CArchiveWorld::source(const QString& name, const QByteArray& bytes) const
{
    const QString path = m_Sources.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return CPath(path);
}

std::unique_ptr<CVersionCache> CArchiveWorld::restartedCache()
{
    return std::unique_ptr<CVersionCache>(new CVersionCache(kSpaceID));
}

CPath CArchiveWorld::packagePath(const QByteArray& id) const
{
    return CPath(dataFolder() + QStringLiteral("/versionCache/") + QString::fromLatin1(kSpaceGlobalID) +
                 QLatin1Char('/') + QString::fromLatin1(id.toUpper().left(2)) + QLatin1Char('/') +
                 QString::fromLatin1(id.toUpper()));
}

QByteArray CArchiveWorld::packageBytes(const QByteArray& id) const
{
    QFile file(packagePath(id).absolutePathAndName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString CArchiveWorld::journalPath() const
{
    return dataFolder() + QStringLiteral("/versionCache/") + QString::fromLatin1(kSpaceGlobalID) +
           QStringLiteral("/package-log");
}

QString CArchiveWorld::transferOut(const QByteArray& id) const
{
    return dataFolder() + QStringLiteral("/transferOut/3/") + QString::fromLatin1(id);
}

QString CArchiveWorld::transferIn(const QByteArray& id) const
{
    return dataFolder() + QStringLiteral("/transferIn/3/") + QString::fromLatin1(id);
}

QStringList CArchiveWorld::zipEntries(const QString& path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return {QStringLiteral("<not a zip>")};
    return zip.getFileNameList();
}

QByteArray CArchiveWorld::zipEntry(const QString& path, const QString& name)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
        return QByteArray();
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return QByteArray();
    return entry.readAll();
}

bool CArchiveWorld::addVersion(quint32 id, const QByteArray& resource, quint32 flags, const QByteArray& fingerprint)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, "
                                            "VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                                            "VALUES (?, 3, ?, 1, 1000.0, 10, 1, ?, ?, ?, ?)"),
                             {id, id, flags, fingerprint.isNull() ? QByteArray(16, 'f') : fingerprint,
                              entryName(int(id)).toLatin1(), resource});
}

quint32 CArchiveWorld::versionFlags(quint32 id)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = ?"), {id}).toUInt();
}

int CArchiveWorld::packageStatus(const QByteArray& resource)
{
    const QVariant value = CTestSpaces::scalar(QStringLiteral("SELECT Status FROM tbl_package WHERE ResourceID = ?"),
                                               {resource});
    return value.isValid() && !value.isNull() ? value.toInt() : -1;
}

qint64 CArchiveWorld::packageSize(const QByteArray& resource)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT Size FROM tbl_package WHERE ResourceID = ?"), {resource})
        .toLongLong();
}

bool CArchiveWorld::addPackageRow(const QByteArray& resource, CVersionCache::Status status, qint64 size)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_package (SpaceID, ResourceID, Status, StatusUpdateTime, "
                                            "AccessTime, Size, ErrorStatus) VALUES (3, ?, ?, 1.0, 1.0, ?, 0)"),
                             {resource, int(status), size});
}
