// What the transfer-out task asks of the services around it: the transfer
// manager's upload queue, the version cache that re-creates a missing
// encrypted blob, the synchroniser's copy of a version's content, and the
// working cache's count of running uploads. The default answers with the
// program's own objects; tests install a double.
#pragma once

#include "misc/CInstalledService.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class CDBFile;
class CDBVersion;
class CPath;
class CSpace;
class CTask;
class CTransferManager;

class ATransferOutTaskSources
{
public:
    virtual ~ATransferOutTaskSources() = default;

    // The queue the task takes its entries from.
    virtual CTransferManager* queue();
    // Writes the encrypted blob of the resource into the Space's
    // transfer-out folder from the version cache; present tells whether the
    // cache holds the resource at all.
    virtual bool copyOutAndEncrypt(std::function<bool()> isRunning, CSpace& space, const QByteArray& resourceID,
                                   QByteArray& md5, bool& present, qint64& size);
    // Writes a version's content to the path (for a published copy).
    virtual bool getBlob(CSpace& space, CTask* task, const CDBVersion& version, const CDBFile& file,
                         const CPath& path);
    // An upload to the server starts (+1) or ends (-1). Nothing counts them
    // until the working cache does.
    virtual void runningUploadsChanged(int delta);
};

using CTransferOutTaskSourcesService = CInstalledService<ATransferOutTaskSources, ATransferOutTaskSources>;
