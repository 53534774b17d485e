// Flags of an activity-log entry (tbl_log.Flags).
#pragma once

#include "db/CDBFlags.h"
#include "db/CDBLogType.h"

class CSpace;

class CDBLogFlags : private CDBFlags
{
    Q_GADGET

public:
    enum LogFlag {
        LF_None = 0,
        LF_Synchronized = 1,
        LF_Local = 2,
        LF_NotificationShown = 4,
        LF_ImmediateNotificationEmailSent = 8,
        LF_DailyNotificationEmailSent = 16,
        LF_Remote = 32
    };
    Q_ENUM(LogFlag)
    Q_DECLARE_FLAGS(LogFlags, LogFlag)

    ~CDBLogFlags() override;
    // An entry is either local or remote, never both.
    bool isValid(LogFlags flags) const;
    bool isValid(unsigned int value) const override;
    static unsigned int maxValue();

    // The notification flags an entry of this type in this Space still has
    // to earn: shown on the desktop, sent in an immediate e-mail, sent in the
    // daily e-mail, as the notification manager wants them.
    static LogFlags notificationFlags(unsigned int spaceID, CDBLogType::LogType type);
    static LogFlags notificationFlags(CSpace* space, CDBLogType::LogType type);

    // The statement catalogue builds its log-flag lists with these.
    using CDBFlags::flagCombinationList;
    using CDBFlags::flagCombinationString;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CDBLogFlags::LogFlags)
