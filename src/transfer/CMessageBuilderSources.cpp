#include "transfer/CMessageBuilderSources.h"

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "db/CUploadResource.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "sync/CArchiveManager.h"

bool CMessageBuilderDefaults::isBlobUploadScheduled(quint32, const QByteArray&) { return false; }

bool CMessageBuilderDefaults::uploadMessageAndBlobs(quint32 spaceID, QList<CUploadResource>& uploads)
{
    // Without the transfer manager's queues in memory the rows alone carry
    // the uploads; the transfer-out task reads them from the table.
    for (CUploadResource& upload : uploads) {
        if (upload.getSpaceID() != spaceID || !upload.commitDB())
            return false;
    }
    return true;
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
