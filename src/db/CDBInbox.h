// An upload inbox of one folder of a Space: a row of tbl_inbox with its
// limits (files per counting interval, bytes per file and per interval, an
// expiry time), its counters of accepted uploads and its optional password.
#pragma once

#include "db/CDBFlags.h"
#include "db/CDBObject.h"
#include "misc/CDateTimeHelper.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSharedData>
#include <QString>
#include <QUrl>

Q_DECLARE_METATYPE(CDBInboxFlag::Flags)

class CDBInboxData : public QSharedData
{
public:
    // Compares the columns; the date-time forms are not compared.
    bool operator==(const CDBInboxData& other) const;

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    CDBInboxFlag::Flags m_Flags;
    unsigned int m_CreatorID = 0;
    unsigned int m_DeleterID = 0;
    // 0 and the maximum both mean no limit.
    unsigned int m_MaxFileCount = 4294967295u;
    CDateTimeHelper::DateInterval m_MaxFileCountInterval = CDateTimeHelper::Infinite;
    unsigned int m_UploadCount = 0;
    // Julian day number of the day the current interval began.
    qint64 m_LastResetDate = 0;
    // 0 or less means no limit.
    qint64 m_MaxFileSize = -1;
    qint64 m_MaxSize = -1;
    qint64 m_UploadSize = 0;
    double m_CreateTime = 0.0;
    double m_DeleteTime = 0.0;
    double m_ExpiryTime = 0.0;
    // Date-times given to the setters; see CDBRecordHelper.
    QDateTime m_CreateDateTime;
    QDateTime m_DeleteDateTime;
    QDateTime m_ExpiryDateTime;
    QByteArray m_GlobalID;
    // MD5 of the password's UTF-8 text; empty without a password.
    QByteArray m_PasswordHash;
    // The folder's stored path with its own name and a final "/".
    QString m_Path;
    QString m_Description;
};

class CDBInbox : public CDBObject<CDBInbox, CDBInboxData>
{
public:
    using Base = CDBObject<CDBInbox, CDBInboxData>;

    static QString getTableName() { return QStringLiteral("tbl_inbox"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }
    // The password hash never appears among a failed statement's values.
    static bool isSecretColumn(const QString& column) { return column == QLatin1String("PasswordHash"); }

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    CDBInboxFlag::Flags getFlags() const { return d->m_Flags; }
    bool isDeleted() const { return d->m_Flags.testFlag(CDBInboxFlag::Deleted); }
    unsigned int getCreatorID() const { return d->m_CreatorID; }
    unsigned int getDeleterID() const { return d->m_DeleterID; }
    unsigned int getMaxFileCount() const { return d->m_MaxFileCount; }
    CDateTimeHelper::DateInterval getMaxFileCountInterval() const { return d->m_MaxFileCountInterval; }
    unsigned int getUploadCount() const { return d->m_UploadCount; }
    long long getLastResetDate() const { return d->m_LastResetDate; }
    long long getMaxFileSize() const { return d->m_MaxFileSize; }
    long long getMaxSize() const { return d->m_MaxSize; }
    long long getUploadSize() const { return d->m_UploadSize; }
    QByteArray getGlobalID() const { return d->m_GlobalID; }
    QByteArray getPasswordHash() const { return d->m_PasswordHash; }
    QString getPath() const { return d->m_Path; }
    QString getDescription() const { return d->m_Description; }

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    void setFlags(CDBInboxFlag::Flags flags) { d->m_Flags = flags; }
    void setFlag(CDBInboxFlag::Flag flag, bool on) { d->m_Flags.setFlag(flag, on); }
    void setCreatorID(unsigned int id) { d->m_CreatorID = id; }
    void setDeleterID(unsigned int id) { d->m_DeleterID = id; }
    void setMaxFileCount(unsigned int count) { d->m_MaxFileCount = count; }
    void setMaxFileCountInterval(CDateTimeHelper::DateInterval interval) { d->m_MaxFileCountInterval = interval; }
    void setUploadCount(unsigned int count) { d->m_UploadCount = count; }
    void setLastResetDate(long long julianDay) { d->m_LastResetDate = julianDay; }
    void setMaxFileSize(long long size) { d->m_MaxFileSize = size; }
    void setMaxSize(long long size) { d->m_MaxSize = size; }
    void setUploadSize(long long size) { d->m_UploadSize = size; }
    void setGlobalID(const QByteArray& globalID) { d->m_GlobalID = globalID; }
    void setPasswordHash(const QByteArray& hash) { d->m_PasswordHash = hash; }
    void setPath(const QString& path) { d->m_Path = path; }
    void setDescription(const QString& description) { d->m_Description = description; }

    // The create time of 0 reads as the start of 1970; delete and expiry
    // times of 0 read as null (not deleted, never expires). UTC.
    QDateTime getCreateTime() const;
    QDateTime getDeleteTime() const;
    QDateTime getExpiryTime() const;
    double getCreateTimeDouble() const { return d->m_CreateTime; }
    double getDeleteTimeDouble() const { return d->m_DeleteTime; }
    double getExpiryTimeDouble() const { return d->m_ExpiryTime; }
    void setCreateTime(const QDateTime& time);
    void setDeleteTime(const QDateTime& time);
    void setExpiryTime(const QDateTime& time);
    void setCreateTimeDouble(double ms);
    void setDeleteTimeDouble(double ms);
    void setExpiryTimeDouble(double ms);

    // The public upload address: "<inbox-url>/inbox/<Space GID>/<inbox GID>";
    // empty when the Space is unknown or the setting is empty.
    QUrl getUrl() const;

    // ---- Record ----
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    bool isValid(bool needID = true) const override;
    QString toString() const override;

    // ---- Look-ups ----
    // Deleted inboxes are found too, so that a login to one can be refused.
    static CDBInbox getEntryByGlobalID(const QByteArray& globalID, bool* ok = nullptr);
    static QList<CDBInbox> getEntriesBySpaceID(unsigned int spaceID, CDBInboxFlag::Filter filter,
                                               bool* ok = nullptr);
    // path is the stored form, ending in "/", compared case-sensitively.
    static QList<CDBInbox> getEntriesByPath(unsigned int spaceID, const QString& path, CDBInboxFlag::Filter filter,
                                            bool* ok = nullptr);
    // Inbox ID to the file ID of its folder, for the inboxes whose folder is
    // a visible folder that is not trashed.
    static QHash<unsigned int, unsigned int> lookupInboxDirs(unsigned int spaceID, CDBInboxFlag::Filter filter);

protected:
    void copyFields() override;
};

QDebug operator<<(QDebug debug, const CDBInbox& inbox);

// Travels through queued signals of the synchroniser and the switchboard.
Q_DECLARE_METATYPE(CDBInbox)
