// This device's own changes that came back through the Space log and
// were refused there because this member lacked the right to change files
// when the log was judged: every member refused them alike, so no other
// member has them. They stay this device's unsent local changes, kept as
// local rows of tbl_spacemeta (one per version, never shared), until they
// are sent again as new events once the member may change files again.
//
// Only a version this device made and never saw confirmed by the log is
// kept: an event another member wrote, or one that merely claims this
// device as its sender, is refused and never sent again by anyone else.
#pragma once

#include "db/CDBSpaceMeta.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace refusedOwnVersions {

// The name of the row that keeps the version of that global ID.
QString rowName(const QByteArray& versionGlobalID);
// Whether the row names a kept version; its global ID then.
bool isRow(const CDBSpaceMeta& row, QByteArray& versionGlobalID);

// Keeps the version (by its local ID, for the order of sending); a version
// kept already stays as it is. False when the row cannot be written.
bool keep(unsigned int spaceID, unsigned int versionID, const QByteArray& versionGlobalID);
// Whether the version is kept. False in `kept` also when the row cannot be
// read (the caller shows nothing then).
bool isKept(unsigned int spaceID, const QByteArray& versionGlobalID);
// The Space's kept versions, oldest version first (by local version ID).
QList<CDBSpaceMeta> kept(unsigned int spaceID, bool* ok);

// Own folder creations, moves and deletions refused alike are kept whole,
// as read back (the stored form of the event), one row each, named by the
// hash of the event so that a second reading keeps it once.
QString eventRowName(const QByteArray& eventHash);
bool isEventRow(const CDBSpaceMeta& row);
bool keepEvent(unsigned int spaceID, const QByteArray& eventHash, const QByteArray& storedEvent);
// The event a row keeps; empty when the row holds none.
QByteArray keptEvent(const CDBSpaceMeta& row);
// Whether an own publication change of the version is kept unsent (the
// latest kept one counts); unpublish tells whether it ends the publication.
// False also when the rows cannot be read.
bool keptPublicationChange(unsigned int spaceID, const QByteArray& versionGlobalID, bool& unpublish);
// Every kept own change of the Space, versions and events alike, in the
// order they were kept (the order they were made in).
QList<CDBSpaceMeta> keptChanges(unsigned int spaceID, bool* ok);

} // namespace refusedOwnVersions
