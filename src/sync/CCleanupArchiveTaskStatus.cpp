// What a package of the version cache is needed for now, which decides
// whether the clean-up may let it go.
#include "sync/CCleanupArchiveTask.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBSnapshot.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshot.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CResourceReservation.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QPair>
#include <QVector>

#include <memory>
#include <vector>

namespace {

struct CPackageUse
{
    unsigned int versionID = 0;
    unsigned int currentVersionID = 0;
    unsigned int currentVersionIDInFS = 0;
    CDBFileFlag::Flags fileFlags;
    CDBVersionFlag::Flags versionFlags;
};

bool isActiveSpacePhase(CSpace::Phase phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

// A page holds the process-wide database lock (CDatabaseLock) for writing from
// its transaction until its package files are gone, so that nobody sees a row
// "on the server" while its file is still there.

// Where a Space's packages lie and which one its cache appends to now.
struct CSpacePackages
{
    QByteArray globalSpaceID;
    QByteArray currentPackage;
};

// False only when the database cannot be asked. A Space without a row has
// no folder this program knows (the junk clean-up takes such folders): its
// packages only change their rows, else one such row would stop every check.
bool findSpacePackages(unsigned int spaceID, CSpacePackages& found)
{
    QSharedPointer<CSpace> space;
    if (CKernel::isSpaceManagerInitialized())
        space = CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (space) {
        found.globalSpaceID = space->getGlobalSpaceID();
        if (CVersionCache* cache = space->getArchiveCache())
            found.currentPackage = cache->currentPackage().toUpper();
        return true;
    }
    CDBAPI api;
    CDBQuery row = api.getOneSpace(spaceID, 0);
    if (!row.isActive())
        return false;
    if (row.next())
        found.globalSpaceID = row.valueAsByteArray(QStringLiteral("GlobalID"));
    else
        KL_WARNING << "packages of an unknown Space only leave the database:" << spaceID;
    return true;
}

} // namespace

CVersionCache::Status CCleanupArchiveTask::updateStatus(unsigned int spaceID, const QByteArray& resourceID,
                                                        CVersionCache::Status currStatus)
{
    if (currStatus == CVersionCache::S_NEW || currStatus == CVersionCache::S_ON_SERVER) {
        klPrintAssert("(currStatus != CVersionCache::S_NEW) && (currStatus != CVersionCache::S_ON_SERVER)", __FILE__,
                      __LINE__);
        return currStatus;
    }
    QVector<CPackageUse> uses;
    {
        CDBAPI api;
        CDBQuery rows = api.getFileAndVersionByResourceID(resourceID);
        while (rows.isActive() && rows.next()) {
            CPackageUse use;
            use.versionID = rows.value(QStringLiteral("ID")).toUInt();
            use.currentVersionID = rows.value(QStringLiteral("CurrentVersionID")).toUInt();
            use.currentVersionIDInFS = rows.value(QStringLiteral("CurrentVersionIDInFS")).toUInt();
            use.fileFlags = CDBFileFlag::Flags(QFlag(int(rows.value(QStringLiteral("fFlags")).toUInt())));
            use.versionFlags = CDBVersionFlag::Flags(QFlag(int(rows.value(QStringLiteral("Flags")).toUInt())));
            uses.append(use);
        }
    }
    CDBSnapshot snapshot;
    bool hasSnapshot = false;
    if (uses.isEmpty()) {
        bool ok = false;
        snapshot = CDBSnapshot::getEntryByResourceID(resourceID, &ok);
        hasSnapshot = ok && snapshot.getResourceID() == resourceID && !resourceID.isEmpty();
        if (!hasSnapshot)
            return CVersionCache::S_UNUSED;
    }

    unsigned int spaceFlags = 0;
    CSpace::Mode mode = CSpace::M_Normal;
    CSpace::Phase phase = CSpace::P_ACTIVE;
    QSharedPointer<CSpace> space;
    if (CSpaceManager::exists() && !CSpaceManager::isDestroyed())
        space = CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (space) {
        spaceFlags = static_cast<unsigned int>(space->getSpaceFlags());
        mode = space->getMode();
        phase = space->getPhase();
    } else {
        CDBAPI api;
        CDBQuery row = api.getOneSpace(spaceID, 0);
        if (!row.isActive() || (!row.isValid() && !row.next())) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return CVersionCache::S_UNUSED;
        }
        spaceFlags = row.value(QStringLiteral("Flags")).toUInt();
        mode = static_cast<CSpace::Mode>(row.value(QStringLiteral("Mode")).toInt());
        CSpace::PhaseOptions options;
        CSpace::decodePhase(row.value(QStringLiteral("Phase")).toUInt(), phase, options);
    }

    if (hasSnapshot) {
        switch (snapshot.getPhase()) {
        case CSnapshot::New:
        case CSnapshot::Uploading:
            return isActiveSpacePhase(phase) ? CVersionCache::S_NEW : CVersionCache::S_UNUSED;
        case CSnapshot::Uploaded:
        case CSnapshot::Uploaded_And_Synced:
            return isActiveSpacePhase(phase) ? CVersionCache::S_UPLOADED : CVersionCache::S_UNUSED;
        case CSnapshot::Synced:
        case CSnapshot::LoadFailed:
            return (phase == CSpace::P_JOINING_FROM_SNAPSHOT || phase == CSpace::P_RECOVERING_FROM_SNAPSHOT ||
                    mode == CSpace::M_PointInTimeRecovery)
                       ? CVersionCache::S_OFFLINE_AVAILABLE
                       : CVersionCache::S_DOWNLOADED;
        default:
            return CVersionCache::S_UNUSED;
        }
    }

    // Every row is asked whether it needs the package offline before any
    // other rule may settle the status: a package holds the blobs of many
    // versions, and one that is wanted offline must not be removed because
    // an earlier row looked merely uploaded.
    for (const CPackageUse& use : uses)
        if (COfflineArchiveManager::checkPackageRequired(spaceFlags, use.versionID, use.currentVersionID,
                                                         use.currentVersionIDInFS, use.fileFlags, use.versionFlags))
            return CVersionCache::S_OFFLINE_AVAILABLE;

    const bool webportalAgent = CSettings::instance() && CSettings::instance()->isWebportalAgent();
    CVersionCache::Status status = CVersionCache::S_UNUSED;
    for (const CPackageUse& use : uses) {
        const bool current = use.versionID == use.currentVersionID;
        if (current && use.versionID == use.currentVersionIDInFS) {
            if (status == CVersionCache::S_UNUSED)
                status = CVersionCache::S_CURRENT_AND_IN_FS;
        } else if (!current || use.fileFlags.testFlag(CDBFileFlag::Trashed)) {
            if (status < CVersionCache::S_OLD_OR_TRASHED)
                status = CVersionCache::S_OLD_OR_TRASHED;
        } else if (use.fileFlags.testFlag(CDBFileFlag::Virtual) ||
                   use.fileFlags.testFlag(CDBFileFlag::InvalidPathName)) {
            if (status < CVersionCache::S_META)
                status = CVersionCache::S_META;
        } else if (mode == CSpace::M_PointInTimeRecovery) {
            status = CVersionCache::S_DOWNLOADED;
        } else if (!webportalAgent) {
            return CVersionCache::S_UPLOADED;
        }
    }
    return status;
}

void CCleanupArchiveTask::checkLimits(const QDateTime& now, bool userRequested, long long timeout, long long interval,
                                      QDateTime& statusLimit, QDateTime& accessLimit)
{
    if (userRequested) {
        statusLimit = now.addSecs(-c_UserRequestedLimitSecs);
        accessLimit = statusLimit;
        return;
    }
    statusLimit = now.addSecs(-qMin(timeout, interval / 2));
    accessLimit = now.addSecs(-timeout);
}

bool CCleanupArchiveTask::cleanupPackages()
{
    if (!mayRun())
        return false;
    CArchiveManager* manager = CArchiveManager::instance();
    if (!manager)
        return false;
    CSettings* settings = CSettings::instance();
    const long long timeout = settings ? settings->getSettingAsInt(CSetting::VersionCacheTimeout) : 300;
    const long long interval = settings ? settings->getSettingAsInt(CSetting::VersionCacheCleanupInterval) : 300;
    QDateTime statusLimit;
    QDateTime accessLimit;
    checkLimits(QDateTime::currentDateTimeUtc(), isUserRequested(), timeout, interval, statusLimit, accessLimit);

    unsigned int lastID = 0;
    for (;;) {
        bool ok = false;
        const QList<CDBPackage> page =
            CDBPackage::getPackagesForCleanupCheck(statusLimit, accessLimit, CDBGlobal::LIMIT_1000, lastID, &ok);
        if (!ok)
            return false;
        if (page.isEmpty())
            return true;

        QMultiMap<unsigned int, CDBPackage> removals;
        QList<QPair<CDBPackage, CVersionCache::Status>> updates;
        for (const CDBPackage& row : page) {
            if (!mayRun())
                return false;
            lastID = row.getID();
            const CVersionCache::Status status = updateStatus(row.getSpaceID(), row.getResourceID(), row.getStatus());
            switch (status) {
            case CVersionCache::S_UNUSED:
            case CVersionCache::S_CURRENT_AND_IN_FS:
            case CVersionCache::S_OLD_OR_TRASHED:
            case CVersionCache::S_META:
                removals.insert(row.getSpaceID(), row);
                break;
            case CVersionCache::S_UPLOADED:
            case CVersionCache::S_DOWNLOADED:
                if (row.getAccessTime() < accessLimit)
                    removals.insert(row.getSpaceID(), row);
                else
                    updates.append(qMakePair(row, status));
                break;
            case CVersionCache::S_OFFLINE_AVAILABLE:
                updates.append(qMakePair(row, status));
                break;
            case CVersionCache::S_NEW:
            case CVersionCache::S_ON_SERVER:
                break;
            }
        }
        if (!mayRun())
            return false;
        if (removals.isEmpty() && updates.isEmpty())
            continue;

        // Where each Space's packages lie, found before the database is
        // locked for the page.
        QHash<unsigned int, CSpacePackages> spaces;
        for (unsigned int spaceID : removals.uniqueKeys()) {
            CSpacePackages found;
            if (!findSpacePackages(spaceID, found))
                return false;
            spaces.insert(spaceID, found);
        }
        // A package another task works on (a download writing it, an upload
        // reading it) stays for a later pass.
        std::vector<std::unique_ptr<CResourceReservation>> reservations;
        for (auto it = removals.begin(); it != removals.end();) {
            std::unique_ptr<CResourceReservation> reservation(new CResourceReservation(it.value().getResourceID()));
            if (!reservation->isConfirmed()) {
                it = removals.erase(it);
                continue;
            }
            reservations.push_back(std::move(reservation));
            ++it;
        }
        if (!mayRun())
            return false;

        // The rows change in one transaction; the files go only once it is
        // committed, so that a page that rolls back leaves every package
        // where its row says it is.
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        long long cleanableDelta = 0;
        long long nonCleanableDelta = 0;
        CChangedVersionList changed;
        {
            CDatabaseLock database;
            CDBTransactionGuard transaction;
            if (!transaction.begin())
                return false;
            QStringList files;
            QList<QPair<QByteArray, long long>> removed;
            for (auto it = removals.constBegin(); it != removals.constEnd(); ++it) {
                const CSpacePackages& where = spaces.value(it.key());
                const QByteArray id = it.value().getResourceID();
                CDBPackage row = CDBPackage::getEntryByResourceID(id, &ok);
                if (!ok)
                    return false;
                // Changed since the page was read: the next check decides.
                if (row.getID() != it.value().getID() || row.getStatus() != it.value().getStatus())
                    continue;
                if (!where.currentPackage.isEmpty() && id.toUpper() == where.currentPackage)
                    continue;
                const CVersionCache::Status oldStatus = row.getStatus();
                row.setStatus(CVersionCache::S_ON_SERVER);
                row.setStatusUpdateTimeDouble(now);
                if (!row.commitDB()) {
                    KL_CRITICAL << "Failed to updatePackageStatus" << id;
                    return false;
                }
                if (!manager->setVersionArchived(id, false, changed)) {
                    KL_CRITICAL << "Failed set archive bit in database" << id;
                    return false;
                }
                CArchiveManager::calcTotalPackageSizeChange(oldStatus, CVersionCache::S_ON_SERVER, row.getSize(),
                                                            cleanableDelta, nonCleanableDelta);
                // An ID that names no package file has no file to remove.
                const CPath file =
                    where.globalSpaceID.isEmpty() ? CPath() : manager->packageFile(where.globalSpaceID, id);
                if (!file.isEmpty())
                    files.append(file.absolutePathAndName());
                removed.append(qMakePair(id, row.getSize()));
            }
            for (const auto& update : updates) {
                const QByteArray id = update.first.getResourceID();
                CDBPackage row = CDBPackage::getEntryByResourceID(id, &ok);
                if (!ok)
                    return false;
                if (row.getID() != update.first.getID() || row.getStatus() != update.first.getStatus())
                    continue;
                const CVersionCache::Status oldStatus = row.getStatus();
                row.setStatusUpdateTimeDouble(now);
                if (update.second != oldStatus)
                    row.setStatus(update.second);
                if (!row.commitDB())
                    return false;
                if (update.second != oldStatus)
                    CArchiveManager::calcTotalPackageSizeChange(oldStatus, update.second, row.getSize(),
                                                                cleanableDelta, nonCleanableDelta);
            }
            if (!transaction.commit())
                return false;
            for (const auto& entry : removed)
                KL_INFO << "package removed from db:" << entry.first << entry.second;
            for (const QString& file : files) {
                if (!QFileInfo::exists(file))
                    continue;
                if (QFile::remove(file))
                    KL_INFO << "package succesfully removed from fs:" << file;
                else
                    KL_WARNING << "package file not removed:" << file;
            }
        }
        manager->incCurrentTotalPackageSizes(cleanableDelta, nonCleanableDelta);
        manager->signalChangedVersions(changed);
        reservations.clear();
        if (!mayRun())
            return false;
    }
}
