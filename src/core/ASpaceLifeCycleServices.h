// What taking Spaces away and bringing them in asks of services that come
// with later parts of the program: the registration client (pending
// invitations, accepting one, telling members that a Space was deleted,
// leaving a Space at the registration server), the transfer manager's stop
// of a Space's running transfers, the Space file caches and the activity
// feed's cache. The installed default answers as a registration server that
// cannot be reached would (no invitations, every message fails, so a
// deletion waits at its step and is tried again), stops the transfers of the
// transfer manager when one exists, and has no file cache or feed cache to
// clear. Tests install recording doubles.
#pragma once

#include "core/CSpaceUser.h"
#include "misc/CInstalledService.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

class CSpace;

// A pending invitation as the phase task sees it.
struct SPendingInvitation
{
    // The invitation command; 100 is an invitation to join.
    int type = 0;
    // The invited Space's settings were read from its host server.
    bool settingsChecked = false;
};

class ASpaceLifeCycleServices
{
public:
    static constexpr int s_InviteType = 100;

    virtual ~ASpaceLifeCycleServices() = default;

    // ---- Registration client
    virtual QList<quint32> getInvitationIds() { return QList<quint32>(); }
    virtual QList<quint32> getInvitationIdsNotCheckedForSettings() { return QList<quint32>(); }
    // False when the invitation is not (or no longer) pending.
    virtual bool getInvitationByID(quint32 invitationID, SPendingInvitation& invitation)
    {
        Q_UNUSED(invitationID)
        Q_UNUSED(invitation)
        return false;
    }
    virtual bool checkAndUpdateSpaceSettings(quint32 invitationID)
    {
        Q_UNUSED(invitationID)
        return false;
    }
    // Joins the invited Space with the default name, folders and options.
    virtual bool acceptInvitation(quint32 invitationID, quint32& spaceID, QString& error)
    {
        Q_UNUSED(invitationID)
        spaceID = 0;
        error = QStringLiteral("The registration server cannot be reached.");
        return false;
    }
    virtual bool sendSpaceDeleted(const QSharedPointer<CSpace>& space, const QString& userName,
                                  const QString& regServer)
    {
        Q_UNUSED(space)
        Q_UNUSED(userName)
        Q_UNUSED(regServer)
        return false;
    }
    virtual bool sendKickUser(quint32 spaceID, quint32 userID, CSpaceUser::UStatus& status, QString& error,
                              bool flag)
    {
        Q_UNUSED(spaceID)
        Q_UNUSED(userID)
        Q_UNUSED(status)
        Q_UNUSED(flag)
        error = QStringLiteral("The registration server cannot be reached.");
        return false;
    }

    // ---- Transfers, caches
    // Stops the running uploads and downloads of the Space.
    virtual void stopCurrentTransfers(quint32 spaceID);
    // Deletes the Space's file cache.
    virtual bool cleanupFileCache(quint32 spaceID)
    {
        Q_UNUSED(spaceID)
        return true;
    }
    // The activity feed forgets its cached activities of the Space.
    virtual void invalidateActivityCache(quint32 spaceID);
};

using CSpaceLifeCycleServices = CInstalledService<ASpaceLifeCycleServices, ASpaceLifeCycleServices>;
