// Applies the local changes the scanner found to the database and turns
// them into outgoing events, one file-system event at a time. One object
// lives for one run of the Space's archiver task, on that task's thread,
// while the task holds the Space's task coordinator.
//
// A created or modified entry becomes a folder row or a new file version, a
// moved one a moved row (a folder with everything below it) and, for a
// file, a version of what now lies at the new place; a deleted one goes into
// the Space's trash. Whatever no longer matches the disk or the database is
// skipped when a later event will describe it, or recorded as a rescan error
// for its path (status Rescan) so that a fresh scan describes it.
//
// The automatic soft locks belong here: when a local file changed while
// another process still had it open, the archiver can only record a delayed
// version, and it marks the file with a soft lock of this device naming
// that version, so that the other members see the file is being worked on.
// A periodic check takes those locks away again once the file is closed,
// trashed or gone. Locks set by hand name no version and are never touched.
#pragma once

#include "sync/CFSDBOperations.h"
#include "sync/CSynchronizerMoveBatch.h"

class CFileInfo;
class CNamedEntries;

class CArchiver : public CFSDBOperations
{
    Q_OBJECT

public:
    // named: the Space's memory of the entries named to the person, which
    // the task that makes the archiver hands in; without it an unreadable
    // entry is named at every sighting.
    CArchiver(CSpace* space, CTask* task, CNamedEntries* named = nullptr);
    ~CArchiver() override;

    // The task's isRunnable(false, true) while a task runs the archiver,
    // else whether the Space's archiver may run.
    bool isRunnable() override;

    // Handles one local file-system event; the caller's event afterwards
    // holds the event as handled. True for Success and Skip; the status
    // tells the rest.
    virtual bool process(CEvent& event);

    // ---- Created and modified entries ----------------------------------------------------------

    bool processCreateOrModify();
    // Whether the file the event describes was still being written when the
    // scanner saw it: its size changed since, or its modify time went back.
    bool isUnfinishedWrite(const CEvent& event, const CFileInfo& fileInfo) const;

    // An entry this process may not read is left out for now: nothing of it
    // is taken in or sent, and the other changes go on. It is named in the
    // Space's activities (once while it stays unreadable) and taken in by
    // the event of its next change, a permission change included.
    bool skipUnreadable(const CPath& fullPath, bool isDirectory);
    // A new file or folder whose name another live entry of its folder has
    // in other letter case, that entry standing beside it on this disk, is
    // renamed on disk to "name (n).suffix" (a folder's "name (n)"), free in
    // any letter case, before it is taken in: name, fullPath and renamed
    // say what became of it.
    bool keepCaseTwinApart(const QString& path, QString& name, bool isDirectory, CPath& fullPath, bool& renamed);
    // Whether the file row at the place holds a delayed version on disk;
    // false (with Error) when the rows cannot be read.
    bool hasDelayedVersionAt(const QString& path, const QString& name, bool& delayed);
    // Whether the entry may be read; one that may is no longer held named.
    bool mayRead(const CPath& fullPath, bool isDirectory);

    // ---- Moves ---------------------------------------------------------------------------------

    bool processMove();
    // Moves one entry to the place and state `target` describes; moveRoot is
    // the folder at the top of the move (or of the trashing), or the empty
    // entry for a single file.
    bool moveFileOrDir(CDBFile& source, CDBFile& target, CDBFile& moveRoot);
    using CFSDBOperations::moveFileOrDir;

    // ---- Deletions -----------------------------------------------------------------------------

    bool processDelete();

    // ---- Automatic soft locks ------------------------------------------------------------------

    // Sets the soft lock of this device on a file whose new version came
    // back delayed. True once the request was made; the status is left as
    // it was (Error for a folder or missing global IDs).
    bool handleAutoLock(const CDBFile& file, const CDBVersion& version);
    // Removes this device's automatic locks whose file is no longer held
    // open by another process, or is trashed or gone. True when it ends
    // with Success.
    virtual bool processAutoSoftLockCheck();

protected:
    // Entries of a folder moved on disk taken in per transaction, at most;
    // a transaction also ends after the time a batch of incoming moves
    // takes at most (the same bounds, as both hold the database meanwhile).
    int m_FolderMoveBatchEntries = CSynchronizerMoveBatch::kMaxEvents;

private:
    // Not owned; null for an archiver no task made.
    CNamedEntries* const m_Named;

    // The rows below a folder whose own row stands at its new place already
    // (`folder`), moved from below `oldPlace` (the folder's path and name
    // before) in batches of one transaction. After each batch the disk is
    // asked whether the folder (file-system ID folderFSID, 0 for never) is
    // back at oldFullPath: a rename back met part way moves what was moved
    // back, and nothing more goes toward the abandoned name.
    bool takeInFolderContents(const CDBFile& oldPlace, CDBFile& folder, const CPath& oldFullPath,
                              quint64 folderFSID);
    // The batches themselves; movedBack tells that the work stopped because
    // the folder stands at oldFullPath again.
    bool moveFolderContents(const CDBFile& oldPlace, const CDBFile& folder, const CPath& oldFullPath,
                            quint64 folderFSID, bool& movedBack);
    // The local place of an event's entry below the Space root; a place that
    // cannot be reached inside the Space folder (through a symbolic link, or
    // outside it) gives false.
    bool eventPath(const QString& dbPath, const QString& name, CPath& fullPath) const;
    // Records a rescan error for the path: Rescan when recorded, else the
    // recording's false.
    bool rescan(const CPath& path, CRescanErrorInfo::Error error);
    // The version a file row records as on disk (the empty version for a
    // folder or a file without one). False with Error when it cannot be read.
    bool readVersionInFS(const CDBFile& entry, CDBVersion& versionInFS);
    // Whether the disk entry still is what the row (and its version on disk)
    // describe; ok false when the comparison could not be made.
    bool isIdenticToDisk(const CFileInfo& disk, const CDBFile& entry, const CDBVersion& versionInFS, bool& ok) const;
    // The look-up filter of an event's kind: live visible folders, or live
    // visible files that are not virtual.
    static CDBFileFlag::Filter lookupFilter(bool isDirectory);
    // A copy of the entry as it lies in the trash, trashed by this device at
    // trashTime; false when its flags make no valid combination.
    bool trashedCopy(const CDBFile& entry, double trashTime, quint32 trasherID, CDBFile& target) const;
};
