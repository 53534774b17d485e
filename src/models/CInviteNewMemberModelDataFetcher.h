// The invitees of the invite-new-member list and the rows made of them, on
// FETCH. The fetcher is the concrete invitation list: it owns its items in
// one map keyed by item ID (ordered by the IDs as texts), destroys an item
// it takes out or replaces, and hears the registration server's look-up
// answers through the switchboard. The list is touched on FETCH only.
#pragma once

#include "RegServerCom/CInviteMember.h"
#include "core/CInvitationList.h"
#include "gui/CNativeDialogs.h"
#include "kernel/CPhrase.h"
#include "models/CModelDataFetcher.h"

#include <QMap>
#include <QObject>
#include <QString>

class CInvitationModelListItem;

class CInviteNewMemberModelDataFetcher : public CModelDataFetcher, public CInvitationListBase
{
    Q_OBJECT

public:
    explicit CInviteNewMemberModelDataFetcher(QObject* parent = nullptr);
    ~CInviteNewMemberModelDataFetcher() override;

    quint32 spaceID() const { return m_SpaceID; }
    void setSpaceID(quint32 spaceID) { m_SpaceID = spaceID; }

    CFetchResult fetch(CFetchRequest fetchRequest) override;

    // ---- The list
    CInvitationListItemBase* getNewCInviteListItem(const QString& text, const CUserAddress& address) override;
    CInvitationListItemBase* getUserItem(const QString& id) override;
    void addUserItem(CInvitationListItemBase* item) override;
    void removeUserItem(CInvitationListItemBase* item) override;
    void userLookupFailed(const QString& userName) override;
    QStringList getIDs() override;
    // Destroys every item; no refresh.
    void clear();

    // ---- The model's actions, on FETCH
    // A blank text (after trimming) names nobody and adds nothing.
    void add(const QString& text);
    void removeMember(const QString& id);
    void changeMemberRights(const QString& id);
    void addAllSpaceMembers();
    // Queues one invitation per item when the local user may invite to the
    // Space, then empties the list; without the right nothing is sent and
    // the list stays.
    void inviteNow(const QString& message, const QString& password);
    void sendCommentAsEmail(quint32 fileID, quint32 versionID, quint32 commentID, const QString& comment);

signals:
    void fetchNewData(CFetchRequest fetchRequest = CFetchRequest(CFetchInfo::FullFetch));

protected slots:
    void onInviteUserSearchDone(const QString& search_string, const CPhrase& error_message,
                                const CInviteMemberList& list);
    void onChangeMemberRightsDone(const CChoiceResponse& response);

private:
    void requestFullFetch();
    static void showError(const QString& text);

    quint32 m_SpaceID = 0;
    QMap<QString, CInvitationModelListItem*> m_Items;
};
