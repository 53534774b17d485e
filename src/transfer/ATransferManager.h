// What the Spaces ask of the transfer manager, which keeps each Space's
// upload and download queues. Until it exists nothing is queued, and the
// installed default has nothing to stop, cancel or switch.
#pragma once

#include "misc/CInstalledService.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class ATransferManager
{
public:
    virtual ~ATransferManager() = default;

    // Aborts the running downloads of the Space; their entries stay queued.
    virtual void stopCurrentDownloads(quint32 spaceID) = 0;
    // Removes these downloads of the Space (all of them for an empty list)
    // from the queues and from tbl_transferload.
    virtual void cancelDownloads(quint32 spaceID, const QList<QByteArray>& resourceIDs) = 0;
    // Resumes or pauses both directions of the Space and resets its errors.
    virtual void transferEnabled(quint32 spaceID, bool enabled) = 0;
    // Drops every queued transfer of the Space from memory.
    virtual void removeTransfersBySpaceID(quint32 spaceID, bool resetErrors) = 0;
    // Holds back (or releases) the uploads of the Spaces while their
    // Depot's disk limit is reached; nothing queued is nothing to hold.
    virtual bool setUploadDelayed(const QList<quint32>& spaceIDs, bool delayed)
    {
        Q_UNUSED(spaceIDs)
        Q_UNUSED(delayed)
        return true;
    }
};

class CNoTransferManager : public ATransferManager
{
public:
    void stopCurrentDownloads(quint32) override {}
    void cancelDownloads(quint32, const QList<QByteArray>&) override {}
    void transferEnabled(quint32, bool) override {}
    void removeTransfersBySpaceID(quint32, bool) override {}
};

using CTransferManagerService = CInstalledService<ATransferManager, CNoTransferManager>;
