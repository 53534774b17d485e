#include "models/CInvitationModelListItem.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "gui/CNativeDialogs.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "models/CInviteNewMemberModelDataFetcher.h"

#include <bitset>

namespace {

QString invitationItemSetting(CSetting::ID id)
{
    CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    return settings ? settings->getSettingAsString(id) : QString();
}

CRightMap::ERightFlags invitationItemDefaultRights()
{
    CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    return CRightMap::ERightFlags(
        QFlag(settings ? int(settings->getSettingAsInt(CSetting::DefaultInvitationRights)) : int(CRightMap::s_ReadWriteRights)));
}

} // namespace

CInvitationModelListItem::CInvitationModelListItem(CInviteNewMemberModelDataFetcher* fetcher, const QString& text,
                                                   const CUserAddress& address)
    : CInvitationListItem(text, address), m_Fetcher(fetcher)
{
    evaluateRights();
}

CInvitationModelListItem::~CInvitationModelListItem() = default;

CRightMap::ERightFlags CInvitationModelListItem::cappedRights(CRightMap::ERightFlags wanted,
                                                              CRightMap::ERightFlags localRights)
{
    if (CRightMap::isSubOrEqualMask(localRights, wanted))
        return wanted;
    CRightMap::ERightFlags best;
    std::size_t bestBits = 0;
    CRightMap* map = CRightMap::instance();
    const QList<CRightMap::ERightFlags> named =
        map ? map->getAllRightsSubOrEqualMask(localRights, true) : QList<CRightMap::ERightFlags>();
    for (CRightMap::ERightFlags mask : named) {
        const std::size_t bits = std::bitset<32>(uint(mask)).count();
        if (bits > bestBits) {
            best = mask;
            bestBits = bits;
        }
    }
    return best;
}

void CInvitationModelListItem::evaluateRights()
{
    m_UserRights = invitationItemDefaultRights();
    m_UserRightsCanBeChanged = true;
    m_UserRightsToolTip = tr("Set Permission");

    const quint32 spaceID = m_Fetcher ? m_Fetcher->spaceID() : 0;
    CRightMap::ERightFlags localRights;
    CSpaceManager* spaces = CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
    if (!spaces || !spaces->getLocalUserRights(spaceID, localRights, false)) {
        KL_CRITICAL << "Failed to get own user rights" << spaceID;
        localRights = CRightMap::ERightFlags();
    }
    // Nobody is offered more than the inviter holds, whatever the setting
    // says.
    m_UserRights = cappedRights(m_UserRights, localRights);

    const QString userName = m_Address.getUserRegName();
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    if (!userName.isEmpty() && account && userName == account->getRegUserName()) {
        m_UserRightsCanBeChanged = false;
        m_UserRights = localRights;
        m_UserRightsToolTip = tr("Your Permissions are not editable");
        return;
    }
    if (userName.isEmpty())
        return;
    if (userName == invitationItemSetting(CSetting::InboxUser)) {
        m_UserRights = CRightMap::ERightFlags(QFlag(int(CRightMap::s_ReadWriteRights)));
        m_UserRightsCanBeChanged = false;
        m_UserRightsToolTip = tr("You cannot change the Permissions of this user");
        return;
    }
    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    quint32 userID = 0;
    if (!users || !users->getUserIDByUserName(spaceID, userName, userID) || userID == 0)
        return;
    CSpaceUser::UStatus status = CSpaceUser::U_KICKED;
    if (!users->getUserStatusByID(spaceID, userID, status))
        KL_CRITICAL << "failed to get user state" << spaceID << userID;
    if (status != CSpaceUser::U_ACTIVE)
        return;
    quint32 memberRights = 0;
    if (!users->getUserRightsFlag(spaceID, userID, memberRights, false))
        return;
    m_UserRights = CRightMap::ERightFlags(QFlag(int(memberRights)));
    if (!localRights.testFlag(CRightMap::eMemberChangeRights)) {
        m_UserRightsCanBeChanged = false;
        m_UserRightsToolTip = tr("You cannot change the Permissions of an existing user in this Space", "SPACEFOLDER");
    } else if (CRightMap::isSubOrEqualMask(localRights, m_UserRights)) {
        m_UserRightsToolTip = tr("Set Permissions for the user already in this Space", "SPACEFOLDER");
    } else {
        m_UserRightsCanBeChanged = false;
        m_UserRightsToolTip = tr("You cannot change the Permissions of this user in this Space", "SPACEFOLDER");
    }
}

void CInvitationModelListItem::setUserRights(CRightMap::ERightFlags rights)
{
    if (!m_UserRightsCanBeChanged) {
        klPrintAssert("m_UserRightsCanBeChanged", __FILE__, __LINE__);
        return;
    }
    m_UserRights = rights;
}

void CInvitationModelListItem::searchCompleted(bool success)
{
    CInvitationListItem::searchCompleted(success);
    m_SearchCompletionState = success ? SearchDone : SearchFailed;
    if (!success && !getSearchError().isEmpty()) {
        CAlertRequest alert;
        alert.setTitle(tr("Error"));
        // The server's phrase may carry what the typed text said.
        alert.setText(getSearchError().toString());
        alert.setButtons(CNativeButtonDialog::Ok);
        CNativeAlertManager::instance()->showAlert(alert);
    }
    if (m_Fetcher)
        emit m_Fetcher->fetchNewData(CFetchRequest(CFetchInfo::FullFetch));
}
