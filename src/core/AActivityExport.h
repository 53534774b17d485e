// What an export run asks of the activity feed: the mutex the feed holds
// while it reads the activity log (taken before any Space lock) and the
// activities of a Space over a range of days written as CSV. Until the feed
// exists there is no mutex and nothing to write: an export holds an empty
// activities file.
#pragma once

#include "misc/CInstalledService.h"

#include <QtGlobal>

class QIODevice;
class QMutex;

class AActivityExport
{
public:
    virtual ~AActivityExport() = default;

    // Null while the feed's cache does not exist.
    virtual QMutex* mutex() = 0;
    // The activities of the Space from the first to the last day (Julian
    // day numbers, both inclusive) as CSV into the device.
    virtual bool exportSpaceActivities(quint32 spaceID, qint64 firstJulianDay, qint64 lastJulianDay,
                                       QIODevice* device) = 0;
};

class CNoActivityExport : public AActivityExport
{
public:
    QMutex* mutex() override { return nullptr; }
    bool exportSpaceActivities(quint32, qint64, qint64, QIODevice*) override { return true; }
};

using CActivityExportService = CInstalledService<AActivityExport, CNoActivityExport>;
