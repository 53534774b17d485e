#include "db/CUploadResource.h"

#include <algorithm>

bool CUploadResourceData::operator==(const CUploadResourceData& other) const
{
    return CDBTransferResourceData::operator==(other) && m_BlobMD5 == other.m_BlobMD5 && m_Event == other.m_Event;
}

qint64 CUploadResourceData::getReservationSize(CTransferTypes::Type type, qint64 size)
{
    switch (type) {
    case CTransferTypes::DB_TRANSFEROUT_BLOB:
        return std::max<qint64>(static_cast<qint64>(static_cast<double>(size) * 1.01), 4194304);
    case CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB:
        return static_cast<qint64>(static_cast<double>(size) * 1.01);
    case CTransferTypes::DB_TRANSFEROUT_MESSAGE:
    case CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE:
    case CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB:
        return static_cast<qint64>(static_cast<double>(size) * 1.0);
    default:
        return 0;
    }
}

CUploadResource::CUploadResource(unsigned int id, const QByteArray& globalID, unsigned int spaceID,
                                 const QVector<unsigned int>& versionIDs, long long size, CTransferTypes::Type type,
                                 CDBTransferOutFlag::Flags flags, const QByteArray& blobMD5, const QByteArray& event)
{
    setID(id);
    setGlobalID(globalID);
    setSpaceID(spaceID);
    setVersionIDs(versionIDs);
    setSize(size);
    setType(type);
    setFlags(flags);
    setBlobMD5(blobMD5);
    setEvent(event);
}

void CUploadResource::copyFields()
{
    static const int flagsType = qRegisterMetaType<CDBTransferOutFlag::Flags>("CDBTransferOutFlag::TransferOutFlags");
    Q_UNUSED(flagsType)
    copySharedFields(QStringLiteral("GlobalID"));
    copyField(QStringLiteral("BlobMD5"), &CUploadResourceData::m_BlobMD5, &CUploadResource::setBlobMD5,
              qMetaTypeId<EmptyByteArrayIfNull>());
    copyField(QStringLiteral("Event"), &CUploadResourceData::m_Event, &CUploadResource::setEvent,
              qMetaTypeId<EmptyByteArrayIfNull>());
}
