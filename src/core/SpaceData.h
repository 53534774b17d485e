// What the activity texts and rows read of one Space, copied out of it once,
// so that making texts for thousands of entries touches no Space and takes
// no Space lock. A plain value; whoever holds it owns it.
#pragma once

#include "core/CMember.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QString>

class CSpace;

struct SpaceData
{
    SpaceData() = default;
    // The caller holds the Space locked at least for reading. The device
    // names are copied only when asked for (the CSV export wants them).
    SpaceData(const CSpace& space, bool withDeviceNames);

    // Transfers off, or a phase in which the user has left or archived it.
    bool inactive = false;
    unsigned int localUserID = 0;
    QString spaceName;
    QDateTime lastViewTime;
    // Device ID -> member.
    QHash<unsigned int, CMember> members;
    // User ID -> display name.
    QHash<unsigned int, QString> userDisplayNames;
    // (user ID, device ID) -> device name.
    QHash<QPair<unsigned int, unsigned int>, QString> userDeviceNames;
};
