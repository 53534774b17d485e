// What the Spaces ask of the user manager, which keeps the address book
// and adds the logged-in user to Spaces. Until it exists there is no
// address book: nothing is to be made visible, and the local user cannot be
// added to a Space.
#pragma once

#include "core/CRightMap.h"
#include "misc/CInstalledService.h"

#include <QDateTime>
#include <QtGlobal>

class AUserManager
{
public:
    virtual ~AUserManager() = default;

    // Makes every member of the Space visible in the address book.
    virtual bool makeAllVisible(quint32 spaceID) = 0;
    // Adds the logged-in user with this device as an active member of the
    // Space and records the join; userID receives the member's ID.
    virtual bool addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                              bool newSpace, quint32& userID) = 0;
};

class CNoUserManager : public AUserManager
{
public:
    bool makeAllVisible(quint32) override { return true; }
    bool addLocalUser(quint32, const QDateTime&, CRightMap::ERightFlags, bool, quint32& userID) override
    {
        userID = 0;
        return false;
    }
};

using CUserManagerService = CInstalledService<AUserManager, CNoUserManager>;
