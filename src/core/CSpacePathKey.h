// The key of a path in a Space: which Space, which path, and whether the
// path lies in the trash. The GUI caches, the local API and the event
// generators name files and folders by it; it hashes, so it keys QHash.
#pragma once

#include "misc/CPath.h"

class CDBFile;
class QDebug;

class CSpacePathKey
{
public:
    CSpacePathKey() = default;
    CSpacePathKey(unsigned int spaceID, const CPath& path, bool trashed)
        : m_SpaceID(spaceID), m_Path(path), m_Trashed(trashed)
    {
    }
    // The path is `path` with `name` appended.
    CSpacePathKey(unsigned int spaceID, const CPath& path, const CPath& name, bool trashed);
    // The file's Space, its path and name, and its trash flag. A file record
    // that is not valid is reported and keyed all the same.
    explicit CSpacePathKey(const CDBFile& file);

    unsigned int getSpaceID() const { return m_SpaceID; }
    const CPath& getPath() const { return m_Path; }
    bool isTrashed() const { return m_Trashed; }
    bool isValid() const { return m_SpaceID != 0 && !m_Path.isEmpty(); }

    bool operator==(const CSpacePathKey& other) const
    {
        return m_SpaceID == other.m_SpaceID && m_Trashed == other.m_Trashed && m_Path == other.m_Path;
    }
    bool operator!=(const CSpacePathKey& other) const { return !(*this == other); }

    // Same Space, same trash flag, and this path's text begins with the
    // other's, ignoring case: plain text, so /a/bc starts with /a/b.
    bool startsWith(const CSpacePathKey& other) const;

private:
    unsigned int m_SpaceID = 0;
    CPath m_Path;
    bool m_Trashed = false;
};

// (Space ID << 17) ^ (trashed << 18) ^ the seed-0 hash of the path's
// absolute text. The seed is not mixed in: the value is the same in every
// process, which the caches that keep it rely on.
uint qHash(const CSpacePathKey& key, uint seed = 0);
QDebug operator<<(QDebug dbg, const CSpacePathKey& key);
