// The people the user is about to invite to one Space, or the receivers of
// a comment sent as e-mail: one row per invitee of the fetcher's list, with
// the rights each will get and how the look-up went. The model also keeps
// the invitation password and tells QML whether every look-up succeeded.
// Every action runs on FETCH against the fetcher's list and ends with a
// full refresh, so the rows always mirror the list.
#pragma once

#include "gui/CNativeDialogs.h"
#include "models/CDataListModel.h"

#include <QString>

class CInviteNewMemberModelDataFetcher;

class CInviteNewMemberListModel : public CDataListModel
{
    Q_OBJECT
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool searchesCompletedSuccessfully READ searchesCompletedSuccessfully NOTIFY
                   searchesCompletedSuccessfullyChanged)

public:
    enum Role {
        InviteID = ID,
        AddressID,
        DisplayName,
        Initials,
        UserName,
        Email,
        Flags,
        FlagsCanBeChanged,
        FlagsToolTip,
        SearchCompleted,
        SubTitle
    };
    Q_ENUM(Role)

    CInviteNewMemberListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                              QObject* parent = nullptr);
    ~CInviteNewMemberListModel() override;

    QString password() const { return m_Password; }
    // Notifies every time, an unchanged value too.
    void setPassword(const QString& password);
    bool searchesCompletedSuccessfully() const { return m_SearchesCompletedSuccessfully; }

    Q_INVOKABLE void setSpaceID(quint32 spaceID);
    Q_INVOKABLE void add(const QString& email);
    Q_INVOKABLE void addAllSpaceMembers();
    Q_INVOKABLE void sendCommentAsEmail(quint32 fileID, quint32 versionID, quint32 commentID, const QString& comment);
    Q_INVOKABLE void removeMember(const QString& id);
    Q_INVOKABLE void changeMemberRights(const QString& id);
    Q_INVOKABLE void requestPassword();
    Q_INVOKABLE void inviteNow(const QString& message);

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

signals:
    void passwordChanged();
    void searchesCompletedSuccessfullyChanged(bool searchesCompletedSuccessfully);

public slots:
    // Empties the list and the password; the Space stays.
    void clear() override;
    bool onNewData(CFetchResult fetchResult) override;

protected slots:
    void onRequestPasswordDone(const CAlertResponse& response);
    void onInvitationFailed(quint32 spaceID, const QString& identity, const QString& message);

private:
    CInviteNewMemberModelDataFetcher* inviteFetcher() const;
    // On the GUI thread, after the list was emptied on FETCH.
    void resetAfterEmptied();

    QString m_Password;
    bool m_SearchesCompletedSuccessfully = false;
};
