// What the Space creator asks of its neighbours: the address book's look-up
// and the Space users it adds (user manager), the queue of invitation
// messages (registration client), and the host records of the Space
// manager. The default hands each call to the installed user manager (the
// process's own for the creator and the inactive local member), the
// installed registration calls and the process's Space manager; without a
// user manager those fail, loudly, so a creation never counts a missing
// step as done. Tests install a double.
#pragma once

#include "core/CRightMap.h"
#include "core/CUserAddress.h"
#include "db/CDBHost.h"
#include "misc/CInstalledService.h"

#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

class CRegServerMessage;

class ASpaceCreatorServices
{
public:
    virtual ~ASpaceCreatorServices() = default;

    // ---- Users (address book and Space members)
    // The address-book entry of a registration user name, made (asking the
    // registration server) when the name is not known yet; false when the
    // user does not exist or cannot be asked.
    virtual bool lookUpUser(const QString& userName, quint32& addressID);
    virtual CUserAddress getAddress(quint32 addressID);
    // The Space's creator as a Space user (its address-book entry made when
    // needed).
    virtual bool addCreatorUser(quint32 spaceID, const QDateTime& joinTime, const QString& userName,
                                const QString& regServer, quint32& userID);
    // The logged-in user with this device, an active member; records the
    // join.
    virtual bool addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                              bool newSpace, quint32& userID);
    // The logged-in user as an inactive member (archived Spaces).
    virtual bool addLocalUserInactive(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                                      quint32& userID);

    // ---- Invitations (registration client)
    // Queues a message for the invitation sender; false when it cannot be
    // stored.
    virtual bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag);
    virtual void scheduleSendInvitationAsap();

    // ---- Host records (Space manager)
    // Stores the host record under its key (tbl_host, and the manager's
    // map) unless the manager holds one of the key already; changed tells
    // whether a record was stored.
    virtual bool setHostInfo(const QString& key, CDBHost& record, bool& changed);
    // Asks the host for its version and puts it into the record; a failure
    // leaves the record as it was.
    virtual bool updateServerVersionNumber(CDBHost& record, bool& changed);
};

using CSpaceCreatorServices = CInstalledService<ASpaceCreatorServices, ASpaceCreatorServices>;
