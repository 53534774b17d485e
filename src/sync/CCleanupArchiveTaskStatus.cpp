// What a package of the version cache is needed for now, which decides
// whether the clean-up may let it go.
#include "sync/CCleanupArchiveTask.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBSnapshot.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshot.h"
#include "sync/COfflineArchiveManager.h"

#include <QVector>

namespace {

struct CPackageUse
{
    unsigned int versionID = 0;
    unsigned int currentVersionID = 0;
    unsigned int currentVersionIDInFS = 0;
    CDBFileFlag::Flags fileFlags;
    CDBVersionFlag::Flags versionFlags;
};

bool isActivePhase(CSpace::Phase phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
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
            return isActivePhase(phase) ? CVersionCache::S_NEW : CVersionCache::S_UNUSED;
        case CSnapshot::Uploaded:
        case CSnapshot::Uploaded_And_Synced:
            return isActivePhase(phase) ? CVersionCache::S_UPLOADED : CVersionCache::S_UNUSED;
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
