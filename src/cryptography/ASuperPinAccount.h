// What the super PIN needs of the account: the current login and its
// registration record. The registration client provides the real one; until
// it exists, CSuperPIN works with an account that has no login.
#pragma once

#include <QString>
#include <QtGlobal>

class CTransactional;

class ASuperPinAccount
{
public:
    virtual ~ASuperPinAccount() = default;

    // The current login's registration user name, registration-server name,
    // device ID and distributor code.
    virtual QString regUserName() const = 0;
    virtual QString regServerName() const = 0;
    virtual quint64 regServerDeviceID() const = 0;
    virtual QString distributor() const = 0;
    // Row ID of the registration in tbl_registration.
    virtual unsigned int registrationID() const = 0;

    // The login data as a transactional record, or null without a login.
    virtual CTransactional* loginData() = 0;
    // Opens the account's secure data; needs the installation unlocked.
    // True when there is nothing to open.
    virtual bool unpackSecureData() = 0;
    // Saves the registration with the login data packed under the current
    // encryption state.
    virtual bool saveRegistrationData(bool withServerList) = 0;
    // The user's secret changed: keys must be re-encrypted.
    virtual void setSecretChanged(bool changed) = 0;
    // The registration server's password hash of a text that is no super PIN.
    virtual QString passwordHash(const QString& password) const = 0;
    // The redirector URL of the recovery page for the current user.
    virtual QString recoveryGotoUrl() const = 0;
    // Runs the key-repository task soon (after the installation got encrypted).
    virtual void scheduleRegRepoAsap() = 0;
};
