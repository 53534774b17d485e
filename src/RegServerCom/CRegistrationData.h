// The registration of the current user on this device: the account record
// together with the list of registration servers the account may use, the
// row ID of the registration in tbl_registration and the data kept before
// any registration exists (the pre-login data). The registration client
// derives from it; the registration commands take it for the server, the
// device and the account.
//
// Locks: the list mutex (recursive) guards the server list and the pre-login
// data; the record has its own mutex. Neither is taken while the other is
// held here.
#pragma once

#include "RegServerCom/CLoginData.h"
#include "RegServerCom/CRegServerData.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>

class CDBQuery;
class CIniFile;
class CPhrase;
class CUserProfile;

class CRegistrationData : public QObject, public CLoginData
{
    Q_OBJECT

public:
    CRegistrationData();
    ~CRegistrationData() override;

    unsigned int getRegistrationID() const;
    unsigned int getLoadedRegistrationID() const;
    bool isDeviceValid() const;
    void loginRequired(CPhrase& phrase) const;

    // ---- Pre-login data
    QString getPreLoginDistCode() const;
    QString getPreLoginRegServerName() const;
    void initPreLoginRegData();
    // Clears the account, puts back the pre-login distributor and server and
    // unpacks the pre-login server list.
    void resetPreLoginRegData();
    // New pre-login data (distributor, client settings, packed server list,
    // server name) from which the next pre-login starts; the reason is
    // logged.
    void setPreLoginRegData(const QString& distributor, const QString& clientSettings, const QByteArray& serverList,
                            const QString& registrationServer, const QString& reason);
    // Makes the stored registration of a user name or e-mail address the
    // current one (true), or, without one, resets the record to the
    // pre-login data (false). loginRequired: whether that account still has
    // to log in.
    bool selectUserName(QString userName, CPhrase& error, bool* loginRequired);

    // ---- Own profile
    // Takes the non-empty fields into the record; when one changed, one
    // activity entry per changed field and the saved record in one
    // transaction. True when nothing changed or all of it was stored.
    bool saveProfileData(const CUserProfile& profile);
    // A new picture (empty: none) under a new ID in the profile-picture
    // folder; the old picture file goes once the record is saved, the new one
    // when saving fails.
    bool setProfilePicture(const QByteArray& picture);
    QByteArray getProfilePicture() const;

    // ---- Server list
    QByteArray packRegServerList() const;
    bool unpackRegServerList(const QByteArray& data, const QString& requiredServer, const QString& source,
                             bool decrypt, bool acceptAnyway);
    bool loadRegServerListFromIniFile(CIniFile& ini, const QString& requiredServer, bool acceptAnyway);
    // A plain list received from the server, taken strictly; saved when taken.
    bool newRegServerList(const QByteArray& data, const QString& requiredServer, const QString& source);
    bool readRegServerListFile();
    void removeRegServerListFile();
    bool saveRegServerList();
    bool isRegServerListRenewed(unsigned int registrationID) const;
    QList<CRegServerData> getRegServerList() const;
    bool hasRegServer(const QString& name) const;
    // The named server's registration URLs joined by "|".
    QString getRegServerUrlList(const QString& name) const;
    // The next URL of the named server (with the HTTPS setting applied);
    // empty and invalid for a server the list does not hold.
    CTransferUrl getRegServerUrlByName(const QString& name) const;
    CTransferUrl getPingUrl() const;
    CTransferUrl getUpdateProgramUrl() const;
    CTransferUrl getLogUploadrUrl() const;
    CTransferUrl getRedirectorUrl() const;
    // The version the list holds for a server; (0, 0, 0) when not listed.
    CServerVersionNumber getRegServerVersionByName(const QString& regServerName) const;
    // Records the version a server reported ("major.minor.patch"); an
    // unreadable text or a server the list does not hold changes nothing.
    void setRegServerVersion(const QString& regServerName, const QString& version);
    bool haveSentPublicKey(const QString& regServerName) const;
    void setSentPublicKey(const QString& regServerName, bool sent);
    // "enable-https-regserver": "false" forces http, "true" https.
    static CTransferUrl settingsAppliedUrl(CTransferUrl url);

    // ---- Rows
    bool loadRegistrationData(CPhrase& phrase);
    virtual bool loadRegDataFromQuery(CDBQuery& query, CPhrase& phrase);
    bool saveRegistrationData(bool withServerList);

signals:
    void doRegistrationChanged();
    void doProfileChanged();

protected:
    void profileChanged() override;
    // The pre-login data were replaced: the next pre-login has to run.
    virtual void preLoginDataChanged() {}
    void setRegistrationID(unsigned int id);
    void setLoadedRegistrationID(unsigned int id);

private:
    CTransferUrl accountUrl(CRegServerData::UrlKind kind) const;
    static CPath legacyListFile();
    void logRefusedList(const char* headline, const QString& source, const QString& requiredServer,
                        bool acceptAnyway, const QString& text) const;

    std::atomic<unsigned int> m_LoadedRegistrationID{0};
    std::atomic<unsigned int> m_RegistrationID{0};
    mutable QRecursiveMutex m_ListMutex;
    // The URL counters advance on every read.
    mutable QMap<QString, CRegServerData> m_RegServerList;
    QMap<unsigned int, bool> m_RenewedLists;
    QString m_PreLoginRegServerName;
    QString m_PreLoginDistCode;
    QByteArray m_PreLoginRegServerList;
};
