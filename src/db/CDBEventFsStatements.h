// The statement that stores a local file-system event, shared by the
// statement catalogue and the scanner, which prepares it once for a whole
// result instead of looking it up for every event.
#pragma once

#include <QString>

namespace CDBEventFsStatements {

// Values: SpaceID, EventMD5, Event.
inline QString insert()
{
    return QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (?, ?, ?)");
}

} // namespace CDBEventFsStatements
