#include "RegServerCom/CRegServerTask.h"

#include "RegServerCom/CRegServer.h"

bool CRegServerTask::clientAlive()
{
    return CRegServer::exists() && !CRegServer::isDestroyed();
}

bool CRegServerTask::isRunnable(bool checkExpiry, bool inPerform)
{
    return clientAlive() && CTask::isRunnable(checkExpiry, inPerform);
}
