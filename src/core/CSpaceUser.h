// A member of a Space (a row of tbl_user). Declared here with what the
// database statements need of it.
#pragma once

#include <QObject>

class CSpaceUser
{
    Q_GADGET

public:
    // Stored in tbl_user.UserStatus; 3 is no status.
    enum UStatus {
        U_ACTIVE = 0,
        U_INVITED_NOT_REGISTERED = 1,
        U_INVITED = 2,
        U_INACTIVE = 4,
        U_KICKED = 5,
        U_NOT_IN_SPACE = 6
    };
    Q_ENUM(UStatus)
};
