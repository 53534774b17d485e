// How a published version is protected; stored as an unsigned number with
// the published version and in publish events.
#pragma once

#include <QFlags>
#include <QObject>

class CPublish
{
    Q_GADGET

public:
    enum PFlagsEnum : uint {
        P_None = 0,
        P_PasswordProtected = 1,
        // Readers of an event that sets it need feature level 2.
        P_Encrypted = 2
    };
    Q_DECLARE_FLAGS(PFlags, PFlagsEnum)
    Q_FLAG(PFlags)
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CPublish::PFlags)
