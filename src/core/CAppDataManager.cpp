#include "core/CAppDataManager.h"

#include "IniFile/CIniFileSettings.h"
#include "core/CPathValidator.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "fs/CProgressEnabledDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStringHelper.h"

#include <QFileInfo>

KL_DEFINE_SINGLETON(CAppDataManager, klAppDataManager)

namespace {

// "Same folder, inside it or around it", name by name and in exact case: a
// folder "data2" beside "data" is neither.
bool isNested(const CPath& a, const CPath& b)
{
    return a.isSubPath(b, Qt::CaseSensitive) || b.isSubPath(a, Qt::CaseSensitive);
}

QString sizeText(qint64 bytes)
{
    return CStringHelper::bytesToTextRepresentation(bytes, 0, 'f', 3, QLatin1Char(' '));
}

// Every entry but "." and "..": what a copy carries.
const QDir::Filters kAppDataEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The volume that holds a folder, or the nearest existing folder above one
// that is still to be created. Asked for an entry inside the folder, so that
// a folder that is itself a mount point gives its own volume.
CFSVolumeInfo volumeOf(CPath folder)
{
    while (!CDir(folder).exists() && folder.hasParent())
        folder = folder.parent();
    folder.append(CPath(QStringLiteral(".lock")));
    return CFSVolumeInfo::getVolumeInfoByPath(folder, false);
}

// Sets or clears the error "data volume full" on every Space in use, each
// with its notification. Without a Space manager there are no Spaces.
void setLowDiskSpaceErrorOfAllSpaces(bool on)
{
    if (!CSpaceManager::exists())
        return;
    CSpaceManager* manager = CSpaceManager::instance();
    const QSet<quint32> ids = manager->getAllSpaceIDs();
    for (const quint32 id : ids) {
        const QSharedPointer<CSpace> space = manager->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
        if (!space)
            continue;
        if (on)
            space->setSpaceError(CSpace::E_DATA_VOLUME_FULL, true);
        else
            space->unsetSpaceError(CSpace::E_DATA_VOLUME_FULL, true);
    }
}

// The path validator's checks of a data folder: length, Space paths,
// writability, file system; message says what failed.
bool passesDataDirChecks(const CPath& path, QString& message)
{
    CPathValidator validator(path, false);
    if (validator.checkDataDir())
        return true;
    message = validator.getErrorMsg();
    return false;
}

bool isKnown(const CFSVolumeInfo& volume)
{
    return volume.isValid() && volume.size() > 0 && volume.freeSize() >= 0;
}

} // namespace

CAppDataManager::CAppDataManager()
    : m_WorkingDir(new CProgressEnabledDir(CPath()))
{
    {
        QMutexLocker lock(&m_Mutex);
        m_VolumePath = CSettings::instance()->getDataPath();
        m_VolumeInfo = volumeOf(m_VolumePath);
    }
    bool connect_result = connect(this, SIGNAL(appDataErrorsChanged()), CSwitchBoard::instance(),
                                  SIGNAL(appDataErrorsChanged()), Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    // The folder work runs on the caller's thread; its progress fills the
    // fraction between two steps of a move.
    connect_result = connect(m_WorkingDir, &CProgressEnabledDir::progress, this,
                             [this](int current, int maximum, const QString&) { onSubProgress(current, maximum); },
                             Qt::DirectConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CAppDataManager::~CAppDataManager()
{
    delete m_WorkingDir;
}

// ---- Volume and error word ---------------------------------------------------------

CFSVolumeInfo CAppDataManager::getVolumeInfo() const
{
    // The data folder given for this run (or set since) may lie on another
    // disk than the one this was made with: the disk checks and the room
    // checks look at the disk the database is written to.
    const CPath path = CSettings::instance()->getDataPath();
    QMutexLocker lock(&m_Mutex);
    if (path != m_VolumePath) {
        m_VolumePath = path;
        m_VolumeInfo = volumeOf(path);
    }
    return m_VolumeInfo;
}

bool CAppDataManager::hasError(Error e) const
{
    const quint32 errors = m_Errors.load();
    if (e == ADE_None)
        return errors == ADE_None;
    return (errors & e) == e;
}

void CAppDataManager::setError(Error e)
{
    if (hasError(e))
        return;
    QMutexLocker lock(&m_Mutex);
    m_Errors.fetch_or(e);
    setSpaceErrors(true);
    emit appDataErrorsChanged();
}

void CAppDataManager::unsetError(Error e)
{
    if (!hasError(e))
        return;
    QMutexLocker lock(&m_Mutex);
    m_Errors.fetch_and(~quint32(e));
    setSpaceErrors(false);
    emit appDataErrorsChanged();
}

void CAppDataManager::setSpaceErrors(bool on)
{
    // Every Space sets or clears its error bit 0x100, with notification.
    setLowDiskSpaceErrorOfAllSpaces(on);
}

// ---- Entry names -------------------------------------------------------------------

QStringList CAppDataManager::dataFolderEntries()
{
    QStringList entries = CSettings::instance()->getAListOfPossibleFilesInTheDataPath();
    for (QString& entry : entries)
        entry.remove(QLatin1Char('/'));
    return entries;
}

QStringList CAppDataManager::listEntries(const CPath& folder)
{
    return CDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

QStringList CAppDataManager::foreignEntries(const QStringList& listed)
{
    const QStringList known = dataFolderEntries();
    QStringList foreign;
    for (const QString& name : listed) {
        if (!known.contains(name))
            foreign.append(name);
    }
    return foreign;
}

// ---- Check of a proposed data folder ---------------------------------------------------

int CAppDataManager::checkNewDataDirectory(CPath path, bool acceptDataFolder, QString& title, QString& message)
{
    CSettings* settings = CSettings::instance();
    const CPath dataPath = settings->getDataPath();
    const CPath newDataPath = settings->getSettingAsCPath(CSetting::NewDataPath);
    const CPath cleanupPath = settings->getSettingAsCPath(CSetting::CleanupDataPath);
    title = tr("Error");
    message = tr("Please choose a different path");

    if (path.isEmpty())
        return CR_NothingToCheck;
    if (path == dataPath) {
        settings->removeSetting(CSetting::NewDataPath);
        return CR_NothingToCheck;
    }
    if (path == cleanupPath)
        return CR_PendingCleanup;
    if (path == newDataPath)
        return CR_NothingToCheck;
    // The home folder holds the program's other files; its data entries are
    // the program's own.
    if (!(path == settings->getKLHome())) {
        if (isNested(path, dataPath)) {
            title = tr("Invalid Path");
            return CR_Nested;
        }
        if (QFileInfo(path.absolutePathAndName()).exists()) {
            const QStringList listed = listEntries(path);
            if (!foreignEntries(listed).isEmpty()) {
                title = tr("Path Already Exists");
                return CR_ForeignEntries;
            }
            if (!listed.isEmpty() && !acceptDataFolder) {
                title = tr("Path Already Exists");
                message = tr("'%1' seems to be already used as a Keldarine Data location.\nPlease choose a different path")
                              .arg(path.absolutePathAndName(false, true));
                return CR_DataFolderEntriesOnly;
            }
        }
    }
    QString validatorMessage;
    if (!passesDataDirChecks(path, validatorMessage)) {
        message = tr("%1\nPlease choose a different path").arg(validatorMessage);
        return CR_CheckFailed;
    }

    // Knowing nothing about the free space is no reason to pass.
    const CFSVolumeInfo volume = volumeOf(path);
    // The version cache moves along: every package whose content is not
    // only on the server.
    long long packages = 0;
    if (!isKnown(volume) || !CDBAPI().getPackageTotal(packages)) {
        message = tr("The free disk space on '%1' could not be determined.\nPlease choose a different path", "OTHER")
                      .arg(path.absolutePathAndName(false, true));
        return CR_CheckFailed;
    }
    const qint64 needed = packages + s_ReserveBytes;
    if (needed <= volume.freeSize())
        return CR_Passed;
    title = tr("Not enough free disk space", "OTHER");
    message = tr("There is not enough free disk space on %1.\n\nDelete one or more files to free disk space, and then "
                 "try again.\n\nAvailable: %2\nRequired: %3",
                 "OTHER")
                  .arg(volume.rootPath().absolutePathAndName(false, true), sizeText(volume.freeSize()), sizeText(needed));
    return CR_NotEnoughSpace;
}

// ---- Cleanup of an abandoned data folder ---------------------------------------------

bool CAppDataManager::removeDataEntries(const CPath& folder)
{
    const QStringList entries = dataFolderEntries();
    m_WorkingDir->setPath(folder);
    m_WorkingDir->initProgress(entries, kAppDataEntries, true);
    // In exact case: the user's own "Logs" beside the data entries stays.
    return m_WorkingDir->remove(entries, kAppDataEntries | QDir::CaseSensitive, true, false);
}

QString CAppDataManager::cleanup()
{
    if (m_Cancel.load() == 1)
        return QString();
    CSettings* settings = CSettings::instance();
    const CPath folder = settings->getSettingAsCPath(CSetting::CleanupDataPath);
    if (folder.isEmpty())
        return QString();
    if (!removeDataEntries(folder)) {
        KL_WARNING << "not everything could be cleaned  up. Try on next start";
        return QString();
    }
    settings->removeSetting(CSetting::CleanupDataPath);
    // A folder that still holds other entries, or a hidden one such as its
    // lock file, stays.
    if (listEntries(folder).isEmpty())
        CDir().rmdir(folder, false, false);
    return QString();
}

// ---- Move ----------------------------------------------------------------------------

void CAppDataManager::onSubProgress(int current, int maximum)
{
    emit moveProgress(current + maximum * m_CurrentStep, maximum * m_StepCount);
}

void CAppDataManager::setStep(int step)
{
    m_CurrentStep = step;
    onSubProgress(0, 1);
}

void CAppDataManager::cancelMoveDirectory()
{
    m_WorkingDir->abort();
    m_Cancel.exchange(1);
}

QString CAppDataManager::checkVolumeRoom(const CPath& folder, qint64 bytes) const
{
    const CFSVolumeInfo volume = volumeOf(folder);
    if (!isKnown(volume))
        return tr("The free disk space on '%1' could not be determined.", "OTHER").arg(folder.absolutePathAndName(false, true));
    if (volume.freeSize() < bytes) {
        return tr("There is not enough free disk space on %1.\nAvailable: %2\nRequired: %3", "OTHER")
            .arg(volume.rootPath().absolutePathAndName(false, true), sizeText(volume.freeSize()), sizeText(bytes));
    }
    return QString();
}

bool CAppDataManager::countDataBytes(const CPath& folder, const QStringList& entries, qint64& bytes)
{
    // Entry by entry: a count over the whole folder would take in whatever
    // else lies there.
    bytes = 0;
    for (const QString& name : entries) {
        CPath source = folder;
        source.append(CPath(name));
        const QFileInfo info(source.absolutePathAndName());
        if (info.isDir() && !info.isSymLink()) {
            const qint64 size = CProgressEnabledDir(source).initProgress(QStringList(), kAppDataEntries, true);
            if (size < 0)
                return false;
            bytes += size;
        } else if (info.isFile()) {
            bytes += info.size();
        }
    }
    return true;
}

QString CAppDataManager::moveDataDirectoryToNewDataDirectory()
{
    m_Cancel.exchange(0);
    m_StepCount = 4;
    setStep(0);
    cleanup();

    setStep(1);
    CSettings* settings = CSettings::instance();
    const CPath dataPath = settings->getDataPath();
    const CPath newDataPath = settings->getSettingAsCPath(CSetting::NewDataPath);
    const CPath cleanupPath = settings->getSettingAsCPath(CSetting::CleanupDataPath);
    if (newDataPath.isEmpty() || newDataPath == dataPath)
        return QString();
    if (newDataPath == cleanupPath || isNested(newDataPath, dataPath))
        return tr("Invalid new data path.");
    if (!CDir(newDataPath).exists() && !CDir().mkpath(newDataPath))
        return tr("Unable to create new data path");
    QString validatorMessage;
    if (!passesDataDirChecks(newDataPath, validatorMessage))
        return validatorMessage;

    const QStringList entries = dataFolderEntries();
    const QStringList listed = listEntries(newDataPath);
    setStep(2);
    if (!listed.isEmpty()) {
        // The entries of a data folder are removed recursively: never in a
        // folder that also holds somebody else's files, except the home
        // folder, whose data entries are the program's own.
        if (!foreignEntries(listed).isEmpty() && !(newDataPath == settings->getKLHome()))
            return tr("Invalid new data path.");
        // What is there is left from an earlier installation or an earlier
        // attempt of this move (its database was accepted before): it goes,
        // so that the copy can complete.
        if (!removeDataEntries(newDataPath))
            return m_Cancel.load() == 1 ? QString() : tr("Could not copy data into the new location.");
    }

    qint64 bytes = 0;
    if (!countDataBytes(dataPath, entries, bytes))
        return tr("Could not copy data into the new location.");
    if (bytes > 0) {
        const QString room = checkVolumeRoom(newDataPath, bytes);
        if (!room.isEmpty())
            return room;
    }

    for (const QString& name : entries) {
        if (m_Cancel.load() == 1)
            return QString();
        CPath source = dataPath;
        source.append(CPath(name));
        CPath target = newDataPath;
        target.append(CPath(name));
        const QFileInfo info(source.absolutePathAndName());
        if (!info.exists() && !info.isSymLink())
            continue;
        bool copied = false;
        if (info.isDir() && !info.isSymLink()) {
            m_WorkingDir->setPath(source);
            m_WorkingDir->initProgress(QStringList(), kAppDataEntries, true);
            copied = m_WorkingDir->copy(target, false, false);
        } else {
            copied = CFile::copy(source, target);
        }
        if (!copied) {
            // A cancel stops the copy: the start goes on with the old folder
            // and the move stays pending.
            if (m_Cancel.load() == 1)
                return QString();
            return tr("Could not copy data into the new location.");
        }
    }

    setStep(3);
    settings->setSetting(CSetting::CleanupDataPath, dataPath.absolutePathAndName(true, false));
    settings->setSetting(CSetting::DataPath, newDataPath.absolutePathAndName(true, false));
    settings->removeSetting(CSetting::NewDataPath);
    if (CIniFileSettings* saved = settings->saved())
        saved->sync();
    if (CLog* log = sLogger())
        log->reinitializeLogging();

    QMutexLocker lock(&m_Mutex);
    m_VolumePath = settings->getDataPath();
    m_VolumeInfo = volumeOf(m_VolumePath);
    KL_INFO << "moved data dir" << dataPath << "->" << newDataPath;
    const QString result = cleanup();
    setStep(4);
    return result;
}
