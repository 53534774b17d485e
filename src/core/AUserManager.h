// What the Spaces ask of the user manager, which keeps the address book
// and adds the logged-in user to Spaces. By default the process's manager
// answers; tests install their own. CNoUserManager answers as if there
// were no address book.
#pragma once

#include "IniFile/CVersionNumber.h"
#include "core/CRightMap.h"
#include "core/CUserAddress.h"
#include "misc/CInstalledService.h"

#include <QDateTime>
#include <QList>
#include <QString>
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

    // The registration name of the member whose device in the Space has
    // this global ID; false when not known.
    virtual bool getUserNameByGlobalDeviceID(quint32, const QString&, QString&) { return false; }
    // The address-book ID of the logged-in user; 0 while there is none.
    virtual quint32 getSelfAddressID() const { return 0; }
    // The address-book entry of the registration user name or e-mail; 0 for
    // none.
    virtual quint32 getAddressBook(const QString&, const QString&) { return 0; }
    // The address-book entry of a registration user name, made (asking the
    // registration server) when the name is not known yet; false when the
    // user does not exist or cannot be asked. Without a registration server
    // only the names the address book holds are found.
    virtual bool lookUpUser(const QString& userName, quint32& addressID)
    {
        addressID = getAddressBook(userName, QString());
        return addressID != 0;
    }
    // Creates (or updates) the entry of a user name; policy is a
    // CUserAddress::VisibilityChangePolicy. id receives the entry's ID.
    virtual bool updateAddressBook(const QString&, const QString&, const QString&, const QString&, int,
                                   quint32& id, bool& changed)
    {
        id = 0;
        changed = false;
        return false;
    }
    // The lowest client version among the devices of these addresses;
    // empty when not known.
    virtual CVersionNumber getMinimumClientVersionNumber(const QList<quint32>&) { return CVersionNumber::s_Empty; }
    // The IDs of every address-book entry, and a copy of one entry (empty
    // when there is none); what a backup file lists as contacts.
    virtual QList<quint32> getAllAddressIDs() { return QList<quint32>(); }
    virtual CUserAddress getAddress(quint32) const { return CUserAddress(); }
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

// The process's user manager (CUserManager), asked on every call; neutral
// answers once it is gone at exit.
class CProcessUserManager : public AUserManager
{
public:
    bool makeAllVisible(quint32 spaceID) override;
    bool addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights, bool newSpace,
                      quint32& userID) override;
    bool getUserNameByGlobalDeviceID(quint32 spaceID, const QString& deviceGlobalID, QString& userName) override;
    quint32 getSelfAddressID() const override;
    quint32 getAddressBook(const QString& userRegName, const QString& email) override;
    bool lookUpUser(const QString& userName, quint32& addressID) override;
    bool updateAddressBook(const QString& userRegName, const QString& regServerName, const QString& email,
                           const QString& minimumClientVersion, int policy, quint32& id, bool& changed) override;
    CVersionNumber getMinimumClientVersionNumber(const QList<quint32>& addressIDs) override;
    QList<quint32> getAllAddressIDs() override;
    CUserAddress getAddress(quint32 addressID) const override;
};

using CUserManagerService = CInstalledService<AUserManager, CProcessUserManager>;
