// The base of the registration client's own background tasks (profile,
// invitation sender, rebalancing, message sender, poller, key repository):
// a task that runs only while the registration client exists. Each task
// class adds what its own work needs (a logged-in account, a queue with
// rows in it) in isRunnable().
#pragma once

#include "core/CTask.h"

#include <QString>

class CRegServerTask : public CTask
{
public:
    // The registration client exists and is not being destroyed.
    static bool clientAlive();

    bool isRunnable(bool checkExpiry, bool inPerform) override;

protected:
    CRegServerTask(Task type, const QString& name, const QString& description)
        : CTask(type, name, description, -1)
    {
    }
};
