#include "core/CDiskFreeSpaceCheck.h"

#include "core/CAppDataManager.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFile.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>

KL_DEFINE_SINGLETON(CDiskFreeSpaceCheck, klDiskFreeSpaceCheck)

namespace {

const qint64 kMiB = 1048576;
const qint64 kGiB = 1073741824;

struct Thresholds
{
    qint64 full;
    qint64 runningOut;
};

CDiskFreeSpaceCheck::DiskFreeSpaceStatus classify(qint64 freeSize, const Thresholds& t)
{
    // Full comes first: below the full threshold is never "running out".
    if (freeSize < t.full)
        return CDiskFreeSpaceCheck::DS_NoDiskFreeSpace;
    if (freeSize < t.runningOut)
        return CDiskFreeSpaceCheck::DS_RunningOutOfDiskSpace;
    return CDiskFreeSpaceCheck::DS_OK;
}

// The volume that holds a Space's root folder, asked for an entry inside it
// so that a root that is itself a mount point gives its own volume. Invalid
// when there is no such Space or it has no folder.
CFSVolumeInfo volumeOfSpace(CSpaceManager* manager, quint32 spaceID)
{
    CPath root = manager->getSpaceRoot(spaceID);
    if (root.isEmpty())
        return CFSVolumeInfo();
    root.append(CPath(QStringLiteral(".lock")));
    return CFSVolumeInfo::getVolumeInfoByPath(root, false);
}

// The activity-log entry of a volume entering a state, for a Space or, with
// 0, for the data folder.
// The detail of a disk-space entry that names the download waiting for
// room (after the volume's name and root); entries without it name none.
const unsigned int kWaitingFileDetail = 3;

CDBLog makeDiskSpaceEntry(const CFSVolumeInfo& info, CDiskFreeSpaceCheck::DiskFreeSpaceStatus status, quint32 spaceID,
                 const QDateTime& now, quint32 addressID)
{
    CDBLog entry;
    entry.setSpaceID(spaceID);
    entry.setType(status == CDiskFreeSpaceCheck::DS_NoDiskFreeSpace ? CDBLogType::LT_NoDiskFreeSpace
                                                                    : CDBLogType::LT_RunningOutOfDiskSpace);
    entry.setFlags(CDBLogFlags::LF_Local);
    entry.setUserID(0);
    entry.setDeviceID(0);
    entry.setAddressID(addressID);
    entry.setTimestamp(now);
    entry.setDetailString(CDBLogDetailType::LDT_VolumeName - 1, info.volumeName());
    entry.setDetailString(CDBLogDetailType::LDT_RootPath - 1, info.rootPath().absolutePathAndName(false, false));
    entry.addMeta(CDBLogMetaType::LMT_TotalDiskSize, static_cast<quint64>(qMax<qint64>(info.size(), 0)));
    entry.addMeta(CDBLogMetaType::LMT_TotalDiskFreeSize, static_cast<quint64>(qMax<qint64>(info.freeSize(), 0)));
    return entry;
}

} // namespace

// ---- The task -----------------------------------------------------------------------------------

CDiskFreeSpaceCheckTask::CDiskFreeSpaceCheckTask(CDiskFreeSpaceCheck* checker)
    : CTask(T_DiskFreeSpaceCheck, QStringLiteral("CDiskFreeSpaceCheckTask"), QString(), -1), m_Checker(checker)
{
}

void CDiskFreeSpaceCheckTask::performTask()
{
    if (!m_Checker) {
        klPrintAssert("m_Checker", __FILE__, __LINE__);
        return;
    }
    // Not now: the task system schedules every task anew when that changes.
    if (!isRunnable(false, true))
        return;
    // A full volume is looked at again soon whether or not its entries
    // could be written: the Spaces on it wait for a check that finds room,
    // and on the full disk of the data folder no entry can be written.
    const bool checked = m_Checker->check();
    if (m_Checker->isAnyVolumeFull())
        schedule(fullIntervalMs());
    else
        schedule(checked ? s_Interval : s_RetryInterval);
}

namespace {

std::atomic<quint64>& fullInterval()
{
    static std::atomic<quint64> interval{CDiskFreeSpaceCheckTask::s_FullInterval};
    return interval;
}

} // namespace

quint64 CDiskFreeSpaceCheckTask::fullIntervalMs()
{
    return fullInterval().load();
}

void CDiskFreeSpaceCheckTask::setFullIntervalMs(quint64 ms)
{
    fullInterval().store(ms);
}

// ---- The checker --------------------------------------------------------------------------------

CDiskFreeSpaceCheck::CDiskFreeSpaceCheck() : m_Task(CTask::create<CDiskFreeSpaceCheckTask>(this))
{
    const bool connect_result = connect(this, SIGNAL(diskFreeSpaceWarningsChanged()), CSwitchBoard::instance(),
                                        SIGNAL(diskFreeSpaceWarningsChanged()), Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CDiskFreeSpaceCheck::~CDiskFreeSpaceCheck()
{
    delete m_Task;
}

void CDiskFreeSpaceCheck::initialize()
{
    m_Task->schedule(CDiskFreeSpaceCheckTask::s_Interval);
}

void CDiskFreeSpaceCheck::checkSoon()
{
    m_Task->scheduleAsap(false);
}

bool CDiskFreeSpaceCheck::noteDownloadWaitsForRoom(quint32 spaceID, const QByteArray& resourceID,
                                                  const CPath& folder)
{
    {
        QMutexLocker locker(&m_WaitsMutex);
        QSet<QByteArray>& told = m_ToldWaits[spaceID];
        if (told.contains(resourceID))
            return false;
        told.insert(resourceID);
    }
    CPath probe = folder;
    probe.append(CPath(QStringLiteral(".lock")));
    const CFSVolumeInfo info = CFSVolumeInfo::getVolumeInfoByPath(probe, false);
    if (!info.isValid())
        return false;
    // The file that waits, by its place in the Space: the volume alone does
    // not tell the person which download it is (a blob may hold versions
    // of several files; the first one of this Space is named).
    QString waiting;
    for (const CDBFile& file : CDBFile::getEntriesByResourceID(resourceID)) {
        if (file.getSpaceID() == spaceID) {
            waiting = file.getPath() + file.getName();
            break;
        }
    }
    KL_WARNING << "a download waits for room on the data volume:" << spaceID << waiting << resourceID
               << info.freeSize();
    CDBLog entry = makeDiskSpaceEntry(info, DS_NoDiskFreeSpace, spaceID, QDateTime::currentDateTimeUtc(),
                                      CDiskFreeSpaceServices::current()->selfAddressID());
    if (!waiting.isEmpty())
        entry.setDetailString(kWaitingFileDetail - 1, waiting);
    // A disk that really is full by the thresholds is shown as such now,
    // not at the next regular check.
    checkSoon();
    if (!entry.insert()) {
        // Said at the next wait instead.
        noteDownloadHasRoom(spaceID, resourceID);
        return false;
    }
    return true;
}

void CDiskFreeSpaceCheck::noteDownloadHasRoom(quint32 spaceID, const QByteArray& resourceID)
{
    QMutexLocker locker(&m_WaitsMutex);
    const auto it = m_ToldWaits.find(spaceID);
    if (it == m_ToldWaits.end())
        return;
    it.value().remove(resourceID);
    if (it.value().isEmpty())
        m_ToldWaits.erase(it);
}

bool CDiskFreeSpaceCheck::isAnyVolumeFull() const
{
    QMutexLocker locker(&m_Mutex);
    if (m_AppDataStatus == DS_NoDiskFreeSpace || m_FullFound)
        return true;
    for (const DiskFreeSpaceStatus status : m_SpaceVolumeStatus) {
        if (status == DS_NoDiskFreeSpace)
            return true;
    }
    return false;
}

CDiskFreeSpaceCheck::DiskFreeSpaceStatus CDiskFreeSpaceCheck::spaceVolumeStatus(qint64 size, qint64 freeSize)
{
    // A volume that does not tell its figures is taken as having room.
    if (size == -1 || freeSize == -1)
        return DS_OK;
    if (size < kGiB)
        return classify(freeSize, {10 * kMiB, 100 * kMiB});
    if (size < 10 * kGiB)
        return classify(freeSize, {10 * kMiB, 200 * kMiB});
    return classify(freeSize, {10 * kMiB, 500 * kMiB});
}

CDiskFreeSpaceCheck::DiskFreeSpaceStatus CDiskFreeSpaceCheck::appDataVolumeStatus(qint64 size, qint64 freeSize)
{
    if (size < kGiB)
        return classify(freeSize, {20 * kMiB, 100 * kMiB});
    if (size < 10 * kGiB)
        return classify(freeSize, {100 * kMiB, 200 * kMiB});
    return classify(freeSize, {100 * kMiB, 500 * kMiB});
}

CDiskFreeSpaceCheck::DiskFreeSpaceStatus CDiskFreeSpaceCheck::getAppDataStatus() const
{
    QMutexLocker lock(&m_Mutex);
    return m_AppDataStatus;
}

QMap<quint32, CDiskFreeSpaceCheck::DiskFreeSpaceStatus> CDiskFreeSpaceCheck::getSpaceVolumeStatus() const
{
    QMutexLocker lock(&m_Mutex);
    return m_SpaceVolumeStatus;
}

bool CDiskFreeSpaceCheck::check()
{
    bool result = true;
    {
        QMutexLocker lock(&m_Mutex);
        initCheck();
        QMap<quint32, CFSVolumeInfo> volumes;
        if (m_AppDataVolume.isValid())
            volumes.insert(m_AppDataVolume.serialNumber(), m_AppDataVolume);
        for (auto it = m_SpaceVolumes.cbegin(); it != m_SpaceVolumes.cend(); ++it)
            volumes.insert(it.key(), it.value());
        result = checkVolumes(volumes);
    }
    emit diskFreeSpaceWarningsChanged();
    return result;
}

void CDiskFreeSpaceCheck::initCheck()
{
    m_SpaceLookUp.clear();
    m_SpaceVolumes.clear();
    m_FullFound = false;
    m_AppDataVolume = CAppDataManager::instance()->getVolumeInfo();
    if (!CKernel::isSpaceManagerInitialized())
        return;
    CSpaceManager* manager = sSpaceManager();
    for (const quint32 id : manager->getActiveSpaces(false, false)) {
        const CFSVolumeInfo volume = volumeOfSpace(manager, id);
        if (!volume.isValid())
            continue;
        m_SpaceVolumes.insert(volume.serialNumber(), volume);
        m_SpaceLookUp.insert(volume.serialNumber(), id);
    }
}

bool CDiskFreeSpaceCheck::checkVolumes(QMap<quint32, CFSVolumeInfo>& volumes)
{
    bool result = true;
    for (auto it = volumes.begin(); it != volumes.end(); ++it) {
        CFSVolumeInfo& volume = it.value();
        // A volume whose figures cannot be read keeps its statuses and errors.
        if (!volume.refresh())
            continue;
        if (isSpaceVolume(volume))
            result = checkSpaceVolume(volume) && result;
        if (isAppDataVolume(volume))
            result = checkAppDataVolume(volume) && result;
    }
    return result;
}

bool CDiskFreeSpaceCheck::isSpaceVolume(const CFSVolumeInfo& info) const
{
    if (!info.isValid()) {
        klPrintAssert("info.isValid()", __FILE__, __LINE__);
        return false;
    }
    return m_SpaceVolumes.contains(info.serialNumber());
}

bool CDiskFreeSpaceCheck::isAppDataVolume(const CFSVolumeInfo& info) const
{
    if (!info.isValid()) {
        klPrintAssert("info.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!m_AppDataVolume.isValid()) {
        klPrintAssert("m_AppDataVolume.isValid()", __FILE__, __LINE__);
        return false;
    }
    return info.serialNumber() == m_AppDataVolume.serialNumber();
}

bool CDiskFreeSpaceCheck::checkSpaceVolume(const CFSVolumeInfo& info)
{
    if (!info.isValid()) {
        klPrintAssert("info.isValid()", __FILE__, __LINE__);
        return false;
    }
    return setSpaceErrorsForVolume(info, spaceVolumeStatus(info.size(), info.freeSize()));
}

bool CDiskFreeSpaceCheck::checkAppDataVolume(const CFSVolumeInfo& info)
{
    if (!info.isValid()) {
        klPrintAssert("info.isValid()", __FILE__, __LINE__);
        return false;
    }
    DiskFreeSpaceStatus status = DS_OK;
    // Unknown figures say nothing about the room left: taken as fine, as on
    // a Space volume, not as full (which would stop every Space).
    if (info.size() != -1 && info.freeSize() != -1) {
        const qint64 claimable = qMax<qint64>(CDiskFreeSpaceServices::current()->workingCacheClaimableBytes(), 0);
        status = appDataVolumeStatus(info.size(), info.freeSize() - claimable);
    }

    CAppDataManager* appData = CAppDataManager::instance();
    if (status == DS_NoDiskFreeSpace) {
        m_FullFound = true;
        appData->setError(CAppDataManager::ADE_LowDiskSpace);
    } else
        appData->unsetError(CAppDataManager::ADE_LowDiskSpace);

    if (status == m_AppDataStatus || status == DS_OK) {
        m_AppDataStatus = status;
        return true;
    }
    CDBLog entry = makeDiskSpaceEntry(info, status, 0, QDateTime::currentDateTimeUtc(),
                             CDiskFreeSpaceServices::current()->selfAddressID());
    const bool ok = entry.insert();
    if (!ok) {
        // The status stays: the next check writes the entry again. On the
        // full disk of the data folder, which holds the database, this is
        // what is to be expected, no fault.
        KL_WARNING << "the data folder's disk-space entry could not be written; written again at the next check";
        return false;
    }
    m_AppDataStatus = status;
    return true;
}

bool CDiskFreeSpaceCheck::setSpaceErrorsForVolume(const CFSVolumeInfo& info, DiskFreeSpaceStatus status)
{
    if (!info.isValid()) {
        klPrintAssert("info.isValid()", __FILE__, __LINE__);
        return false;
    }
    const quint32 serial = info.serialNumber();
    if (!m_SpaceVolumes.contains(serial)) {
        klPrintAssert("m_SpaceVolumes.contains(info.serialNumber())", __FILE__, __LINE__);
        return false;
    }
    if (!m_SpaceLookUp.contains(serial)) {
        klPrintAssert("m_SpaceLookUp.contains(info.serialNumber())", __FILE__, __LINE__);
        return false;
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool entering = (status == DS_RunningOutOfDiskSpace || status == DS_NoDiskFreeSpace) &&
                          (!m_SpaceVolumeStatus.contains(serial) || m_SpaceVolumeStatus.value(serial) != status);
    const quint32 addressID = entering ? CDiskFreeSpaceServices::current()->selfAddressID() : 0;
    QList<CDBLog> entries;
    // values() lists the most recently added first; the entries go in the
    // order the Spaces were found.
    QList<quint32> ids = m_SpaceLookUp.values(serial);
    std::reverse(ids.begin(), ids.end());
    for (const quint32 id : ids) {
        const QSharedPointer<CSpace> space = sSpaceManager()->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
        if (!space)
            continue;
        if (status == DS_NoDiskFreeSpace) {
            m_FullFound = true;
            space->setSpaceError(CSpace::E_NO_DISK_SPACE, true);
        }
        else
            space->unsetSpaceError(CSpace::E_NO_DISK_SPACE, true);
        if (entering)
            entries.append(makeDiskSpaceEntry(info, status, id, now, addressID));
    }

    // The status is stored once its entries are in: a failed write is
    // written again at the next check instead of being lost.
    if (entries.isEmpty()) {
        m_SpaceVolumeStatus.insert(serial, status);
        return true;
    }
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    for (CDBLog& entry : entries) {
        const bool ok = entry.insert();
        if (!ok) {
            KL_WARNING << "a Space's disk-space entry could not be written; written again at the next check";
            return false;
        }
    }
    if (!transaction.commit())
        return false;
    m_SpaceVolumeStatus.insert(serial, status);
    return true;
}
