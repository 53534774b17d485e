// Works through one Space's download queue: fetches each queued blob from
// the Space's storage server into the transfer-in folder and hands it to the
// version cache, which decrypts it into its package store. Every Space owns
// one; it reschedules itself at the end of each run.
//
// A run hands each entry out at most once: a download that fails without
// ending (a network failure, a pause) stays handed out until the run ends,
// so that the run goes on with the entries behind it instead of trying the
// same one again at once; the run then ends with the error flag, and all of
// them go back into the queue in their places.
#pragma once

#include "core/CSpaceTask.h"

class CDownloaderTask : public CSpaceTask
{
public:
    explicit CDownloaderTask(quint32 spaceID);

    void performTask() override;
    bool isRunnable(bool checkExpiry, bool inPerform) override;
    // The task's own test; with checkSpace also what the Space decides.
    bool isDownloaderRunnable(bool checkExpiry, bool inPerform, bool checkSpace);

    // The working-cache share a download reserves: twice the blob, at
    // least 4 MiB.
    static qint64 reservationSize(qint64 size);
    // The delay of the next run: 300000 ms with nothing queued; with the
    // error flag 30000 ms or twice the failure duration when longer;
    // otherwise 0 when a download may go now, else 60000 ms.
    static quint64 nextRunDelay(bool anyQueued, bool mayGoNow, bool error, qint64 failureDuration);

protected:
    // A run's time limit other than the usual ten seconds, for tests whose
    // runs must not end early however busy the machine is.
    CDownloaderTask(quint32 spaceID, qint64 expiry);
};
