#include "db/CDBLogFlags.h"

#include "core/CNotificationManager.h"

namespace {
template <class SpaceRef>
CDBLogFlags::LogFlags wantedNotifications(SpaceRef space, CDBLogType::LogType type)
{
    CDBLogFlags::LogFlags flags;
    flags.setFlag(CDBLogFlags::LF_NotificationShown, !CNotificationManager::ignoreNotification(space, type));
    flags.setFlag(CDBLogFlags::LF_ImmediateNotificationEmailSent,
                  !CNotificationManager::ignoreImmediateEmailNotification(space, type));
    flags.setFlag(CDBLogFlags::LF_DailyNotificationEmailSent,
                  !CNotificationManager::ignoreDailyEmailNotification(space, type));
    return flags;
}
} // namespace

CDBLogFlags::LogFlags CDBLogFlags::notificationFlags(unsigned int spaceID, CDBLogType::LogType type)
{
    return wantedNotifications(spaceID, type);
}

CDBLogFlags::LogFlags CDBLogFlags::notificationFlags(CSpace* space, CDBLogType::LogType type)
{
    return wantedNotifications(space, type);
}
