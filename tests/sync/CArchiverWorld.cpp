#include "CArchiverWorld.h"

#include "CArchiveWorld.h"

#include "core/CTaskManager.h"
#include "db/CDBAPI.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"

#include <QDir>
#include <QFile>

#include <sys/types.h>
#include <utime.h>

namespace {

const QByteArray kSpaceGlobalID = QByteArray("SPACE3") + QByteArray(26, 'A');

} // namespace

namespace {

QVariantHash withGlobalID(QVariantHash columns)
{
    columns.insert(QStringLiteral("GlobalID"), kSpaceGlobalID);
    return columns;
}

} // namespace

CArchiverWorld::CArchiverWorld(const QVariantHash& spaceColumns)
    : CFSDBWorld(withGlobalID(spaceColumns))
{
    CSettings::instance()->setSetting(CSetting::DataPath, CArchiveWorld::dataFolder() + QLatin1Char('/'));
    QDir().mkpath(CArchiveWorld::dataFolder());
    QDir(CArchiveWorld::dataFolder() + QStringLiteral("/versionCache")).removeRecursively();
    CArchiveManager* manager = CArchiveManager::instance();
    manager->onSettingsReset();
    CTaskManager::instance()->resetQueues();
    m_ArchiveReady = manager->refreshCurrentTotalPackageSizes(true);
    manager->setActualCacheSize(-1);
}

CArchiverWorld::~CArchiverWorld()
{
    release();
}

bool CArchiverWorld::letTasksRun() const
{
    CTask::setTasksMayStart(true);
    space()->setEnabled(true);
    return space()->isScannerRunnable();
}

CFileRecord CArchiverWorld::record(const QString& relative) const
{
    const CFSVolumeInfo volume = space()->getVolumeInfo();
    return CFileRecord(CFileInfo(CPath(path(relative)), false), CPath(root()), &volume);
}

CEvent CArchiverWorld::created(const QString& relative, bool force) const
{
    return CFileRecord::generateFSFileCreated(kSpaceID, record(relative), force);
}

CEvent CArchiverWorld::modified(const QString& relative, bool force) const
{
    const CFileRecord now = record(relative);
    return CFileRecord::generateFSFileModified(kSpaceID, qMakePair(now, now), force);
}

CEvent CArchiverWorld::moved(const CFileRecord& before, const QString& relativeNow) const
{
    return CFileRecord::generateFSFileMoved(kSpaceID, qMakePair(record(relativeNow), before), false);
}

CEvent CArchiverWorld::deleted(const CFileRecord& before) const
{
    return CFileRecord::generateFSFileDeleted(kSpaceID, before);
}

unsigned int CArchiverWorld::store(CEvent event)
{
    QByteArray hash;
    const QByteArray form = event.storeForDB(hash);
    bool hit = false;
    if (form.isNull() || !CDBAPI().insertEventFs(kSpaceID, form, hash, &hit) || hit)
        return 0;
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_eventfs")).toUInt();
}

QList<CEvent> CArchiverWorld::outgoing()
{
    QList<CEvent> events;
    const int n = count(QStringLiteral("tbl_eventout"));
    for (int i = 0; i < n; ++i) {
        CEvent event;
        event.loadEvent(
            CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID LIMIT 1 OFFSET ?"), {i})
                .toByteArray());
        events.append(event);
    }
    return events;
}

QList<CEventType::EventType> CArchiverWorld::outgoingTypes()
{
    QList<CEventType::EventType> types;
    for (const CEvent& event : outgoing())
        types.append(event.getEventType());
    return types;
}

QList<CDBFile> CArchiverWorld::rowsAt(const QString& path, const QString& name, bool trashed)
{
    return CDBFile::getEntries(kSpaceID, path, name,
                               trashed ? CDBFileFlag::FF_VisibleTrashed : CDBFileFlag::FF_VisibleNotTrashed);
}

bool CArchiverWorld::takeIn(const QString& relative)
{
    CTestArchiver archiver(space());
    CEvent event = created(relative, true);
    return archiver.process(event) && archiver.getStatus() == CFSDBOperations::Success;
}

bool CArchiverWorld::holdOpen(const QString& relative)
{
    m_Holder.setStandardInputFile(path(relative));
    m_Holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    return m_Holder.waitForStarted(30000);
}

void CArchiverWorld::release()
{
    if (m_Holder.state() == QProcess::NotRunning)
        return;
    m_Holder.kill();
    m_Holder.waitForFinished(30000);
}

bool CArchiverWorld::mkdir(const QString& relative) const
{
    return QDir().mkpath(path(relative));
}

bool CArchiverWorld::remove(const QString& relative) const
{
    const QFileInfo info(path(relative));
    if (info.isDir() && !info.isSymLink())
        return QDir(path(relative)).removeRecursively();
    return QFile::remove(path(relative));
}

bool CArchiverWorld::rename(const QString& from, const QString& to) const
{
    return QDir().rename(path(from), path(to));
}

bool CArchiverWorld::setModifyTime(const QString& relative, qint64 seconds) const
{
    struct utimbuf times;
    times.actime = static_cast<time_t>(seconds);
    times.modtime = static_cast<time_t>(seconds);
    return ::utime(QFile::encodeName(path(relative)).constData(), &times) == 0;
}
