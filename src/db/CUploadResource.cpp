#include "db/CUploadResource.h"

bool CUploadResourceData::operator==(const CUploadResourceData& other) const
{
    return CDBTransferResourceData::operator==(other) && m_BlobMD5 == other.m_BlobMD5 && m_Event == other.m_Event;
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
