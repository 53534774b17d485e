#include "core/CActivitiesTexts.h"

#include "core/CActivitiesNames.h"
#include "core/CActivityID.h"
#include "core/CRightMap.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CFormatsLocale.h"
#include "misc/CPath.h"
#include "misc/CStringHelper.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringList>

// Every fixed text is written where it is used, inside QT_TRANSLATE_NOOP3,
// so that lupdate finds it with its context and disambiguation; the feed's
// free functions translate in the context "CActivities". Texts about a
// Space carry "SPACEFOLDER", a few others "OTHER", the rest none.

namespace {

using ActLT = CDBLogType;
using ActMT = CDBLogMetaType;
using ActivityMetas = QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta>;

struct CActivityTextSource
{
    const char* source;
    const char* comment;
};

// A text with "%n" gets the count; all others -1.
QString activityTr(const CActivityTextSource& text, int count = -1)
{
    const char* comment = text.comment && *text.comment ? text.comment : nullptr;
    return QCoreApplication::translate("CActivities", text.source, comment, count);
}

// Fills the one placeholder; an inserted "%" sequence is not looked at again.
QString activityFill(const QString& text, const QString& value) { return text.arg(value, 0, QLatin1Char(' ')); }

quint64 activityMetaValue(const ActivityMetas& metas, CDBLogMetaType::LogMetaType type) { return metas.value(type).getValue(); }
quint32 activityMetaLow(const ActivityMetas& metas, CDBLogMetaType::LogMetaType type)
{
    return static_cast<quint32>(activityMetaValue(metas, type));
}

QString activityDetail(const CDBLog& entry, int slot) { return entry.getDetail(static_cast<unsigned int>(slot - 1)).getDetail(); }

QString activitySize(quint64 bytes)
{
    return CStringHelper::bytesToTextRepresentation(static_cast<qint64>(bytes), 0, 'f', 1, QLatin1Char(' '));
}

QString activityDuration(quint64 milliseconds)
{
    return CStringHelper::msecToTextRepresentation(static_cast<qint64>(milliseconds), 0, 'f', 0, QLatin1Char(' '));
}

QString activityGuiTime(const QDateTime& time) { return CDateTimeHelper::dateTimeToGuiString(time.toTimeSpec(Qt::LocalTime)); }
QString activityGuiTimeOfSeconds(quint64 value)
{
    return activityGuiTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(value * 1000)));
}

// The other user an entry names, by Space user or by address-book entry.
QString activityTargetName(const QMap<unsigned int, CUserAddress>* addressBook, const SpaceData* spaceData,
                   const ActivityMetas& metas)
{
    if (!metas.contains(ActMT::LMT_UserID) && !metas.contains(ActMT::LMT_AddressID))
        return QString();
    const quint64 userID = activityMetaValue(metas, ActMT::LMT_UserID);
    if (userID != 0)
        return spaceData ? spaceData->userDisplayNames.value(static_cast<unsigned int>(userID)) : QString();
    const unsigned int addressID = activityMetaLow(metas, ActMT::LMT_AddressID);
    const CUserAddress address = addressBook ? addressBook->value(addressID) : CUserAddress();
    return address.getDisplayName();
}

QString activityPathAndName(const CDBLog& entry) { return activityDetail(entry, 1) + activityDetail(entry, 2); }

// The types that have texts: named ones from 1 to 86.
bool hasTexts(CDBLogType::LogType type)
{
    return type > ActLT::LT_None && type <= ActLT::LT_DefaultJoinModeChanged && type != 13;
}

CActivityTextSource activityLine(CDBLogType::LogType type, unsigned int spaceID)
{
    switch (type) {
    case ActLT::LT_UserInvited: return QT_TRANSLATE_NOOP3("CActivities", "%n user(s) invited to Space.", "SPACEFOLDER");
    case ActLT::LT_UserJoined: return QT_TRANSLATE_NOOP3("CActivities", "%n user(s) joined Space.", "SPACEFOLDER");
    case ActLT::LT_UserLeft: return QT_TRANSLATE_NOOP3("CActivities", "%n user(s) left Space.", "SPACEFOLDER");
    case ActLT::LT_UserKicked: return QT_TRANSLATE_NOOP3("CActivities", "%n user(s) removed from Space.", "SPACEFOLDER");
    case ActLT::LT_UserRightsChanged: return QT_TRANSLATE_NOOP3("CActivities", "%n user right(s) changed.", "");
    case ActLT::LT_UserProfileUserNameChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%n user profile name(s) changed.", "");
    case ActLT::LT_UserProfileEmailChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%n user profile email(s) changed.", "");
    case ActLT::LT_UserProfilePhoneChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%n user profile phone(s) changed.", "");
    case ActLT::LT_UserProfileMobileChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%n user profile mobile(s) changed.", "");
    case ActLT::LT_UserProfileNotesChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%n user profile note(s) changed.", "");
    case ActLT::LT_UserProfilePictureChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%n user profile picture(s) changed.", "");
    case ActLT::LT_UserProfileInitialsChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%n user profile initials changed.", "");
    case ActLT::LT_UserRegEmailChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%n registration email address(es) changed.", "");
    case ActLT::LT_SpaceMaxVersionsOnServerChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed max. versions stored on server.", "");
    case ActLT::LT_SpaceMetaDataChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed %n Space meta data(s).", "SPACEFOLDER");
    case ActLT::LT_SpaceMetaDataDeleted:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 deleted %n Space meta data(s).", "SPACEFOLDER");
    case ActLT::LT_SpaceDeletedOnServer:
        return QT_TRANSLATE_NOOP3("CActivities", "%n Space(s) deleted on server.", "SPACEFOLDER");
    case ActLT::LT_ServerAccessSent: return QT_TRANSLATE_NOOP3("CActivities", "%n Server access(es) sent.", "");
    case ActLT::LT_ServerAccessFailedToSend:
        return QT_TRANSLATE_NOOP3("CActivities", "%n Server access(es) failed to send.", "");
    case ActLT::LT_ServerAccessReceived:
        return QT_TRANSLATE_NOOP3("CActivities", "%n Server access(es) received from %1.", "");
    case ActLT::LT_ServerAccessDeleted: return QT_TRANSLATE_NOOP3("CActivities", "%n Server access(es) deleted.", "");
    case ActLT::LT_InvitationSent: return QT_TRANSLATE_NOOP3("CActivities", "%n invitation(s) sent.", "");
    case ActLT::LT_InvitationFailed: return QT_TRANSLATE_NOOP3("CActivities", "%n invitation(s) failed to send.", "");
    case ActLT::LT_InvitationDeclined: return QT_TRANSLATE_NOOP3("CActivities", "%n invitation(s) declined.", "");
    case ActLT::LT_InvitationReceived:
        return QT_TRANSLATE_NOOP3("CActivities", "%n invitation(s) received from %1.", "");
    case ActLT::LT_CommentCreated: return QT_TRANSLATE_NOOP3("CActivities", "%1 created %n comment(s).", "");
    case ActLT::LT_CommentDeleted: return QT_TRANSLATE_NOOP3("CActivities", "%1 deleted %n comment(s).", "");
    case ActLT::LT_SpaceCommentCreated:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 created %n Space comment(s).", "SPACEFOLDER");
    case ActLT::LT_SpaceCommentDeleted:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 deleted %n Space comment(s).", "SPACEFOLDER");
    case ActLT::LT_FileAdded: return QT_TRANSLATE_NOOP3("CActivities", "%1 added %n file(s).", "");
    case ActLT::LT_FileRenamed: return QT_TRANSLATE_NOOP3("CActivities", "%1 renamed %n file(s).", "");
    case ActLT::LT_FileMoved: return QT_TRANSLATE_NOOP3("CActivities", "%1 moved %n file(s).", "");
    case ActLT::LT_FileTrashed: return QT_TRANSLATE_NOOP3("CActivities", "%1 moved %n file(s) to trash.", "");
    case ActLT::LT_FileUntrashed: return QT_TRANSLATE_NOOP3("CActivities", "%1 restored %n files(s) from trash.", "");
    case ActLT::LT_FileDeleted:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 deleted %n file(s) from trash on server.", "");
    case ActLT::LT_FileChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed attributes/permissions of %n file(s).", "");
    case ActLT::LT_FileCurrentVersionChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed current version of %n file(s).", "");
    case ActLT::LT_FolderAdded: return QT_TRANSLATE_NOOP3("CActivities", "%1 added %n folder(s).", "");
    case ActLT::LT_FolderRenamed: return QT_TRANSLATE_NOOP3("CActivities", "%1 renamed %n folder(s).", "");
    case ActLT::LT_FolderMoved: return QT_TRANSLATE_NOOP3("CActivities", "%1 moved %n folder(s).", "");
    case ActLT::LT_FolderTrashed: return QT_TRANSLATE_NOOP3("CActivities", "%1 moved %n folder(s) to trash.", "");
    case ActLT::LT_FolderUntrashed:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 restored %n folder(s) from trash.", "");
    case ActLT::LT_FolderDeleted:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 deleted %n folder(s) from trash on server.", "");
    case ActLT::LT_FolderChanged: return QT_TRANSLATE_NOOP3("CActivities", "%1 changed %n folder(s).", "");
    case ActLT::LT_FileNameConflict: return QT_TRANSLATE_NOOP3("CActivities", "%1 created %n name conflict(s).", "");
    case ActLT::LT_FileNameConflictResolved:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 resolved %n name conflict(s).", "");
    case ActLT::LT_FilePathInvalid: return QT_TRANSLATE_NOOP3("CActivities", "%1 created %n invalid path(s).", "");
    case ActLT::LT_FilePathInvalidResolved:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 resolved %n invalid path(s).", "");
    case ActLT::LT_VersionAdded: return QT_TRANSLATE_NOOP3("CActivities", "%1 added %n file version(s).", "");
    case ActLT::LT_VersionDeleted:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 deleted %n file version(s) on server.", "");
    case ActLT::LT_VersionPublished: return QT_TRANSLATE_NOOP3("CActivities", "%1 published %n file version(s).", "");
    case ActLT::LT_VersionUnpublished:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 unpublished %n file version(s).", "");
    case ActLT::LT_VersionPublishMetaChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed publish meta data of %n file version(s).", "");
    case ActLT::LT_VersionExpired: return QT_TRANSLATE_NOOP3("CActivities", "%n published version(s) expired.", "");
    case ActLT::LT_VersionConflict:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 created %n version conflict(s).", "");
    case ActLT::LT_VersionConflictResolved:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 resolved %n version conflict(s).", "");
    case ActLT::LT_VersionExported: return QT_TRANSLATE_NOOP3("CActivities", "%n version(s) exported.", "");
    case ActLT::LT_EmailNotificationSent:
        return QT_TRANSLATE_NOOP3("CActivities", "%n e-mail notification(s) sent.", "");
    case ActLT::LT_EmailNotificationFailedToSend:
        return QT_TRANSLATE_NOOP3("CActivities", "%n e-mail notification(s) failed to send.", "");
    case ActLT::LT_WorkingDirFull: return QT_TRANSLATE_NOOP3("CActivities", "Working directory full.", "");
    case ActLT::LT_RunningOutOfDiskSpace:
        if (spaceID != 0)
            return QT_TRANSLATE_NOOP3("CActivities", "Running out of disk space.", "OTHER");
        return QT_TRANSLATE_NOOP3("CActivities", "Running out of disk space for temporary data and cache.", "OTHER");
    case ActLT::LT_NoDiskFreeSpace:
        if (spaceID != 0)
            return QT_TRANSLATE_NOOP3("CActivities", "No free disk space.", "OTHER");
        return QT_TRANSLATE_NOOP3("CActivities", "No free disk space for temporary data and cache.", "OTHER");
    case ActLT::LT_AutomaticTrashCleanupChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "Automatic trash cleanup changed.", "");
    case ActLT::LT_TemporaryError: return QT_TRANSLATE_NOOP3("CActivities", "%n temporary error(s) occurred.", "");
    case ActLT::LT_DailyEmailQuotaExceeded: return QT_TRANSLATE_NOOP3("CActivities", "Daily e-mail quota exceeded.", "");
    case ActLT::LT_InboxCreated: return QT_TRANSLATE_NOOP3("CActivities", "%1 created %n inbox(es).", "");
    case ActLT::LT_InboxDeleted: return QT_TRANSLATE_NOOP3("CActivities", "%1 deleted %n inbox(es).", "");
    case ActLT::LT_InboxChanged: return QT_TRANSLATE_NOOP3("CActivities", "%1 changed meta data of %n inbox(es).", "");
    case ActLT::LT_WebAccessChanged: return QT_TRANSLATE_NOOP3("CActivities", "%1 changed web access.", "");
    case ActLT::LT_SpaceRecoveryRequired:
        return QT_TRANSLATE_NOOP3("CActivities", "Restore of Space required.", "SPACEFOLDER");
    case ActLT::LT_ReadConfirmationsEnabled:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 enabled read confirmations.", "");
    case ActLT::LT_ReadConfirmationsDisabled:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 disabled read confirmations.", "");
    case ActLT::LT_ReadConfirmationsChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed read confirmation settings.", "");
    case ActLT::LT_ActivityAutoExportFailed:
        return QT_TRANSLATE_NOOP3("CActivities", "Automatic export of activities failed.", "");
    case ActLT::LT_ReadConfirmationAutoExportFailed:
        return QT_TRANSLATE_NOOP3("CActivities", "Automatic export of readconfirmations failed.", "");
    case ActLT::LT_DataRetentionChanged: return QT_TRANSLATE_NOOP3("CActivities", "%1 changed data retention.", "");
    case ActLT::LT_FileDocumentDateChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed archive start time of %n file(s).", "");
    case ActLT::LT_FileDeleteBlockerChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed delete blocker on %n file(s).", "");
    case ActLT::LT_MetaOptionsChanged:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 changed space features on server.", "SPACEFOLDER");
    case ActLT::LT_SnapshotRestored:
        return QT_TRANSLATE_NOOP3("CActivities", "%1 restored space on server.", "SPACEFOLDER");
    case ActLT::LT_SnapshotOptionsChanged: return QT_TRANSLATE_NOOP3("CActivities", "%1 changed snapshot options.", "");
    case ActLT::LT_SnapshotDeleted: return QT_TRANSLATE_NOOP3("CActivities", "%1 deleted %n snapshot(s).", "");
    case ActLT::LT_SpaceBlobsCleanedUp: return QT_TRANSLATE_NOOP3("CActivities", "%1 cleaned up storage on server.", "");
    case ActLT::LT_SpaceUnDeletedOnServer:
        return QT_TRANSLATE_NOOP3("CActivities", "%n Space(s) undeleted on server.", "SPACEFOLDER");
    case ActLT::LT_DefaultJoinModeChanged: return QT_TRANSLATE_NOOP3("CActivities", "%1 changed default join mode.", "");
    default: return {nullptr, nullptr};
    }
}

// "Old: <path><name>" and "New: <path><name>" of a rename or move.
QPair<QString, QString> oldAndNew(const CDBLog& entry)
{
    return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Old: %1", "")),
                    activityDetail(entry, 1) + activityDetail(entry, 2)),
            activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "New: %1", "")),
                    activityDetail(entry, 3) + activityDetail(entry, 4))};
}

QPair<QString, QString> diskSpace(const CDBLog& entry, const ActivityMetas& metas)
{
    const QString rootPath = CPath(activityDetail(entry, 2)).absolutePathAndName(false, true);
    const QString volume =
        activityTr(QT_TRANSLATE_NOOP3("CActivities", "Volume: %1 (%2)", "")).arg(activityDetail(entry, 1), rootPath);
    const QString figures = activityTr(QT_TRANSLATE_NOOP3("CActivities", "Free/Total: %1/%2", ""))
                                .arg(activitySize(activityMetaValue(metas, ActMT::LMT_TotalDiskFreeSize)),
                                     activitySize(activityMetaValue(metas, ActMT::LMT_TotalDiskSize)));
    // A download waiting for its own room names its file first (its path
    // in the Space); the volume and its figures follow.
    const QString waiting = activityDetail(entry, 3);
    if (!waiting.isEmpty())
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Waiting for room: %1", "")), waiting),
                volume + QStringLiteral(", ") + figures};
    return {volume, figures};
}

QString notificationMessage(const ActivityMetas& metas, const QString& target)
{
    switch (activityMetaLow(metas, ActMT::LMT_NotificationMessageType)) {
    case 1: return activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Comment notification to %1.", "")), target);
    case 2:
        return activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Inform %1 to increase storage.", "")), target);
    case 3:
        return activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Activity notification/report to %1.", "")),
                       target);
    default: return target;
    }
}

QString fileChanges(const ActivityMetas& metas)
{
    QStringList changes;
    if (metas.contains(ActMT::LMT_FileAttributes)) {
        QString attributes = CStringHelper::attributesAsText(activityMetaLow(metas, ActMT::LMT_FileAttributes));
        if (attributes.isEmpty())
            attributes = activityTr(QT_TRANSLATE_NOOP3("CActivities", "None", ""));
        changes.append(activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "New attributes: %1", "")), attributes));
    }
    if (metas.contains(ActMT::LMT_FilePermissions)) {
        const QFile::Permissions permissions(static_cast<int>(activityMetaLow(metas, ActMT::LMT_FilePermissions)));
        changes.append(activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "New permissions: %1", "")),
                               CStringHelper::permissionsAsText(permissions)));
    }
    return changes.join(QStringLiteral(", "));
}

QString recoveryMessage(const ActivityMetas& metas)
{
    if (!metas.contains(ActMT::LMT_PointInTimeSnapshotCreateTime) &&
        !metas.contains(ActMT::LMT_PointInTimeSnapshotModifyTime))
        return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Restore of Space required.", "SPACEFOLDER"));
    const QDateTime created =
        CQDateTimeConverter::convertInt64ToQDateTime(activityMetaValue(metas, ActMT::LMT_PointInTimeSnapshotCreateTime));
    const QDateTime modified =
        CQDateTimeConverter::convertInt64ToQDateTime(activityMetaValue(metas, ActMT::LMT_PointInTimeSnapshotModifyTime));
    const QString time = modified.isValid() && modified != created
                             ? QStringLiteral("%1 - %2").arg(activityGuiTime(created), activityGuiTime(modified))
                             : activityGuiTime(created);
    return activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Space permanently rolled back from server snapshot "
                                                                "to %1.",
                                                 "SPACEFOLDER")),
                   time);
}

QString readConfirmationMessage(const ActivityMetas& metas, bool changed)
{
    const QString expiry = activityDuration(activityMetaValue(metas, ActMT::LMT_ReadConfirmationNewMaxAge) * 1000);
    const QString mode = activityMetaValue(metas, ActMT::LMT_ReadConfirmationNewMode) != 0
                             ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "Manual", ""))
                             : activityTr(QT_TRANSLATE_NOOP3("CActivities", "Automatic", ""));
    const QString text =
        changed ? activityTr(QT_TRANSLATE_NOOP3("CActivities",
                                                "Read confirmation settings changed. Expiry set to %1. Mode set to %2.",
                                                ""))
                : activityTr(QT_TRANSLATE_NOOP3("CActivities",
                                                "Read confirmations enabled. Expiry set to %1. Mode set to %2.", ""));
    return text.arg(expiry, mode);
}

QString dataRetentionMessage(const ActivityMetas& metas)
{
    const QString months = CDateTimeHelper::monthsAsString(
        static_cast<quint32>(activityMetaValue(metas, ActMT::LMT_DataRetentionNewPeriod)),
        CDateTimeHelper::DateUnits(CDateTimeHelper::Months | CDateTimeHelper::Years), 0, 'f', 1, QLatin1Char(' '));
    QStringList sentences{
        activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Data retention period set to %1.", "")), months)};
    if (activityMetaValue(metas, ActMT::LMT_DataRetentionNewAutoTrash) != 0)
        sentences.append(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Trash files after period.", "")));
    if (activityMetaValue(metas, ActMT::LMT_DataRetentionDeleteGuard) != 0)
        sentences.append(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Block file deletion during period.", "")));
    return sentences.join(QLatin1Char(' '));
}

QString documentDateMessage(const ActivityMetas& metas)
{
    const quint32 month = activityMetaLow(metas, ActMT::LMT_NewFileDocumentMonth);
    const quint32 year = activityMetaLow(metas, ActMT::LMT_NewFileDocumentYear);
    const QString monthName = CFormatsLocale::locale().monthName(static_cast<int>(month), QLocale::LongFormat);
    if (month == 0)
        return activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Archive start time set to %1.", "")),
                       QString::number(year));
    if (year == 0)
        return activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Archive start time set to %1.", "")), monthName);
    return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Archive start time set to %1 %2.", ""))
        .arg(monthName, QString::number(year));
}

QString metaOptionsMessage(const ActivityMetas& metas)
{
    const bool known = metas.contains(ActMT::LMT_MetaOptionsEnabled);
    const bool enabled = activityMetaValue(metas, ActMT::LMT_MetaOptionsEnabled) == 1;
    const quint32 feature = activityMetaLow(metas, ActMT::LMT_MetaOptionsType);
    QString text;
    if (feature == 1) {
        text = !known   ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "SoftLock settings changed.", ""))
               : enabled ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "SoftLocks enabled.", ""))
                         : activityTr(QT_TRANSLATE_NOOP3("CActivities", "SoftLocks disabled.", ""));
    } else if (feature == 1000) {
        text = !known   ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "Read confirmation settings changed.", ""))
               : enabled ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "Read confirmations enabled.", ""))
                         : activityTr(QT_TRANSLATE_NOOP3("CActivities", "Read confirmations disabled.", ""));
    } else {
        const QString pattern =
            !known   ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "Feature '%1' settings changed.", ""))
            : enabled ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "Feature '%1' enabled.", ""))
                      : activityTr(QT_TRANSLATE_NOOP3("CActivities", "Feature '%1' disabled.", ""));
        text = activityFill(pattern, QString::number(feature));
    }
    if (metas.contains(ActMT::LMT_MetaOptionsMaxAge)) {
        text += QLatin1Char(' ') + activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Expiry set to %1.", "")),
                                           activityDuration(activityMetaValue(metas, ActMT::LMT_MetaOptionsMaxAge) * 1000));
    }
    return text;
}

QString snapshotMessage(const ActivityMetas& metas)
{
    const QString created = activityGuiTimeOfSeconds(activityMetaValue(metas, ActMT::LMT_PointInTimeSnapshotCreateTime));
    const QString modified = metas.contains(ActMT::LMT_PointInTimeSnapshotModifyTime)
                                 ? activityGuiTimeOfSeconds(activityMetaValue(metas, ActMT::LMT_PointInTimeSnapshotModifyTime))
                                 : QString();
    if (!modified.isEmpty() && modified != created)
        return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Server Snapshot: %1 -> %2.", "")).arg(created, modified);
    return activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Server Snapshot: %1.", "")), created);
}

QString snapshotOptionsMessage(const ActivityMetas& metas)
{
    QString text;
    if (!metas.contains(ActMT::LMT_PointInTimeSnapshotEnabled))
        text = activityTr(QT_TRANSLATE_NOOP3("CActivities", "Server Snapshot settings changed.", ""));
    else if (activityMetaValue(metas, ActMT::LMT_PointInTimeSnapshotEnabled) != 0)
        text = activityTr(QT_TRANSLATE_NOOP3("CActivities", "Server Snapshots enabled.", ""));
    else
        text = activityTr(QT_TRANSLATE_NOOP3("CActivities", "Server Snapshots disabled.", ""));
    if (metas.contains(ActMT::LMT_PointInTimeSnapshotFrequency)) {
        text += QLatin1Char(' ') +
                activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Frequency set to %1.", "")),
                        activityDuration(activityMetaValue(metas, ActMT::LMT_PointInTimeSnapshotFrequency) * 1000));
    }
    if (metas.contains(ActMT::LMT_PointInTimeSnapshotMaxAge)) {
        text += QLatin1Char(' ') + activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Expiry set to %1.", "")),
                                           activityDuration(activityMetaValue(metas, ActMT::LMT_PointInTimeSnapshotMaxAge) * 1000));
    }
    return text;
}

QString webAccessMessage(const ActivityMetas& metas)
{
    switch (activityMetaLow(metas, ActMT::LMT_NewWebAccess)) {
    case 1: return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Web access disabled", ""));
    case 2: return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Web access enabled", ""));
    default: return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Web access set to 'Provider Default'", ""));
    }
}

QString joinModeMessage(const ActivityMetas& metas)
{
    switch (activityMetaLow(metas, ActMT::LMT_NewDefaultJoinMode)) {
    case 1: return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Default join mode set to 'Available offline'", ""));
    case 2:
        return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Default join mode set to 'Not available offline'", ""));
    case 3: return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Default join mode set to 'Virtual'", ""));
    default: return activityTr(QT_TRANSLATE_NOOP3("CActivities", "Default join mode set to 'Platform Default'", ""));
    }
}

// The types whose entries keep their own text inside a group of several.
bool keepsOwnDetail(CDBLogType::LogType type)
{
    switch (type) {
    case ActLT::LT_UserInvited:
    case ActLT::LT_UserKicked:
    case ActLT::LT_UserRightsChanged:
    case ActLT::LT_SpaceDeletedOnServer:
    case ActLT::LT_ServerAccessSent:
    case ActLT::LT_ServerAccessFailedToSend:
    case ActLT::LT_ServerAccessReceived:
    case ActLT::LT_ServerAccessDeleted:
    case ActLT::LT_EmailNotificationSent:
    case ActLT::LT_EmailNotificationFailedToSend:
    case ActLT::LT_SpaceUnDeletedOnServer: return true;
    default: return false;
    }
}

} // namespace

QString activityTargetUserName(const QMap<unsigned int, CUserAddress>* addressBook, const SpaceData* spaceData,
                               const CDBLog& entry)
{
    return activityTargetName(addressBook, spaceData, entry.getMetas());
}

QString activityMessage(const QMap<unsigned int, CUserAddress>* addressBook, const SpaceData* spaceData,
                        const CDBLog& entry, int count, const QString& actorName)
{
    const CDBLogType::LogType type = entry.getType();
    if (!hasTexts(type)) {
        klPrintAssert("false", __FILE__, __LINE__);
        return QString();
    }
    if (!groupActivityByUser(type) && count == 1)
        return detailMessage(addressBook, spaceData, entry, count, actorName).first;
    const CActivityTextSource source = activityLine(type, entry.getSpaceID());
    QString text = activityTr(source, QByteArray(source.source).contains("%n") ? count : -1);
    if (QByteArray(source.source).contains("%1"))
        text = activityFill(text, actorName);
    return text;
}

QPair<QString, QString> detailMessage(const QMap<unsigned int, CUserAddress>* addressBook,
                                      const SpaceData* spaceData, const CDBLog& entry, int count,
                                      const QString& actorName)
{
    const CDBLogType::LogType type = entry.getType();
    if (!hasTexts(type))
        return {logTypeToString(type), QString()};
    if (!keepsOwnDetail(type) && !groupActivityByUser(type) && count != 1)
        return {actorName, QString()};

    const ActivityMetas metas = entry.getMetas();
    const QString target = activityTargetName(addressBook, spaceData, metas);

    switch (type) {
    case ActLT::LT_UserInvited:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 invited %2 to Space.", "SPACEFOLDER")).arg(actorName, target),
                {}};
    case ActLT::LT_UserJoined:
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 joined Space.", "SPACEFOLDER")), actorName), {}};
    case ActLT::LT_UserLeft:
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 left Space.", "SPACEFOLDER")), actorName), {}};
    case ActLT::LT_UserKicked:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 removed %2 from Space.", "SPACEFOLDER")).arg(actorName, target),
                {}};
    case ActLT::LT_UserRightsChanged: {
        CRightMap* rights = CRightMap::instance();
        const QString rightsName =
            rights ? rights->getRightNameByFlags(CRightMap::ERightFlags(QFlag(static_cast<int>(
                         activityMetaLow(metas, ActMT::LMT_NewUserRights)))))
                   : QString();
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed %2's user rights to %3.", ""))
                    .arg(actorName, target, rightsName),
                {}};
    }
    case ActLT::LT_UserProfileUserNameChanged:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed user profile name to %2.", ""))
                    .arg(actorName, activityDetail(entry, 2)),
                {}};
    case ActLT::LT_UserProfileEmailChanged:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed user profile email to %2.", ""))
                    .arg(actorName, activityDetail(entry, 2)),
                {}};
    case ActLT::LT_UserProfilePhoneChanged:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed user profile phone to %2.", ""))
                    .arg(actorName, activityDetail(entry, 2)),
                {}};
    case ActLT::LT_UserProfileMobileChanged:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed user profile mobile to %2.", ""))
                    .arg(actorName, activityDetail(entry, 2)),
                {}};
    case ActLT::LT_UserProfileNotesChanged:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed user profile notes to %2.", ""))
                    .arg(actorName, activityDetail(entry, 2)),
                {}};
    case ActLT::LT_UserProfilePictureChanged:
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed user profile picture.", "")), actorName),
                {}};
    case ActLT::LT_UserProfileInitialsChanged:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed user profile initials to %2.", ""))
                    .arg(actorName, activityDetail(entry, 2)),
                {}};
    case ActLT::LT_UserRegEmailChanged:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 has changed the registration email address to %2.", ""))
                    .arg(actorName, activityDetail(entry, 2)),
                {}};
    case ActLT::LT_SpaceMaxVersionsOnServerChanged: {
        const quint64 count64 = activityMetaValue(metas, ActMT::LMT_NewSpaceMaxVersionsOnServer);
        const QString value = count64 == Q_UINT64_C(0xFFFFFFFF)
                                  ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "Unlimited", ""))
                                  : QString::number(count64);
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Max. server version count set to %1", "")), value), {}};
    }
    case ActLT::LT_SpaceMetaDataChanged:
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Space meta name: %1", "SPACEFOLDER")),
                        activityDetail(entry, 1)),
                activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Space meta value: %1", "SPACEFOLDER")),
                        activityDetail(entry, 3))};
    case ActLT::LT_SpaceMetaDataDeleted: return {activityDetail(entry, 1), {}};
    case ActLT::LT_SpaceDeletedOnServer:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "Space deleted on server.", "SPACEFOLDER")), {}};
    case ActLT::LT_ServerAccessSent:
    case ActLT::LT_ServerAccessFailedToSend:
    case ActLT::LT_InvitationSent:
    case ActLT::LT_InvitationFailed: return {target, {}};
    case ActLT::LT_ServerAccessReceived: {
        const QString server = activityDetail(entry, 1);
        return {server.isEmpty() ? activityDetail(entry, 4) : server, {}};
    }
    case ActLT::LT_ServerAccessDeleted:
    case ActLT::LT_InvitationReceived: return {activityDetail(entry, 1), {}};
    case ActLT::LT_InvitationDeclined:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "%1 declined invitation to Space %2.", "SPACEFOLDER"))
                    .arg(actorName, spaceData ? spaceData->spaceName : activityDetail(entry, 4)),
                {}};
    case ActLT::LT_CommentCreated: return {activityPathAndName(entry), activityDetail(entry, 3)};
    case ActLT::LT_SpaceCommentCreated: return {activityDetail(entry, 3), {}};
    case ActLT::LT_SpaceCommentDeleted:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "Space comment deleted.", "SPACEFOLDER")), {}};
    case ActLT::LT_FileRenamed:
    case ActLT::LT_FileMoved:
    case ActLT::LT_FolderRenamed:
    case ActLT::LT_FolderMoved: return oldAndNew(entry);
    case ActLT::LT_FileChanged: return {activityPathAndName(entry), fileChanges(metas)};
    case ActLT::LT_CommentDeleted:
    case ActLT::LT_FileAdded:
    case ActLT::LT_FileTrashed:
    case ActLT::LT_FileUntrashed:
    case ActLT::LT_FileDeleted:
    case ActLT::LT_FileCurrentVersionChanged:
    case ActLT::LT_FolderAdded:
    case ActLT::LT_FolderTrashed:
    case ActLT::LT_FolderUntrashed:
    case ActLT::LT_FolderDeleted:
    case ActLT::LT_FolderChanged:
    case ActLT::LT_FileNameConflict:
    case ActLT::LT_FileNameConflictResolved:
    case ActLT::LT_FilePathInvalid:
    case ActLT::LT_FilePathInvalidResolved:
    case ActLT::LT_VersionAdded:
    case ActLT::LT_VersionDeleted:
    case ActLT::LT_VersionPublished:
    case ActLT::LT_VersionUnpublished:
    case ActLT::LT_VersionPublishMetaChanged:
    case ActLT::LT_VersionExpired:
    case ActLT::LT_VersionConflict:
    case ActLT::LT_VersionConflictResolved:
    case ActLT::LT_VersionExported:
    case ActLT::LT_InboxCreated:
    case ActLT::LT_InboxDeleted:
    case ActLT::LT_InboxChanged: return {activityPathAndName(entry), {}};
    case ActLT::LT_EmailNotificationSent:
    case ActLT::LT_EmailNotificationFailedToSend: return {notificationMessage(metas, target), {}};
    case ActLT::LT_WorkingDirFull:
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Required: %1", "")),
                        activitySize(activityMetaValue(metas, ActMT::LMT_TotalUnconfirmedCacheReservationSize))),
                {}};
    case ActLT::LT_RunningOutOfDiskSpace:
    case ActLT::LT_NoDiskFreeSpace: return diskSpace(entry, metas);
    case ActLT::LT_AutomaticTrashCleanupChanged: {
        const quint64 days = activityMetaValue(metas, ActMT::LMT_NewAutomaticTrashCleanupInterval);
        const QString interval =
            days == 0 ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "Never", "")) : activityDuration(days * 86400000);
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Automatic trash cleanup set to %1", "")), interval), {}};
    }
    case ActLT::LT_TemporaryError: return {activityDetail(entry, 1), activityDetail(entry, 2)};
    case ActLT::LT_DailyEmailQuotaExceeded:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "Please contact your provider for details.", "")), {}};
    case ActLT::LT_WebAccessChanged: return {webAccessMessage(metas), {}};
    case ActLT::LT_SpaceRecoveryRequired: return {recoveryMessage(metas), {}};
    case ActLT::LT_ReadConfirmationsEnabled: return {readConfirmationMessage(metas, false), {}};
    case ActLT::LT_ReadConfirmationsDisabled:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "Read confirmations disabled.", "")), {}};
    case ActLT::LT_ReadConfirmationsChanged: return {readConfirmationMessage(metas, true), {}};
    case ActLT::LT_ActivityAutoExportFailed:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "Automatic export of activities failed.", "")), {}};
    case ActLT::LT_ReadConfirmationAutoExportFailed:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "Automatic export of readconfirmations failed.", "")), {}};
    case ActLT::LT_DataRetentionChanged: return {dataRetentionMessage(metas), {}};
    case ActLT::LT_FileDocumentDateChanged: return {activityPathAndName(entry), documentDateMessage(metas)};
    case ActLT::LT_FileDeleteBlockerChanged:
        return {activityPathAndName(entry), activityMetaValue(metas, ActMT::LMT_NewFileDeleteBlocker) != 0
                                        ? activityTr(QT_TRANSLATE_NOOP3("CActivities", "Delete blocker enabled.", ""))
                                        : activityTr(QT_TRANSLATE_NOOP3("CActivities", "Delete blocker disabled.", ""))};
    case ActLT::LT_MetaOptionsChanged: return {metaOptionsMessage(metas), {}};
    case ActLT::LT_SnapshotRestored:
    case ActLT::LT_SnapshotDeleted: return {snapshotMessage(metas), {}};
    case ActLT::LT_SnapshotOptionsChanged: return {snapshotOptionsMessage(metas), {}};
    case ActLT::LT_SpaceBlobsCleanedUp:
        return {activityFill(activityTr(QT_TRANSLATE_NOOP3("CActivities", "Started: %1.", "")),
                        activityGuiTimeOfSeconds(activityMetaValue(metas, ActMT::LMT_BlobCleanupStartTime))),
                {}};
    case ActLT::LT_SpaceUnDeletedOnServer:
        return {activityTr(QT_TRANSLATE_NOOP3("CActivities", "Space undeleted on server.", "SPACEFOLDER")), {}};
    case ActLT::LT_DefaultJoinModeChanged: return {joinModeMessage(metas), {}};
    default: return {};
    }
}
