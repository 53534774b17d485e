#include "core/CUserManager.h"

#include "core/AUserManager.h"

CUserManager* CUserManager::instance()
{
    static CUserManager manager;
    return &manager;
}

bool CUserManager::getUserNameByGlobalDeviceID(unsigned int spaceID, const QString& deviceGlobalID,
                                               QString& userName)
{
    QString found;
    if (!CUserManagerService::current()->getUserNameByGlobalDeviceID(spaceID, deviceGlobalID, found))
        return false;
    userName = found;
    return true;
}
