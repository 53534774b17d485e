// Applies a Space's incoming events to its folder and the database.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

class CSynchronizerTask : public CSpaceTask
{
public:
    explicit CSynchronizerTask(quint32 spaceID);

    void performTask() override;

protected:
    // For the delayed synchroniser, which works the same way on its own queue entry.
    CSynchronizerTask(CTask::Task type, quint32 spaceID, const QString& name, const QString& description,
                      qint64 expiry);
};
