#include "sync/COfflineArchiveManager.h"

bool COfflineArchiveManager::checkPackageRequired(unsigned int spaceFlags, unsigned int versionID,
                                                  unsigned int currentVersionID, unsigned int versionIDInFS,
                                                  CDBFileFlag::Flags fileFlags, CDBVersionFlag::Flags versionFlags)
{
    if (fileFlags.testFlag(CDBFileFlag::Trashed) || versionFlags.testFlag(CDBVersionFlag::Deleted))
        return false;
    const bool pinned = (versionFlags.testFlag(CDBVersionFlag::VersionOfflineAvailable) ||
                         versionFlags.testFlag(CDBVersionFlag::TemporaryPinned)) &&
                        !versionFlags.testFlag(CDBVersionFlag::OfflineArchived);
    // Bit 0x1 of the Space flags: the whole Space is kept offline.
    const bool offline = (spaceFlags & 0x1u) != 0 || fileFlags.testFlag(CDBFileFlag::OfflineAvailable);
    if (!offline || versionID != currentVersionID || pinned || fileFlags.testFlag(CDBFileFlag::Virtual))
        return pinned;
    return versionID != versionIDInFS && !fileFlags.testFlag(CDBFileFlag::InvalidPathName);
}
