// The members of one Space as a list, and the member operations it shares
// with the Space list: asking and removing members from Spaces, changing a
// member's rights and inviting a member again. The key is the Space ID;
// role names carry the prefix given (the screens use "user").
#pragma once

#include "gui/CNativeDialogs.h"
#include "models/CDataListModel.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

struct MemberData
{
    unsigned spaceID = 0;
    unsigned userID = 0;
};

struct ExtendedMemberData
{
    unsigned spaceID = 0;
    unsigned userID = 0;
    QString displayName;
};
using ExtendedMemberDataList = QList<ExtendedMemberData>;
Q_DECLARE_METATYPE(ExtendedMemberData)
Q_DECLARE_METATYPE(ExtendedMemberDataList)

class CUserListModel : public CDataListModel
{
    Q_OBJECT

public:
    // Every role of a row, from the framework's ID role on; the row fetcher
    // (CUserModelDataFetcher) fills them all.
    enum Role {
        UserID = 5,
        SpaceID = 6,
        SpaceName = 7,
        AddressID = 8,
        UserName = 9,
        DisplayName = 10,
        FullName = 11,
        Initials = 12,
        ProfilePicture = 13,
        JoinDate = 14,
        DisplayJoinDate = 15,
        FirstDeviceJoinDate = 16,
        Flags = 17,
        Email = 18,
        TelephoneNumber = 19,
        MobileNumber = 20,
        CanBeKicked = 21,
        UserRightsChangeable = 22,
        SubTitle = 23,
    };
    Q_ENUM(Role)

    enum Choices
    {
        ChoiceRemove = 1,
        ChoiceRemoveConfirmed = 2
    };

    CUserListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& rolePrefix,
                   QObject* parent = nullptr);
    ~CUserListModel() override;

    // Filters by display name; the two numbers are not used.
    Q_INVOKABLE void search(const QString& searchString, int searchFilter = 0, int additionalFilter = 0) override;
    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleKey) const override;

    // ---- Member actions on rows of this list ----
    Q_INVOKABLE void removeUser(CModelData item);
    Q_INVOKABLE void selectionDone(CModelDataList selection);
    Q_INVOKABLE void changeMemberRights(CModelData item);
    Q_INVOKABLE void reinviteMember(CModelData item);
    void removeUsers(const CModelDataList& selection);

    // ---- The member operations, for this list and the Space list ----
    // One question for all members; the answer goes to member on receiver.
    static void removeUsers(const ExtendedMemberDataList& members, const QPointer<QObject>& receiver,
                            const char* member);
    // ChoiceRemoveConfirmed: on FETCH checks and removes every member it
    // may; one alert names those not removed; callback on the GUI thread
    // afterwards, while context lives, whenever any member was asked for.
    static void onRemoveConfirmationDone(const CChoiceResponse& response, const QPointer<QObject>& context,
                                         const std::function<void()>& callback);
    // Offers the rights the local user may hand out.
    static void changeMemberRights(const ExtendedMemberData& member, const QPointer<QObject>& receiver,
                                   const char* slot);
    static void onChangeMemberRightsDone(const CChoiceResponse& response, const QPointer<QObject>& context,
                                         const std::function<void()>& callback);
    // Sends the member a new invitation, only where the local user may invite
    // or the member is the local user, with rights no higher than the
    // local user's own.
    static void reinviteMember(const MemberData& member, const QPointer<QObject>& context);

    static void registerMetaTypes();

protected slots:
    void maybeRefresh(quint32 spaceID, quint32 userID);
    void onRefresh();
    void onSelectionChoiceDone(CChoiceResponse response);
    void onRemoveConfirmationDone(CChoiceResponse response);
    void onChangeMemberRightsDone(CChoiceResponse response);

protected:
    void onStartSearch() override;
};
