// The owner of every Space of the account and of their host servers.
//
// Declared here with the queries the event header and the database records
// need; the Space manager completes the class. Until then a program that
// calls it supplies the definitions.
#pragma once

#include <QByteArray>
#include <QString>

class CSpaceManager
{
public:
    static CSpaceManager* instance();

    // The global ID of the local device in the Space; empty when no such
    // Space is held.
    QString getLocalDeviceGlobalID(unsigned int spaceID);

    // The global ID of the Space with this local ID as the Latin-1 bytes of
    // its text; empty with *found false when there is no such Space.
    QByteArray getGlobalIDForSpace(unsigned int spaceID, bool* found = nullptr) const;
};
