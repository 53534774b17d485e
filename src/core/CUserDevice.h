// A device of a Space member (a row of tbl_device). Declared here with what
// the database statements need of it.
#pragma once

#include <QObject>

class CUserDevice
{
    Q_GADGET

public:
    // Stored in tbl_device.DeviceStatus. Joined, left and kicked have a time
    // column of their own; the other states have none.
    enum DStatus {
        D_ACTIVE = 0,
        D_INVITED_NOT_REGISTERED = 1,
        D_INVITED = 2,
        D_UNKNOWN = 3,
        D_INACTIVE = 4,
        D_KICKED = 5,
        D_NOT_IN_SPACE = 6
    };
    Q_ENUM(DStatus)
};
