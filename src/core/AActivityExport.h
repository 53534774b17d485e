// What an export run asks of the activity feed: the feed's main lock (taken
// before any Space lock and before the database lock) and the activities of
// a Space over a range of days written as CSV. The default hands both to the
// feed (core/CActivities.h); tests install doubles.
#pragma once

#include "misc/CInstalledService.h"

#include <QtGlobal>

class QIODevice;
class QMutex;

class AActivityExport
{
public:
    virtual ~AActivityExport() = default;

    // Null while the feed does not exist.
    virtual QMutex* mutex() = 0;
    // The activities of the Space from the first to the last day (Julian
    // day numbers, both inclusive) as CSV into the device.
    virtual bool exportSpaceActivities(quint32 spaceID, qint64 firstJulianDay, qint64 lastJulianDay,
                                       QIODevice* device) = 0;
};

// Defined with the feed.
class CActivityExportForwarder : public AActivityExport
{
public:
    QMutex* mutex() override;
    bool exportSpaceActivities(quint32 spaceID, qint64 firstJulianDay, qint64 lastJulianDay,
                               QIODevice* device) override;
};

using CActivityExportService = CInstalledService<AActivityExport, CActivityExportForwarder>;
