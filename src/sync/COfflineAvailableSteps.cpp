// The steps of one run of the offline-available task, in the order the run
// calls them: queue missing downloads, free offline copies nobody wants,
// purge unwanted content from the Space folder, bring wanted content back
// (into the folder, the export archive or the offline cache) and tidy the
// offline cache when an unpurge phase ends.
#include "sync/COfflineAvailableSpaceTask.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CTaskCoordinator.h"
#include "db/CDBAPI.h"
#include "db/CDBFlags.h"
#include "db/CDBIndexTerms.h"
#include "db/CDBQuery.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CStringHelper.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CVersionCache.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferTypes.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QMap>
#include <QStringList>

namespace {

// Versions written into the folder per forcing of the disk: their bytes, names
// and rows wait for one another (CFSDBOperations::flushPlacements).
constexpr int c_PlacementBatch = 100;

// Outside a restore, a pass that has looked at this many files gives the
// coordinator back as soon as another task of the Space's files waits for
// it, and looks at the rest in its next turn, right after that task.
constexpr int c_FilesBeforeYield = 20;

// What waits for the batch's forcing is placed and recorded on every way out
// of the loop that made it.
class CPlacementFlush
{
public:
    explicit CPlacementFlush(CFSDBOperations& ops) : m_Ops(ops) { m_Ops.beginPlacementBatch(); }
    ~CPlacementFlush() { m_Ops.flushPlacements(); }
    CPlacementFlush(const CPlacementFlush&) = delete;
    CPlacementFlush& operator=(const CPlacementFlush&) = delete;

private:
    CFSDBOperations& m_Ops;
};

QString filesWith(CDBFileFlag::Flags required, CDBFileFlag::Flags forbidden)
{
    return CDBFileFlag().getFlagFilter(required, forbidden, true);
}

QString versionsWith(CDBVersionFlag::Flags required, CDBVersionFlag::Flags forbidden)
{
    return CDBVersionFlag().getFlagFilter(required, forbidden, true);
}

// Versions that a temporary pin or a version wish keeps, without the
// forbidden bits.
QString keptVersionFilter(CDBVersionFlag::Flags forbidden)
{
    QSet<unsigned int> kept = CDBVersionFlag().getFlagFilterInts(CDBVersionFlag::TemporaryPinned, forbidden, true);
    kept.unite(CDBVersionFlag().getFlagFilterInts(CDBVersionFlag::VersionOfflineAvailable, forbidden, true));
    return CStringHelper::intContainerToString(kept, QStringLiteral(","));
}

// One of the purge texts, prepared with the Space as its placeholder and run.
CDBQuery runForSpace(const QString& statement, unsigned int spaceID, bool& ok)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &prepared);
    ok = false;
    if (prepared) {
        query.bindValue(0, spaceID);
        ok = query.execute() && query.isActive();
    }
    return query;
}

bool fileSystemSyncSupported()
{
    CSettings* settings = CSettings::instance();
    return settings && settings->isSyncToFileSystemSupported();
}

} // namespace

// ---- Downloads --------------------------------------------------------------------------------------

bool COfflineAvailableSpaceTask::downloadMissingOfflineFiles()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    const CSpace::Phase phase = m_TaskSpace->getPhase();
    switch (phase) {
    case CSpace::P_ACTIVE:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case CSpace::P_UNPURGING_SPACE_IN_FS:
    case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
        break;
    default:
        return true;
    }
    if (phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP && !m_TaskSpace->getBackupSpaceRoot().isEmpty()) {
        // The content comes from the backup folder.
        KL_TRACE << "skip triggering downloads";
        return true;
    }
    if (m_TaskSpace->getDownloadNetworkConnection(true) == CNetworkState::NC_None)
        return true;

    const unsigned int spaceID = getSpaceID();
    const bool exporting = m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_Export);
    const bool syncToFS = fileSystemSyncSupported();
    CDBAPI api;

    // The current versions of offline-available files.
    CDBFileFlag::Flags forbiddenFile = CDBFileFlag::Directory;
    if (!exporting)
        forbiddenFile |= CDBFileFlag::Trashed | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName;
    CDBVersionFlag::Flags forbiddenVersion = CDBVersionFlag::Deleted | CDBVersionFlag::DeleteInProgress;
    if (!syncToFS)
        forbiddenVersion |= CDBVersionFlag::OfflineArchived;
    CDBQuery current = api.getResourceIDsForDownload(
        spaceID, filesWith(CDBFileFlag::OfflineAvailable, forbiddenFile),
        syncToFS ? CDBFile::FC_NotInFileSystem : CDBFile::FC_None, versionsWith(CDBVersionFlag::None, forbiddenVersion),
        CDBVersion::OnlyCurrent);

    // The pinned and offline-available versions.
    CDBFileFlag::Flags forbiddenPinnedFile = CDBFileFlag::Directory;
    if (!exporting)
        forbiddenPinnedFile |= CDBFileFlag::Trashed;
    CDBQuery pinned = api.getResourceIDsForDownload(
        spaceID, filesWith(CDBFileFlag::None, forbiddenPinnedFile), CDBFile::FC_None,
        keptVersionFilter(CDBVersionFlag::Deleted | CDBVersionFlag::OfflineArchived | CDBVersionFlag::DeleteInProgress),
        CDBVersion::NoCondition);

    QMap<QByteArray, qint64> table;
    for (CDBQuery* query : {&current, &pinned}) {
        if (!query->isActive()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return failAndReschedule();
        }
        while (query->next()) {
            const QByteArray resourceID = query->valueAsByteArray(QStringLiteral("ResourceID"), nullptr, true);
            // A delayed version has no blob yet: there is nothing to fetch.
            if (resourceID.isEmpty() || table.contains(resourceID))
                continue;
            table.insert(resourceID, query->valueAsLongLong(QStringLiteral("Size"), nullptr, true));
        }
    }
    if (table.isEmpty())
        return true;
    if (!CTransferManager::instance()->downloadBlobs(spaceID, table, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                                     CDBTransferLoadFlag::Flags(), true))
        return failAndReschedule();
    return true;
}

// ---- The offline cache ------------------------------------------------------------------------------

bool COfflineAvailableSpaceTask::removeFromOfflineCache()
{
    if (!isRunnable(true, true))
        return false;
    bool ok = false;
    CDBQuery query = runForSpace(CDBAPI().mkPurgeVersionStmt(c_PurgeVersionLimit), getSpaceID(), ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return failAndReschedule();
    }
    COfflineArchiveManager* offline = sOfflineArchiveManager();
    const int rows = query.getRows();
    int handled = 0;
    while (query.next()) {
        if (!isRunnable(true, true))
            return false;
        CDBVersion version;
        if (!version.fromQuery(query))
            return failAndReschedule();
        if (!version.isValid(true)) {
            klPrintAssert("dbVersion.isValid()", __FILE__, __LINE__);
            return false;
        }
        const CDBVersionFlag::Flags flags = version.getFlags();
        if (flags.testFlag(CDBVersionFlag::OfflineArchived) && !flags.testFlag(CDBVersionFlag::VersionOfflineAvailable) &&
            !flags.testFlag(CDBVersionFlag::TemporaryPinned)) {
            if (!offline->removeOfflineArchived(version, query.valueAsString(QStringLiteral("Name"), nullptr, true)))
                setRescheduleInterval(RescheduleOneMinute);
        }
        ++handled;
    }
    if (rows == c_PurgeVersionLimit)
        setRescheduleInterval(RescheduleAsap);
    else if (handled < rows)
        setRescheduleInterval(RescheduleOneMinute);
    return true;
}

bool COfflineAvailableSpaceTask::cleanupOfflineArchiveCache()
{
    if (!isRunnable(true, true))
        return false;
    const CPath folder = sOfflineArchiveManager()->getOfflineArchivePath(getSpaceID(), false);
    if (folder.isEmpty())
        return true;
    CDir dir(folder);
    if (!dir.exists(Qt::CaseSensitive) || !dir.contains(QDir::Files, true))
        return true;

    CDBQuery query = CDBAPI().getVersionsForSpace(getSpaceID(), QString(),
                                                  versionsWith(CDBVersionFlag::OfflineArchived, CDBVersionFlag::None),
                                                  CDBVersion::NoCondition);
    if (!query.isActive()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return failAndReschedule();
    }
    QSet<QString> kept;
    while (query.next())
        kept.insert(QString::fromLatin1(query.valueAsByteArray(QStringLiteral("GlobalID"), nullptr, true).toUpper()));
    if (kept.isEmpty())
        return CDir().rmdir(folder, true, false);

    // Only the folders two below the Space's folder are versions' folders
    // (<two characters>/<version global ID>/<name>); a stray file higher up
    // must not make its parent look like one, or valid copies would go.
    const QString root = folder.absolutePathAndName(false, false);
    QStringList versionFolders;
    QSet<QString> seen;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList components = path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (components.size() < 3)
            continue;
        const QString versionFolder = root + QLatin1Char('/') + components.at(0) + QLatin1Char('/') + components.at(1);
        if (seen.contains(versionFolder))
            continue;
        seen.insert(versionFolder);
        if (!kept.contains(components.at(1).toUpper()))
            versionFolders.append(versionFolder);
    }
    bool result = true;
    for (const QString& versionFolder : qAsConst(versionFolders)) {
        if (!isRunnable(true, true))
            return false;
        if (!CDir().rmdir(CPath(versionFolder), true, false)) {
            KL_WARNING << "offline cache folder not removed:" << versionFolder;
            result = false;
        }
    }
    return result;
}

// ---- Purging ----------------------------------------------------------------------------------------

bool COfflineAvailableSpaceTask::cacheFilesWithDelayedVersion()
{
    if (!isRunnable(true, true))
        return false;
    if (!m_DelayedVersionFiles.isEmpty())
        return true;
    bool ok = false;
    const QList<CDBFile> files = CDBFile::getList(CDBAPI().getFilesWithDelayedVersion(getSpaceID()), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return failAndReschedule();
    }
    for (const CDBFile& file : files)
        m_DelayedVersionFiles.insert(file.getID(), file);
    return true;
}

bool COfflineAvailableSpaceTask::purgeFiles()
{
    if (!isRunnable(true, true))
        return false;
    bool ok = false;
    CDBQuery query = runForSpace(CDBAPI().mkPurgeFileStmt(), getSpaceID(), ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return failAndReschedule();
    }
    const int rows = query.getRows();
    if (rows <= 0)
        return true;
    m_Done = false;
    CFSDBOperations ops(m_TaskSpace.data(), this);
    int handled = 0;
    while (query.next()) {
        if (!isRunnable(true, true))
            return false;
        CDBFile file;
        if (!file.fromQuery(query))
            return failAndReschedule();
        if (!file.isValid(true)) {
            klPrintAssert("dbFile.isValid()", __FILE__, __LINE__);
            return failAndReschedule();
        }
        if (file.getCurrentVersionIDInFS() != 0) {
            if (m_DelayedVersionFiles.contains(file.getID())) {
                // The delayed version is the only copy of a local change the
                // archiver has not taken in; the file is purged once it has.
                KL_INFO << "purge of file" << file.getID() << "waits for its local change to be archived";
                setRescheduleInterval(RescheduleOneMinute);
                ++handled;
                continue;
            }
            if (!ops.purgeFile(file)) {
                if (!handleStatus(ops.getStatus()))
                    return false;
                continue;
            }
        }
        ++handled;
    }
    if (handled < rows)
        setRescheduleInterval(RescheduleOneMinute);
    return true;
}

bool COfflineAvailableSpaceTask::cacheOfflineAvailablePaths()
{
    if (!isRunnable(true, true))
        return false;
    if (m_OfflineAvailablePathsRead)
        return true;
    const bool exporting = m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_Export);
    const CDBFileFlag::Flags trashedVirtualInvalid =
        CDBFileFlag::Trashed | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName;
    const QString holders =
        filesWith(CDBFileFlag::OfflineAvailable | CDBFileFlag::Visible,
                   exporting ? CDBFileFlag::Flags(CDBFileFlag::Directory) : CDBFileFlag::Directory | trashedVirtualInvalid);
    const QString folders =
        filesWith(CDBFileFlag::Directory | CDBFileFlag::OfflineAvailable | CDBFileFlag::Visible,
                   exporting ? CDBFileFlag::Flags(CDBFileFlag::None) : trashedVirtualInvalid);
    const QString statement =
        QStringLiteral("SELECT Path AS P FROM tbl_file WHERE SpaceID = ? AND Flags IN (%1) AND Path != '/' GROUP BY P "
                       "UNION SELECT (Path || Name || '/') AS P FROM tbl_file INDEXED BY %2 WHERE SpaceID = ? AND %3 "
                       "AND Flags IN (%4) AND Name != '/' GROUP BY (Path || Name || '/') ")
            .arg(holders, CDBIndexTerms::folderIndex(), CDBIndexTerms::folder(), folders);
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &prepared);
    bool ok = false;
    if (prepared) {
        query.bindValue(0, getSpaceID());
        query.bindValue(1, getSpaceID());
        ok = query.execute() && query.isActive();
    }
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return failAndReschedule();
    }
    while (query.next()) {
        if (!isRunnable(true, true))
            return false;
        const QString path = query.valueAsString(QStringLiteral("P"), nullptr, true);
        if (path.isEmpty())
            continue;
        m_OfflineAvailablePaths.insert(path);
        // Every folder above it holds offline content too; the root is
        // never purged and never listed.
        int slash = path.lastIndexOf(QLatin1Char('/'), path.size() - 2);
        while (slash >= 2) {
            m_OfflineAvailablePaths.insert(path.left(slash + 1));
            slash = path.lastIndexOf(QLatin1Char('/'), slash - 1);
        }
    }
    m_OfflineAvailablePathsRead = true;
    return true;
}

bool COfflineAvailableSpaceTask::walkDirs(const QString& statement, bool offlineOnes,
                                          const std::function<DirStep(CDBFile&)>& step)
{
    bool ok = false;
    CDBQuery query = runForSpace(statement, getSpaceID(), ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return failAndReschedule();
    }
    const int rows = query.getRows();
    int handled = 0;
    while (query.next()) {
        if (!isRunnable(true, true))
            return false;
        CDBFile folder;
        if (!folder.fromQuery(query))
            return failAndReschedule();
        if (!folder.isValid(true)) {
            klPrintAssert("dbDir.isValid()", __FILE__, __LINE__);
            return failAndReschedule();
        }
        // A folder is never judged by a set that could not be read whole.
        if (!cacheOfflineAvailablePaths())
            return false;
        if (m_OfflineAvailablePaths.contains(folder.getPath() + folder.getName() + QLatin1Char('/')) == offlineOnes) {
            m_Done = false;
            const DirStep result = step(folder);
            if (result == DirStep::Stop)
                return false;
            if (result == DirStep::Retry)
                continue;
        }
        ++handled;
    }
    if (handled < rows)
        setRescheduleInterval(RescheduleOneMinute);
    return true;
}

bool COfflineAvailableSpaceTask::purgeDirs()
{
    if (!isRunnable(true, true))
        return false;
    CFSDBOperations ops(m_TaskSpace.data(), this);
    // Folders no offline-available path lies in leave the disk.
    return walkDirs(CDBAPI().mkPurgeDirStmt(), false, [&](CDBFile& folder) {
        if (ops.purgeDirectory(folder))
            return DirStep::Done;
        return handleStatus(ops.getStatus()) ? DirStep::Retry : DirStep::Stop;
    });
}

// ---- Unpurging --------------------------------------------------------------------------------------

bool COfflineAvailableSpaceTask::unpurgeDirs(const QSharedPointer<QuaZip>& zip)
{
    if (!isRunnable(true, true))
        return false;
    const bool exporting = m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_Export);
    CFSDBOperations ops(m_TaskSpace.data(), this);
    // Folders an offline-available path lies in come back, or into the
    // export archive.
    return walkDirs(CDBAPI().mkUnpurgeDirStmt(!exporting), true, [&](CDBFile& folder) {
        if (exporting)
            return addToExportArchive(zip, folder, CDBVersion()) ? DirStep::Done : DirStep::Stop;
        if (ops.unPurgeDirectory(folder))
            return DirStep::Done;
        return handleStatus(ops.getStatus()) ? DirStep::Retry : DirStep::Stop;
    });
}

bool COfflineAvailableSpaceTask::unpurgeFilesOrCopyToOfflineCache(const QSharedPointer<QuaZip>& zip)
{
    if (!isRunnable(true, true))
        return false;
    const CSpace::Phase phase = m_TaskSpace->getPhase();
    const bool unpurging =
        phase == CSpace::P_UNPURGING_SPACE_IN_FS || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP;
    const bool exporting = m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_Export);
    const bool syncToFS = fileSystemSyncSupported();
    const CNetworkState::NetworkConnection downloads = m_TaskSpace->getDownloadNetworkConnection(true);

    // Without downloads only what the version cache holds can be used.
    bool onlyCached = false;
    if (syncToFS) {
        onlyCached = phase != CSpace::P_UNPURGING_SPACE_FROM_BACKUP && downloads == CNetworkState::NC_None && !exporting;
    } else {
        const bool overWifiOnly = downloads == CNetworkState::NC_Wifi && CNetworkState::isInitialized() &&
                                  CNetworkState::instance()->getNetworkReachability() !=
                                      CNetworkState::NR_ReachableViaWifi;
        onlyCached = phase != CSpace::P_UNPURGING_SPACE_IN_FS && (downloads == CNetworkState::NC_None || overWifiOnly);
    }
    const int limit = unpurging ? (syncToFS ? c_UnpurgeLimitFS : c_UnpurgeLimitNoFS) : c_BatchLimit;

    CDBQuery query = CDBAPI().listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
        QList<unsigned int>{getSpaceID()},
        syncToFS ? CDBAPI::RC_FilesWithVersionID : CDBAPI::RC_VersionsWithFileName, syncToFS, true, QString(), false,
        false, unpurging, unpurging, onlyCached, !exporting, QString(), CDBGlobal::LOC_Exact, Qt::CaseSensitive,
        CDBGlobal::Limit(limit), unpurging ? m_LastUnpurgedFileID : 0);
    if (!query.isActive() || !query.isSelect()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return failAndReschedule();
    }
    const int rows = query.getRows();
    if (rows <= 0) {
        m_LastUnpurgedFileID = 0;
        return true;
    }
    const bool doneBefore = m_Done;
    const bool fromTheStart = !unpurging || m_LastUnpurgedFileID == 0;
    m_Done = false;
    COfflineArchiveManager* offline = sOfflineArchiveManager();
    int handled = 0;
    int unobtainable = 0;
    bool yielded = false;

    if (syncToFS) {
        CFSDBOperations ops(m_TaskSpace.data(), this);
        const bool mayUnpurgeInto = !m_TaskSpace->hasSpaceError(CSpace::E_ROOT_MISSING) &&
                                    !m_TaskSpace->hasSpaceError(CSpace::E_NO_DISK_SPACE);
        CPlacementFlush batch(ops);
        // The files of a pass come mostly from a few packages, in the order
        // they went in: each package is opened once for all of them.
        const CVersionCache::CReadBatch reads(m_TaskSpace->getArchiveCache());
        // The synchroniser taking in the user's uploads waits while a pass
        // places what it took in before: a pass that waited for its whole
        // selection would hold up every upload behind it.
        CTaskCoordinator* const coordinator = m_TaskSpace->getSyncCoordinator();
        bool loopOk = true;
        while (query.next()) {
            if (!isRunnable(true, true)) {
                loopOk = false;
                break;
            }
            CDBFile file;
            if (!file.fromQuery(query)) {
                failAndReschedule();
                loopOk = false;
                break;
            }
            if (!file.isValid(true)) {
                klPrintAssert("dbFile.isValid()", __FILE__, __LINE__);
                return failAndReschedule();
            }
            // The item cache has no versions of its own yet: a miss loads
            // from the database, which is what this does.
            CDBVersion version =
                CDBVersion::getEntryByID(query.valueAsUInt(QStringLiteral("vID"), nullptr, true));
            if (!version.isValid(true)) {
                klPrintAssert("dbVersion.isValid()", __FILE__, __LINE__);
                return failAndReschedule();
            }
            // A version whose blob the server no longer holds (a version
            // count or a member's clean-up deleted it after the state being
            // restored) cannot come: it is named, and it does not keep the
            // restore from ending with everything else in place. A later
            // pass asks for it again once its download is due.
            if (unpurging && isUnobtainable(file, version)) {
                nameUnobtainable(file, version);
                ++unobtainable;
                ++handled;
                m_LastUnpurgedFileID = file.getID();
                continue;
            }
            if (mayUnpurgeInto && version.getID() == file.getCurrentVersionID() &&
                version.getID() != file.getCurrentVersionIDInFS() &&
                file.getFlags().testFlag(CDBFileFlag::OfflineAvailable)) {
                bool ok = false;
                const QList<CDBVersion> unconfirmed = CDBVersion::getUnconfirmedVersions(file.getID(), &ok);
                if (!ok) {
                    klPrintAssert("ok", __FILE__, __LINE__);
                    return failAndReschedule();
                }
                if (unconfirmed.isEmpty() && !exporting && !ops.unPurgeFileVersion(file, version) &&
                    !handleStatus(ops.getStatus())) {
                    loopOk = false;
                    break;
                }
                if (ops.pendingPlacements() >= c_PlacementBatch && !ops.flushPlacements() &&
                    !handleStatus(ops.getStatus())) {
                    loopOk = false;
                    break;
                }
            }
            const CDBVersionFlag::Flags flags = version.getFlags();
            if ((flags.testFlag(CDBVersionFlag::VersionOfflineAvailable) ||
                 flags.testFlag(CDBVersionFlag::TemporaryPinned)) &&
                !flags.testFlag(CDBVersionFlag::OfflineArchived)) {
                if (exporting) {
                    if (!addToExportArchive(zip, file, version)) {
                        loopOk = false;
                        break;
                    }
                } else if (!offline->copyOfflineArchivedIfAvailable(version, file.getName())) {
                    setRescheduleInterval(RescheduleOneMinute);
                }
            }
            ++handled;
            if (unpurging)
                m_LastUnpurgedFileID = file.getID();
            if (!unpurging && handled >= c_FilesBeforeYield && handled < rows && coordinator &&
                coordinator->hasWaitingTasks()) {
                yielded = true;
                break;
            }
        }
        if (!ops.flushPlacements() && !handleStatus(ops.getStatus()))
            loopOk = false;
        // The file operations queued downloads without starting the
        // downloader: once for all of them.
        if (ops.m_ScheduleDownloader)
            m_TaskSpace->scheduleDownloaderAsap();
        if (!loopOk)
            return false;
    } else {
        while (query.next()) {
            if (!isRunnable(true, true))
                return false;
            CDBVersion version;
            if (!version.fromQuery(query))
                return failAndReschedule();
            if (!version.isValid(true)) {
                klPrintAssert("dbVersion.isValid()", __FILE__, __LINE__);
                return failAndReschedule();
            }
            if (!offline->copyOfflineArchivedIfAvailable(version,
                                                         query.valueAsString(QStringLiteral("Name"), nullptr, true)))
                setRescheduleInterval(RescheduleOneMinute);
            ++handled;
            if (unpurging)
                m_LastUnpurgedFileID = version.getFileID();
        }
    }

    if (rows == limit || yielded)
        setRescheduleInterval(RescheduleAsap);
    else if (handled < rows)
        setRescheduleInterval(RescheduleOneMinute);
    else
        m_LastUnpurgedFileID = 0;
    // A whole pass that found only what cannot come has brought all it can.
    if (fromTheStart && rows < limit && unobtainable == rows)
        m_Done = doneBefore;
    return true;
}

bool COfflineAvailableSpaceTask::isUnobtainable(const CDBFile& file, const CDBVersion& version) const
{
    const CDBVersionFlag::Flags flags = version.getFlags();
    if (version.getID() != file.getCurrentVersionID() || version.getID() == file.getCurrentVersionIDInFS() ||
        !file.getFlags().testFlag(CDBFileFlag::OfflineAvailable) || version.getResourceID().isEmpty() ||
        flags.testFlag(CDBVersionFlag::Archived) || flags.testFlag(CDBVersionFlag::OfflineArchived))
        return false;
    CTransferManager* transfers = CTransferManager::instance();
    return transfers && transfers->isMissingOnServer(getSpaceID(), version.getResourceID());
}

void COfflineAvailableSpaceTask::nameUnobtainable(const CDBFile& file, const CDBVersion& version)
{
    const QString key = QStringLiteral("unobtainable:%1:%2").arg(file.getID()).arg(version.getID());
    if (!m_TaskSpace->namedEntries().note(key))
        return;
    const QString shown = file.getPath() + file.getName();
    KL_WARNING << "the server no longer holds the content of" << shown << "version" << version.getID();
    if (!m_TaskSpace->addLocalTemporaryError(
            QCoreApplication::translate("COfflineAvailableSpaceTask", "%1 could not be restored.").arg(shown),
            QCoreApplication::translate("COfflineAvailableSpaceTask",
                                        "The server no longer holds the content of this version.")))
        KL_WARNING << "cannot record the activity for" << shown;
}
