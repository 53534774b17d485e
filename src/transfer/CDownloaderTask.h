// Downloads the blobs a Space needs.
// For now the task stands in its queue like the real one and performs
// nothing: the work comes with its subsystem.
#pragma once

#include "core/CSpaceTask.h"

class CDownloaderTask : public CSpaceTask
{
public:
    explicit CDownloaderTask(quint32 spaceID);

    void performTask() override;
};
