// Moving the content of versions between the places this device keeps it:
// the offline cache, the local folder, the version cache, the backup folder
// of a Space being restored, and a queued download as the last resort.
#include "sync/CFSDBOperations.h"

#include "core/CSpace.h"
#include "cryptography/CEncryptedFile.h"
#include "db/CDBAPI.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/CFileRecord.h"
#include "sync/CLocalDiskOps.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CTransferManager.h"

#include <sys/stat.h>

namespace {

// The entry's place below another root (the backup folder), with the same
// checks localPathOf makes below the Space root: raw names only, and no
// symbolic link on the way.
bool pathBelow(const CPath& root, const QString& dbPath, const QString& name, CPath& result)
{
    if (root.isEmpty() || CFSDBOperations::isPathOrFileNameInvalid(dbPath, name))
        return false;
    QStringList components = dbPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components.append(name);
    CPath walk = root;
    for (const QString& component : components) {
        walk.append(CPath(QStringList{component}));
        if (CLocalDiskOps::isSymLink(walk))
            return false;
    }
    if (walk.size() != root.size() + components.size() || !walk.isSubPath(root))
        return false;
    result = walk;
    return true;
}

} // namespace

bool CFSDBOperations::getBlob(CDBVersion version, CDBFile file, CPath localPath, bool scheduleDownload)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const CDBVersionFlag::Flags flags = version.getFlags();

    if (flags.testFlag(CDBVersionFlag::OfflineArchived)) {
        const CPath blobName = sOfflineArchiveManager()->getOfflineArchiveFile(
            version.getSpaceID(), version.getGlobalID(), file.getName(), false);
        if (blobName.isEmpty() || !CFile(blobName).exists()) {
            klPrintAssert("CFile(blobName).exists()", __FILE__, __LINE__);
            return false;
        }
        if (CEncryptedFile::copy(blobName, localPath))
            return true;
        KL_CRITICAL << "failed to copy file" << blobName << localPath;
    }

    if (version.getID() != 0 && version.getID() == file.getCurrentVersionIDInFS()) {
        CPath inFolder;
        if (!localPathOf(file, inFolder)) {
            KL_CRITICAL << "failed to copy file" << file.getPath() << file.getName() << localPath;
        } else if (!CLocalDiskOps::copyFileNoFollow(inFolder, localPath)) {
            KL_CRITICAL << "failed to copy file" << inFolder << localPath;
        } else {
            // The local file may have been edited since it was recorded:
            // only the recorded content may leave as this version.
            const CFileRecord copied(CFileInfo(localPath, false), nullptr);
            if (copied.getFingerprint() == version.getFingerprint() && !version.getFingerprint().isEmpty())
                return true;
            KL_CRITICAL << "incorrenct file hash, removing" << localPath;
            if (!CFile::remove(localPath))
                KL_CRITICAL << "failed to remove file" << localPath;
        }
    }

    if (flags.testFlag(CDBVersionFlag::Archived)) {
        QByteArray hash;
        qint64 size = 0;
        if (sArchiveManager()->copyFromArchive(isRunnableCallback(), version.getSpaceID(), version.getResourceID(),
                                               QString::fromLatin1(version.getGlobalID()), localPath, hash, size,
                                               true, false))
            return true;
        KL_CRITICAL << "failed to copy from archive" << version.getSpaceID() << version.getResourceID()
                    << version.getGlobalID() << localPath;
    }

    if (scheduleDownload) {
        CTransferManager* transfers = CTransferManager::instance();
        if (!transfers
            || !transfers->downloadBlob(version.getSpaceID(), version.getResourceID(), version.getSize(),
                                        CTransferTypes::DB_TRANSFEROUT_BLOB,
                                        CDBTransferLoadFlag::Flags(CDBTransferLoadFlag::UserRequested), true))
            KL_CRITICAL << "failed to schedule download blob" << version;
    }
    return false;
}

bool CFSDBOperations::backupPlaceOf(const CPath& backupRoot, const CDBFile& file, CPath& place)
{
    return pathBelow(backupRoot, file.getPath(), file.getName(), place);
}

bool CFSDBOperations::copyBlobFromBackup(const CDBFile& file, const CDBVersion& version, const CPath& target,
                                         bool move)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const CPath backupRoot = m_Space->getBackupSpaceRoot();
    CPath backup;
    if (!backupPlaceOf(backupRoot, file, backup)) {
        KL_WARNING << "refusing a backup path:" << file.getPath() << file.getName();
        return false;
    }
    const CFileInfo info(backup, false);
    if (!info.exists(Qt::CaseSensitive) || info.isDir() || info.isSymLink())
        return false;
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    const CFileRecord inBackup(info, backupRoot, nullptr);
    const CFileRecord recorded = CFileRecord::fromDB(file, version, &volume);
    bool ok = false;
    if (!CFileRecord::isEqualContent(inBackup, recorded, &ok) || !ok)
        return false;
    if (move) {
        const QByteArray from = QFile::encodeName(backup.absolutePathAndName(false, false));
        const QByteArray to = QFile::encodeName(target.absolutePathAndName(false, false));
        if (::rename(from.constData(), to.constData()) == 0)
            return true;
    }
    return CLocalDiskOps::copyFileNoFollow(backup, target);
}

bool CFSDBOperations::importBlob(const CDBFile& file, CDBVersion& version, const CPath& source)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (CLocalDiskOps::isSymLink(source)) {
        KL_CRITICAL << "refusing to import a symbolic link:" << source;
        return KL_EXIT_PROCESSING(Error);
    }
    const qint64 wanted = static_cast<qint64>(static_cast<double>(version.getSize()) * 1.01);
    CWorkingCacheReservation reservation(m_Task, wanted, CWorkingCacheReservation::RT_Local);
    if (!reservation.isConfirmed()) {
        CWorkingCacheManager::noteRefusedForRoom(source);
        // A full disk does not pass with a clean-up of the cache: the
        // import ends here, and its caller hears of it now.
        if (reservation.isDiskFull()) {
            KL_WARNING << "importing blob refused, not enough free disk space:" << source;
            return KL_EXIT_PROCESSING(Error);
        }
        KL_WARNING << "importing blob aborted, no free working cache";
        return KL_EXIT_PROCESSING(Abort);
    }
    QByteArray resourceID;
    QByteArray sourceMD5;
    CVersionCache::SourceOutcome outcome = CVersionCache::SO_Read;
    crashPoint("importBlob:beforeCopy");
    const bool ok = sArchiveManager()->copyToArchive(isRunnableCallback(), file.getSpaceID(), source,
                                                     QString::fromLatin1(version.getGlobalID()), resourceID,
                                                     sourceMD5, false, &outcome);
    if (!ok && outcome == CVersionCache::SO_Changed) {
        // Only whole states of a file become versions: this one is taken
        // again once its writer has let it be, as a delayed version is.
        KL_WARNING << "importing blob deferred, the file changed while it was read:" << source;
        return KL_EXIT_PROCESSING(Delay);
    }
    if (!ok && outcome == CVersionCache::SO_Unreadable) {
        // Made unreadable after the archiver looked: no content, so no
        // version for the others either. It waits as a delayed version, as
        // one that changed while it was read, and is taken once it can be
        // read; the Space's other changes go on meanwhile.
        KL_WARNING << "importing blob deferred, the file may not be read:" << source;
        return KL_EXIT_PROCESSING(Delay);
    }
    if (!ok) {
        // An expected failure (the disk filled meanwhile, the source went):
        // the version cache has undone the copy, the version row is as it was.
        KL_WARNING << "importing blob failed:" << source;
        // Only for its report: a disk found full is shown on the Spaces.
        (void)CWorkingCacheManager::dataVolumeHasRoomFor(version.getSize());
        return KL_EXIT_PROCESSING(isRunnable() ? Error : Abort);
    }
    if (resourceID.isEmpty()) {
        klPrintAssert("!resourceID.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (sourceMD5.isEmpty()) {
        klPrintAssert("!sourceMD5.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    version.setFlag(CDBVersionFlag::Archived, true);
    version.setFlag(CDBVersionFlag::Compressed, true);
    version.setResourceID(resourceID);
    version.setFingerprint(sourceMD5);
    version.setArchiveTimeDouble(CDBAPI::now());
    return KL_EXIT_PROCESSING(Success);
}
