// The current account as the background tasks and the Spaces ask it: the
// gates of the account record (user disabled by the server, device wiped
// out, inbox user) and the identity every query and request of a Space uses
// (registration ID, registration user name, device ID at the registration
// server). The registration client installs the real account when it
// exists; until then the installed default reads the identity from the
// super PIN's account and keeps every gate open.
#pragma once

#include "core/CUserProfile.h"
#include "kernel/CSettings.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class ALoginAccount
{
public:
    virtual ~ALoginAccount() = default;

    // The server disabled the account's user.
    virtual bool isUserDisabled() const = 0;
    // The server ordered this device wiped out.
    virtual bool isDeviceWipedOut() const = 0;
    // The server removed this device from the account: nothing comes in or
    // goes out until a new login, and nothing local is deleted.
    virtual bool isDeviceRemoved() const { return false; }
    // The logged-in user is an inbox user and not the master user.
    virtual bool iAmInboxUser() const = 0;

    // Row ID of the current registration (tbl_registration); 0 without one.
    virtual quint32 getRegistrationID() const = 0;
    // The registration user name passed to servers and keying local secrets.
    virtual QString getRegUserName() const = 0;
    // This installation's device ID at the registration server; 0 when not
    // registered.
    virtual quint64 getRegServerDeviceID() const = 0;

    // What a new Space records of its creator and invites with: the
    // account's registration server, its display name (the profile's full
    // name when asked for or shown by the account), its user ID at the
    // registration server and its e-mail address. Empty (0) without an
    // account.
    virtual QString getRegServerName() const { return QString(); }
    virtual QString getDisplayName(bool fullName) const
    {
        Q_UNUSED(fullName)
        return getRegUserName();
    }
    virtual quint64 getRegServerUserID() const { return 0; }
    virtual QString getRegEmail() const { return QString(); }
    // The public-secret text other members' address books keep for this
    // user (sent with the user's join events); empty without an account.
    virtual QString getUserPublicSecret() const { return QString(); }

    // The account's own profile and picture ID, which the address book
    // shows for the logged-in user in place of its entry's. Empty without
    // an account.
    virtual CUserProfile getUserProfile() const { return CUserProfile(); }
    virtual QString getProfilePictureID() const { return QString(); }

    // The service addresses the registration data names. Until the account
    // carries them, the ping URL is the distributor file's and the update
    // and log-upload services are unknown (empty).
    virtual QString getPingUrl() const
    {
        CSettings* settings = CSettings::instance();
        return settings ? settings->getDistributorData().m_PingUrl : QString();
    }
    virtual QString getUpdateProgramUrl() const { return QString(); }
    virtual QString getLogUploadUrl() const { return QString(); }

    // The account in use; never null.
    static std::shared_ptr<ALoginAccount> current();
    // Null goes back to the default account.
    static void install(std::shared_ptr<ALoginAccount> account);

    // The gates of the account in use, as last refreshed. Every background
    // task checks them several times per run, so they are kept in one atomic
    // word rather than asked of the account behind its mutex each time.
    static bool currentUserDisabled();
    static bool currentDeviceWipedOut();
    static bool currentDeviceRemoved();
    // An account whose isUserDisabled(), isDeviceWipedOut() or
    // isDeviceRemoved() answer changes
    // calls this right after the change (install() does it too), so that the
    // gates above follow at once. The two answers are asked under the
    // account mutex: they must not call current().
    static void gatesChanged();
};
