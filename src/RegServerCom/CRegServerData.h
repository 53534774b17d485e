// One registration server of the account's server list: its name, its six
// lists of URLs (registration service, notification, program update, log
// upload, web-page redirector, ping), the version it reported and whether
// this device's public key has been sent to it. Read from and written to one
// group of the list's INI form; a URL or version that does not parse makes
// the record not valid.
#pragma once

#include "misc/CServerVersionNumber.h"
#include "transfer/CTransferUrl.h"

#include <QString>
#include <QStringList>

class CIniFile;

class CRegServerData
{
public:
    enum UrlKind
    {
        UK_RegServer = 0,
        UK_Notification,
        UK_UpdateProgram,
        UK_LogUpload,
        UK_Redirector,
        UK_Ping,
        UK_Count
    };

    CRegServerData();
    // The group "name" of the INI form: each URL list split at "|", every URL
    // checked; the selection counters start at random places.
    CRegServerData(const QString& name, const CIniFile& ini);

    QString getRegServerName() const { return m_Name; }
    void setRegServerName(const QString& name) { m_Name = name; }
    // True when it differed from the stored version.
    bool setServerVersionNumber(const CServerVersionNumber& version);
    CServerVersionNumber getVersionNumber() const { return m_Version; }
    bool isValid() const;
    bool isValidFlag() const { return m_Valid; }
    int getRegServerUrlCount() const { return m_Urls[UK_RegServer].size(); }
    QString getRegServerUrlList() const { return m_Urls[UK_RegServer].join(QLatin1Char('|')); }
    QStringList getUrls(UrlKind kind) const { return m_Urls[kind]; }
    bool getSentPublicKey() const { return m_SentPublicKey; }
    void setSentPublicKey(bool sent) { m_SentPublicKey = sent; }

    // The next URL of a list, round robin; an empty, invalid URL for an empty
    // list.
    CTransferUrl getUrl(UrlKind kind);
    CTransferUrl getRegServerUrl() { return getUrl(UK_RegServer); }
    CTransferUrl getPingUrl() { return getUrl(UK_Ping); }
    CTransferUrl getUpdateProgramUrl() { return getUrl(UK_UpdateProgram); }
    CTransferUrl getLogUploadUrl() { return getUrl(UK_LogUpload); }
    CTransferUrl getRedirectorUrl() { return getUrl(UK_Redirector); }
    CTransferUrl getNotificationUrl() { return getUrl(UK_Notification); }

    // The distributor's server: its name, and its URLs for every empty list.
    void setDefaultIfRequired();

    // Writes the group of the server's name.
    void save(CIniFile& ini) const;

    // A valid URL replaces target; otherwise *valid becomes false.
    static bool setParameter(QString& target, const QString& value, bool* valid);
    // The "|"-separated list: every URL must be valid.
    static bool setParameter(QStringList& target, const QString& value, bool* valid);
    // Writes the key into the current group, or removes it for an empty value.
    static void saveParameter(CIniFile& ini, const QString& key, const QString& value);

    static const char* urlKey(UrlKind kind);

private:
    unsigned int m_Counters[UK_Count] = {0, 0, 0, 0, 0, 0};
    QString m_Name;
    QStringList m_Urls[UK_Count];
    CServerVersionNumber m_Version{0, 0, 0};
    bool m_SentPublicKey = false;
    bool m_Valid = true;
};
