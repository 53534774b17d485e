// Forcing what the program wrote onto the disk itself. A write, a new name
// or a rename is at first only in the kernel's memory: a kill of the program
// loses none of it, a power cut may lose any of it, in any order, while the
// database (which waits for the disk at each commit) keeps what it committed.
// So whatever a row records as on the disk is forced there before that row
// commits: a file's bytes before the name that shows them, the name before
// the row.
#pragma once

#include "misc/CPath.h"

#include <QList>

class CDiskSync
{
public:
    // Waits until the file's bytes and its own data (size, times, mode) are
    // on the disk. A file of this process's own that its mode keeps out is
    // opened by a moment's read right and its mode given back through the
    // descriptor before the wait; one that cannot be opened is not forced.
    static bool file(const CPath& path);
    // Waits until the names in the folder (files created, renamed into or
    // out of it) are on the disk. A file system that cannot force at all
    // (it refuses fsync as not offered) counts as forced, with a warning.
    static bool folder(const CPath& folder);
    // Forces many files with few waits: the writing of all of them starts
    // first, then each is waited for, so that the file system commits them
    // together rather than one commit per file; a few hundred at a time are
    // open meanwhile. `synced` gets one answer per path, in order; true when
    // every one is on the disk.
    static bool files(const QList<CPath>& paths, QList<bool>* synced = nullptr);
};
