// Decides which activity entries become desktop notifications and e-mails.
// Declared here with what the activity log asks of it.
#pragma once

#include "db/CDBLogType.h"

class CSpace;

class CNotificationManager
{
public:
    // True when an entry of this type in this Space is not to be notified on
    // the desktop, in an immediate e-mail or in the daily e-mail.
    static bool ignoreNotification(unsigned int spaceID, CDBLogType::LogType type);
    static bool ignoreNotification(CSpace* space, CDBLogType::LogType type);
    static bool ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type);
    static bool ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type);
    static bool ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type);
    static bool ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type);
};
