// The cache of file contents of one Space in its own folder. For now it
// only marks its invalidations: the cache comes with local change capture.
#pragma once

#include <QtGlobal>

#include <atomic>

class CSpaceFileCache
{
public:
    explicit CSpaceFileCache(quint32 spaceID) : m_SpaceID(spaceID) {}

    quint32 getSpaceID() const { return m_SpaceID; }
    // Renames the cache folder for a later clean-up.
    void invalidate() { m_Invalidated.fetch_add(1); }
    int getInvalidateCount() const { return m_Invalidated.load(); }

private:
    const quint32 m_SpaceID;
    std::atomic<int> m_Invalidated{0};
};
