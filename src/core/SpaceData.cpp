#include "core/SpaceData.h"

#include "core/CSpace.h"

SpaceData::SpaceData(const CSpace& space, bool withDeviceNames)
{
    switch (space.getPhase()) {
    case CSpace::P_USER_LEFT_ARCHIVE:
    case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
    case CSpace::P_ARCHIVED:
    case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        inactive = true;
        break;
    default:
        inactive = !space.getTransferEnabled(false);
        break;
    }
    localUserID = space.getLocalUser();
    spaceName = space.getSpaceName();
    lastViewTime = space.getLastViewTime();
    const QMap<quint32, CMember> allMembers = space.getAllDeviceAndUserIDs();
    members.reserve(allMembers.size());
    for (auto it = allMembers.cbegin(); it != allMembers.cend(); ++it)
        members.insert(it.key(), it.value());
    userDisplayNames = space.getAllUserDisplayNames();
    if (withDeviceNames)
        userDeviceNames = space.getAllUserDeviceNames();
}
