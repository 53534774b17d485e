// The account and device record of one registration of a user on this
// device (a row of tbl_registration): who the user is at the registration
// server, the server and distributor, the state flags the server reports,
// the secrets and key IDs that authorised requests need, the profile and
// the client settings the server sent.
//
// The record is a thin object around one implicitly shared data block, so a
// transaction keeps the block of its first begin and a roll-back puts it
// back. Every accessor, the transaction operations and the stored forms hold
// the record mutex (recursive), taken before the transaction mutex: readers
// on other threads never copy a block while a writer detaches it.
#pragma once

#include "cryptography/CKeyAES.h"
#include "misc/CTransactionData.h"

#include <QByteArray>
#include <QFlags>
#include <QObject>
#include <QRecursiveMutex>
#include <QSharedData>
#include <QString>

class CPath;
class CPhrase;
class CUserProfile;

// The fields of the record, in the order of its stored form.
struct CLoginFields
{
    bool m_DefaultToLogin = true;
    bool m_Activated = false;
    bool m_PasswordWrong = false;
    bool m_LoginExpired = false;
    bool m_UserDisabled = false;
    bool m_DeviceWipedOut = false;
    // The server removed this device from the account: it takes in and
    // sends nothing until a new login gives it a device again. Stored only
    // when set; older data lacks it (not removed).
    bool m_DeviceRemoved = false;
    // Set with m_DeviceRemoved when this installation found itself copied
    // (its identity made on another machine or for another data folder):
    // the same stop and login, told in its own words. Stored only when set.
    bool m_InstallationCopied = false;
    bool m_UseAuthService = false;
    qint32 m_LoginReq = 0;
    QString m_Distributor;
    QString m_RegServerName;
    quint64 m_UserID = 0;
    quint64 m_DeviceID = 0;
    QString m_UserName;
    QString m_UserEmail;
    QString m_NewUserEmail;
    QString m_PreLoginSettings;
    CKeyAES m_SecureData;
    QString m_MD5PassWd;
    CKeyAES m_SHA256PassWd;
    CKeyAES m_AltUserSecret;
    quint64 m_UserPublicKeyID = 0;
    QString m_UserKeyGlobalID;
    bool m_SecretChanged = false;
    QString m_AuthenticationCode;
    QString m_ShadowKey;
    QString m_ClientSettings;
    QString m_DistributorsAllowed;
    QString m_AuthServiceCookie;
    QString m_RegistrationSession;
    quint64 m_PrivMod = 0;
    QString m_Language;
    quint64 m_PubMod = 0;
    QString m_PubDataSecret;
    QString m_Initials;
    QString m_ProfilePic;
    QString m_ProfileName;
    QString m_ProfilePhone;
    QString m_ProfileMobile;
    qint32 m_Changed = 0;
    QString m_ProfileEmail;
    QString m_ProfileNotes;
};

class CLoginSharedData : public QSharedData, public CLoginFields
{
};

class CLoginData : public CTransactionData<CLoginSharedData>
{
    Q_GADGET

public:
    // Stored in tbl_registration.Current.
    enum CurrentFlag : uint {
        CF_None = 0,
        // The account logged in at present; at most one row carries it.
        CF_Current = 1,
        // The account's data is being or has been wiped out.
        CF_WipedOut = 4
    };
    Q_DECLARE_FLAGS(CurrentFlags, CurrentFlag)
    Q_FLAG(CurrentFlags)

    // Profile fields changed here and not yet sent to the server.
    enum Changed : qint32 {
        C_None = 0,
        C_ProfilePictureID = 1,
        C_Initials = 2,
        C_FullName = 4,
        C_ProfileEmail = 8,
        C_Phone = 16,
        C_Mobile = 32
    };
    Q_ENUM(Changed)

    CLoginData();
    ~CLoginData() override;
    CLoginData(const CLoginData&) = delete;
    CLoginData& operator=(const CLoginData&) = delete;

    // The transaction operations take the record mutex first.
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    bool isTransactionRunning() const override;

    virtual bool isRegistrationBooted() const { return false; }

    // ---- Flags
    bool isDefaultToLogin() const;
    void setDefaultToLogin(bool value);
    bool isAccountActive() const;
    void setAccountActive(bool value);
    bool isPasswordWrong() const;
    // A text that is not null (an empty one included) also replaces the
    // shadow key.
    void setPasswordWrong(bool value, const QString& shadowKey = QString());
    bool isLoginExpired() const;
    void setLoginExpired(bool value);
    bool isUserDisabled() const;
    void setUserDisabled(bool value);
    bool isDeviceWipedOut() const;
    void setDeviceWipedOut(bool value);
    bool isDeviceRemoved() const;
    void setDeviceRemoved(bool value);
    bool isInstallationCopied() const;
    void setInstallationCopied(bool value);
    bool isUseAuthService() const;
    void setUseAuthService(bool value);

    // ---- Identity
    // The stored distributor, else the distributor file's.
    QString getDistributor() const;
    QString getRegDistributor() const;
    void setDistributor(const QString& value);
    // The stored server name, else the distributor data's.
    QString getRegServerName() const;
    // "regserver::<stored name>", empty without a stored name.
    QString getRegServerDudeID() const;
    void setRegServerName(const QString& value);
    quint64 getRegServerUserID() const;
    void setRegServerUserID(quint64 value);
    quint64 getRegServerDeviceID() const;
    void setRegServerDeviceID(quint64 value);
    QString getRegUserName() const;
    void setRegUserName(const QString& value);
    // The pending new address when there is one, else the confirmed one,
    // which confirmed receives.
    QString getRegEmail(QString* confirmed = nullptr) const;
    // Stores the confirmed address and drops a pending one.
    void setRegEmail(const QString& value);
    bool setNewUserEmail(const QString& value);
    QString getLoginName() const;
    QString getDisplayName(bool fullName) const;
    QString getPreLoginSettings() const;
    void setPreLoginSettings(const QString& value);

    // ---- Secrets and keys
    int getSecureDataLen() const;
    QString getLocalUserPasswordMD5() const;
    // With a phrase, a super-PIN hash is refused (phrase 156, false).
    bool setLocalUserPasswordMD5(const QString& value, CPhrase* phrase = nullptr);
    CKeyAES getUserSharedSecret() const;
    void setUserSharedSecret(const CKeyAES& value);
    CKeyAES getAltUserSecret() const;
    void setAltUserSecret(const CKeyAES& value);
    quint64 getUserPublicKeyID() const;
    // changed becomes true when both numbers are set and differ; it is never
    // cleared here.
    void setUserPublicKeyID(quint64 value, bool& changed);
    QString getUserKeyGlobalID() const;
    void setUserKeyGlobalID(const QString& value, bool& changed);
    bool getSecretChanged() const;
    void setSecretChanged(bool value);
    QString getAuthenticationCode() const;
    void setAuthenticationCode(const QString& value);
    QString getShadowKey() const;
    void setShadowKey(const QString& value);
    QString getDistributorsAllowed() const;
    void setDistributorsAllowed(const QString& value);
    QString getExtCookie() const;
    void setExtCookie(const QString& value);
    // Made on first use: a new global ID.
    QString getRegistrationSession();
    quint64 getPrivModCount() const;
    void setPrivModCount(quint64 value);
    QString getServerlanguge() const;
    void setServerLanguage(const QString& value);
    quint64 getPubModCount() const;
    void setPubModCount(quint64 value);
    void incPubModCount();
    QString getPubDataSecret() const;
    void setPubDataSecret(const QString& value);
    // "privmod:userid:secret"; empty without a secret or a count.
    QString getUserPublicSecret() const;

    // ---- Profile
    QString getInitials() const;
    QString getProfilePicureID() const;
    QString getFullName() const;
    QString getPhone() const;
    QString getMobile() const;
    QString getProfileEmail() const;
    QString getProfileNotes() const;
    qint32 getDataChanged() const;
    bool isChanged(qint32 mask) const;
    // Stores one profile field, cut to its length with line breaks as blanks;
    // clear drops its changed bit, else a new value sets it and asks for the
    // profile upload.
    void setChanged(Changed field, const QString& value, bool clear);
    void setInitials(const QString& value, bool clear = false);
    void setProfilePictureID(const QString& value, bool clear = false);
    void setFullName(const QString& value, bool clear = false);
    void setProfileEmail(const QString& value, bool clear = false);
    void setPhone(const QString& value, bool clear = false);
    void setMobile(const QString& value, bool clear = false);
    // At most 2000 characters; the notes are not sent to the server.
    void setProfileNotes(const QString& value);
    void setProfile(const CUserProfile& profile);

    // ---- Master and inbox user
    bool isMasterUser() const;
    bool isInboxUser() const;
    bool iAmMasterUser() const { return isMasterUser(); }
    bool iAmInboxUser() const { return isInboxUser() && !isMasterUser(); }

    // ---- Server-sent client settings
    QString getClientSettings() const;
    // Keeps a new text and applies it at once once registration has booted.
    void setClientSettings(const QString& value);
    // Applies the kept text to the settings, value by value.
    void setRegistrationSettings();

    // ---- Stored forms
    // The encrypted login-data document; null on failure.
    QByteArray packLoginData();
    bool unpackLoginData(const QByteArray& data, CPhrase& phrase);
    bool unpackSecureData();
    bool readFile(const CPath& path, CPhrase& phrase);
    bool readRegistrationFile(CPhrase& phrase);
    void removeRegistrationFile();

    // Every field back to its initial value.
    void clearRecord();

protected:
    // A profile field changed here: the registration data ask for the upload.
    virtual void profileChanged() {}
    // The user-disabled or wiped-out flag may have changed. Called without
    // the record mutex.
    virtual void gatesChanged() {}
    QRecursiveMutex& recordMutex() const { return m_RecordMutex; }

private:
    QString& profileField(CLoginSharedData& data, Changed field);

    mutable QRecursiveMutex m_RecordMutex;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CLoginData::CurrentFlags)
