#include "models/CUserModelDataFetcher.h"

#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserDevice.h"
#include "core/CUserManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "models/CUserListModel.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

namespace {

// What a row needs of one member object, read while the Space is held for
// reading, so that no task thread changes the member under the reading.
struct CMemberRowValues
{
    quint32 userID = 0;
    quint32 addressID = 0;
    CSpaceUser::UStatus status = CSpaceUser::U_INACTIVE;
    QString userName;
    QString displayName;
    QString memberFullName;
    QString email;
    QString statusMessage;
    QDateTime joinTime;
    QDateTime firstDeviceJoinTime;
    CRightMap::ERightFlags rights;
};

} // namespace

CUserModelDataFetcher::CUserModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CFetchResult CUserModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));
    if (fetchRequest.fetchType() != CFetchInfo::FullFetch)
        klPrintAssert("fetchRequest.fetchType() == CFetchInfo::FullFetch", __FILE__, __LINE__);
    bool ok = false;
    const quint32 spaceID = fetchRequest.key().toUInt(&ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return CFetchResult();
    }

    CSpaceManager* spaces =
        CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
    QString spaceName;
    QList<CMemberRowValues> members;
    {
        const CSpaceUnlockingPointer space(
            spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__) : QSharedPointer<CSpace>());
        if (!space) {
            result.setFullFetchResult(CModelDataList());
            return result;
        }
        spaceName = space->getSpaceName();
        const quint32 localUser = space->getLocalUser();
        const quint32 owner = space->getSpaceOwner();
        const bool mayReadMembers = (uint(space->getLocalUserRights(true)) & CRightMap::s_ReadRights) != 0;
        const QMap<quint32, CSpaceUser*> users = space->getUsers();
        for (auto it = users.constBegin(); it != users.constEnd(); ++it) {
            const CSpaceUser* user = it.value();
            if (!user)
                continue;
            const CSpaceUser::UStatus status = user->getUserStatus();
            if (status == CSpaceUser::U_KICKED || status == CSpaceUser::U_NOT_IN_SPACE)
                continue;
            if (!mayReadMembers && it.key() != localUser)
                continue;
            CMemberRowValues values;
            values.userID = it.key();
            values.addressID = user->getAddressID();
            values.status = status;
            values.userName = user->getUserName();
            values.displayName = user->getDisplayName(spaceID);
            values.memberFullName = user->getMemberFullName();
            values.email = user->getRegEmail();
            if (status == CSpaceUser::U_INVITED_NOT_REGISTERED || status == CSpaceUser::U_INVITED)
                values.statusMessage = user->getUserStatusMessage();
            values.joinTime = user->getJoinTime();
            const CUserDevice* firstDevice = user->getFirstJoinedDevice();
            values.firstDeviceJoinTime = firstDevice ? firstDevice->getJoinTime() : values.joinTime;
            values.rights = user->getUserRights(owner, true);
            members.append(values);
        }
    }

    // The address book, the right map and the validator take locks of their
    // own; the Space is no longer held.
    CUserManager* addressBook = CUserManager::isDestroyed() ? nullptr : CUserManager::instance();
    CRightMap* rightMap = CRightMap::isDestroyed() ? nullptr : CRightMap::instance();
    const CSpaceActionValidator validator(spaceID);
    CModelDataList rows;
    rows.reserve(members.size());
    for (const CMemberRowValues& member : members) {
        const CUserAddress address =
            addressBook && member.addressID != 0 ? addressBook->getAddress(member.addressID) : CUserAddress();
        const QString rightsName = rightMap ? rightMap->getRightNameByFlags(member.rights) : QString();
        const QString fullName = address.getFullName();
        CModelData row;
        row.insert(CUserListModel::UserID, member.userID);
        row.insert(CUserListModel::SpaceID, spaceID);
        row.insert(CUserListModel::SpaceName, spaceName);
        row.insert(CUserListModel::AddressID, address.getID());
        row.insert(CUserListModel::UserName, member.userName);
        row.insert(CUserListModel::DisplayName, member.displayName);
        row.insert(CUserListModel::FullName, fullName.isEmpty() ? member.memberFullName : fullName);
        row.insert(CUserListModel::Initials, CStringHelper::computeUserInitials(member.displayName));
        row.insert(CUserListModel::ProfilePicture, address.getProfilePictureUrl());
        row.insert(CUserListModel::JoinDate, member.joinTime);
        row.insert(CUserListModel::DisplayJoinDate, CDateTimeHelper::dateTimeToGuiString(member.joinTime));
        row.insert(CUserListModel::FirstDeviceJoinDate, member.firstDeviceJoinTime);
        row.insert(CUserListModel::Flags, rightsName);
        row.insert(CUserListModel::Email, member.email);
        row.insert(CUserListModel::TelephoneNumber, address.getPhone());
        row.insert(CUserListModel::MobileNumber, address.getMobile());
        row.insert(CUserListModel::CanBeKicked, validator.rightMemberRemove(member.userID));
        row.insert(CUserListModel::UserRightsChangeable,
                   validator.rightMemberChangeRights(member.userID, COptional<quint32>()));
        row.insert(CUserListModel::SubTitle, member.statusMessage.isEmpty()
                                                 ? rightsName
                                                 : QStringLiteral("%1 - %2").arg(member.statusMessage, rightsName));
        address.scheduleCheckForRemoteUpdates();
        rows.append(row);
    }
    result.setFullFetchResult(rows);
    return result;
}
