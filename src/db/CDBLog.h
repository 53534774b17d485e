// One entry of the activity log: a row of tbl_log with up to four detail
// texts (shared per Space in tbl_logdetail) and any number of typed numbers
// (tbl_logmeta). An entry is built, filled and stored once with insert();
// details, row and metas go in one transaction.
#pragma once

#include "db/CDBLogDetail.h"
#include "db/CDBLogFlags.h"
#include "db/CDBLogMeta.h"
#include "db/CDBLogType.h"
#include "db/CDBQuery.h"

#include <QDateTime>
#include <QList>
#include <QMultiMap>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <array>

class CDBLogData : public QSharedData
{
public:
    CDBLogData();

    bool operator==(const CDBLogData& other) const;

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    unsigned int m_UserID = 0;
    unsigned int m_DeviceID = 0;
    unsigned int m_AddressID = 0;
    CDBLogType::LogType m_Type = CDBLogType::LT_None;
    CDBLogFlags::LogFlags m_Flags;
    // Milliseconds since 1970 UTC; 0 means none.
    double m_Timestamp = 0.0;
    // The date-time given to setTimestamp, returned as given until the
    // number changes; see CDBRecordHelper.
    QDateTime m_GivenTimestamp;
    unsigned int m_ParentLogID = 0;
    // The entry's ID on the host server, for entries from its change list.
    quint64 m_RemoteID = 0;
    // Detail numbers 1 to 4.
    std::array<CDBLogDetail, 4> m_Details;
    QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta> m_Metas;
    // The slots carry their stored texts and IDs.
    bool m_DetailsComplete = false;
    // The metas were read or set as a whole.
    bool m_MetasLoaded = false;
};

class CDBLog
{
public:
    using Metas = QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta>;

    CDBLog();

    static const CDBLog s_Empty;

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    unsigned int getUserID() const { return d->m_UserID; }
    unsigned int getDeviceID() const { return d->m_DeviceID; }
    unsigned int getAddressID() const { return d->m_AddressID; }
    CDBLogType::LogType getType() const { return d->m_Type; }
    CDBLogFlags::LogFlags getFlags() const { return d->m_Flags; }
    unsigned int getParentLogID() const { return d->m_ParentLogID; }
    quint64 getRemoteID() const { return d->m_RemoteID; }
    double getTimestampDouble() const { return d->m_Timestamp; }
    // UTC.
    QDateTime getTimestamp() const;
    // Detail number 1 to 4 is index 0 to 3.
    CDBLogDetail getDetail(unsigned int index) const;
    Metas getMetas() const { return d->m_Metas; }

    void setUserID(unsigned int id) { d->m_UserID = id; }
    void setDeviceID(unsigned int id) { d->m_DeviceID = id; }
    void setAddressID(unsigned int id) { d->m_AddressID = id; }
    void setType(CDBLogType::LogType type) { d->m_Type = type; }
    void setFlags(CDBLogFlags::LogFlags flags) { d->m_Flags = flags; }
    void setParentLogID(unsigned int id) { d->m_ParentLogID = id; }
    // Stored with the entry by insert().
    void setRemoteID(quint64 id) { d->m_RemoteID = id; }
    // Also the log ID of every meta.
    void setID(unsigned int id);
    // Also the Space of every detail slot that is not empty.
    void setSpaceID(unsigned int spaceID);
    void setTimestamp(const QDateTime& time);
    void setTimestampDouble(double ms);
    // Index 0 to 3; any other index is refused. A text also takes the
    // entry's Space into the slot.
    bool setDetailString(unsigned int index, const QString& text);
    // Stores each given detail that is not empty in its slot.
    void setDetails(const CDBLogDetail& d1, const CDBLogDetail& d2, const CDBLogDetail& d3, const CDBLogDetail& d4);
    // A new meta goes before the existing ones of its type.
    void addMeta(CDBLogMetaType::LogMetaType type, quint64 value);
    void setMetas(const Metas& metas);

    // Whether a slot is not empty; *complete tells whether the slots carry
    // their stored texts.
    bool hasDetails(bool* complete = nullptr) const;
    bool hasMetas(bool* loaded = nullptr) const;

    // A type and a time stamp, with strict also an ID; an invalid entry that
    // is not empty is logged.
    bool isValid(bool strict = true) const;
    bool isEmpty() const;
    QString toString() const;
    bool operator==(const CDBLog& other) const;

    // With full the row also carries the detail texts (Detail1..4 and
    // DetailHash1..4); metas are never read here.
    bool fromQuery(const CDBQuery& query, bool full);
    static CDBLog getEntry(CDBQuery& query, bool full, bool* ok = nullptr);
    static QList<CDBLog> getList(CDBQuery& query, bool full, bool* ok = nullptr);
    // With full also the detail texts and the metas.
    static CDBLog getEntryByID(unsigned int id, bool full, bool* ok = nullptr);
    // The entry and every entry whose parent it is, without detail texts.
    static QList<CDBLog> getEntriesByIDOrParentID(unsigned int id, bool* ok = nullptr);
    // Makes sure the record carries its detail texts and metas.
    bool fetchFullDetails();

    // Stores a new entry: detail texts not yet stored for the Space, the row
    // with its notification flags (flags are OR-ed in) and the metas, in one
    // transaction. Refuses an invalid entry and one that has an ID.
    bool insert(CDBLogFlags::LogFlags flags = CDBLogFlags::LogFlags());

private:
    QSharedDataPointer<CDBLogData> d;
};

QDebug operator<<(QDebug debug, const CDBLog& entry);
