// What the two transfer queue records share: a queued upload (tbl_transferout)
// or download (tbl_transferload) of one resource of a Space, with the state of
// a transfer in progress that is kept in memory only (the versions the
// resource belongs to, the progress, the running transfer object).
#pragma once

#include "db/CDBObject.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QPointer>
#include <QSharedData>
#include <QString>
#include <QVector>

template <class FlagSet>
class CDBTransferResourceData : public QSharedData
{
public:
    bool operator==(const CDBTransferResourceData& other) const
    {
        return m_Type == other.m_Type && m_ID == other.m_ID && m_SpaceID == other.m_SpaceID &&
               m_GlobalID == other.m_GlobalID && m_VersionIDs == other.m_VersionIDs && m_Size == other.m_Size &&
               m_BytesDone == other.m_BytesDone && m_BytesTotal == other.m_BytesTotal &&
               m_RunningTransfer.data() == other.m_RunningTransfer.data() && m_Flags == other.m_Flags;
    }

    CTransferTypes::Type m_Type = CTransferTypes::DB_TRANSFER_NONE;
    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    // For a download the resource ID (column ResourceID).
    QByteArray m_GlobalID;
    QVector<unsigned int> m_VersionIDs;
    qint64 m_Size = 0;
    qint64 m_BytesDone = 0;
    // -1 until the transfer reports a total.
    qint64 m_BytesTotal = -1;
    QPointer<CHostTransfer> m_RunningTransfer;
    FlagSet m_Flags;
};

// Record, Data and FlagSet of one queue; Data derives from
// CDBTransferResourceData<FlagSet>.
template <class Record, class Data, class FlagSet>
class CDBTransferResource : public CDBObject<Record, Data>
{
public:
    using Base = CDBObject<Record, Data>;
    using CommitMode = typename Base::CommitMode;

    static QString getIDColumnName() { return QStringLiteral("ID"); }

    unsigned int getID() const { return this->d->m_ID; }
    unsigned int getSpaceID() const { return this->d->m_SpaceID; }
    CTransferTypes::Type getType() const { return this->d->m_Type; }
    QByteArray getGlobalID() const { return this->d->m_GlobalID; }
    long long getSize() const { return this->d->m_Size; }
    FlagSet getFlags() const { return this->d->m_Flags; }
    QVector<unsigned int> getVersionIDs() const { return this->d->m_VersionIDs; }
    qint64 getBytesDone() const { return this->d->m_BytesDone; }
    qint64 getBytesTotal() const { return this->d->m_BytesTotal; }
    QPointer<CHostTransfer> getRunningTransfer() const { return this->d->m_RunningTransfer; }

    void setID(unsigned int id) { this->d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { this->d->m_SpaceID = spaceID; }
    void setType(CTransferTypes::Type type) { this->d->m_Type = type; }
    void setGlobalID(const QByteArray& globalID) { this->d->m_GlobalID = globalID; }
    void setSize(long long size) { this->d->m_Size = size; }
    void setFlags(FlagSet flags) { this->d->m_Flags = flags; }
    void setVersionIDs(const QVector<unsigned int>& ids) { this->d->m_VersionIDs = ids; }
    void setBytesDone(qint64 bytes) { this->d->m_BytesDone = bytes; }
    void setBytesTotal(qint64 bytes) { this->d->m_BytesTotal = bytes; }
    void setRunningTransfer(CHostTransfer* transfer) { this->d->m_RunningTransfer = transfer; }

    bool commitDB(CommitMode mode = Base::CM_Auto) override
    {
        return Base::template commitDB<unsigned int>(this->d->m_ID, mode);
    }
    bool deleteDB() override { return Base::template deleteDB<unsigned int>(this->d->m_ID); }

    // Logs nothing: a queue record only needs data and, when asked, an ID.
    bool isValid(bool withID = true) const override
    {
        if (this->isEmptyRecord())
            return false;
        return !withID || this->d->m_ID != 0;
    }

    QString toString() const override
    {
        if (this->isEmptyRecord())
            return QStringLiteral("empty ") + Record::className();
        return QStringLiteral("ID: %1 SID: %2 GID: %3 T: %4")
            .arg(QString::number(this->d->m_ID), QString::number(this->d->m_SpaceID),
                 QString::fromLatin1(this->d->m_GlobalID.constData()),
                 QString::number(static_cast<int>(this->d->m_Type)));
    }

protected:
    // The columns both tables share; the global ID's column is named by the
    // record.
    void copySharedFields(const QString& globalIDColumn)
    {
        this->copyField(QStringLiteral("ID"), &Data::m_ID, &Record::setID);
        this->copyField(QStringLiteral("SpaceID"), &Data::m_SpaceID, &Record::setSpaceID);
        this->copyField(QStringLiteral("Type"), &Data::m_Type, &Record::setType,
                        qMetaTypeId<CDBObjectPrivate::EnumAsIntPrivate>());
        this->copyField(globalIDColumn, &Data::m_GlobalID, &Record::setGlobalID, qMetaTypeId<NullByteArrayIfEmpty>());
        this->copyField(QStringLiteral("Size"), &Data::m_Size, &Record::setSize);
        this->copyField(QStringLiteral("Flags"), &Data::m_Flags, &Record::setFlags,
                        qMetaTypeId<CDBObjectPrivate::FlagsAsIntPrivate>());
    }
};
