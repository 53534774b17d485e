// The incoming events of one Space that wait until they can be applied.
// For now it only marks its initialisations: the delayed events come with
// the synchroniser.
#pragma once

#include <QtGlobal>

#include <atomic>

class CDelayedEventManager
{
public:
    explicit CDelayedEventManager(quint32 spaceID) : m_SpaceID(spaceID) {}

    quint32 getSpaceID() const { return m_SpaceID; }
    // Copies the Space's delayed events back into its incoming events and
    // empties the delayed table.
    void initialize() { m_Initialized.fetch_add(1); }
    int getInitializeCount() const { return m_Initialized.load(); }

private:
    const quint32 m_SpaceID;
    std::atomic<int> m_Initialized{0};
};
