// The member operations the member list shares with the Space list: asking
// and removing members from Spaces, changing a member's rights and inviting
// a member again. The list of members itself is built around them later;
// for now the operations stand on their own.
#pragma once

#include "gui/CNativeDialogs.h"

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

class CUserListModel : public QObject
{
    Q_OBJECT

public:
    enum Choices
    {
        ChoiceRemoveConfirmed = 2
    };

    // One question for all members; the answer goes to member on receiver.
    static void removeUsers(const ExtendedMemberDataList& members, const QPointer<QObject>& receiver,
                            const char* member);
    // ChoiceRemoveConfirmed: removes the members on FETCH one after another,
    // stops at the first refusal, and calls back on the GUI thread when all
    // went, while context lives.
    static void onRemoveConfirmationDone(const CChoiceResponse& response, const QPointer<QObject>& context,
                                         const std::function<void()>& callback);
    // Offers the rights the local user may hand out.
    static void changeMemberRights(const ExtendedMemberData& member, const QPointer<QObject>& receiver,
                                   const char* slot);
    static void onChangeMemberRightsDone(const CChoiceResponse& response, const QPointer<QObject>& context,
                                         const std::function<void()>& callback);
    // Sends the member a new invitation, only where the local user may invite
    // or the member is the local user.
    static void reinviteMember(const MemberData& member, const QPointer<QObject>& context);

    static void registerMetaTypes();
};
