// One read confirmation: a member of a Space read a version at a time, and
// the Space's host server keeps that confirmation under a remote ID. The
// version and the member are named by their local row IDs, or, for a
// confirmation delivered by the server whose local rows are not known yet,
// by the version's global ID and the member's registration name.
#pragma once

#include "db/CDBObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QSharedData>
#include <QString>

class CDBReadConfirmationData : public QSharedData
{
public:
    // Compares the columns; the date-time given to the setter is not compared.
    bool operator==(const CDBReadConfirmationData& other) const;

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    unsigned int m_FileID = 0;
    unsigned int m_VersionID = 0;
    unsigned int m_UserID = 0;
    unsigned int m_RemoteID = 0;
    double m_ConfirmationTime = 0.0;
    QDateTime m_ConfirmationDateTime;
    QByteArray m_VersionGlobalID;
    QString m_UserRegName;
};

class CDBReadConfirmation : public CDBObject<CDBReadConfirmation, CDBReadConfirmationData>
{
public:
    using Base = CDBObject<CDBReadConfirmation, CDBReadConfirmationData>;

    static QString getTableName() { return QStringLiteral("tbl_readconfirmation"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    unsigned int getFileID() const { return d->m_FileID; }
    unsigned int getVersionID() const { return d->m_VersionID; }
    unsigned int getUserID() const { return d->m_UserID; }
    unsigned int getRemoteID() const { return d->m_RemoteID; }
    double getConfirmationTimeDouble() const { return d->m_ConfirmationTime; }
    QByteArray getVersionGlobalID() const { return d->m_VersionGlobalID; }
    // The registration name of the member's account.
    QString getUserName() const { return d->m_UserRegName; }

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int id) { d->m_SpaceID = id; }
    void setFileID(unsigned int id) { d->m_FileID = id; }
    void setVersionID(unsigned int id) { d->m_VersionID = id; }
    void setUserID(unsigned int id) { d->m_UserID = id; }
    void setRemoteID(unsigned int id) { d->m_RemoteID = id; }
    void setVersionGlobalID(const QByteArray& globalID) { d->m_VersionGlobalID = globalID; }
    void setUserName(const QString& userRegName) { d->m_UserRegName = userRegName; }

    // The time of reading, UTC; a stored 0 reads as the start of 1970. A
    // date-time given to the setter comes back as given until the stored
    // number changes.
    QDateTime getConfirmationTime() const;
    void setConfirmationTime(const QDateTime& time);
    void setConfirmationTimeDouble(double ms);

    // ---- Record ----
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    // Valid with a Space, a version (local IDs or global ID), a member (local
    // ID or registration name), a time and a remote ID.
    bool isValid(bool needID = true) const override;
    QString toString() const override;

    // ---- Look-ups (no row gives a record equal to the empty one) ----
    static CDBReadConfirmation getEntryByRemoteID(unsigned int remoteID, bool* ok = nullptr);
    // The name is compared case-sensitively.
    static CDBReadConfirmation getEntryByVersionGlobalIDUserRegName(const QByteArray& versionGlobalID,
                                                                    const QString& userRegName, bool* ok = nullptr);

protected:
    void copyFields() override;
};

QDebug operator<<(QDebug debug, const CDBReadConfirmation& confirmation);
