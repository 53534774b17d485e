#include "core/CNotificationManager.h"

bool CNotificationManager::ignoreNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreNotification(spaceID, type);
}

bool CNotificationManager::ignoreNotification(CSpace* space, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreNotification(space, type);
}

bool CNotificationManager::ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreImmediateEmailNotification(spaceID, type);
}

bool CNotificationManager::ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreImmediateEmailNotification(space, type);
}

bool CNotificationManager::ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreDailyEmailNotification(spaceID, type);
}

bool CNotificationManager::ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type)
{
    return CNotificationPolicyService::current()->ignoreDailyEmailNotification(space, type);
}
