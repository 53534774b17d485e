// The key of a path in a Space: which Space, which path, and whether the
// path lies in the trash.
#pragma once

#include "misc/CPath.h"

class CSpacePathKey
{
public:
    CSpacePathKey() = default;
    CSpacePathKey(unsigned int spaceID, const CPath& path, bool trashed)
        : m_SpaceID(spaceID), m_Path(path), m_Trashed(trashed)
    {
    }

    unsigned int getSpaceID() const { return m_SpaceID; }
    const CPath& getPath() const { return m_Path; }
    bool isTrashed() const { return m_Trashed; }
    bool isValid() const { return m_SpaceID != 0 && !m_Path.isEmpty(); }

private:
    unsigned int m_SpaceID = 0;
    CPath m_Path;
    bool m_Trashed = false;
};
