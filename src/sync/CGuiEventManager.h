// The events that user actions of one Space wait to have generated. For now
// it holds none: the events come with local change capture.
#pragma once

#include <QtGlobal>

#include <atomic>

class CGuiEventManager
{
public:
    explicit CGuiEventManager(quint32 spaceID) : m_SpaceID(spaceID) {}

    quint32 getSpaceID() const { return m_SpaceID; }
    // Drops every waiting GUI event of the Space.
    void removeAll() { m_Cleared.fetch_add(1); }
    int getClearCount() const { return m_Cleared.load(); }

private:
    const quint32 m_SpaceID;
    std::atomic<int> m_Cleared{0};
};
