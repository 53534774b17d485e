// The contact's memberships listed as Spaces: removing the contact, changing
// its rights and inviting it again go to the member operations, which ask,
// check the rights and do the work; the list refreshes after a change.
#include "models/CSpaceListModel.h"

#include "kernel/CGlobal.h"
#include "models/CUserListModel.h"

namespace {

bool spaceMemberOfRow(const CModelData& item, ExtendedMemberData& member)
{
    bool okSpace = false;
    bool okUser = false;
    member.spaceID = item.value(CSpaceListModel::ID).toUInt(&okSpace);
    member.userID = item.value(CSpaceListModel::AddressUserID).toUInt(&okUser);
    member.displayName = item.value(CSpaceListModel::AddressUserDisplayName).toString();
    const bool ok = okSpace && okUser;
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return ok;
}

} // namespace

void CSpaceListModel::removeUser(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    removeUsers(CModelDataList{item});
}

void CSpaceListModel::removeUsers(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    ExtendedMemberDataList members;
    for (const CModelData& item : selection) {
        ExtendedMemberData member;
        if (item.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            return;
        }
        if (!spaceMemberOfRow(item, member))
            return;
        members.append(member);
    }
    CUserListModel::removeUsers(members, this, SLOT(onRemoveConfirmationDone(CChoiceResponse)));
}

void CSpaceListModel::onRemoveConfirmationDone(CChoiceResponse response)
{
    QPointer<CSpaceListModel> guard(this);
    CUserListModel::onRemoveConfirmationDone(response, this, [guard]() {
        if (guard)
            guard->refresh();
    });
}

void CSpaceListModel::changeMemberRights(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    ExtendedMemberData member;
    if (!spaceMemberOfRow(item, member))
        return;
    CUserListModel::changeMemberRights(member, this, SLOT(onChangeMemberRightsDone(CChoiceResponse)));
}

void CSpaceListModel::onChangeMemberRightsDone(CChoiceResponse response)
{
    QPointer<CSpaceListModel> guard(this);
    CUserListModel::onChangeMemberRightsDone(response, this, [guard]() {
        if (guard)
            guard->refresh();
    });
}

void CSpaceListModel::reinviteMember(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    ExtendedMemberData member;
    if (!spaceMemberOfRow(item, member))
        return;
    CUserListModel::reinviteMember(MemberData{member.spaceID, member.userID}, this);
}
