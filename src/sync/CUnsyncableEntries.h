// Entries of a Space folder that are never synchronised, and telling the
// person about them: symbolic links (those that lead nowhere or in a loop
// reach a scan; the others a walk never lists), and names that could not be
// given back on another device or read back here: a control character such
// as a line break, a backslash, or bytes that are not UTF-8. Everything
// inside such a folder stays out with it.
//
// Each entry is told once while the Space is loaded (its named entries keep
// what was told): an activity of the Space that names it and says why, and
// one log line. Later scans leave it out without a word.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class CFileInfo;
class CSpace;

class CUnsyncableEntries
{
public:
    enum Reason {
        R_None,
        // Inside a folder that cannot be synchronised (that folder is told).
        R_Inside,
        R_SymbolicLink,
        R_ControlCharacter,
        R_Backslash,
        R_NotUtf8
    };
    typedef QList<QPair<QString, Reason>> List;

    // Why the entry (`path`: its Space-relative path, "/a/b") cannot be
    // synchronised; R_None when it can.
    static Reason reasonOf(const CFileInfo& info, const QString& path);
    // The person's words for a reason.
    static QString reasonText(Reason reason);
    // Tells each entry of the Space not told before; the number told now.
    static int tell(CSpace* space, const List& entries);
    // Forgets what was named for the Space loaded with this ID (tests; a
    // Space folder that is set up anew).
    static void forget(unsigned int spaceID);
};
