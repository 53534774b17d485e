// What a member removed from a Space by another member is told, for as long
// as it wants to see it: that it was removed, and the folder that holds what
// its Space folder held then, its unsent work among it. The Space itself is
// deleted once its folder is moved aside; this notice outlives it, in a local
// row of tbl_spacemeta under the deleted Space's ID (whose tbl_space row
// stays, marked deleted), across restarts, until the person dismisses it.
//
// While the folder is moved aside the folder it went to is kept in a local
// row of its own; the Space's deletion turns it into the notice in the same
// transaction that deletes the Space's data.
#pragma once

#include "misc/CPath.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace removedSpaceNotice {

// Keeps the folder the removed member's Space folder was moved to.
bool keepBackupFolder(unsigned int spaceID, const CPath& folder);
// The folder kept by keepBackupFolder (empty when none was), read before
// the Space's data is deleted.
QString keptBackupFolder(unsigned int spaceID, bool* ok);
// Writes the notice, naming the folder (empty when nothing was moved aside).
bool leave(unsigned int spaceID, const QString& backupFolder);
// Whether the deleted Space has a notice, and the folder it names.
bool read(unsigned int spaceID, QString& backupFolder);
// The deleted Spaces of that registration that have a notice, in ID order.
QList<quint32> spaces(unsigned int registrationID, bool* ok);
// Removes the notice; true also when there was none.
bool dismiss(unsigned int spaceID);
// For a join of the Space of that global ID, whose removed entry goes: its
// notice (found, and the folder it names), removed with it.
bool takeForGlobalID(const QByteArray& globalID, bool& found, QString& backupFolder);

} // namespace removedSpaceNotice
