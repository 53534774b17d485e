// Publishes and fetches a Space's soft locks.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

#include <QObject>

class CSoftLockingTask : public QObject, public CSpaceTask
{
    Q_OBJECT

public:
    explicit CSoftLockingTask(quint32 spaceID);

    void performTask() override;
};
