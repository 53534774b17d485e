#include "models/CAddressModelDataFetcher.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "kernel/CGlobal.h"
#include "misc/CStringHelper.h"
#include "models/CAddressListModel.h"

#include <QSet>
#include <QUrl>

CAddressModelDataFetcher::CAddressModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

QHash<quint32, int> CAddressModelDataFetcher::countSpacesPerAddress()
{
    QHash<quint32, int> counts;
    if (!CSpaceManager::exists() || CSpaceManager::isDestroyed())
        return counts;
    // One pass over the Spaces for the whole fetch, not one per entry.
    CSpaceIterator spaces = CSpaceManager::instance()->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> next;
    while (spaces.debug_next(next, CSpace::LK_Read, __FILE__, __LINE__)) {
        const CSpaceUnlockingPointer space(next);
        const bool seesMembers = (uint(space->getLocalUserRights(true)) & CRightMap::s_ReadRights) != 0;
        const quint32 localUser = space->getLocalUser();
        const QMap<quint32, CSpaceUser*> users = space->getUsers();
        QSet<quint32> counted;
        for (auto it = users.cbegin(); it != users.cend(); ++it) {
            const CSpaceUser* user = it.value();
            if (!user)
                continue;
            const CSpaceUser::UStatus status = user->getUserStatus();
            if (status == CSpaceUser::U_INACTIVE || status == CSpaceUser::U_KICKED ||
                status == CSpaceUser::U_NOT_IN_SPACE)
                continue;
            if (!seesMembers && it.key() != localUser)
                continue;
            const quint32 addressID = user->getAddressID();
            if (addressID != 0 && !counted.contains(addressID)) {
                counted.insert(addressID);
                ++counts[addressID];
            }
        }
    }
    return counts;
}

CFetchResult CAddressModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));
    if (fetchRequest.fetchType() != CFetchInfo::FullFetch)
        klPrintAssert("fetchRequest.fetchType() == CFetchInfo::FullFetch", __FILE__, __LINE__);
    const QVariant key = fetchRequest.key();
    bool isNumber = false;
    const quint32 spaceID = key.isValid() && key.canConvert(QMetaType::UInt) ? key.toUInt(&isNumber) : 0;
    CUserManager* book = CUserManager::isDestroyed() ? nullptr : CUserManager::instance();

    QList<CUserAddress> entries;
    const QString ownUserName = ALoginAccount::current()->getRegUserName();
    // The whole book is the people this account shares with; its own entry
    // is no contact of its own and stays out. A Space's members keep it.
    const bool wholeBook = !isNumber || spaceID == 0;
    if (wholeBook) {
        if (book)
            for (const CUserAddress& address : book->getAllAddressEntries())
                if (address.getUserRegName() != ownUserName)
                    entries.append(address);
    } else {
        CSpaceManager* manager =
            CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
        const CSpaceUnlockingPointer space(manager ? manager->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__,
                                                                             __LINE__)
                                                   : QSharedPointer<CSpace>());
        if (!space) {
            klPrintAssert("space", __FILE__, __LINE__);
            return CFetchResult();
        }
        QList<quint32> addressIDs;
        const QMap<quint32, CSpaceUser*> users = space->getUsers();
        for (auto it = users.cbegin(); it != users.cend(); ++it) {
            if (!it.value()) {
                klPrintAssert("user", __FILE__, __LINE__);
                return CFetchResult();
            }
            addressIDs.append(it.value()->getAddressID());
        }
        for (const quint32 addressID : qAsConst(addressIDs)) {
            const CUserAddress address = book && addressID ? book->getAddress(addressID) : CUserAddress();
            // Members without an entry of their own are left out.
            if (!address.getUserRegName().isEmpty())
                entries.append(address);
        }
    }

    const QHash<quint32, int> spaceCounts = countSpacesPerAddress();
    CModelDataList rows;
    rows.reserve(entries.size());
    for (const CUserAddress& address : qAsConst(entries)) {
        if (address.getFlags().testFlag(CUserAddress::A_Invisible))
            continue;
        rows.append(userAddressToModelData(address, spaceCounts, ownUserName));
    }
    result.setFullFetchResult(rows);
    return result;
}

CModelData CAddressModelDataFetcher::userAddressToModelData(const CUserAddress& address,
                                                           const QHash<quint32, int>& spaceCounts,
                                                           const QString& ownUserName) const
{
    CModelData row;
    const QString displayName = address.getDisplayName(nullptr);
    row.insert(CAddressListModel::AddressID, address.getID());
    row.insert(CAddressListModel::DisplayName, displayName);
    row.insert(CAddressListModel::Initials, CStringHelper::computeUserInitials(displayName));
    row.insert(CAddressListModel::UserName, address.getUserRegName());
    row.insert(CAddressListModel::Email, address.getRegEmail());
    row.insert(CAddressListModel::TelephoneNumber, address.getPhone());
    row.insert(CAddressListModel::MobileNumber, address.getMobile());
    row.insert(CAddressListModel::Flags, uint(address.getFlags()));
    const int spaceCount = spaceCounts.value(address.getID());
    row.insert(CAddressListModel::SpaceCount, spaceCount);
    row.insert(CAddressListModel::CanBeHidden, spaceCount == 0 && address.getUserRegName() != ownUserName);
    address.scheduleCheckForRemoteUpdates();
    row.insert(CAddressListModel::ProfilePicture, address.getProfilePictureUrl());
    return row;
}
