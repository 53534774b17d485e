// The few disk steps of the synchroniser that Qt's file classes cannot make
// safely in a folder other programs write to: a temporary file whose name
// nobody else holds, a rename that never replaces what appeared at the
// target meanwhile, and permission changes that never follow a symbolic
// link. Paths are expected to have passed CFSDBOperations::localPathOf.
#pragma once

#include "misc/CPath.h"

#include <QFileDevice>

class CLocalDiskOps
{
public:
    // Where the content of a temporary was moved from: places that keep no
    // copy once it left, and to which a temporary left over by a stopped
    // program is given back.
    enum MovedFrom {
        MF_Nowhere = 0,        // written or copied: a leftover may go
        MF_SpaceFileCache = 1, // the Space file cache, under the version's ID
        MF_BackupFolder = 2    // the file's place in the backup folder of a Space being restored
    };

    // Creates an empty file "~<16 hex digits>.~kl.tmp" (a name the file
    // filter keeps out of synchronisation) in the folder, refusing any
    // existing entry or link of that name. With a version's global ID, the
    // file is to receive that version's content by a move from a place that
    // keeps no copy, and the name says from where:
    // "~<ID>-<16 hex digits>.~kl.tmp" for the Space file cache,
    // "~<ID>+<16 hex digits>.~kl.tmp" for the backup folder.
    static bool createUniqueTemporary(const CPath& folder, CPath& temporary,
                                      const QByteArray& movedVersion = QByteArray(),
                                      MovedFrom from = MF_SpaceFileCache);
    // What a copy into a file is written under until it is whole; with a
    // temporary of createUniqueTemporary as the target, the two are the
    // only files the program itself makes beside a Space's files.
    static QString partSuffix() { return QStringLiteral(".~kl.~part"); }
    // Whether a name is exactly one of those forms: the program's marker
    // ".~kl." and the random part tell them from a user's file.
    static bool isOwnTemporaryName(const QString& name);
    // The version global ID a temporary's name carries; empty for none.
    static QByteArray movedVersionOf(const QString& name);
    // Where the content of a temporary of that name was moved from.
    static MovedFrom movedFromOf(const QString& name);

    enum GiveBackResult {
        GB_Returned = 0, // the temporary is at its origin again
        GB_Copy = 1,     // the origin holds the same content (or the temporary is empty): it is removed
        GB_Kept = 2      // the origin holds something else, or the move failed: the temporary stays
    };
    // Puts a temporary holding content moved out of a place back there,
    // never over anything: what a user put there meanwhile stays, and so
    // does the temporary. An empty temporary holds no content and is
    // removed, never given back.
    static GiveBackResult giveBack(const CPath& temporary, const CPath& origin);
    // Whether two regular files hold the same bytes.
    static bool sameContent(const CPath& first, const CPath& second);

    enum RenameResult {
        RR_Done = 0,
        RR_TargetExists = 1,
        RR_Failed = 2
    };
    // Moves an entry to a place that must still be free when the move happens.
    static RenameResult renameNoReplace(const CPath& from, const CPath& to);

    // chmod of the entry itself; a symbolic link is refused.
    static bool setPermissionsNoFollow(const CPath& path, QFileDevice::Permissions permissions);
    // The entry's permission bits (lstat); 0 with ok false when it is a link
    // or missing.
    static QFileDevice::Permissions permissionsNoFollow(const CPath& path, bool* ok = nullptr);
    static bool isSymLink(const CPath& path);

    // What lies at a local place, looked at without following a final link.
    enum EntryKind { EK_Nothing = 0, EK_File = 1, EK_Folder = 2, EK_Other = 3 };
    static EntryKind entryAt(const CPath& path);
    // Nothing lies at the place, but an entry whose name differs only in
    // letter case does: a different entry here, yet one the file may not be
    // put beside on the case-insensitive systems of other members.
    static bool existsOnlyIgnoringCase(const CPath& path);
    // Copies a regular file (never through a link at either end) over the
    // target's content; on failure the target is removed.
    static bool copyFileNoFollow(const CPath& from, const CPath& to);

    // Whether this process is refused reading the entry: a file it may not
    // open for reading, a folder it may not list or look into. Asked by
    // trying, so that every kind of access control has its say. Not for
    // links, devices or pipes: they are never read.
    static bool isReadDenied(const CPath& path, bool isDirectory);
    // Whether what lies at the place cannot be told because a folder above
    // it may not be looked into: such an entry is not gone.
    static bool isLookUpDenied(const CPath& path);
};
