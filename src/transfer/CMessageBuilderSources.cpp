#include "transfer/CMessageBuilderSources.h"

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "db/CUploadResource.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "sync/CArchiveManager.h"
#include "transfer/CTransferManager.h"

bool CMessageBuilderDefaults::isBlobUploadScheduled(quint32 spaceID, const QByteArray& name)
{
    return CTransferManager::instance()->isBlobUploadScheduled(spaceID, name);
}

bool CMessageBuilderDefaults::uploadMessageAndBlobs(quint32 spaceID, QList<CUploadResource>& uploads)
{
    // Through the transfer manager: the transfer-out task takes its uploads
    // from the manager's queue in memory, so a row written beside it would
    // wait there until the next start.
    return CTransferManager::instance()->uploadMessageAndBlobs(spaceID, uploads);
}

bool CMessageBuilderDefaults::prepareForUpload(std::function<bool()> isRunnable, quint32 spaceID,
                                               const QByteArray& name, QByteArray& md5, qint64& size,
                                               bool& uploadNeeded)
{
    CArchiveManager* archive = CKernel::sArchiveManager();
    if (!archive)
        return false;
    return archive->prepareForUpload(isRunnable, spaceID, name, md5, uploadNeeded, size);
}

QVector<unsigned int> CMessageBuilderDefaults::getVersionsInPackage(const QByteArray&, bool)
{
    return QVector<unsigned int>();
}

bool CMessageBuilderDefaults::getBlob(const CDBVersion&, const CDBFile&, const CPath& target, bool)
{
    KL_CRITICAL << "no blob copy available for" << target;
    return false;
}
