// This device's own events come back through the Space log. When one of them
// carries the ID of the activity entry it was logged under, the server has
// now confirmed that action: the entry and its children are marked
// synchronized and take the server's date and time.
//
// The header that names this device and the activity-log ID are read from
// the log, which any member can write. So an entry is confirmed only when it
// is not yet synchronized, was written by this device and, when the event
// names a version, was logged for that version; any other entry is left as
// it is.
#pragma once

#include <QSet>
#include <QtGlobal>

class CEvent;
class CSpace;

// Confirms the entry of an own read-back event, when there is one to confirm,
// adding to changedDays the former day of every entry that moved to another
// day. False only when the entries could not be read or marked; the caller
// then keeps the event to try again.
bool confirmOwnReadBack(CSpace* space, CEvent& event, QSet<qint64>& changedDays);
