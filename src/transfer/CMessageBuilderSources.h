// What the message builder asks of the subsystems that queue and hold blobs:
// the transfer manager's upload queue, the version cache, the item cache and
// the synchroniser's blob copy. The builder reaches them only through this
// slot; the default answers with the classes that exist (the transfer
// manager queues the uploads and knows the queued blobs) and stays neutral
// where a class does not exist yet (no package versions, no blob copy).
// Tests install doubles.
#pragma once

#include "misc/CInstalledService.h"
#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <functional>

class CDBFile;
class CDBVersion;
class CPath;
class CUploadResource;

class AMessageBuilderSources
{
public:
    virtual ~AMessageBuilderSources() = default;

    // Whether the transfer manager has this blob's upload queued already.
    virtual bool isBlobUploadScheduled(quint32 spaceID, const QByteArray& name) = 0;
    // Queues the uploads (their tbl_transferout rows) inside the caller's
    // transaction; the IDs of the written rows are set in the list.
    virtual bool uploadMessageAndBlobs(quint32 spaceID, QList<CUploadResource>& uploads) = 0;
    // The version cache readies a blob for upload: its MD5, its size and
    // whether it still has to go to the server.
    virtual bool prepareForUpload(std::function<bool()> isRunnable, quint32 spaceID, const QByteArray& name,
                                  QByteArray& md5, qint64& size, bool& uploadNeeded) = 0;
    // The versions that the package of that name holds.
    virtual QVector<unsigned int> getVersionsInPackage(const QByteArray& name, bool includeAll) = 0;
    // Copies a version's blob to the target path.
    virtual bool getBlob(const CDBVersion& version, const CDBFile& file, const CPath& target, bool overwrite) = 0;
};

class CMessageBuilderDefaults : public AMessageBuilderSources
{
public:
    bool isBlobUploadScheduled(quint32 spaceID, const QByteArray& name) override;
    bool uploadMessageAndBlobs(quint32 spaceID, QList<CUploadResource>& uploads) override;
    bool prepareForUpload(std::function<bool()> isRunnable, quint32 spaceID, const QByteArray& name, QByteArray& md5,
                          qint64& size, bool& uploadNeeded) override;
    QVector<unsigned int> getVersionsInPackage(const QByteArray& name, bool includeAll) override;
    bool getBlob(const CDBVersion& version, const CDBFile& file, const CPath& target, bool overwrite) override;
};

using CMessageBuilderSourcesService = CInstalledService<AMessageBuilderSources, CMessageBuilderDefaults>;
