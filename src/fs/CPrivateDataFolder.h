// The program's own folders (its home and its data folder) hold the
// database with its sealed keys, the account data, the logs and the
// packages of every Space: they are for the user alone. Such a folder is
// kept 0700, and a default ACL (where the file system has them) gives what
// is created in it no rights for group and others whatever the process's
// umask, so that files the program writes elsewhere (into Space folders)
// keep the modes the user gives them.
#pragma once

#include "misc/CPath.h"

#include <QStringList>

class CPrivateDataFolder
{
public:
    // Makes the folder with its missing parents when needed and keeps it
    // private (the folder itself; parents made here get the process's
    // modes). False when it is not there afterwards.
    static bool make(const CPath& folder);

    // Takes the group and other rights from the entries of the folder that
    // have the given names, and from all below those that are folders
    // whose rights were not private yet (with `everything`, below all of
    // them: copies keep the modes of their originals). Links are neither
    // followed nor changed, and nothing on another file system is touched.
    static void tighten(const CPath& folder, const QStringList& names, bool everything = false);

    // Takes the group and other rights from one file or folder (not from
    // what a folder holds); a link or a missing entry is left alone.
    static bool keepPrivate(const CPath& path);

    // Whether the file system took the default ACL on the folder.
    static bool hasPrivateDefault(const CPath& folder);
};
