#include "transfer/CTransferOutTaskSources.h"

#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "sync/CFSDBOperations.h"
#include "sync/CVersionCache.h"
#include "transfer/CTransferManager.h"

CTransferManager* ATransferOutTaskSources::queue()
{
    return CTransferManager::instance();
}

bool ATransferOutTaskSources::copyOutAndEncrypt(std::function<bool()> isRunning, CSpace& space,
                                                const QByteArray& resourceID, QByteArray& md5, bool& present,
                                                qint64& size)
{
    present = false;
    CVersionCache* cache = space.getArchiveCache();
    if (!cache)
        return false;
    return cache->copyOutAndEncrypt(std::move(isRunning), resourceID, md5, present, size);
}

bool ATransferOutTaskSources::getBlob(CSpace& space, CTask* task, const CDBVersion& version, const CDBFile& file,
                                      const CPath& path)
{
    CFSDBOperations operations(&space, task);
    return operations.getBlob(version, file, path, false);
}

void ATransferOutTaskSources::runningUploadsChanged(int)
{
}
