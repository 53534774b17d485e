// A publication of one version (a row of tbl_publishedversion): the version
// reachable through a public short URL on the Space's host server. The key
// and the short URL path are kept only locally encrypted; the record never
// encrypts, it only decrypts them on demand (once per shared data).
//
// A version has at most one row: publishing again updates it, unpublishing
// or deleting marks it deleted (DeleteTime and DeleterID).
#pragma once

#include "db/CDBLazyCache.h"
#include "db/CDBObject.h"
#include "db/CPublish.h"

#include <QByteArray>
#include <QDateTime>
#include <QSharedData>
#include <QString>


class CDBPublishedVersionData : public QSharedData
{
public:
    // The columns; the date-times given to setters and the plain caches are
    // not compared.
    bool operator==(const CDBPublishedVersionData& other) const;

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    unsigned int m_FileID = 0;
    unsigned int m_VersionID = 0;
    unsigned int m_PublisherID = 0;
    CPublish::PFlags m_PublishFlags = CPublish::P_None;
    unsigned int m_DeleterID = 0;
    double m_PublishTime = 0.0;
    QDateTime m_PublishDateTime;
    double m_ExpiryTime = 0.0;
    QDateTime m_ExpiryDateTime;
    double m_DeleteTime = 0.0;
    QDateTime m_DeleteDateTime;
    QByteArray m_Key;
    CDBLazyCache<QByteArray> m_PlainKey;
    QByteArray m_ShortUrlPath;
    CDBLazyCache<QString> m_PlainShortUrlPath;
    QString m_PublishName;
};

class CDBPublishedVersion : public CDBObject<CDBPublishedVersion, CDBPublishedVersionData>
{
public:
    using Base = CDBObject<CDBPublishedVersion, CDBPublishedVersionData>;

    static QString getTableName() { return QStringLiteral("tbl_publishedversion"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }
    // The key's bytes never appear among a failed statement's values.
    static bool isSecretColumn(const QString& column) { return column == QLatin1String("Key"); }

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    unsigned int getFileID() const { return d->m_FileID; }
    unsigned int getVersionID() const { return d->m_VersionID; }
    unsigned int getPublisherID() const { return d->m_PublisherID; }
    CPublish::PFlags getPublishFlags() const { return d->m_PublishFlags; }
    unsigned int getDeleterID() const { return d->m_DeleterID; }
    // The stored, encrypted forms.
    QByteArray getKey() const { return d->m_Key; }
    QByteArray getShortUrlPath() const { return d->m_ShortUrlPath; }
    QString getPublishName() const { return d->m_PublishName; }
    double getPublishTimeDouble() const { return d->m_PublishTime; }
    double getExpiryTimeDouble() const { return d->m_ExpiryTime; }
    double getDeleteTimeDouble() const { return d->m_DeleteTime; }

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int id) { d->m_SpaceID = id; }
    void setFileID(unsigned int id) { d->m_FileID = id; }
    void setVersionID(unsigned int id) { d->m_VersionID = id; }
    void setPublisherID(unsigned int id) { d->m_PublisherID = id; }
    void setDeleterID(unsigned int id) { d->m_DeleterID = id; }
    void setPublishFlags(CPublish::PFlags flags) { d->m_PublishFlags = flags; }
    void setPublishName(QString name) { d->m_PublishName = name; }
    // The locally encrypted bytes; the next plain read decrypts them anew.
    void setKey(QByteArray encrypted);
    void setShortUrlPath(QByteArray encrypted);

    // Null for a stored 0 (no time). UTC unless a date-time was given.
    QDateTime getPublishTime() const;
    QDateTime getExpiryTime() const;
    QDateTime getDeleteTime() const;
    void setPublishTime(const QDateTime& time);
    void setExpiryTime(const QDateTime& time);
    void setDeleteTime(const QDateTime& time);
    void setPublishTimeDouble(double ms);
    void setExpiryTimeDouble(double ms);
    void setDeleteTimeDouble(double ms);

    // The decrypted key and short URL path, with the registration user name
    // of the current login. Empty when nothing is stored or decryption fails
    // (then the next call tries again).
    QByteArray getPlainKey(const QString& userName) const;
    QString getPlainShortUrlPath(const QString& userName) const;

    // ---- Record ----
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    // Valid with a Space, a file and a version.
    bool isValid(bool needID = true) const override;
    QString toString() const override;

    // The version's publication (only an active one when asked), or a record
    // equal to the empty one. Two rows for one version fail the look-up.
    static CDBPublishedVersion getEntryByVersionID(unsigned int versionID, bool activeOnly, bool* ok = nullptr);

protected:
    void copyFields() override;
};

QDebug operator<<(QDebug debug, const CDBPublishedVersion& publication);

// Travels through queued signals of the synchroniser and the switchboard.
Q_DECLARE_METATYPE(CDBPublishedVersion)
