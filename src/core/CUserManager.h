// Users, devices and the address book.
//
// Declared here with the one query the event header needs; the user manager
// completes the class. Until then the query goes to the installed user
// manager service (core/AUserManager.h), which knows no names by default.
#pragma once

#include <QString>

class CUserManager
{
public:
    static CUserManager* instance();

    // The registration name of the user whose device in the Space has this
    // global ID (compared as Latin-1 bytes). False, leaving userName as it
    // was, when the device or its user is not found.
    bool getUserNameByGlobalDeviceID(unsigned int spaceID, const QString& deviceGlobalID, QString& userName);
};
