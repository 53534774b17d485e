// Turns a Space's local changes into database changes and outgoing events.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

#include <atomic>

class CArchiverTask : public CSpaceTask
{
public:
    explicit CArchiverTask(quint32 spaceID);

    void performTask() override;

    // Prepares the archiver of the Space again (after the Space reloaded).
    void initialize();
    int getInitializeCount() const { return m_Initialized.load(); }
    // Paths whose state did not match an event wait for a rescan.
    bool hasRescanError() const { return m_RescanError.load(); }
    void setRescanError(bool on) { m_RescanError.store(on); }

private:
    std::atomic<int> m_Initialized{0};
    std::atomic<bool> m_RescanError{false};
};
