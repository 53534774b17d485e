// A host server of an account (a row of tbl_host): its address, kept only
// locally encrypted, its name and software version, the polling and
// statistics parameters it announces, the default ages of read
// confirmations and soft locks, and its feature flags. A few values live
// only in memory: the decrypted address, the version split into numbers,
// the statistics poller's marks and the server's clock offset.
#pragma once

#include "db/CDBFlags.h"
#include "db/CDBLazyCache.h"
#include "db/CDBObject.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QSharedData>
#include <QString>

Q_DECLARE_METATYPE(CDBHostFlag::Flags)

class CDBHostData : public QSharedData
{
public:
    // Every field but the three version numbers and the in-memory values of
    // the statistics poller and the clock.
    bool operator==(const CDBHostData& other) const;

    unsigned int m_ID = 0;
    unsigned int m_RegistrationID = 0;
    QString m_HostName;
    QString m_ServerVersion;
    int m_VersionMajor = 0;
    int m_VersionMinor = 0;
    int m_VersionPatch = 0;
    long long m_PollFrequency = 60000;
    long long m_StatisticFactor = 5;
    long long m_SnapshotThreshold = 0;
    long long m_DefaultReadConfirmationMaxAge = 0;
    long long m_DefaultSoftLockMaxAge = 0;
    QByteArray m_EncryptedUrl;
    // The decrypted form of m_EncryptedUrl, filled on first use.
    CDBLazyCache<CTransferUrl> m_Url;
    CDBHostFlag::Flags m_Flags;
    long long m_LastStatisticsPoll = 0;
    bool m_StatisticsPollerFlag = false;
    long long m_TimeDiff = 0;
};

class CDBHost : public CDBObject<CDBHost, CDBHostData>
{
public:
    using Base = CDBObject<CDBHost, CDBHostData>;

    static QString getTableName() { return QStringLiteral("tbl_host"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }

    unsigned int getID() const { return d->m_ID; }
    unsigned int getRegistrationID() const { return d->m_RegistrationID; }
    QString getHostName() const { return d->m_HostName; }
    QString getServerVersion() const { return d->m_ServerVersion; }
    int getServerVersionMajor() const { return d->m_VersionMajor; }
    int getServerVersionMinor() const { return d->m_VersionMinor; }
    int getServerVersionPatch() const { return d->m_VersionPatch; }
    long long getPollFrequency() const { return d->m_PollFrequency; }
    long long getStatisticFactor() const { return d->m_StatisticFactor; }
    long long getSnapshotThreshold() const { return d->m_SnapshotThreshold; }
    long long getDefaultReadConfirmationMaxAge() const { return d->m_DefaultReadConfirmationMaxAge; }
    long long getDefaultSoftLockMaxAge() const { return d->m_DefaultSoftLockMaxAge; }
    QByteArray getEncryptedUrl() const { return d->m_EncryptedUrl; }
    // The flags as stored.
    CDBHostFlag::Flags getStoredFlags() const { return d->m_Flags; }
    // The flags as the program uses them: the setting
    // "enable-https-hostserver" can force HTTPS off ("false") or on ("true").
    CDBHostFlag::Flags getFlags() const;
    long long getLastStatisticsPoll() const { return d->m_LastStatisticsPoll; }
    bool getStatisticsPollerFlag() const { return d->m_StatisticsPollerFlag; }
    long long getTimeDiff() const { return d->m_TimeDiff; }

    void setID(unsigned int id) { d->m_ID = id; }
    void setRegistrationID(unsigned int id) { d->m_RegistrationID = id; }
    void setHostName(QString name) { d->m_HostName = name; }
    // Also splits the text into major, minor and patch (0, 0, 0 for a text
    // that is empty or holds a part that is no number).
    void setServerVersion(QString version);
    void setPollFrequency(long long ms) { d->m_PollFrequency = ms; }
    void setStatisticFactor(long long factor) { d->m_StatisticFactor = factor; }
    void setSnapshotThreshold(long long threshold) { d->m_SnapshotThreshold = threshold; }
    void setDefaultReadConfirmationMaxAge(long long age) { d->m_DefaultReadConfirmationMaxAge = age; }
    void setDefaultSoftLockMaxAge(long long age) { d->m_DefaultSoftLockMaxAge = age; }
    void setFlags(CDBHostFlag::Flags flags) { d->m_Flags = flags; }
    void setFlag(CDBHostFlag::Flag flag, bool on) { d->m_Flags.setFlag(flag, on); }
    void setLastStatisticsPoll(long long ms) { d->m_LastStatisticsPoll = ms; }
    void setStatisticsPollerFlag(bool on) { d->m_StatisticsPollerFlag = on; }

    // The stored (encrypted) address; other bytes drop the decrypted one.
    void setEncryptedUrl(QByteArray encrypted);
    // Stores the address encrypted with the key text (the account's
    // registration user name). An empty key changes nothing.
    void setUrl(CTransferUrl url, const QString& key);
    // The decrypted address. A copy that has decrypted it already answers
    // without a key; otherwise the key text decrypts it (once).
    CTransferUrl getUrl(const QString& key) const;

    // Keeps the server's clock offset: server time minus this system's
    // time, in seconds.
    void setTimeDiffFromServerTime(long long serverTime);

    // ---- Record ----
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    // Valid with an address and a registration.
    bool isValid(bool needID = true) const override;
    // Never shows the address.
    QString toString() const override;

protected:
    void copyFields() override;
};

QDebug operator<<(QDebug debug, const CDBHost& host);
