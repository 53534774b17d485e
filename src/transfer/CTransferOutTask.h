// Encrypts and uploads a Space's queued messages and blobs.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

#include <atomic>

class CTransferOutTask : public CSpaceTask
{
public:
    explicit CTransferOutTask(quint32 spaceID);

    void performTask() override;

    // Uploads of the Space run into problems (read by the Space before it
    // produces new uploads).
    bool isHavingProblems() const { return m_HavingProblems.load(); }
    void setHavingProblems(bool problems) { m_HavingProblems.store(problems); }

private:
    std::atomic<bool> m_HavingProblems{false};
};
