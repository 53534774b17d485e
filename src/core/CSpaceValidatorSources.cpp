#include "core/CSpaceValidatorSources.h"

#include "core/AGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"

int CValidatedSpaceAdapter::getPhase() const
{
    return static_cast<int>(m_Space->getPhase());
}

quint32 CValidatedSpaceAdapter::getSpaceStatus(int type) const
{
    return m_Space->getSpaceStatus(static_cast<CSpace::SpaceStatusType>(qBound(0, type, 2)));
}

quint32 CValidatedSpaceAdapter::getSpaceErrors() const
{
    return static_cast<quint32>(m_Space->getSpaceErrors());
}

quint32 CValidatedSpaceAdapter::getLocalUserRights(bool ownerAsAdmin) const
{
    return static_cast<quint32>(m_Space->getLocalUserRights(ownerAsAdmin));
}

COptional<CValidatedMember> CValidatedSpaceAdapter::getUser(quint32 memberID) const
{
    // The member is read whole under the Space's read lock.
    CSpaceLocker lock(m_Space.data(), CSpace::LK_Read, __FILE__, __LINE__);
    const CSpaceUser* user = m_Space->getUser(memberID);
    if (!user)
        return {};
    CValidatedMember member;
    member.memberID = user->getUserID();
    member.rights = static_cast<quint32>(user->getStoredRights());
    member.isInboxUser = user->isInboxUser();
    return member;
}

quint32 CValidatedSpaceAdapter::getLocalUser() const
{
    return m_Space->getLocalUser();
}

quint32 CValidatedSpaceAdapter::getLocalDeviceID() const
{
    return m_Space->getLocalDeviceID();
}

quint32 CValidatedSpaceAdapter::getSpaceOwner() const
{
    return m_Space->getSpaceOwner();
}

bool CValidatedSpaceAdapter::getTransferEnabled(bool withSyncState) const
{
    return m_Space->getTransferEnabled(withSyncState);
}

bool CValidatedSpaceAdapter::isScannerRunnable() const
{
    return m_Space->isScannerRunnable();
}

bool CValidatedSpaceAdapter::isArchiverRunnable() const
{
    return m_Space->isArchiverRunnable();
}

bool CValidatedSpaceAdapter::isDownloaderRunnable() const
{
    return m_Space->isDownloaderRunnable();
}

bool CValidatedSpaceAdapter::isDataRetentionEnabled() const
{
    return m_Space->isDataRetentionEnabled();
}

bool CValidatedSpaceAdapter::isDataRetentionDeleteGuardEnabled() const
{
    return m_Space->isDataRetentionDeleteGuardEnabled();
}

int CValidatedSpaceAdapter::getSpaceUrlLogicalProtocol() const
{
    return static_cast<int>(m_Space->getSpaceURL().getType());
}

QSharedPointer<CValidatedSpace> CSpaceValidatorSources::getSpace(KLSpaceID spaceID)
{
    CSpaceManager* manager = CSpaceManager::instance();
    const QSharedPointer<CSpace> space =
        manager ? manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        return QSharedPointer<CValidatedSpace>();
    return QSharedPointer<CValidatedSpaceAdapter>::create(space);
}

namespace {

CValidatedVersion validated(const CDBVersion& version)
{
    CValidatedVersion result;
    if (!version.isValid(true))
        return result;
    result.valid = true;
    result.versionID = version.getID();
    result.flags = static_cast<quint32>(version.getFlags());
    return result;
}

} // namespace

CValidatedFile CSpaceValidatorSources::getFile(quint32 fileID)
{
    const CDBFile file = CGuiItemCacheService::current()->getFile(fileID, true);
    CValidatedFile result;
    if (!file.isValid(true))
        return result;
    result.valid = true;
    result.fileID = file.getID();
    result.currentVersionID = file.getCurrentVersionID();
    result.currentVersionIDInFS = file.getCurrentVersionIDInFS();
    result.flags = static_cast<quint32>(file.getFlags());
    return result;
}

CValidatedVersion CSpaceValidatorSources::getVersion(quint32 versionID)
{
    return validated(CGuiItemCacheService::current()->getVersion(versionID, true));
}

CValidatedVersion CSpaceValidatorSources::getNewestVersion(quint32 fileID, bool* ok)
{
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    const CDBFile file = cache->getFile(fileID, true);
    // A folder has no versions: asking for one would be an assertion.
    const CValidatedVersion version = file.isValid(true) && !file.isDirectory()
                                          ? validated(cache->getRecentVersion(file, true))
                                          : CValidatedVersion();
    if (ok)
        *ok = version.valid;
    return version;
}

bool CSpaceValidatorSources::iAmInboxUser()
{
    if (!CUserManager::exists() || CUserManager::isDestroyed())
        return false;
    CUserManager* users = CUserManager::instance();
    return users && users->iAmInboxUser();
}
