// The package rows of tbl_package in step with the package files, and the
// Space-level entry points that hand blob work to a Space's version cache.
#include "sync/CArchiveManager.h"

#include "core/AGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

double packageNowMs() { return double(QDateTime::currentMSecsSinceEpoch()); }

}  // namespace

CPath CArchiveManager::packageFile(const QByteArray& globalSpaceID, const QByteArray& resourceID) const
{
    QByteArray space;
    QByteArray id;
    CPath path = getVersionCacheFolder();
    if (path.isEmpty() || !checkID(globalSpaceID, space, "global Space ID") || !checkID(resourceID, id, "resource ID"))
        return CPath();
    path.append(CPath(QString::fromLatin1(space)));
    path.append(CPath(QString::fromLatin1(id.left(2))));
    path.append(CPath(QString::fromLatin1(id)));
    return path;
}

bool CArchiveManager::addPackageToDB(quint32 spaceID, const QByteArray& resourceID, qint64 size,
                                     CVersionCache::Status status)
{
    QByteArray id;
    if (!checkID(resourceID, id, "resource ID"))
        return false;
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    const double now = packageNowMs();
    CDBPackage package = CDBPackage::getEntryByResourceID(id);
    const bool isNew = (package == CDBPackage::emptyRecord());
    CVersionCache::Status oldStatus;
    qint64 amount = 0;
    if (isNew) {
        package = CDBPackage();
        package.setSpaceID(spaceID);
        package.setResourceID(id);
        package.setStatusUpdateTimeDouble(now);
        package.setAccessTimeDouble(now);
        if (status == CVersionCache::S_DOWNLOADED) {
            package.setSize(size);
            package.setStatus(CVersionCache::S_DOWNLOADED);
        } else {
            package.setSize(0);
            package.setStatus(CVersionCache::S_ON_SERVER);
        }
        oldStatus = CVersionCache::S_ON_SERVER;
        amount = size;
    } else {
        oldStatus = package.getStatus();
        package.setStatus(status);
        package.setStatusUpdateTimeDouble(now);
        if (status == CVersionCache::S_DOWNLOADED) {
            if (oldStatus != CVersionCache::S_ON_SERVER || (package.getSize() > 0 && package.getSize() != size))
                klPrintAssert("!unexpected", __FILE__, __LINE__);
            // The stored size leaves its old class whole and the new size
            // enters the new one (see below).
            amount = package.getSize();
            package.setSize(size);
        } else {
            amount = package.getSize();
        }
    }
    const CVersionCache::Status newStatus = package.getStatus();

    CChangedVersionList changed;
    bool ok = package.commitDB();
    if (ok && (isNew || (oldStatus != newStatus &&
                         (oldStatus == CVersionCache::S_ON_SERVER || newStatus == CVersionCache::S_ON_SERVER))))
        ok = setVersionArchived(id, newStatus != CVersionCache::S_ON_SERVER, changed);
    ok = ok && transaction.commit();
    if (!ok)
        return false;
    if (isNew)
        KL_INFO << "package added to db:" << spaceID << id << size;

    if (!isNew && status == CVersionCache::S_DOWNLOADED) {
        // Sizes filed by class: the stored bytes leave the old status's
        // class, the new bytes enter the new one.
        long long cleanable = 0;
        long long nonCleanable = 0;
        calcTotalPackageSizeChange(oldStatus, CVersionCache::S_UNUSED, amount, cleanable, nonCleanable);
        calcTotalPackageSizeChange(CVersionCache::S_UNUSED, newStatus, size, cleanable, nonCleanable);
        incCurrentTotalPackageSizes(cleanable, nonCleanable);
    } else {
        updateTotalPackageSizeChange(oldStatus, newStatus, amount);
    }
    signalChangedVersions(changed);
    return true;
}

bool CArchiveManager::uploadComplete(quint32 spaceID, const QByteArray& resourceID)
{
    CArchiveManager* manager = instance();
    return manager && manager->addPackageToDB(spaceID, resourceID, 0, CVersionCache::S_UPLOADED);
}

bool CArchiveManager::uploadAgain(quint32 spaceID, const QByteArray& resourceID)
{
    if (resourceID.isEmpty())
        return true;
    CArchiveManager* manager = instance();
    if (!manager)
        return false;
    QByteArray id;
    if (!checkID(resourceID, id, "resource ID"))
        return false;
    const CDBPackage package = CDBPackage::getEntryByResourceID(id);
    if (package == CDBPackage::emptyRecord() || package.getStatus() == CVersionCache::S_ON_SERVER ||
        package.getStatus() == CVersionCache::S_NEW)
        return true;
    return manager->addPackageToDB(spaceID, id, 0, CVersionCache::S_NEW);
}

bool CArchiveManager::removePackageFromDB(CDBPackage package, bool deleteRow)
{
    if (!package.getSpaceID()) {
        klPrintAssert("package.getSpaceID()", __FILE__, __LINE__);
        return false;
    }
    if (package.getResourceID().isEmpty()) {
        klPrintAssert("!package.getResourceID().isEmpty()", __FILE__, __LINE__);
        return false;
    }
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    const CVersionCache::Status oldStatus = package.getStatus();
    const double now = packageNowMs();
    const unsigned int rowID = package.getID();
    const QByteArray resourceID = package.getResourceID();

    bool ok = true;
    if (!deleteRow) {
        package.setStatus(CVersionCache::S_ON_SERVER);
        if (rowID == 0) {
            package.setSize(0);
            package.setAccessTimeDouble(now);
        }
        if (oldStatus != CVersionCache::S_ON_SERVER)
            package.setStatusUpdateTimeDouble(now);
        ok = package.commitDB();
    } else if (rowID != 0) {
        ok = package.deleteDB();
    }
    // With deleteRow and no row there is nothing to delete: that is done,
    // not refused (an empty record would never be stored).
    if (!ok) {
        KL_CRITICAL << QStringLiteral("Failed to %1").arg(deleteRow ? QStringLiteral("deletePackage")
                                                                    : QStringLiteral("updatePackageStatus"))
                    << resourceID;
        return false;
    }

    CChangedVersionList changed;
    if (!(rowID != 0 && oldStatus == CVersionCache::S_ON_SERVER)) {
        if (!setVersionArchived(resourceID, false, changed)) {
            KL_CRITICAL << "Failed set archive bit in database" << resourceID;
            return false;
        }
    }
    if (!transaction.commit())
        return false;
    KL_INFO << "package removed from db:" << resourceID << package.getSize();
    if (rowID != 0)
        updateTotalPackageSizeChange(oldStatus, CVersionCache::S_ON_SERVER, package.getSize());
    signalChangedVersions(changed);
    return true;
}

bool CArchiveManager::removePackageFromDB(quint32 spaceID, const QByteArray& resourceID, qint64 size,
                                          bool deleteRow)
{
    QByteArray id;
    if (!checkID(resourceID, id, "resource ID"))
        return false;
    CDBPackage package = CDBPackage::getEntryByResourceID(id);
    if (!(package == CDBPackage::emptyRecord())) {
        if (size != package.getSize())
            klPrintAssert("size == package.getSize()", __FILE__, __LINE__);
        package.setSize(size);
    } else {
        package = CDBPackage();
        package.setSpaceID(spaceID);
        package.setResourceID(id);
    }
    return removePackageFromDB(package, deleteRow);
}

bool CArchiveManager::setVersionArchived(const QByteArray& resourceID, bool archived, CChangedVersionList& changed)
{
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI api;
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::getList(api.getFileVersionsByResourceIDAsc(resourceID), &ok);
    if (!ok)
        return false;
    if (versions.isEmpty())
        return transaction.commit();
    if (!api.setVersionArchivedByResource(resourceID, archived))
        return false;
    for (CDBVersion version : versions) {
        const bool flagChanged = archived != version.getFlags().testFlag(CDBVersionFlag::Archived);
        if (archived && version.getFlags().testFlag(CDBVersionFlag::Received)) {
            version.setFlag(CDBVersionFlag::Received, false);
            if (flagChanged)
                version.setFlag(CDBVersionFlag::Archived, true);
            changed.append(qMakePair(version, flagChanged));
        } else if (flagChanged) {
            version.setFlag(CDBVersionFlag::Archived, archived);
            changed.append(qMakePair(version, true));
        }
    }
    return transaction.commit();
}

void CArchiveManager::signalChangedVersions(const CChangedVersionList& changed)
{
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    for (const auto& entry : changed) {
        cache->maybeStoreVersion(entry.first);
        emit versionEntryChanged(entry.first);
        if (entry.second)
            emit versionArchivedChanged(entry.first);
    }
}

bool CArchiveManager::removePackages(quint32 spaceID, const QByteArray& globalSpaceID,
                                     const QList<CDBPackage>& packages, bool deleteRows)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return false;
    }
    if (globalSpaceID.isEmpty()) {
        klPrintAssert("!globalSpaceID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (packages.isEmpty()) {
        klPrintAssert("!packages.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    QByteArray space;
    if (!checkID(globalSpaceID, space, "global Space ID"))
        return false;
    for (const CDBPackage& package : packages) {
        const CPath path = packageFile(space, package.getResourceID());
        if (path.isEmpty())
            return false;
        if (!removePackageFromDB(package, deleteRows))
            return false;
        const QString name = path.absolutePathAndName();
        if (QFileInfo::exists(name) && QFile::remove(name))
            KL_INFO << "package succesfully removed from fs:" << package.getResourceID();
    }
    return true;
}

bool CArchiveManager::removePackage(quint32 spaceID, const QByteArray& globalSpaceID, const QByteArray& resourceID,
                                    bool deleteRow)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return false;
    }
    if (globalSpaceID.isEmpty()) {
        klPrintAssert("!globalSpaceID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (resourceID.isEmpty()) {
        klPrintAssert("!resourceID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const CPath path = packageFile(globalSpaceID, resourceID);
    if (path.isEmpty())
        return false;
    const QString name = path.absolutePathAndName();
    const QFileInfo info(name);
    const qint64 size = info.exists() ? info.size() : 0;
    if (!removePackageFromDB(spaceID, resourceID, size, deleteRow))
        return false;
    if (!info.exists())
        return true;
    KL_INFO << "removing package in fs:" << resourceID;
    if (!QFile::remove(name))
        return false;
    KL_INFO << "package succesfully removed from fs:" << resourceID;
    return true;
}

bool CArchiveManager::deleteBlobs(quint32 spaceID, const QList<CDBPackage>& packages, bool deleteRows)
{
    const QSharedPointer<CSpace> found = space(spaceID);
    if (found && found->getArchiveCache())
        return found->getArchiveCache()->remove(packages, deleteRows);
    CDBQuery row = CDBAPI().getOneSpace(spaceID, 0);
    if (!row.isActive() || !row.next())
        return false;
    return removePackages(spaceID, row.valueAsByteArray(QStringLiteral("GlobalID")), packages, deleteRows);
}

bool CArchiveManager::deleteBlob(quint32 spaceID, const QByteArray& resourceID, bool deleteRow)
{
    const QSharedPointer<CSpace> found = space(spaceID);
    if (found && found->getArchiveCache())
        return found->getArchiveCache()->remove(resourceID, deleteRow);
    CDBQuery row = CDBAPI().getOneSpace(spaceID, 0);
    if (!row.isActive() || !row.next())
        return false;
    return removePackage(spaceID, row.valueAsByteArray(QStringLiteral("GlobalID")), resourceID, deleteRow);
}

bool CArchiveManager::packageExists(quint32 spaceID, const QByteArray& resourceID)
{
    const QSharedPointer<CSpace> found = space(spaceID);
    return found && found->getArchiveCache() && found->getArchiveCache()->exists(resourceID);
}

bool CArchiveManager::copyToArchive(IsRunning isRunning, quint32 spaceID, const CPath& sourcePath,
                                    const QString& entryName, QByteArray& packageID, QByteArray& hash,
                                    bool freshPackage, CVersionCache::SourceOutcome* outcome)
{
    const QSharedPointer<CSpace> found = space(spaceID);
    return found && found->getArchiveCache() &&
           found->getArchiveCache()->copyIn(isRunning, this, sourcePath, entryName, packageID, hash, freshPackage,
                                            outcome);
}

bool CArchiveManager::copyFromArchive(IsRunning isRunning, quint32 spaceID, const QByteArray& resourceID,
                                      const QString& entryName, const CPath& targetPath, QByteArray& hash,
                                      qint64& size, bool overwrite, bool durable)
{
    const QSharedPointer<CSpace> found = space(spaceID);
    return found && found->getArchiveCache() &&
           found->getArchiveCache()->copyOut(isRunning, resourceID, entryName, targetPath, hash, size, overwrite,
                                             durable);
}

bool CArchiveManager::copyFromArchiveInto(IsRunning isRunning, quint32 spaceID, const QByteArray& resourceID,
                                          const QString& entryName, const CPath& ownFile, QByteArray& hash,
                                          qint64& size)
{
    const QSharedPointer<CSpace> found = space(spaceID);
    return found && found->getArchiveCache() &&
           found->getArchiveCache()->copyOutInto(isRunning, resourceID, entryName, ownFile, hash, size);
}

bool CArchiveManager::prepareForUpload(IsRunning isRunning, quint32 spaceID, const QByteArray& resourceID,
                                       QByteArray& hash, bool& uploadNeeded, qint64& size)
{
    uploadNeeded = true;
    QByteArray id;
    if (!checkID(resourceID, id, "resource ID"))
        return false;
    CDBPackage package = CDBPackage::getEntryByResourceID(id);
    if (!(package == CDBPackage::emptyRecord()) && package.getStatus() != CVersionCache::S_NEW) {
        uploadNeeded = false;
        return true;
    }
    const QSharedPointer<CSpace> found = space(spaceID);
    if (!found || !found->getArchiveCache())
        return false;
    bool present = false;
    if (!found->getArchiveCache()->copyOutAndEncrypt(isRunning, id, hash, present, size))
        return false;
    if (present)
        return true;
    if ((package == CDBPackage::emptyRecord())) {
        package = CDBPackage();
        package.setSpaceID(spaceID);
        package.setResourceID(id);
    }
    if (!removePackageFromDB(package, true))
        return false;
    uploadNeeded = false;
    return true;
}

bool CArchiveManager::downloadComplete(IsRunning isRunning, quint32 spaceID, const QByteArray& resourceID,
                                       bool scheduleOffline, quint64 delay, bool& badBlob)
{
    const QSharedPointer<CSpace> found = space(spaceID);
    if (!found || !found->getArchiveCache())
        return false;
    const bool ok = found->getArchiveCache()->copyInAndDecrypt(isRunning, resourceID, badBlob);
    if (ok && scheduleOffline)
        found->scheduleOfflineAvailableSpaceTask(delay);
    return ok;
}
