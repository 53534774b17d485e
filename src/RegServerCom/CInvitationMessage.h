// An invitation to a Space on its way to the registration server: one
// message per invitee, queued by the registration client's invitation
// sender and sent later. Its fields carry the names under which the message
// serialises them ("invUserName", "invUserRights", ...). When the sender
// later fails to deliver it, doInvitationFailed reaches the user interface
// through the switchboard.
#pragma once

#include "RegServerCom/CRegServerMessage.h"

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

class CInvitationMessage : public QObject, public CRegServerMessage
{
    Q_OBJECT

public:
    CInvitationMessage(quint32 spaceID, quint32 invitationID);

    quint32 getSpaceID() const { return m_SpaceID; }
    quint32 getInvitationID() const { return m_InvitationID; }

    MessageType getMessageType() const override { return MT_Invitation; }
    unsigned int getMessageSpaceID() const override { return m_SpaceID; }
    // "<invitation>" with one element per field, under the field names.
    QString toStoredXml() const override;
    // The message of a stored form; null for a text that is not one.
    static QSharedPointer<CInvitationMessage> fromStoredXml(quint32 spaceID, const QString& xml);

    // "invUserEMail", "invUserName", "invRegServerName": the invitee.
    QString m_UserEMail;
    QString m_UserName;
    QString m_RegServerName;
    // "invUserRights": the invitee's rights in the Space.
    quint32 m_UserRights = 0;
    // "invMessage", "invPassword".
    QString m_Message;
    QString m_Password;
    // "invOwnInvitation": addressed to the inviter's own account (its other
    // devices); "invIsNewSpace": sent for a Space just created.
    bool m_OwnInvitation = false;
    bool m_IsNewSpace = false;
    // "invRegisteredDevices", "invFutureDevices": which devices of the
    // invitee get the Space.
    bool m_RegisteredDevices = false;
    bool m_FutureDevices = false;
    // "invInviteTime", "invFoundUsers", "invCreatedUserID".
    QDateTime m_InviteTime;
    quint32 m_FoundUsers = 0;
    quint32 m_CreatedUserID = 0;
    // "invHideLocalSpaceName": the invitee is not shown the inviter's folder
    // name; "invSendEmail": the server also mails the invitee.
    bool m_HideLocalSpaceName = false;
    bool m_SendEmail = true;
    // "invEmailSent": the invitation e-mail went out for a queued invitation
    // that waits for the invitee's first device (not mailed twice).
    bool m_EmailSent = false;

signals:
    void doInvitationFailed(quint32 spaceID, const QString& identity, const QString& message);

private:
    quint32 m_SpaceID;
    quint32 m_InvitationID;
};
