#include "db/CDownloadResource.h"

bool CDownloadResourceData::operator==(const CDownloadResourceData& other) const
{
    return CDBTransferResourceData::operator==(other) && m_FailuresInARow == other.m_FailuresInARow &&
           m_Retries == other.m_Retries;
}

void CDownloadResource::copyFields()
{
    static const int flagsType =
        qRegisterMetaType<CDBTransferLoadFlag::Flags>("CDBTransferLoadFlag::TransferLoadFlags");
    Q_UNUSED(flagsType)
    copySharedFields(QStringLiteral("ResourceID"));
}
