// The desktop's autostart entry of this program: an XDG desktop-entry file in
// the folder ".config/autostart" of the user's home folder whose "Exec" runs
// the program with the argument "autostart" at login.
//
// An entry is this program's when the program path of its "Exec" (the first
// piece between double quotes, or a line that is nothing but a path) is this
// executable, both with links resolved. Entries of other programs are never
// touched, whatever their names or paths look like.
//
// A plain value class: each user keeps its own object (the settings page
// one, the start-up's consistency check a short-lived one). No locking; the
// entry folder is the only shared thing.
#pragma once

#include "misc/CPath.h"

#include <QString>

class CAutoStart
{
public:
    CAutoStart();
    ~CAutoStart();

    // Whether an entry runs this executable. Takes the name of the first
    // such entry (case-insensitive name order) and deletes the others. False
    // when the executable's path is unknown.
    bool isActive();
    // Makes sure an entry exists: true when one did, when nothing is to be
    // done (a portable installation) or when the file was written.
    bool add();
    // Deletes this program's entry (and an old KDE entry of its name): true
    // when there was none or it was deleted.
    bool remove();

    // The entry's file ("<name>.desktop" in the autostart folder).
    QString entryPath() const;
    // The entry name, also the file name without ".desktop".
    QString entryName() const { return m_EntryName; }

private:
    static CPath autostartFolder();
    CPath entryFile() const;
    CPath kdeEntryFile() const;

    QString m_EntryName;
};
