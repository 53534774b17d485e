// Decides which activity entries become desktop notifications and e-mails.
// Declared here with what the activity log asks of it. The choices belong
// to the notification settings, which come later; until then the installed
// policy answers, and its default ignores nothing, so every entry is stored
// as still to be notified (nothing is lost once the real policy is there).
#pragma once

#include "db/CDBLogType.h"
#include "misc/CInstalledService.h"

class CSpace;

class ANotificationPolicy
{
public:
    virtual ~ANotificationPolicy() = default;
    virtual bool ignoreNotification(unsigned int spaceID, CDBLogType::LogType type) = 0;
    virtual bool ignoreNotification(CSpace* space, CDBLogType::LogType type) = 0;
    virtual bool ignoreImmediateEmailNotification(unsigned int spaceID, CDBLogType::LogType type) = 0;
    virtual bool ignoreImmediateEmailNotification(CSpace* space, CDBLogType::LogType type) = 0;
    virtual bool ignoreDailyEmailNotification(unsigned int spaceID, CDBLogType::LogType type) = 0;
    virtual bool ignoreDailyEmailNotification(CSpace* space, CDBLogType::LogType type) = 0;
};

class CNoNotificationPolicy : public ANotificationPolicy
{
public:
    bool ignoreNotification(unsigned int, CDBLogType::LogType) override { return false; }
    bool ignoreNotification(CSpace*, CDBLogType::LogType) override { return false; }
    bool ignoreImmediateEmailNotification(unsigned int, CDBLogType::LogType) override { return false; }
    bool ignoreImmediateEmailNotification(CSpace*, CDBLogType::LogType) override { return false; }
    bool ignoreDailyEmailNotification(unsigned int, CDBLogType::LogType) override { return false; }
    bool ignoreDailyEmailNotification(CSpace*, CDBLogType::LogType) override { return false; }
};

using CNotificationPolicyService = CInstalledService<ANotificationPolicy, CNoNotificationPolicy>;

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
