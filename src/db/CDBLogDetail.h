// One detail text of activity-log entries: a row of tbl_logdetail. A text is
// stored once per Space under its hash and referenced by ID from every entry
// of that Space that uses it.
#pragma once

#include "db/CDBQuery.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

// The detail numbers 1 to 4 of an entry (slot n-1, column DetailIDn) and the
// names that give them their meaning for the various kinds of entry.
class CDBLogDetailType
{
    Q_GADGET

public:
    enum LogDetailType : int {
        LDT_None = 0,
        LDT_1 = 1,
        LDT_2 = 2,
        LDT_3 = 3,
        LDT_4 = 4,
        LDT_Path = 1,
        LDT_Name = 2,
        LDT_Comment = 3,
        LDT_SourcePath = 1,
        LDT_SourceName = 2,
        LDT_TargetPath = 3,
        LDT_TargetName = 4,
        LDT_UserName = 1,
        LDT_EMail = 2,
        LDT_VolumeName = 1,
        LDT_RootPath = 2,
        LDT_ServerName = 1,
        LDT_ServerOwner = 2,
        LDT_ServerURL = 4,
        LDT_DeclinedSpaceName = 4,
        LDT_InvitationSpaceName = 1,
        LDT_OldValue = 1,
        LDT_NewValue = 2,
        LDT_MetaName = 1,
        LDT_MetaOldValue = 2,
        LDT_MetaNewValue = 3,
        LDT_TemporaryErrorCause = 1,
        LDT_TemporaryErrorSolution = 2
    };
    Q_ENUM(LogDetailType)
};

class CDBLogDetailData : public QSharedData
{
public:
    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    // FNV-1a of the text's UTF-8 bytes; 0 for no text.
    unsigned int m_Hash = 0;
    QString m_Detail;
};

class CDBLogDetail
{
public:
    CDBLogDetail();

    static const CDBLogDetail s_Empty;

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    QString getDetail() const { return d->m_Detail; }
    // The stored hash, or for a text without one the text's hash (not
    // stored).
    unsigned int getHash() const;
    static unsigned int hashOf(const QString& text);

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    // Sets the text and its hash.
    void setDetail(const QString& text);
    // Another hash than the stored one drops the text.
    void setHash(unsigned int hash);
    // All four fields as given, without computing a hash.
    void set(unsigned int id, unsigned int spaceID, unsigned int hash, const QString& text);

    // A text, and with strict also an ID. Never logs.
    bool isValid(bool strict = true) const;
    bool isEmpty() const;
    QString toString() const;
    bool operator==(const CDBLogDetail& other) const;
    bool operator!=(const CDBLogDetail& other) const { return !(*this == other); }

    bool fromQuery(const CDBQuery& query);
    static CDBLogDetail getEntry(CDBQuery& query, bool* ok = nullptr);
    static QList<CDBLogDetail> getList(CDBQuery& query, bool* ok = nullptr);

    // Stores the detail as a new row; no validity check, no de-duplication.
    bool insert();
    static CDBLogDetail getEntryByID(unsigned int id, bool* ok = nullptr);
    // No statement for an empty set or list.
    static QList<CDBLogDetail> getEntriesByHashes(unsigned int spaceID, const QSet<unsigned int>& hashes,
                                                  bool* ok = nullptr);
    static QList<CDBLogDetail> getEntriesByIDs(const QList<unsigned int>& ids, bool* ok = nullptr);

private:
    QSharedDataPointer<CDBLogDetailData> d;
};

QDebug operator<<(QDebug debug, const CDBLogDetail& detail);
