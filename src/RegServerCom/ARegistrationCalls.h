// What the users, rights and servers ask of the registration server: public
// profiles, look-ups of a user name or e-mail, profile pictures, queued
// messages and the profile task. The registration client installs the real
// calls when it offers them; until then every call answers as a server that
// cannot be reached would, and nothing is queued.
#pragma once

#include "IniFile/CVersionNumber.h"
#include "RegServerCom/CRegResult.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

#include <memory>

#include "misc/CInstalledService.h"

class CRegServerMessage;

// One user found by a look-up (the address book first, then the server).
struct SRegLookupMember
{
    QString userName;
    QString email;
    QString regServerName;
    // Bit 0: 1 makes a new address-book entry invisible.
    quint32 policy = 0;
    quint32 rights = 0;
};

// The public data of another user as the registration server hands it out.
struct SRegPublicUserData
{
    quint64 pubMod = 0;
    QString email;
    // "<puddata>" (CPublicUserData), decrypted.
    QString pubUserData;
    QString serverVersion;
    QString minVersion;
};

class ARegistrationCalls
{
public:
    virtual ~ARegistrationCalls() = default;

    // "getPublicUserData" at the named registration server: eRegOK with the
    // data; -1004 when the data did not decrypt (pubMod and email are set).
    virtual CRegResult::Code getPublicUserData(const QString& regServerName, quint64 userID,
                                               const QString& pubDataSecret, SRegPublicUserData& data)
    {
        Q_UNUSED(regServerName)
        Q_UNUSED(userID)
        Q_UNUSED(pubDataSecret)
        Q_UNUSED(data)
        return CRegResult::eRegConnectFailed;
    }
    // Resolves a user name or e-mail to the users it names; eRegOK with the
    // list, else the failure with its text.
    virtual CRegResult::Code lookupPhrase(bool lookupEmail, const QString& phrase, QList<SRegLookupMember>& members,
                                          QString& error)
    {
        Q_UNUSED(lookupEmail)
        Q_UNUSED(phrase)
        Q_UNUSED(members)
        error.clear();
        return CRegResult::eRegConnectFailed;
    }

    // Profile pictures: downloaded with the owner's public-data secret and
    // stored in the picture folder. secretRejected is set when the server
    // refused the secret (the entry then forgets it).
    virtual bool downloadProfilePicture(const QString& pictureID, const QString& regServerName,
                                        const QString& secret, bool& secretRejected)
    {
        Q_UNUSED(pictureID)
        Q_UNUSED(regServerName)
        Q_UNUSED(secret)
        secretRejected = false;
        return false;
    }
    virtual QByteArray getProfilePicture(const QString& pictureID, const QString& regServerName,
                                         const QString& secret, bool& secretRejected)
    {
        Q_UNUSED(pictureID)
        Q_UNUSED(regServerName)
        Q_UNUSED(secret)
        secretRejected = false;
        return QByteArray();
    }

    // The version of a registration server by its name; 0.0.0 when unknown.
    virtual CVersionNumber getRegServerVersionByName(const QString& regServerName)
    {
        Q_UNUSED(regServerName)
        return CVersionNumber(0, 0, 0);
    }
    // Records the version a registration server reported.
    virtual void setRegServerVersion(const QString& regServerName, const QString& version)
    {
        Q_UNUSED(regServerName)
        Q_UNUSED(version)
    }
    // 0 while this device is not registered.
    virtual int getRegistrationStatus() { return 0; }
    // Asks the profile task to fetch changed profiles now.
    virtual void downloadSetUserInfoAsap() {}
    // Queues a message to another member (an invitation, a server's change
    // notice): it is encrypted, stored with the outgoing registration-server
    // messages and its sender scheduled. False when it was not queued.
    virtual bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag)
    {
        Q_UNUSED(message)
        Q_UNUSED(flag)
        return false;
    }
    // Schedules the task that sends the queued messages now.
    virtual void scheduleSendMessageAsap() {}
    // Schedules the task that sends the queued invitations (and the other
    // messages to members that addInvitationJob queues) now.
    virtual void scheduleSendInvitationAsap() {}
};

using CRegistrationCallsService = CInstalledService<ARegistrationCalls, ARegistrationCalls>;
