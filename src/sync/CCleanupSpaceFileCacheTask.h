// Removes the invalidated contents of Space file caches in the background:
// every Space on the manager's clean-up list is cleaned in turn; the task
// comes back every five minutes, or after ten seconds when a removal failed.
#pragma once

#include "core/CTask.h"

#include <QObject>

class CSpaceFileCacheManager;

class CCleanupSpaceFileCacheTask : public QObject, public CTask
{
    Q_OBJECT

public:
    explicit CCleanupSpaceFileCacheTask(CSpaceFileCacheManager* manager);

    void performTask() override;

    static constexpr quint64 kCleanInterval = 300000;
    static constexpr quint64 kRetryInterval = 10000;

private:
    CSpaceFileCacheManager* const m_Manager;
};
