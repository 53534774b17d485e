// One entry of the local address book (a row of tbl_addressbook): a person
// known as a registered user or only by an e-mail address, with the public
// profile that the entry keeps packed in its UserProfile column.
//
// Only what the database start needs is here so far: loading a row, the
// stored profile form and copying a profile in.
#pragma once

#include "IniFile/CVersionNumber.h"
#include "core/CUserProfile.h"

#include <QFlags>
#include <QObject>
#include <QString>

class CDBQuery;

class CUserAddress
{
    Q_GADGET

public:
    enum AFlagsEnum { A_None = 0, A_Invisible = 1, A_DupEmail = 2, A_CheckForModification = 4 };
    Q_DECLARE_FLAGS(AFlags, AFlagsEnum)
    Q_FLAG(AFlags)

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
    const QString& getProfilePicureID() const { return m_ProfilePictureID; }
    const QString& getProfileEmail() const { return m_ProfileEmail; }
    // The profile fields. For the logged-in user the values of the current
    // account take their place once the account record exists.
    const QString& getFullName() const { return m_FullName; }
    const QString& getPhone() const { return m_Phone; }
    const QString& getMobile() const { return m_Mobile; }

    void setPubModCount(unsigned long long count) { m_PubModCount = count; }

    // A generated placeholder user name: "$", at least 4 of 0-9 and A-Z, "-"
    // and at least 4 decimal digits to the end; 10 characters at least.
    static bool isMagicName(const QString& name);
    // "count:userID:secret"; empty when the secret is empty or the count 0.
    static QString packUserPublicSecret(unsigned long long count, unsigned long long userID, const QString& secret);
    void setFullName(const QString& name) { m_FullName = name; }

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
