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

#include "db/CDBFile.h"
#include "db/CDBSpaceMeta.h"
#include "db/CDBVersion.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class CEvent;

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

// The words an entry with a kept change carries, in the API and the window.
QString unsentWords();

// The entry of the Space that a kept event shows on, as it stands here; the
// empty record when none does (a folder deleted for good, a version gone).
// False when it cannot be read.
bool entryOfKeptEvent(unsigned int spaceID, CEvent& event, CDBFile& entry);

// Which entries of one Space carry a kept change of their own, for a
// listing: read once (one query of the kept rows, and one look-up for each
// kept change that names a version or a comment rather than its entry),
// then asked per entry without the database. An entry carries a kept
// change while it stands as the change left it: its kept recent version,
// a folder made, moved or put into the trash at its place, a file moved,
// renamed or put into the trash to its place, its attributes and
// permissions, its document date or delete blocker as set, the version
// chosen as its current one, a comment on it or its deletion, a version of
// it deleted. Changes whose entry is gone for good (a folder deleted from
// the trash) show on no entry.
class CUnsentEntries
{
public:
    // False when the rows cannot be read; nothing is shown then.
    bool load(unsigned int spaceID);
    bool isEmpty() const { return m_Empty; }
    // `recent` is the file's recent version (null or empty for none).
    bool isUnsent(const CDBFile& entry, const CDBVersion* recent) const;
    // Whether the version is a kept one of this device.
    bool isUnsentVersion(const CDBVersion& version) const;

private:
    struct SFileChange {
        enum Kind { Move, Data, LifeCycle } kind = Move;
        QString path;
        QString name;
        bool trashed = false;
        int attributes = 0;
        int permissions = 0;
        bool hasMonth = false;
        bool hasYear = false;
        bool hasBlocker = false;
        unsigned int month = 0;
        unsigned int year = 0;
        bool blocker = false;
    };
    static QString folderKey(const QString& path, const QString& name, bool trashed);
    bool m_Empty = true;
    QSet<QByteArray> m_Versions;
    QHash<QByteArray, QList<SFileChange>> m_FileChanges;
    QSet<QString> m_Folders;
    // File ID to the version chosen as its current one.
    QMultiHash<unsigned int, unsigned int> m_CurrentChoices;
    // Files with a kept comment, comment deletion or version deletion.
    QSet<unsigned int> m_FileIDs;
};

} // namespace refusedOwnVersions
