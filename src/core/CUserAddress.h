// One entry of the local address book (a row of tbl_addressbook): a person
// known as a registered user or only by an e-mail address, with the public
// profile that the entry keeps packed in its UserProfile column.
// An entry is a value: copied freely, holding no pointers. For the logged-in
// user the profile getters read the current account instead of the entry.
#pragma once

#include "IniFile/CVersionNumber.h"
#include "core/CUserProfile.h"

#include <QByteArray>
#include <QFlags>
#include <QObject>
#include <QString>
#include <QUrl>

class CDBQuery;
struct SRegPublicUserData;

class CUserAddress
{
    Q_GADGET

public:
    enum AFlagsEnum { A_None = 0, A_Invisible = 1, A_DupEmail = 2, A_CheckForModification = 4 };
    Q_DECLARE_FLAGS(AFlags, AFlagsEnum)
    Q_FLAG(AFlags)

    // What creating or updating an entry from registration data does to
    // A_Invisible.
    enum VisibilityChangePolicy { V_Visible = 0, V_Invisible = 1, V_VisibleIfNew = 2, V_InvisibleIfNew = 3 };
    Q_ENUM(VisibilityChangePolicy)
    enum Icon { I_Member = 0, I_Self = 1, I_EmailOnly = 2, I_Invited = 3 };
    Q_ENUM(Icon)

    CUserAddress() = default;
    // A copy with the profile's full name, e-mail, phone and mobile put in.
    // The public profile of a user who ever published one is the user's own:
    // then the copy keeps it and the call asserts.
    CUserAddress(const CUserAddress& entry, const CUserProfile& profile);

    // Fills the entry from the current row of a query over tbl_addressbook.
    void setAddressDetails(const CDBQuery& query);
    // An empty version text keeps the version held; a registered user
    // without a server name gets "KeldarineMaster".
    void setAddressDetails(unsigned int id, const QString& userRegName, const QString& regServerName,
                           const QString& regEmail, const QString& minimumClientVersion, const AFlags* flags);

    // The stored profile: an XML document, loaded and packed by these two.
    // A text that is not XML leaves the profile empty.
    void loadUserProfileFromDB(const QString& text);
    QString packUserProfileForDB() const;
    void clearUserProfile();

    unsigned int getID() const { return m_ID; }
    const QString& getUserRegName() const { return m_UserRegName; }
    const QString& getRegServerName() const { return m_RegServerName; }
    const QString& getRegEmail() const { return m_RegEmail; }
    AFlags getFlags() const { return m_Flags; }
    const CVersionNumber& getMinimumClientVersionNumber() const { return m_MinimumClientVersion; }
    unsigned long long getUserID() const { return m_UserID; }
    unsigned long long getSecretCount() const { return m_SecretCount; }
    const QString& getPublicDataSecret() const { return m_PublicDataSecret; }
    unsigned long long getPubModCount() const { return m_PubModCount; }
    const QString& getInitials() const { return m_Initials; }
    // The profile fields. For the logged-in user the current account's
    // values take their place.
    QString getProfilePicureID() const;
    // The profile e-mail, else the registration e-mail.
    QString getProfileEmail() const;
    QString getFullName() const;
    QString getPhone() const;
    QString getMobile() const;
    // The local file URL of the stored picture; empty when there is none.
    QUrl getProfilePictureUrl() const;
    // Fetches the picture with the entry's public-data secret; a secret the
    // server rejects is forgotten. A picture ID that is not one plain file
    // name counts as no picture.
    QByteArray getProfilePicture();
    bool downloadProfilePicture();
    // Asks for changed profiles soon when this one is marked for checking
    // and has no picture yet.
    void scheduleCheckForRemoteUpdates() const;

    void setPubModCount(unsigned long long count) { m_PubModCount = count; }
    void setMinimumClientVersion(const CVersionNumber& version) { m_MinimumClientVersion = version; }
    // The public profile as read from the registration server.
    void setPublicProfile(const QString& initials, const QString& pictureID, const QString& fullName,
                          const QString& profileEmail, const QString& phone, const QString& mobile);
    void setRegEmail(const QString& email) { m_RegEmail = email; }
    void forgetPublicDataSecret() { m_PublicDataSecret.clear(); }

    // ---- Identity --------------------------------------------------------------------
    // The registration user name is the current account's (case-sensitive).
    bool isSelf() const;
    // The user name is the setting "inbox-user" ("master-user"); never for
    // an entry without user name.
    bool isInboxUser() const;
    bool isMasterUser() const;

    // ---- Versions --------------------------------------------------------------------
    // The version of the entry's registration server; 0.0.0 without a name.
    CVersionNumber getRegServerVersionNumber() const;
    // No minimum client version yet, and the server (4.0.0 and later) can
    // tell it.
    bool hasToFetchMinimumClientVersionNumber() const;

    // ---- Display ---------------------------------------------------------------------
    // The name shown for the entry; *placeholder tells whether it is an
    // e-mail-only or placeholder name.
    QString getDisplayName(bool* placeholder = nullptr) const;
    QString getQualifiedName() const;
    // How the entry is shown across the Spaces it belongs to.
    Icon getIcon() const;

    // ---- Profile refresh from the registration server ---------------------------------
    // The request alone, with no lock held: false when the entry cannot be
    // refreshed (no ID, user ID, secret or server) or the server failed.
    bool fetchUserProfile(SRegPublicUserData& data) const;
    // What applying fetched data did to the picture; the files are handled
    // after the locks are released.
    struct SPictureChange
    {
        QString replacedPictureID;
        bool download = false;
    };
    // Applies fetched data: the row and one activity entry per changed value
    // in one transaction; memory follows only a commit. False when the
    // transaction failed (the entry is then unchanged).
    bool applyUserProfile(const SRegPublicUserData& data, bool& changed, SPictureChange& picture);
    // Deletes a replaced picture file and fetches a new picture.
    void handlePictureChange(const SPictureChange& picture);
    // Fetch and apply on this entry.
    bool loadUserProfile(bool& changed);
    // The secret's length and a short hash: enough to tell secrets apart in
    // a log without showing any part of one.
    static QString secretFingerprint(const QString& secret);

    // ---- Flags and secret ------------------------------------------------------------
    // False when nothing changes, or when storing fails (flags then stay).
    bool updateAddressFlag(AFlags flags, bool store);
    // "count:userID[:secret]"; true when the user ID or the secret changed.
    // Only a higher count replaces the secret.
    bool setUserPublicSecret(const QString& text);

    // A generated placeholder user name: "$", at least 4 of 0-9 and A-Z, "-"
    // and at least 4 decimal digits to the end; 10 characters at least.
    static bool isMagicName(const QString& name);
    // "count:userID:secret"; empty when the secret is empty or the count 0.
    static QString packUserPublicSecret(unsigned long long count, unsigned long long userID, const QString& secret);
    void setFullName(const QString& name) { m_FullName = name; }
    // "^.+@.+\\..+$" with an "@".
    static bool isEmailAddress(const QString& text);
    // The name, the e-mail for an empty or placeholder name or one equal to
    // it but for case, else "name <email>".
    static QString getQualifiedName(const QString& name, const QString& email);
    static AFlags applyPolicy(AFlags flags, int policy, bool exists);

private:
    unsigned int m_ID = 0;
    QString m_UserRegName;
    QString m_RegServerName;
    QString m_RegEmail;
    AFlags m_Flags = A_None;
    CVersionNumber m_MinimumClientVersion = CVersionNumber::s_Empty;
    unsigned long long m_UserID = 0;
    unsigned long long m_SecretCount = 0;
    QString m_PublicDataSecret;
    unsigned long long m_PubModCount = 0;
    QString m_Initials;
    QString m_ProfilePictureID;
    QString m_FullName;
    QString m_ProfileEmail;
    QString m_Phone;
    QString m_Mobile;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CUserAddress::AFlags)
