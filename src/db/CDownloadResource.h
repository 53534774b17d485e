// A queued download of a Space's resource, as a row of tbl_transferload. The
// resource ID is kept where an upload keeps its global ID (setGlobalID) and
// stored in the column ResourceID.
#pragma once

#include "db/CDBFlags.h"
#include "db/CDBTransferResource.h"

Q_DECLARE_METATYPE(CDBTransferLoadFlag::Flags)

class CDownloadResourceData : public CDBTransferResourceData<CDBTransferLoadFlag::Flags>
{
public:
    bool operator==(const CDownloadResourceData& other) const;

    // Reset by a successful download, raised by each failed one; the
    // transfer manager decides on further attempts with it.
    unsigned int m_FailuresInARow = 0;
    // Raised each time a failed download stays queued for another attempt.
    unsigned int m_Retries = 0;
};

class CDownloadResource
    : public CDBTransferResource<CDownloadResource, CDownloadResourceData, CDBTransferLoadFlag::Flags>
{
public:
    static QString getTableName() { return QStringLiteral("tbl_transferload"); }
    static QString className() { return QStringLiteral("CDownloadResource"); }

    unsigned int getFailuresInARow() const { return d->m_FailuresInARow; }
    unsigned int getRetries() const { return d->m_Retries; }
    void setFailuresInARow(unsigned int count) { d->m_FailuresInARow = count; }
    void setRetries(unsigned int count) { d->m_Retries = count; }

protected:
    void copyFields() override;
};
