// The kinds of activity-log entries and their categories, with the fixed
// tables between them and the detail numbers searched per kind. Other parts
// derive texts from the key names, so they are registered as they stand.
#pragma once

#include <QFlags>
#include <QList>
#include <QObject>
#include <QSet>

#include "db/CDBLogDetail.h"

class CDBLogType
{
    Q_GADGET

public:
    // Stored in tbl_log.Type: the numbers must stay.
    enum LogType : int {
        LT_None = 0,
        LT_UserInvited = 1,
        LT_UserJoined = 2,
        LT_UserLeft = 3,
        LT_UserKicked = 4,
        LT_UserRightsChanged = 5,
        LT_UserProfileUserNameChanged = 6,
        LT_UserProfileEmailChanged = 7,
        LT_UserProfilePhoneChanged = 8,
        LT_UserProfileMobileChanged = 9,
        LT_UserProfileNotesChanged = 10,
        LT_UserProfilePictureChanged = 11,
        LT_UserProfileInitialsChanged = 12,
        LT_UserRegEmailChanged = 14,
        LT_SpaceMaxVersionsOnServerChanged = 15,
        LT_SpaceMetaDataChanged = 16,
        LT_SpaceMetaDataDeleted = 17,
        LT_SpaceDeletedOnServer = 18,
        LT_ServerAccessSent = 19,
        LT_ServerAccessFailedToSend = 20,
        LT_ServerAccessReceived = 21,
        LT_ServerAccessDeleted = 22,
        LT_InvitationSent = 23,
        LT_InvitationFailed = 24,
        LT_InvitationDeclined = 25,
        LT_InvitationReceived = 26,
        LT_CommentCreated = 27,
        LT_CommentDeleted = 28,
        LT_SpaceCommentCreated = 29,
        LT_SpaceCommentDeleted = 30,
        LT_FileAdded = 31,
        LT_FileRenamed = 32,
        LT_FileMoved = 33,
        LT_FileTrashed = 34,
        LT_FileUntrashed = 35,
        LT_FileDeleted = 36,
        LT_FileChanged = 37,
        LT_FileCurrentVersionChanged = 38,
        LT_FolderAdded = 39,
        LT_FolderRenamed = 40,
        LT_FolderMoved = 41,
        LT_FolderTrashed = 42,
        LT_FolderUntrashed = 43,
        LT_FolderDeleted = 44,
        LT_FolderChanged = 45,
        LT_FileNameConflict = 46,
        LT_FileNameConflictResolved = 47,
        LT_FilePathInvalid = 48,
        LT_FilePathInvalidResolved = 49,
        LT_VersionAdded = 50,
        LT_VersionDeleted = 51,
        LT_VersionPublished = 52,
        LT_VersionUnpublished = 53,
        LT_VersionPublishMetaChanged = 54,
        LT_VersionExpired = 55,
        LT_VersionConflict = 56,
        LT_VersionConflictResolved = 57,
        LT_VersionExported = 58,
        LT_EmailNotificationSent = 59,
        LT_EmailNotificationFailedToSend = 60,
        LT_WorkingDirFull = 61,
        LT_RunningOutOfDiskSpace = 62,
        LT_NoDiskFreeSpace = 63,
        LT_AutomaticTrashCleanupChanged = 64,
        LT_TemporaryError = 65,
        LT_DailyEmailQuotaExceeded = 66,
        LT_InboxCreated = 67,
        LT_InboxDeleted = 68,
        LT_InboxChanged = 69,
        LT_WebAccessChanged = 70,
        LT_SpaceRecoveryRequired = 71,
        LT_ReadConfirmationsEnabled = 72,
        LT_ReadConfirmationsDisabled = 73,
        LT_ReadConfirmationsChanged = 74,
        LT_ActivityAutoExportFailed = 75,
        LT_ReadConfirmationAutoExportFailed = 76,
        LT_DataRetentionChanged = 77,
        LT_FileDocumentDateChanged = 78,
        LT_FileDeleteBlockerChanged = 79,
        LT_MetaOptionsChanged = 80,
        LT_SnapshotRestored = 81,
        LT_SnapshotOptionsChanged = 82,
        LT_SnapshotDeleted = 83,
        LT_SpaceBlobsCleanedUp = 84,
        LT_SpaceUnDeletedOnServer = 85,
        LT_DefaultJoinModeChanged = 86
    };
    Q_ENUM(LogType)

    enum LogCategory {
        LC_None = 0,
        LC_ConflictsAndErrors = 1,
        LC_InvitationsAndMembers = 2,
        LC_FilesAndVersions = 4,
        LC_Comments = 8,
        LC_PublishedFiles = 16,
        LC_LockedFiles = 32,
        LC_All = 63
    };
    Q_DECLARE_FLAGS(LogCategories, LogCategory)
    Q_FLAG(LogCategories)

    // The kinds listed under a category; other values give an empty list.
    // The two directions are separate tables and do not agree everywhere: a
    // notification decides by logCategoriesByLogType.
    static const QList<LogType>& logTypesByLogCategory(LogCategory category);
    static LogCategories logCategoriesByLogType(LogType type);
    // The kinds whose text in detail 1 to 4 is searched; empty otherwise.
    static const QList<LogType>& logTypesForSearchableDetail(int detail);
    static QSet<CDBLogDetailType::LogDetailType> getSearchableLogDetailTypes(LogType type);

    static const QList<LogType> s_ConflictAndErrorLogTypes;
    static const QList<LogType> s_InvitationAndMemberLogTypes;
    static const QList<LogType> s_FileAndVersionLogTypes;
    static const QList<LogType> s_CommentLogTypes;
    static const QList<LogType> s_PublishLogTypes;
    static const QList<LogType> s_LogTypesForSearchableDetail1;
    static const QList<LogType> s_LogTypesForSearchableDetail2;
    static const QList<LogType> s_LogTypesForSearchableDetail3;
    static const QList<LogType> s_LogTypesForSearchableDetail4;

    // What the activity feed never reads and new-activity counts leave out.
    static const QSet<LogType> s_ExcludeLogTypes;
    // Every kind the feed and its notifications show: all but none, folder
    // changes and the read-confirmation settings.
    static const QSet<LogType> s_AllLogTypes;
    // The kinds that never concern a file.
    static const QSet<LogType> s_NonFileLogTypes;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CDBLogType::LogCategories)
