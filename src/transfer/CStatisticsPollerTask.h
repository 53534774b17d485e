// Fetches the Space statistics from the host servers. For now it stands in
// its queue like the real one and performs nothing: the fetching comes with
// the protocol.
#pragma once

#include "core/CTask.h"

#include <QObject>

class CStatisticsPollerTask : public QObject, public CTask
{
    Q_OBJECT

public:
    CStatisticsPollerTask();

    void performTask() override;
};
