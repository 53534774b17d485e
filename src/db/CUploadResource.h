// A queued upload of a Space: a message or blob upload, a publishing job or a
// blob deletion, as a row of tbl_transferout.
#pragma once

#include "db/CDBFlags.h"
#include "db/CDBTransferResource.h"

Q_DECLARE_METATYPE(CDBTransferOutFlag::Flags)

class CUploadResourceData : public CDBTransferResourceData<CDBTransferOutFlag::Flags>
{
public:
    bool operator==(const CUploadResourceData& other) const;

    // Working-cache space an upload of that type and size needs while it
    // waits: blobs get a 1% margin (a file blob at least 4 MiB), entries
    // that carry no file need none.
    static qint64 getReservationSize(CTransferTypes::Type type, qint64 size);

    // The MD5 digest of the blob and the bytes the queueing code keeps with
    // the job.
    QByteArray m_BlobMD5;
    QByteArray m_Event;
};

class CUploadResource : public CDBTransferResource<CUploadResource, CUploadResourceData, CDBTransferOutFlag::Flags>
{
public:
    CUploadResource() = default;
    CUploadResource(unsigned int id, const QByteArray& globalID, unsigned int spaceID,
                    const QVector<unsigned int>& versionIDs, long long size, CTransferTypes::Type type,
                    CDBTransferOutFlag::Flags flags, const QByteArray& blobMD5, const QByteArray& event);

    static QString getTableName() { return QStringLiteral("tbl_transferout"); }
    static QString className() { return QStringLiteral("CUploadResource"); }

    QByteArray getBlobMD5() const { return d->m_BlobMD5; }
    QByteArray getEvent() const { return d->m_Event; }
    void setBlobMD5(const QByteArray& md5) { d->m_BlobMD5 = md5; }
    void setEvent(const QByteArray& event) { d->m_Event = event; }

protected:
    void copyFields() override;
};
