// What the downloader asks of the services around it: the transfer
// manager's download queue and the version cache that takes the downloaded
// blobs. The default answers with the program's own objects; tests install
// a double (their own queue, a version cache that records what arrives).
#pragma once

#include "misc/CInstalledService.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class CTransferManager;

class ADownloaderTaskSources
{
public:
    virtual ~ADownloaderTaskSources() = default;

    // The queue the downloader takes its entries from.
    virtual CTransferManager* queue();
    // Whether the version cache holds the blob already.
    virtual bool packageExists(quint32 spaceID, const QByteArray& resourceID);
    // Decrypts the downloaded file of the transfer-in folder into the
    // version cache; badBlob is set when the file was unusable and dropped.
    // On success the offline-available task follows after the delay.
    virtual bool downloadComplete(std::function<bool()> isRunning, quint32 spaceID, const QByteArray& resourceID,
                                  quint64 delay, bool& badBlob);
};

using CDownloaderTaskSourcesService = CInstalledService<ADownloaderTaskSources, ADownloaderTaskSources>;
