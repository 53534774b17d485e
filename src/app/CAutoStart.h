// The desktop's autostart entry of this program: an XDG desktop-entry file in
// the autostart folder of the user's configuration ($HOME/.config/autostart)
// that starts the program with the argument "autostart" at login.
//
// A plain value class: each user keeps its own object. It knows only the one
// entry file it writes itself; the entry's full contents, the start delay
// and the start-up's consistency check build on it.
#pragma once

#include <QString>

class CAutoStart
{
public:
    CAutoStart();

    // Whether the entry exists.
    bool isActive() const;
    // Makes sure the entry exists: true when it did, when nothing is to be
    // done (a portable installation) or when the file was written.
    bool add();
    // Deletes the entry: true when there was none or it was deleted.
    bool remove();

    // The entry's file ("<name>.desktop" in the autostart folder).
    QString entryPath() const;
    // The entry name, also the file name without ".desktop".
    QString entryName() const { return m_EntryName; }

private:
    QString m_EntryName;
};
