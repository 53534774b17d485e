// The invitations to Spaces the user received and has not yet accepted or
// declined: one row per pending invitation of the registration client, with
// search, sort, the unread count the badges and the tray show, marking as
// read, a manual poll, and joining and declining after asking.
#pragma once

#include "gui/CNativeDialogs.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"
#include "models/CDataListModel.h"

#include <QList>

class CInvitationListModel : public CDataListModel
{
    Q_OBJECT
    Q_PROPERTY(quint32 unreadInvitationsCount READ unreadInvitationsCount NOTIFY unreadInvitationsCountChanged)

public:
    // The state of a row (role State); QML compares it with
    // InvitationListModel.Pending and so on.
    enum InvitationState { Pending = 0, Accepted = 1, Rejected = 2 };
    Q_ENUM(InvitationState)

    enum Role {
        InvitationID = 5,
        SpaceName = 6,
        SubTitle = 7,
        Inviter = 8,
        Owner = 9,
        OwnerDisplayName = 10,
        Comment = 11,
        Encrypted = 12,
        InvitationTime = 13,
        TotalSize = 14,
        TotalFileCount = 15,
        ServerMessageID = 16,
        State = 17,
        WasRead = 18,
        WebAccess = 19,
        DefaultJoinMode = 20,
    };
    Q_ENUM(Role)

    // The IDs of the dialog buttons; 0 is the standard Cancel.
    enum Choices {
        ChoiceAccept = 1,
        ChoiceReject = 2,
        ChoiceAcceptConfirmed = 3,
        ChoiceAdvanced = 4,
        ChoiceAdvancedSelectSpaceLocation = 5,
        ChoiceAdvancedOfflineAvailable = 6,
        ChoiceAdvancedNonOfflineAvailable = 7,
        ChoiceAdvancedCopyFilesFromBackup = 8,
        ChoiceAdvancedVirtual = 9,
        ChoiceRejectConfirmed = 10,
    };
    Q_ENUM(Choices)

    // With initDataModels set the first full fetch follows the switchboard's
    // initializeDataModels().
    CInvitationListModel(bool initDataModels, CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                         QObject* parent = nullptr);
    ~CInvitationListModel() override;

    quint32 unreadInvitationsCount() const { return quint32(m_UnreadInvitations.size()); }

    Q_INVOKABLE void pollRegServer();
    Q_INVOKABLE void markAsRead();
    Q_INVOKABLE void search(const QString& searchString, int searchFilter = 0, int additionalFilter = 0) override;

    Q_INVOKABLE void acceptInvitation(CModelData item);
    Q_INVOKABLE void rejectInvitation(CModelData item);
    Q_INVOKABLE void selectionDone(CModelDataList selection);

    // The confirmations for a list of rows.
    void acceptInvitation(const CModelDataList& selection);
    void rejectInvitation(const CModelDataList& selection);
    // The work of one acceptance and one refusal, on FETCH; the row learns
    // the outcome in the main thread.
    void acceptInvitation(unsigned int invitationID, const QString& name, const CPath& location,
                          const CPath& backupFolder, const COptional<bool>& offlineAvailable,
                          const COptional<bool>& virtualMount, const QString& password);
    void rejectInvitation(unsigned int invitationID);

    // Asks for the row again two seconds later: gone once no longer pending.
    void refreshInvitation(unsigned int invitationID);

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

signals:
    void unreadInvitationsCountChanged(quint32 count);

public slots:
    bool onNewData(CFetchResult fetchResult) override;

protected slots:
    void onStartSearch() override;
    void onSelectionChoiceDone(CChoiceResponse response);
    void onAcceptConfirmationDone(CChoiceResponse response);
    void onRejectConfirmationDone(CChoiceResponse response);
    void onAdvancedChoiceDone(CChoiceResponse response);

private:
    using CDataListModel::onNewData;
    // Sets the State role of the row with that ID, found now, and asks for
    // the row again; false when the row is gone.
    bool markRowState(unsigned int invitationID, int state);

    // The unread rows among all rows of the last applied result, in row order.
    QList<unsigned int> m_UnreadInvitations;
};
