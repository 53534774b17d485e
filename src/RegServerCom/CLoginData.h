// The account record of a registration (a row of tbl_registration).
// Declared here with what the database statements need of it.
#pragma once

#include <QFlags>
#include <QObject>

class CLoginData
{
    Q_GADGET

public:
    // Stored in tbl_registration.Current.
    enum CurrentFlag : uint {
        CF_None = 0,
        // The account logged in at present; at most one row carries it.
        CF_Current = 1,
        // The account's data is being or has been wiped out.
        CF_WipedOut = 4
    };
    Q_DECLARE_FLAGS(CurrentFlags, CurrentFlag)
    Q_FLAG(CurrentFlags)
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CLoginData::CurrentFlags)
