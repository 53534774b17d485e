// Folder work of the Space phases: free folder names, the Spaces parent
// folder and the Space folders themselves.
#pragma once

#include "core/CSpace.h"
#include "misc/CPath.h"

class CSpacePhaseUtils
{
public:
    // The path when nothing exists there. Otherwise the first of path,
    // path_2, path_3, ... that does not exist, or with removeEmpty that is
    // an empty folder, which is removed.
    static CPath findNonExistingPath(const CPath& path, bool removeEmpty);
    // Where Spaces are synchronised into folders: makes sure the folder
    // exists (the Spaces folder of the settings for an empty path) and
    // decorates it as the Spaces parent folder. True without action
    // elsewhere.
    static bool createSpaceParentFolder(const CPath& path);
    // Where Spaces are synchronised into folders and the mode is not
    // archived: creates the Space folder (an imported Space's folder exists
    // already) and decorates it.
    static bool createSpaceFolder(const CPath& root, CSpace::Phase phase, CSpace::Mode mode);
};
