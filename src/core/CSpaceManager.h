// The owner of every Space of the account and of their host servers.
//
// Declared here with the one query the event header needs; the Space
// manager completes the class. Until then a program that calls it supplies
// the definitions.
#pragma once

#include <QString>

class CSpaceManager
{
public:
    static CSpaceManager* instance();

    // The global ID of the local device in the Space; empty when no such
    // Space is held.
    QString getLocalDeviceGlobalID(unsigned int spaceID);
};
