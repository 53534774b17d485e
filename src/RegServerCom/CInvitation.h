// An invitation to a Space that the registration server delivered (a row of
// tbl_invitation): who invites, to which Space, with which rights, and what
// a new member needs to join it (the Space's URL and key, its server and
// metadata). The registration client fills it from the server's message;
// the Space creator reads it to join.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QString>

class CInvitation
{
    Q_GADGET

public:
    // Stored whole in tbl_invitation.Flags. Bits 2 and 4 hold the web-access
    // setting of the invited Space; bit 8 says that the Space's settings were
    // read from its host server (they may still be the defaults: the host
    // keeps none, or none was made).
    enum InvitationFlag : uint {
        IF_None = 0,
        IF_Read = 1,
        IF_WebAccess1 = 2,
        IF_WebAccess2 = 4,
        IF_SettingsChecked = 8
    };
    Q_DECLARE_FLAGS(InvitationFlags, InvitationFlag)
    Q_FLAG(InvitationFlags)

    // The two web-access bits by meaning.
    static constexpr uint s_WebAccessEnabled = IF_WebAccess1;
    static constexpr uint s_WebAccessDisabled = IF_WebAccess2;

    // The kind of message an invitation row came from; only INV_TYPE_INVITE
    // can be joined. A password invitation is opened (decryptMessage) into
    // one.
    enum InvitationType : int { INV_TYPE_NONE = 0, INV_TYPE_INVITE = 100, INV_TYPE_INVITE_ENCRYPTED = 101 };
    Q_ENUM(InvitationType)

    CInvitation() = default;

    quint32 getID() const { return m_ID; }
    void setID(quint32 id) { m_ID = id; }
    // The registration-server message that brought it; 0 when it came
    // through the key repository.
    quint32 getServerMessageID() const { return m_ServerMessageID; }
    void setServerMessageID(quint32 id) { m_ServerMessageID = id; }
    int getType() const { return m_Type; }
    void setType(int type) { m_Type = type; }
    InvitationFlags getFlags() const { return m_Flags; }
    void setFlags(InvitationFlags flags) { m_Flags = flags; }
    // A CSpace::DefaultJoinMode; -1 names none.
    int getDefaultJoinMode() const { return m_DefaultJoinMode; }
    void setDefaultJoinMode(int mode) { m_DefaultJoinMode = mode; }
    // The invited Space's data retention as its host server keeps it: a
    // CSpace::DataRetentionType and the period in months (0: none).
    quint32 getDataRetentionType() const { return m_DataRetentionType; }
    void setDataRetentionType(quint32 type) { m_DataRetentionType = type; }
    quint32 getDataRetentionPeriod() const { return m_DataRetentionPeriod; }
    void setDataRetentionPeriod(quint32 period) { m_DataRetentionPeriod = period; }

    // The Space's encoded URL and its key, as the inviter sent them.
    QString getSpaceUrl() const { return m_SpaceUrl; }
    void setSpaceUrl(const QString& url) { m_SpaceUrl = url; }
    QString getSpaceKey() const { return m_SpaceKey; }
    void setSpaceKey(const QString& key) { m_SpaceKey = key; }
    // The invitee's rights as decimal text.
    QString getRights() const { return m_Rights; }
    void setRights(const QString& rights) { m_Rights = rights; }

    QByteArray getSpaceGlobalID() const { return m_SpaceGlobalID; }
    void setSpaceGlobalID(const QByteArray& id) { m_SpaceGlobalID = id; }
    // The inviter's folder name of the Space, and its original name.
    QString getSpaceName() const { return m_SpaceName; }
    void setSpaceName(const QString& name) { m_SpaceName = name; }
    QString getSpaceOrigName() const { return m_SpaceOrigName; }
    void setSpaceOrigName(const QString& name) { m_SpaceOrigName = name; }
    quint32 getVersionCount() const { return m_VersionCount; }
    void setVersionCount(quint32 count) { m_VersionCount = count; }
    QByteArray getGlobalServerID() const { return m_GlobalServerID; }
    void setGlobalServerID(const QByteArray& id) { m_GlobalServerID = id; }
    quint32 getLogPageSize() const { return m_LogPageSize; }
    void setLogPageSize(quint32 size) { m_LogPageSize = size; }
    QDateTime getCreationTime() const { return m_CreationTime; }
    void setCreationTime(const QDateTime& time) { m_CreationTime = time; }
    QString getCreatorUserName() const { return m_CreatorUserName; }
    void setCreatorUserName(const QString& name) { m_CreatorUserName = name; }
    QString getCreatorRegServer() const { return m_CreatorRegServer; }
    void setCreatorRegServer(const QString& server) { m_CreatorRegServer = server; }
    // The host flags (CDBHostFlag) of the Space's server.
    uint getServerFlags() const { return m_ServerFlags; }
    void setServerFlags(uint flags) { m_ServerFlags = flags; }

    // ---- Reading a received invitation. Its elements are written by another
    // member: each is looked up by name and read as text or number, nothing
    // of it names a file.
    // False for XML that does not parse (nothing changes) or that lacks
    // Command, SpaceURL, SpaceKey or SpaceRights.
    bool setInvitationDetails(const QString& xml);
    // Opens the URL, key and rights of a password invitation (type 101):
    // all three or none; true when nothing needed opening.
    bool decryptMessage(const QString& password);
    QString getDocument() const { return m_Document; }
    QString getInvitor() const { return m_Invitor; }
    // The inviter's display name, else the user name.
    QString getInvitorDisplayName() const { return m_InvitorDisplayName; }
    QString getRegServerName() const { return m_RegServerName; }
    // Local time; invalid when not given or 0.
    QDateTime getInvitationTime() const { return m_InvitationTime; }
    QString getComment() const { return m_Comment; }
    quint64 getFileCount() const { return m_FileCount; }
    quint64 getSize() const { return m_Size; }
    QString getOwnerName() const { return m_OwnerName; }

private:
    QString m_Document;
    QString m_Invitor;
    QString m_InvitorDisplayName;
    QString m_RegServerName;
    QDateTime m_InvitationTime;
    QString m_Comment;
    quint64 m_FileCount = 0;
    quint64 m_Size = 0;
    QString m_OwnerName;

    quint32 m_ID = 0;
    quint32 m_ServerMessageID = 0;
    int m_Type = INV_TYPE_NONE;
    InvitationFlags m_Flags;
    int m_DefaultJoinMode = -1;
    quint32 m_DataRetentionType = 0;
    quint32 m_DataRetentionPeriod = 0;
    QString m_SpaceUrl;
    QString m_SpaceKey;
    QString m_Rights;
    QByteArray m_SpaceGlobalID;
    QString m_SpaceName;
    QString m_SpaceOrigName;
    quint32 m_VersionCount = 0xFFFFFFFFu;
    QByteArray m_GlobalServerID;
    quint32 m_LogPageSize = 2000;
    QDateTime m_CreationTime;
    QString m_CreatorUserName;
    QString m_CreatorRegServer;
    uint m_ServerFlags = 0;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CInvitation::InvitationFlags)
